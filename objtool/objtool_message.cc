// The object tool's entries for a message of the runtime: the table of its
// type from its descriptor pool, then the run over records. Apart from
// objtool.cc so that a program on compiled-in tables links no runtime.
#include "objtool/objtool.h"

#include <google/protobuf/message.h>

#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::objtool {

int RunObjTool(google::protobuf::Message& obj, std::span<const std::string_view> args, std::string_view prog,
               int out_fd, int err_fd) {
  proto::schema::Use context(obj.GetDescriptor());
  const proto::schema::Message& table = context->Of(obj.GetDescriptor());
  return RunObjTool(proto::record::EmptyRecord(table), *context, args, prog, out_fd, err_fd);
}

void MainObjTool(google::protobuf::Message& obj, int argc, char** argv) {
  proto::schema::Use context(obj.GetDescriptor());
  const proto::schema::Message& table = context->Of(obj.GetDescriptor());
  MainObjTool(proto::record::EmptyRecord(table), *context, argc, argv);
}

}  // namespace pbconv::objtool
