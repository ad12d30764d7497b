// The table generator: compiles .proto files with libprotoc, builds the
// compiled schema of every message type and extension in them and their
// imports (the tables a descriptor pool gives, proto/internal/schema), and
// writes them as a C++ source of plain data (StaticTablesData) that a program
// loads with no descriptor pool and no runtime.
//
//   table_gen -I DIR [-I DIR]... -o OUT.cc -n NAMESPACE::VARIABLE FILE.proto...
//
// Exit status 0, or 1 with the fault on standard error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>

#include "proto/internal/schema/schema.h"

namespace {

namespace gp = google::protobuf;
using pbconv::proto::schema::Context;
using pbconv::proto::schema::Enum;
using pbconv::proto::schema::Field;
using pbconv::proto::schema::Kind;
using pbconv::proto::schema::Message;
using pbconv::proto::schema::ShapeKind;

class Errors : public gp::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& file, int line, int column, const std::string& message) override {
    std::cerr << file << ":" << line + 1 << ":" << column + 1 << ": " << message << "\n";
    failed = true;
  }
  bool failed = false;
};

// A C++ string_view expression of exactly the bytes of `s`.
std::string Lit(std::string_view s) {
  std::string out = "std::string_view(\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\", " + std::to_string(s.size()) + ")";
}

std::string Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(b[i]);
  }
  return out + "}";
}

template <typename E>
std::string Enumerator(const char* type, E e) {
  return "static_cast<" + std::string(type) + ">(" + std::to_string(static_cast<int>(e)) + ")";
}

void AddMessages(const gp::Descriptor* d, std::vector<const gp::Descriptor*>* messages,
                 std::vector<const gp::FieldDescriptor*>* extensions) {
  messages->push_back(d);
  for (int i = 0; i < d->extension_count(); ++i) extensions->push_back(d->extension(i));
  for (int i = 0; i < d->nested_type_count(); ++i) AddMessages(d->nested_type(i), messages, extensions);
}

void AddFile(const gp::FileDescriptor* file, std::set<const gp::FileDescriptor*>* seen,
             std::vector<const gp::Descriptor*>* messages, std::vector<const gp::FieldDescriptor*>* extensions) {
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) AddFile(file->dependency(i), seen, messages, extensions);
  for (int i = 0; i < file->message_type_count(); ++i) AddMessages(file->message_type(i), messages, extensions);
  for (int i = 0; i < file->extension_count(); ++i) extensions->push_back(file->extension(i));
}

class Writer {
 public:
  Writer(const std::map<const Message*, int>& message_index, std::map<const Enum*, int>& enum_index)
      : message_index_(message_index), enum_index_(enum_index) {}

  // The row as a FieldData initializer.
  std::string Row(const Field& f, const Message* owner) {
    std::ostringstream o;
    const Field* value = f.shape == ShapeKind::kMap ? f.map_value : &f;
    o << "{" << Lit(f.name) << ", " << Lit(f.json_name) << ", " << Lit(f.cold->full_name) << ", "
      << Lit(f.cold->oneof_name)
      << ", {" << Lit(f.head[0]) << ", " << Lit(f.head[1]) << ", " << Lit(f.head[2]) << "}, {";
    for (int i = 0; i < 3; ++i) o << (i ? ", " : "") << Lit(f.cold->proto_head != nullptr ? f.cold->proto_head[i] : "");
    const bool text = f.shape == ShapeKind::kSingular && (f.kind == Kind::kString || f.kind == Kind::kBytes);
    unsigned char slot[16] = {};
    if (!text) std::memcpy(slot, f.default_slot, sizeof slot);
    o << "}, " << Lit(text ? std::string_view(f.cold->descriptor->default_value_string()) : "") << ", " << f.number
      << ", " << f.index << ", " << f.slot << ", " << f.oneof_case << ", " << f.has_bit << ", " << f.oneof << ", "
      << (f.message == nullptr ? -1 : message_index_.at(f.message)) << ", " << EnumIndex(f.enum_type) << ", "
      << Enumerator("Kind", f.kind) << ", " << Enumerator("Kind", value->kind) << ", "
      << Enumerator("ShapeKind", f.shape) << ", " << Enumerator("WireWriteKind", f.wire_write) << ", "
      << Enumerator("JsonWriteKind", f.json_write) << ", " << Enumerator("WellKnownKind", f.well_known) << ", "
      << Enumerator("Hint", f.hint) << ", " << Enumerator("Hint", f.element_hint) << ", " << int{f.wire_type}
      << ", " << int{f.tag_len} << ", " << int{f.end_tag_len} << ", " << SlotBytes(f, owner) << ", "
      << Flags({f.explicit_presence, f.packed, f.packable, f.utf8_checked, f.extension, f.required, f.runtime_list,
                f.json_default, f.null_is_value})
      << ", " << Bytes(f.tag, 5) << ", " << Bytes(f.end_tag, 5) << ", " << Bytes(slot, 16) << "}";
    return o.str();
  }

