#include "pbconv/cli/schema.h"

#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/api.pb.h>
#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/source_context.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include "base/input_file.h"
#include "pbconv/cli/nearest.h"
#include "pbconv/cli/proto_depth.h"
#include "pbconv/cli/runtime_log.h"
#include "pbconv/cli/set_database.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;
using gp::compiler::DiskSourceTree;

// Texts of the faults found here (the compiler's own come through Collector).
constexpr std::string_view kNotInPath = ": file is not inside any --proto-path folder";
constexpr std::string_view kBadSet = ": not a FileDescriptorSet";
constexpr std::string_view kUnknownType = "unknown message type ";
constexpr std::string_view kNearest = "nearest message types: ";
constexpr std::string_view kAmbiguous = " names several message types: ";
constexpr std::string_view kAmbiguousEnd = " (give more of the full name)";
constexpr std::string_view kCannotBuild = ": cannot be built from the descriptor set";
constexpr std::string_view kNoMessage = "the schema defines no message";
constexpr std::string_view kSeveral = "the schema defines several messages (";
constexpr std::string_view kMore = " more";
constexpr std::string_view kChoose = "): choose one with --type";
// Lists of names in errors stop at this many.
constexpr std::size_t kListed = 10;
constexpr std::string_view kTooDeep = ": braces nested more than 100 levels deep";
static_assert(kMaxProtoBraceDepth == 100, "kTooDeep names the bound");

// The well-known types the runtime carries, so that they need no include
// path. Naming each one's descriptor also links its file into a static
// executable; a file is built into the generated pool only when it is asked
// for (the first lookup of any descriptor builds descriptor.proto too, a good
// part of a small run's start-up).
const gp::FileDescriptor* BuiltinFile(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    const gp::Descriptor* (*descriptor)();
  } kFiles[] = {
      {"google/protobuf/any.proto", &gp::Any::descriptor},
      {"google/protobuf/api.proto", &gp::Api::descriptor},
      {"google/protobuf/duration.proto", &gp::Duration::descriptor},
      {"google/protobuf/empty.proto", &gp::Empty::descriptor},
      {"google/protobuf/field_mask.proto", &gp::FieldMask::descriptor},
      {"google/protobuf/source_context.proto", &gp::SourceContext::descriptor},
      {"google/protobuf/struct.proto", &gp::Struct::descriptor},
      {"google/protobuf/timestamp.proto", &gp::Timestamp::descriptor},
      {"google/protobuf/type.proto", &gp::Type::descriptor},
      {"google/protobuf/wrappers.proto", &gp::DoubleValue::descriptor},
      {"google/protobuf/descriptor.proto", &gp::FileDescriptorProto::descriptor},
  };
  for (const auto& f : kFiles)
    if (f.name == name) return f.descriptor()->file();
  return nullptr;
}

// The text of a file read whole, as a stream the parser reads.
class TextStream : public gp::io::ZeroCopyInputStream {
 public:
  explicit TextStream(std::string text)
      : text_(std::move(text)), in_(text_.data(), static_cast<int>(text_.size())) {}
  bool Next(const void** data, int* size) override { return in_.Next(data, size); }
  void BackUp(int count) override { in_.BackUp(count); }
  bool Skip(int count) override { return in_.Skip(count); }
  std::int64_t ByteCount() const override { return in_.ByteCount(); }

 private:
  std::string text_;
  gp::io::ArrayInputStream in_;
};

// Folders on disk, with the well-known types served from the runtime's own
// descriptors (as .proto text) ahead of them. Every file from disk, imports
// included, is checked for braces nested too deep before the parser sees it.
class SourceTree : public gp::compiler::SourceTree {
 public:
  DiskSourceTree& disk() { return disk_; }
  // "FILE:LINE:COLUMN: braces nested ...", once a file was refused.
  const std::string& depth_error() const { return depth_error_; }

