// The object tool: the whole command-line run of the converter over any
// message type of a compiled schema, named by a record of it or by a message
// of the Protocol Buffers runtime. Parses -if, -of and -tofmt, loads
// the input, creates the output, encodes and writes it, and reports every
// failure on standard error with its exit status (1, or 2 for options).
#ifndef OBJTOOL_OBJTOOL_H_
#define OBJTOOL_OBJTOOL_H_

#include <span>
#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace pbconv::proto::record {
struct Rec;
}  // namespace pbconv::proto::record

namespace pbconv::proto::schema {
class Tables;
}  // namespace pbconv::proto::schema

namespace pbconv::objtool {

// One run, for messages of `obj`'s table, whose lookups (extensions, Any
// payloads) `tables` serves: `obj` only names the type, as the conversion
// runs on a record of its own. `args` are the arguments after the program
// name, `prog` the name the program was invoked by (for the usage text).
// Writes the encoded bytes (or the notice) to `out_fd` and the failure lines
// to `err_fd`, and returns the exit status: 0, 1 or 2. Needs no runtime.
int RunObjTool(const proto::record::Rec* obj, proto::schema::Tables& tables, std::span<const std::string_view> args,
               std::string_view prog, int out_fd, int err_fd);

// The process's run over standard output and error: returns only after a
// successful run; otherwise ends the process with the run's status.
void MainObjTool(const proto::record::Rec* obj, proto::schema::Tables& tables, int argc, char** argv);

// The same for messages of `obj`'s type, on a record of the table its
// descriptor pool gives (`obj` is neither read nor changed, and no runtime
// message is made).
int RunObjTool(google::protobuf::Message& obj, std::span<const std::string_view> args, std::string_view prog,
               int out_fd, int err_fd);

void MainObjTool(google::protobuf::Message& obj, int argc, char** argv);

}  // namespace pbconv::objtool

#endif  // OBJTOOL_OBJTOOL_H_
