// The runtime's types that the library's interfaces name, declared without
// the runtime's headers: those bring <iostream>, whose static initializer
// every translation unit would run at start-up, into a program on records
// alone. PBCONV_WITH_RUNTIME is 0 in the libraries built for records alone
// (PBCONV_RUNTIME_BACKEND=0), where the functions over a runtime message are
// left out of the headers too; 1 elsewhere.
#ifndef PROTO_RUNTIME_FWD_H_
#define PROTO_RUNTIME_FWD_H_

namespace google::protobuf {
class Descriptor;
class DescriptorPool;
class EnumDescriptor;
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

#if defined(PBCONV_RUNTIME_BACKEND) && !PBCONV_RUNTIME_BACKEND
#define PBCONV_WITH_RUNTIME 0
#else
#define PBCONV_WITH_RUNTIME 1
#endif

#endif  // PROTO_RUNTIME_FWD_H_
