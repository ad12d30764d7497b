// A descriptor database over the bytes of a serialized FileDescriptorSet,
// indexed by one scan of their names (files, imports, messages, enums,
// services, extensions), so that a pool over it builds only the files that a
// lookup reaches: a set of hundreds of files costs its scan, not its build.
// The files are parsed when the pool asks for them; the bytes are not copied.
#ifndef PBCONV_CLI_SET_DATABASE_H_
#define PBCONV_CLI_SET_DATABASE_H_

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

#include "base/result.h"

namespace pbconv::cli {

class SetDatabase : public google::protobuf::DescriptorDatabase {
 public:
  struct File {
    std::string name;
    std::string_view bytes;  // the serialized FileDescriptorProto
    std::vector<std::string> imports;
    // Every message's full name, nested ones included; the top-level ones
    // are marked.
    std::vector<std::pair<std::string, bool>> messages;
  };

  // Indexes the set's files; a file named twice is taken once (the first).
  // Fails with "SET_NAME: not a FileDescriptorSet" when the bytes are not
  // one, or with "SET_NAME: NAME is defined twice, in FILE and FILE".
  static base::Result<std::unique_ptr<SetDatabase>> Index(std::string bytes, const std::string& set_name);

  // Adds a file that the set lacks (a well-known type's) after the set's own.
  void AddFile(const google::protobuf::FileDescriptorProto& file);

  // The set's files in its order, then the added ones.
  const std::vector<File>& files() const { return files_; }
  bool Has(const std::string& file_name) const { return by_name_.count(file_name) != 0; }
  // "FILE: what is wrong" of the first file asked for that could not be
  // parsed, or empty.
  std::string fault() const;
  // The set's bytes as indexed.
  std::string_view bytes() const { return bytes_; }

  bool FindFileByName(const std::string& filename, google::protobuf::FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                google::protobuf::FileDescriptorProto* output) override;
  bool FindFileContainingExtension(const std::string& containing_type, int field_number,
                                   google::protobuf::FileDescriptorProto* output) override;
  bool FindAllExtensionNumbers(const std::string& extendee_type, std::vector<int>* output) override;
  bool FindAllFileNames(std::vector<std::string>* output) override;

 private:
  SetDatabase() = default;
  // Indexes one file's bytes; false when they are not a FileDescriptorProto.
  bool Scan(std::string_view bytes, std::string* duplicate);
  bool Parse(int file, google::protobuf::FileDescriptorProto* output);

  std::string bytes_;
  std::deque<std::string> added_;  // serialized files from AddFile (a deque: the views stay valid)
  std::vector<File> files_;
  std::unordered_map<std::string, int> by_name_;
  std::unordered_map<std::string, int> symbols_;
  std::map<std::pair<std::string, int>, int> extensions_;  // (extendee, number) -> file
  mutable std::mutex mu_;  // over fault_: the pool may ask from any converting thread
  std::string fault_;
};

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_SET_DATABASE_H_