  static std::string Flags(std::initializer_list<bool> bits) {
    int v = 0, n = 0;
    for (bool b : bits) v |= (b ? 1 : 0) << n++;
    return std::to_string(v);
  }

  int EnumIndex(const Enum* e) {
    if (e == nullptr) return -1;
    auto [it, added] = enum_index_.try_emplace(e, static_cast<int>(enum_index_.size()));
    if (added) enums_.push_back(e);
    return it->second;
  }
  const std::vector<const Enum*>& enums() const { return enums_; }

 private:
  // The bytes of the slot a record gives `f` (extensions have none).
  static int SlotBytes(const Field& f, const Message* owner) {
    return owner == nullptr ? 0 : static_cast<int>(pbconv::proto::schema::SlotBytes(f));
  }

  const std::map<const Message*, int>& message_index_;
  std::map<const Enum*, int>& enum_index_;
  std::vector<const Enum*> enums_;
};

int Run(int argc, char** argv) {
  std::vector<std::string> dirs, files;
  std::string out_path, name;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "-I" || a == "-o" || a == "-n") && i + 1 < argc) {
      (a == "-I" ? dirs.emplace_back() : a == "-o" ? out_path : name) = argv[++i];
    } else {
      files.emplace_back(a);
    }
  }
  const std::size_t colon = name.rfind("::");
  if (files.empty() || out_path.empty() || colon == std::string::npos) {
    std::cerr << "usage: table_gen -I DIR... -o OUT.cc -n NAMESPACE::VARIABLE FILE.proto...\n";
    return 1;
  }
  gp::compiler::DiskSourceTree tree;
  for (const std::string& d : dirs) tree.MapPath("", d);
  Errors errors;
  gp::compiler::Importer importer(&tree, &errors);
  std::set<const gp::FileDescriptor*> seen;
  std::vector<const gp::Descriptor*> descriptors;
  std::vector<const gp::FieldDescriptor*> extension_fds;
  for (const std::string& f : files) {
    const gp::FileDescriptor* file = importer.Import(f);
    if (file == nullptr || errors.failed) return 1;
    AddFile(file, &seen, &descriptors, &extension_fds);
  }

  Context context(importer.pool());
  std::vector<const Message*> messages;
  for (const gp::Descriptor* d : descriptors) messages.push_back(&context.Of(d));
  std::sort(messages.begin(), messages.end(),
            [](const Message* a, const Message* b) { return a->full_name < b->full_name; });
  std::map<const Message*, int> message_index;
  for (const Message* m : messages) message_index.emplace(m, static_cast<int>(message_index.size()));
  struct Ext {
    const Field* row;
    int extendee;
    std::string item_type;
  };
  std::vector<Ext> extensions;
  for (const gp::FieldDescriptor* fd : extension_fds) {
    const gp::Descriptor* scope = fd->extension_scope();
    const bool item = fd->containing_type()->options().message_set_wire_format() && scope != nullptr &&
                      fd->message_type() == scope;
    extensions.push_back({&context.Extension(fd), message_index.at(&context.Of(fd->containing_type())),
                          item ? scope->full_name() : ""});
  }
  std::sort(extensions.begin(), extensions.end(), [](const Ext& a, const Ext& b) {
    return a.extendee != b.extendee ? a.extendee < b.extendee : a.row->number < b.row->number;
  });

  std::map<const Enum*, int> enum_index;
  Writer w(message_index, enum_index);
  std::ostringstream fields, table_rows, ext_rows;
  int next_field = 0;
  for (const Message* m : messages) {
    table_rows << "    {" << Lit(m->full_name) << ", " << Lit(m->name) << ", " << next_field << ", "
               << m->fields.size() << ", " << m->record_size << ", " << m->oneof_count << ", "
               << Enumerator("WellKnownKind", m->well_known) << ", "
               << Writer::Flags({m->extendable, m->message_set, m->map_entry, m->has_maps, m->may_hold_maps,
                                 m->may_hold_any, m->may_hold_required, m->wire_flat, m->json_flat})
               << "},\n";
    for (const Field& f : m->fields) fields << "    " << w.Row(f, m) << ",\n";
    next_field += static_cast<int>(m->fields.size());
  }
  for (const Ext& e : extensions) {
    fields << "    " << w.Row(*e.row, nullptr) << ",\n";
    ext_rows << "    {" << next_field++ << ", " << e.extendee << ", " << Lit(e.item_type) << "},\n";
  }
  std::ostringstream enum_rows, values;
  int next_value = 0;
  for (const Enum* e : w.enums()) {
    enum_rows << "    {" << Lit(e->full_name) << ", " << std::boolalpha << e->closed << ", " << e->null_value << ", "
              << next_value
              << ", " << e->by_number.size() << ", " << next_value + static_cast<int>(e->by_number.size()) << ", "
              << e->by_name.size() << "},\n";
    for (const auto& v : e->by_number) values << "    {" << Lit(v.name) << ", " << v.number << "},\n";
    for (const auto& v : e->by_name) values << "    {" << Lit(v.name) << ", " << v.number << "},\n";
    next_value += static_cast<int>(e->by_number.size() + e->by_name.size());
  }

  std::ostringstream o;
  o << "// Generated by table_gen: the compiled schema of";
  for (const std::string& f : files) o << " " << f;
  o << ". Do not edit.\n"
       "#include \"proto/internal/schema/static_tables.h\"\n\n"
       "namespace {\n\n"
       "using namespace pbconv::proto::schema;  // NOLINT(google-build-using-namespace)\n"
       "using Hint = pbconv::proto::internal::LexHint;\n\n"
       "constexpr FieldData kFields[] = {\n"
    << fields.str() << "};\n"
    << "constexpr MessageData kMessages[] = {\n" << table_rows.str() << "};\n";
  // Arrays of no element are not C++: an empty one gets a placeholder the
  // span leaves out.
  o << "constexpr EnumData kEnums[] = {\n" << enum_rows.str() << (w.enums().empty() ? "    {},\n" : "") << "};\n"
    << "constexpr EnumValue kValues[] = {\n" << values.str() << (next_value == 0 ? "    {},\n" : "") << "};\n"
    << "constexpr ExtensionData kExtensions[] = {\n" << ext_rows.str() << (extensions.empty() ? "    {},\n" : "")
    << "};\n\n}  // namespace\n\n"
    << "namespace " << name.substr(0, colon) << " {\n\n"
    << "extern const pbconv::proto::schema::StaticTablesData " << name.substr(colon + 2) << ";\n"
    << "const pbconv::proto::schema::StaticTablesData " << name.substr(colon + 2) << " = {\n"
    << "    kMessages, kFields, {kEnums, " << w.enums().size() << "}, {kValues, " << next_value
    << "}, {kExtensions, " << extensions.size() << "}};\n\n"
    << "}  // namespace " << name.substr(0, colon) << "\n";
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << o.str();
  out.close();
  if (!out) {
    std::cerr << "table_gen: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
