// The schema of a pbconv run: `.proto` files compiled at run time through
// libprotoc's Importer, or a FileDescriptorSet, with the well-known types
// (google/protobuf/*.proto) always at hand; the message type chosen from it
// and a prototype to make messages of that type from.
#ifndef PBCONV_CLI_SCHEMA_H_
#define PBCONV_CLI_SCHEMA_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "base/result.h"

namespace pbconv::cli {

struct SchemaSource {
  // `.proto` files, as paths on disk inside one of `proto_paths`, or as paths
  // relative to one of them; compiled in this order.
  std::vector<std::string> protos;
  // Import folders, searched in order; empty means the current folder.
  std::vector<std::string> proto_paths;
  // A serialized FileDescriptorSet; used instead of `protos` when not empty.
  std::string descriptor_set;
  // The set's bytes themselves, taken instead of reading the file
  // `descriptor_set` (which then only names them in error texts) when not empty.
  std::string descriptor_set_bytes;
  // The message's full name (a leading "." is allowed); empty picks the one
  // top-level message of the schema's own files.
  std::string type;
};

struct SchemaOwner;

struct Schema {
  const google::protobuf::Descriptor* type = nullptr;
  // An empty message of `type`: New() on it makes the messages to convert.
  // Safe to call from several threads at once.
  const google::protobuf::Message* prototype = nullptr;
  // SchemaFiles::warnings.
  std::vector<std::string> warnings;
  // What `type` and `prototype` hang on (SchemaFiles::owner).
  std::shared_ptr<const SchemaOwner> owner;
};

// The files of a schema: its `.proto` files (built, with their imports), or a
// descriptor set, of which only the files a lookup reaches are built; the
// pool they are in, and a factory whose prototypes may be asked for from
// several threads at once.
struct SchemaFiles {
  const google::protobuf::DescriptorPool* pool = nullptr;
  // The `.proto` files' descriptors; empty for a descriptor set, whose files
  // are built only when a lookup reaches them.
  std::vector<const google::protobuf::FileDescriptor*> roots;
  google::protobuf::MessageFactory* factory = nullptr;
  // A descriptor set's bytes as read (they serve as the schema's set).
  std::string_view set_bytes;
  // What the runtime's log said while loading, in pbconv's words (a file
  // without `syntax`), each once.
  std::vector<std::string> warnings;
  // What the descriptors, the factory and the codecs' tables hang on, and
  // the names the type is chosen from: they are freed with the last holder.
  std::shared_ptr<const SchemaOwner> owner;
};

// LoadSchema's two steps: loading the files (its errors but the type's),
// then picking the type from them as SchemaSource::type says: a full name, or
// a unique dotted suffix of one (`Bootstrap`, `v3.Bootstrap`). An unknown
// name is followed by a line with the ten nearest names at most, an
// ambiguous one by its candidates; no name with several top-level messages
// in the root files lists the first ten.
base::Result<SchemaFiles> LoadFiles(const SchemaSource& source);
base::Result<Schema> ChooseType(const SchemaFiles& files, std::string_view type);

// Builds the schema. Fails with the compiler's errors, one a line, each as
// "FILE:LINE:COLUMN: message" (from 1) or "FILE: message" when it concerns a
// whole file, or with a text naming the descriptor set's or the type's fault.
// The descriptors live as long as the Schema's owner (or a copy of it).
base::Result<Schema> LoadSchema(const SchemaSource& source);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_SCHEMA_H_
