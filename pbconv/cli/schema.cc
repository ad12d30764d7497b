#include "pbconv/cli/schema.h"

#include <unistd.h>

#include <cstdlib>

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
#include <google/protobuf/source_context.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include "base/input_file.h"
#include "pbconv/cli/proto_depth.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;
using gp::compiler::DiskSourceTree;

// Texts of the faults found here (the compiler's own come through Collector).
constexpr std::string_view kNotInPath = ": file is not inside any --proto-path folder";
constexpr std::string_view kBadSet = ": not a FileDescriptorSet";
constexpr std::string_view kUnknownType = "unknown message type ";
constexpr std::string_view kNoMessage = "the schema defines no message";
constexpr std::string_view kSeveral = "the schema defines several messages (";
constexpr std::string_view kChoose = "): choose one with --type";
constexpr std::string_view kTooDeep = ": braces nested more than 100 levels deep";
static_assert(kMaxProtoBraceDepth == 100, "kTooDeep names the bound");

// The well-known types the runtime carries, so that they need no include
// path. Naming each one's descriptor also links its file into a static
// executable.
const gp::FileDescriptor* BuiltinFile(std::string_view name) {
  static const auto* files = [] {
    auto* m = new std::unordered_map<std::string, const gp::FileDescriptor*>;
    for (const gp::Descriptor* d :
         {gp::Any::descriptor(), gp::Api::descriptor(), gp::Duration::descriptor(), gp::Empty::descriptor(),
          gp::FieldMask::descriptor(), gp::SourceContext::descriptor(), gp::Struct::descriptor(),
          gp::Timestamp::descriptor(), gp::Type::descriptor(), gp::DoubleValue::descriptor(),
          gp::FileDescriptorProto::descriptor()}) {
      m->emplace(d->file()->name(), d->file());
    }
    return m;
  }();
  auto it = files->find(std::string(name));
  return it == files->end() ? nullptr : it->second;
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

// The same for a pool built from a descriptor set, whose faults have no place.
class PoolCollector : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text_.empty()) text_ += '\n';
    text_ += filename + ": " + (element_name.empty() ? "" : element_name + ": ") + message;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Everything a schema's descriptors hang on, the error collectors included
// (a pool may build files lazily later). Kept for the process (see LoadSchema).
struct Owner {
  Collector import_errors;
  PoolCollector pool_errors;
  std::unique_ptr<SourceTree> tree;
  std::unique_ptr<gp::compiler::Importer> importer;
  std::unique_ptr<gp::SimpleDescriptorDatabase> set_db;
  std::unique_ptr<gp::SimpleDescriptorDatabase> builtin_db;
  std::unique_ptr<gp::MergedDescriptorDatabase> merged_db;
  std::unique_ptr<gp::DescriptorPool> pool;
  gp::DynamicMessageFactory factory;
  // The codecs' tables of the pool's types; ends first, before the pool.
  std::unique_ptr<proto::schema::Context> context;
};

Owner& Keep(std::unique_ptr<Owner> owner) {
  static std::mutex mu;
  static auto* kept = new std::vector<std::unique_ptr<Owner>>;  // never freed: see LoadSchema
  std::lock_guard<std::mutex> lock(mu);
  kept->push_back(std::move(owner));
  return *kept->back();
}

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