  gp::io::ZeroCopyInputStream* Open(const std::string& filename) override {
    if (const gp::FileDescriptor* f = BuiltinFile(filename)) {
      std::string& text = texts_[filename];
      if (text.empty()) text = f->DebugString();
      return new gp::io::ArrayInputStream(text.data(), static_cast<int>(text.size()));
    }
    std::unique_ptr<gp::io::ZeroCopyInputStream> in(disk_.Open(filename));
    if (in == nullptr) return nullptr;
    std::string text;
    const void* data;
    int size;
    while (in->Next(&data, &size)) text.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    if (BraceDepthFault deep = FindTooDeepBrace(text); deep.found) {
      if (depth_error_.empty()) {
        depth_error_ = filename + ":" + std::to_string(deep.line) + ":" + std::to_string(deep.column) +
                       std::string(kTooDeep);
      }
      return nullptr;
    }
    return new TextStream(std::move(text));
  }
  std::string GetLastErrorMessage() override {
    return depth_error_.empty() ? disk_.GetLastErrorMessage() : depth_error_;
  }

 private:
  DiskSourceTree disk_;
  std::unordered_map<std::string, std::string> texts_;
  std::string depth_error_;
};

// Lines and columns from 1, as protoc prints them.
class Collector : public gp::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column, const std::string& message) override {
    if (!text_.empty()) text_ += '\n';
    text_ += filename;
    if (line >= 0) {
      text_.append(":").append(std::to_string(line + 1));
      text_.append(":").append(std::to_string(column + 1));
    }
    text_.append(": ").append(message);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The same for a pool built from a descriptor set, whose faults have no
// place. A set's files are built when first looked up, on any thread that
// converts: the text is kept under a lock.
class PoolCollector : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!text_.empty()) text_ += '\n';
    text_ += filename + ": " + (element_name.empty() ? "" : element_name + ": ") + message;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_.size();
  }
  // What was added since the text had `size` bytes.
  std::string TextSince(std::size_t size) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out = text_.substr(std::min(size, text_.size()));
    if (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace

// Everything a schema's descriptors hang on, the error collectors included
// (a pool builds a set's files when they are first looked up), and the names
// the type is chosen from. Freed with the last Schema or SchemaFiles holding it,
// the codecs' tables first.
struct SchemaOwner {
  Collector import_errors;
  PoolCollector pool_errors;
  std::unique_ptr<SourceTree> tree;
  std::unique_ptr<gp::compiler::Importer> importer;
  std::unique_ptr<SetDatabase> set_db;
  std::unique_ptr<gp::DescriptorPool> pool;
  gp::DynamicMessageFactory factory;
  // Every message of the schema by full name; the top-level ones of the root
  // files (in their order).
  std::vector<std::string> messages;
  std::vector<std::string> root_messages;
  // The codecs' tables of the pool's types; ends first, before the pool.
  std::unique_ptr<proto::schema::Context> context;
};

namespace {

using Owner = SchemaOwner;

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

base::Result<std::vector<const gp::FileDescriptor*>> CompileProtos(const SchemaSource& source, Owner& owner) {
  owner.tree = std::make_unique<SourceTree>();
  DiskSourceTree& disk = owner.tree->disk();
  if (source.proto_paths.empty()) disk.MapPath("", ".");
  for (const std::string& dir : source.proto_paths) disk.MapPath("", dir);

  // As protoc does: a path that names a file on disk is mapped back to the
  // folder that holds it; any other is taken as a path inside the folders.
  std::vector<std::string> names;
  for (const std::string& p : source.protos) {
    std::string virtual_name = p, shadow;
    if (IsFile(p) && disk.DiskFileToVirtualFile(p, &virtual_name, &shadow) == DiskSourceTree::NO_MAPPING) {
      // An absolute path against relative folders (or the other way round):
      // compare both resolved.
      DiskSourceTree resolved;
      for (const std::string& dir : source.proto_paths.empty() ? std::vector<std::string>{"."} : source.proto_paths)
        resolved.MapPath("", RealPath(dir));
      if (resolved.DiskFileToVirtualFile(RealPath(p), &virtual_name, &shadow) == DiskSourceTree::NO_MAPPING)
        return base::Error(p + std::string(kNotInPath));
    }
    names.push_back(virtual_name);
  }

  Collector& errors = owner.import_errors;
  owner.importer = std::make_unique<gp::compiler::Importer>(owner.tree.get(), &errors);
  std::vector<const gp::FileDescriptor*> files;
  for (const std::string& name : names) {
    const gp::FileDescriptor* f = owner.importer->Import(name);
    // A file refused before parsing makes its importers fail too: its own
    // line says all.
    if (!owner.tree->depth_error().empty()) return base::Error(owner.tree->depth_error());
    if (f == nullptr) {
      // The importer reports each file's faults once; a file named twice
      // fails quietly the second time, after its first report.
      if (errors.text().empty()) return base::Error(name + ": cannot be compiled");
      return base::Error(errors.text());
    }
    files.push_back(f);
  }
  if (!errors.text().empty()) return base::Error(errors.text());
  return files;
}

// Every message of the `.proto` files and of what they import, each file once.
void NameMessages(const std::vector<const gp::FileDescriptor*>& roots, Owner& owner) {
  std::set<const gp::FileDescriptor*> done;
  std::vector<const gp::FileDescriptor*> todo(roots.rbegin(), roots.rend());
  std::vector<const gp::Descriptor*> nested;
  while (!todo.empty()) {
    const gp::FileDescriptor* f = todo.back();
    todo.pop_back();
    if (!done.insert(f).second) continue;
    for (int i = 0; i < f->message_type_count(); ++i) nested.push_back(f->message_type(i));
    while (!nested.empty()) {
      const gp::Descriptor* d = nested.back();
      nested.pop_back();
      owner.messages.push_back(d->full_name());
      for (int i = 0; i < d->nested_type_count(); ++i) nested.push_back(d->nested_type(i));
    }
    for (int i = 0; i < f->dependency_count(); ++i) todo.push_back(f->dependency(i));
  }
  for (const gp::FileDescriptor* f : roots)
    for (int i = 0; i < f->message_type_count(); ++i) owner.root_messages.push_back(f->message_type(i)->full_name());
}

// Indexes the set without building it: the pool builds a file when a lookup
// reaches it (the type, an Any's type), with its imports.
base::Result<void> IndexSet(const SchemaSource& source, Owner& owner) {
  base::Result<std::string> bytes =
      source.descriptor_set_bytes.empty() ? base::ReadWholeFile(source.descriptor_set) : source.descriptor_set_bytes;
  if (!bytes) return bytes.error();
  base::Result<std::unique_ptr<SetDatabase>> db = SetDatabase::Index(std::move(*bytes), source.descriptor_set);
  if (!db) return db.error();
  owner.set_db = std::move(*db);
  SetDatabase& set = *owner.set_db;

  // A set written without its imports may still lean on the well-known
  // types: the runtime's own copies stand behind it.
  std::set<std::string> imported;
  for (std::size_t i = 0; i < set.files().size(); ++i) {
    const std::vector<std::string> imports = set.files()[i].imports;  // a copy: AddFile grows files()
    for (const std::string& dep : imports) {
      imported.insert(dep);
      if (set.Has(dep)) continue;
      if (const gp::FileDescriptor* b = BuiltinFile(dep)) {
        gp::FileDescriptorProto copy;
        b->CopyTo(&copy);
        set.AddFile(copy);  // its own imports are seen in a later turn
      }
    }
  }
  for (const SetDatabase::File& f : set.files()) {
    for (const auto& [name, top] : f.messages) {
      owner.messages.push_back(name);
      if (top && imported.count(f.name) == 0) owner.root_messages.push_back(name);
    }
  }
  owner.pool = std::make_unique<gp::DescriptorPool>(owner.set_db.get(), &owner.pool_errors);
  return {};
}

// The last `parts` dot-separated parts of `name`.
std::string_view LastParts(std::string_view name, std::size_t parts) {
  std::size_t at = name.size();
  for (std::size_t k = 0; k < parts; ++k) {
    const std::size_t dot = name.rfind('.', at == 0 ? 0 : at - 1);
    if (dot == std::string_view::npos || at == 0) return name;
    at = dot;
  }
  return name.substr(at + 1);
}

// "A, B, C" of at most kListed names, then ", and N more".
std::string List(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kListed; ++i) out.append(i ? ", " : "").append(names[i]);
  if (names.size() > kListed) out += ", and " + std::to_string(names.size() - kListed) + std::string(kMore);
  return out;
}

// The names nearest to `given`: by their last parts as many as `given` has,
// or whole; close enough to be a slip of the keys, or beginning with it.
std::vector<std::string_view> Nearest(const std::vector<std::string>& names, std::string_view given) {
  const std::size_t parts = static_cast<std::size_t>(std::count(given.begin(), given.end(), '.')) + 1;
  const std::size_t limit = NearLimit(given);
  std::vector<std::pair<std::size_t, std::string_view>> found;
  for (const std::string& name : names) {
    const std::size_t d = std::min(Nearness(given, LastParts(name, parts)), Distance(given, name));
    if (d <= limit) found.emplace_back(d, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < found.size() && i < kListed; ++i) out.push_back(found[i].second);
  return out;
}

}  // namespace

base::Result<SchemaFiles> LoadFiles(const SchemaSource& source) {
  auto owner = std::make_unique<Owner>();
  RuntimeLog log;
  SchemaFiles out;
  if (source.descriptor_set.empty() && source.descriptor_set_bytes.empty()) {
    base::Result<std::vector<const gp::FileDescriptor*>> files = CompileProtos(source, *owner);
    if (!files) return files.error();
    NameMessages(*files, *owner);
    out.pool = owner->importer->pool();
    out.roots = std::move(*files);
  } else {
    base::Result<void> indexed = IndexSet(source, *owner);
    if (!indexed) return indexed.error();
    out.pool = owner->pool.get();
    out.set_bytes = owner->set_db->files().empty() ? std::string_view() : owner->set_db->bytes();
  }
  out.warnings = log.Warnings();
  owner->context = std::make_unique<proto::schema::Context>(out.pool);
  out.factory = &owner->factory;
  out.owner = std::move(owner);
  return out;
}

base::Result<Schema> ChooseType(const SchemaFiles& files, std::string_view type_name) {
  const Owner& owner = *files.owner;
  std::string name;
  if (!type_name.empty()) {
    name = type_name.front() == '.' ? type_name.substr(1) : type_name;
    const std::vector<std::string>& all = owner.messages;
    if (std::find(all.begin(), all.end(), name) == all.end()) {
      // A unique dotted suffix names its message.
      std::vector<std::string_view> matches;
      for (const std::string& m : all)
        if (m.size() > name.size() && m.compare(m.size() - name.size(), name.size(), name) == 0 &&
            m[m.size() - name.size() - 1] == '.')
          matches.push_back(m);
      if (matches.size() > 1)
        return base::Error(name + std::string(kAmbiguous) + List(matches) + std::string(kAmbiguousEnd));
      if (matches.empty()) {
        std::string text = std::string(kUnknownType) + name;
        std::vector<std::string_view> near = Nearest(all, name);
        if (!near.empty()) text += "\n" + std::string(kNearest) + List(near);
        return base::Error(text);
      }
      name = matches.front();
    }
  } else {
    const std::vector<std::string>& found = owner.root_messages;
    if (found.empty()) return base::Error(std::string(kNoMessage));
    if (found.size() > 1) {
      const std::vector<std::string_view> names(found.begin(), found.end());
      return base::Error(std::string(kSeveral) + List(names) + std::string(kChoose));
    }
    name = found.front();
  }
  const std::size_t errors_before = owner.pool_errors.size();
  const gp::Descriptor* type = files.pool->FindMessageTypeByName(name);
  if (type == nullptr) {
    // Its file (or one it imports) did not build: the pool said why.
    std::string said = owner.pool_errors.TextSince(errors_before);
    if (!said.empty()) return base::Error(said);
    if (owner.set_db && !owner.set_db->fault().empty()) return base::Error(owner.set_db->fault());
    return base::Error(name + std::string(kCannotBuild));
  }
  Schema schema;
  schema.type = type;
  schema.table = Table{&owner.context->Of(type), owner.context.get()};
  schema.factory = files.factory;
  schema.warnings = files.warnings;
  schema.owner = files.owner;
  return schema;
}

base::Result<Schema> LoadSchema(const SchemaSource& source) {
  base::Result<SchemaFiles> files = LoadFiles(source);
  if (!files) return files.error();
  return ChooseType(*files, source.type);
}

}  // namespace pbconv::cli