base::Result<std::vector<const gp::FileDescriptor*>> BuildSet(const SchemaSource& source, Owner& owner) {
  base::Result<std::string> bytes =
      source.descriptor_set_bytes.empty() ? base::ReadWholeFile(source.descriptor_set) : source.descriptor_set_bytes;
  if (!bytes) return bytes.error();
  gp::FileDescriptorSet set;
  if (!set.ParseFromString(*bytes)) return base::Error(source.descriptor_set + std::string(kBadSet));

  // A set written without its imports may still lean on the well-known
  // types: the runtime's own copies stand behind it.
  owner.set_db = std::make_unique<gp::SimpleDescriptorDatabase>();
  owner.builtin_db = std::make_unique<gp::SimpleDescriptorDatabase>();
  std::set<std::string> in_set, imported;
  for (const gp::FileDescriptorProto& f : set.file()) {
    if (!in_set.insert(f.name()).second) continue;
    for (const std::string& dep : f.dependency()) imported.insert(dep);
    if (!owner.set_db->Add(f)) return base::Error(source.descriptor_set + std::string(kBadSet));
  }
  for (const std::string& dep : imported) {
    if (in_set.count(dep) != 0) continue;
    if (const gp::FileDescriptor* b = BuiltinFile(dep)) {
      gp::FileDescriptorProto copy;
      b->CopyTo(&copy);
      (void)owner.builtin_db->Add(copy);
      // Its own imports (descriptor.proto for none of them today) come the same way.
      for (int i = 0; i < b->dependency_count(); ++i) {
        gp::FileDescriptorProto sub;
        b->dependency(i)->CopyTo(&sub);
        (void)owner.builtin_db->Add(sub);
      }
    }
  }
  owner.merged_db = std::make_unique<gp::MergedDescriptorDatabase>(owner.set_db.get(), owner.builtin_db.get());
  PoolCollector& errors = owner.pool_errors;
  owner.pool = std::make_unique<gp::DescriptorPool>(owner.merged_db.get(), &errors);
  // The roots: files of the set that no other file of the set imports.
  std::vector<const gp::FileDescriptor*> roots;
  for (const gp::FileDescriptorProto& f : set.file()) {
    const gp::FileDescriptor* built = owner.pool->FindFileByName(f.name());
    if (built == nullptr) {
      if (errors.text().empty()) return base::Error(f.name() + ": cannot be built from the descriptor set");
      return base::Error(errors.text());
    }
    if (imported.count(f.name()) == 0) roots.push_back(built);
  }
  return roots;
}

}  // namespace

base::Result<SchemaFiles> LoadFiles(const SchemaSource& source) {
  auto owner = std::make_unique<Owner>();
  base::Result<std::vector<const gp::FileDescriptor*>> files =
      source.descriptor_set.empty() && source.descriptor_set_bytes.empty() ? CompileProtos(source, *owner)
                                                                           : BuildSet(source, *owner);
  if (!files) return files.error();
  SchemaFiles out;
  out.pool = owner->importer ? owner->importer->pool() : owner->pool.get();
  owner->context = std::make_unique<proto::schema::Context>(out.pool);
  out.roots = std::move(*files);
  Owner& kept = Keep(std::move(owner));
  out.factory = &kept.factory;
  return out;
}

base::Result<Schema> ChooseType(const SchemaFiles& files, std::string_view type_name) {
  const gp::Descriptor* type = nullptr;
  if (!type_name.empty()) {
    std::string_view name = type_name;
    if (name.front() == '.') name.remove_prefix(1);
    type = files.pool->FindMessageTypeByName(std::string(name));
    if (type == nullptr) return base::Error(std::string(kUnknownType) + std::string(name));
  } else {
    std::vector<const gp::Descriptor*> found;
    for (const gp::FileDescriptor* f : files.roots)
      for (int i = 0; i < f->message_type_count(); ++i) found.push_back(f->message_type(i));
    if (found.empty()) return base::Error(std::string(kNoMessage));
    if (found.size() > 1) {
      std::string list;
      for (const gp::Descriptor* d : found) list += (list.empty() ? "" : ", ") + d->full_name();
      return base::Error(std::string(kSeveral) + list + std::string(kChoose));
    }
    type = found.front();
  }
  Schema schema;
  schema.type = type;
  schema.prototype = files.factory->GetPrototype(type);
  return schema;
}

base::Result<Schema> LoadSchema(const SchemaSource& source) {
  base::Result<SchemaFiles> files = LoadFiles(source);
  if (!files) return files.error();
  return ChooseType(*files, source.type);
}

}  // namespace pbconv::cli
