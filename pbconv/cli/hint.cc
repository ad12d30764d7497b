#include "pbconv/cli/hint.h"

#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "base/fill.h"
#include "pbconv/cli/nearest.h"

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;
using base::Fill;

// The hints' texts. {names}: quoted, separated by ", "; {field}: a field's
// .proto name, an extension's full name in brackets; {what}: kOne, kList or
// kMap filled; {forms}: how a value is written (the tables below).
constexpr std::string_view kNearestFields = "nearest fields of {type}: {names}";
constexpr std::string_view kTakes = "field \"{field}\" takes {what}";
constexpr std::string_view kOne = "{type} ({forms})";                      // {type} with its article
constexpr std::string_view kList = "a list of {type} ({list}; each {forms})";
constexpr std::string_view kMap = "a map from {key} to {value} ({map}; {keys}each value {forms})";
constexpr std::string_view kWhole = "a whole number from {range}{forms}";  // then kInteger
constexpr std::string_view kIntegerKeys = "each key a whole number from {range}{quoted}, ";
constexpr std::string_view kQuotedKey = " in quotes";
constexpr std::string_view kBoolKeysJson = R"(each key "true" or "false", )";
constexpr std::string_view kBoolKeysYaml = "each key true or false, ";
constexpr std::string_view kEnum = "an enum {type}", kMessage = "a message {type}", kNamed = "a {type}";
// An unknown member's hint names at most this many fields.
constexpr std::size_t kHinted = 3;

// How the values of a type are written in JSON and in YAML.
struct Forms {
  std::string_view json, yaml;
};

// Integers: "a whole number from MIN to MAX" and then these.
constexpr Forms kInteger{", as a JSON number or a decimal string", ", plain or in quotes"};
constexpr Forms kReal{R"(a JSON number, a numeric string, "NaN", "Infinity" or "-Infinity")",
                      "a number, .inf, -.inf or .nan"};
constexpr Forms kEnumForms{"a value name as a string, or a number", "a value name, or a number"};
constexpr Forms kObject{"a JSON object", "a mapping"};
constexpr Forms kArray{"a JSON array", "a sequence"};

// A scalar type: its name with the article it takes, its range (integers
// only) and its forms.
struct ScalarRow {
  FD::Type type;
  std::string_view article;
  std::string_view range;
  Forms forms;
};

constexpr std::string_view kInt32 = "-2147483648 to 2147483647", kUint32 = "0 to 4294967295",
                           kInt64 = "-9223372036854775808 to 9223372036854775807",
                           kUint64 = "0 to 18446744073709551615";

constexpr ScalarRow kScalars[] = {
    {FD::TYPE_INT32, "an ", kInt32, kInteger},    {FD::TYPE_SINT32, "a ", kInt32, kInteger},
    {FD::TYPE_SFIXED32, "an ", kInt32, kInteger}, {FD::TYPE_UINT32, "a ", kUint32, kInteger},
    {FD::TYPE_FIXED32, "a ", kUint32, kInteger},  {FD::TYPE_INT64, "an ", kInt64, kInteger},
    {FD::TYPE_SINT64, "a ", kInt64, kInteger},    {FD::TYPE_SFIXED64, "an ", kInt64, kInteger},
    {FD::TYPE_UINT64, "a ", kUint64, kInteger},   {FD::TYPE_FIXED64, "a ", kUint64, kInteger},
    {FD::TYPE_FLOAT, "a ", {}, kReal},            {FD::TYPE_DOUBLE, "a ", {}, kReal},
    {FD::TYPE_BOOL, "a ", {}, {"true or false", "true or false"}},
    {FD::TYPE_STRING, "a ", {}, {"a JSON string", "a scalar"}},
    {FD::TYPE_BYTES, "", {}, {"a Base64 string", "Base64 text"}},
};

// The well-known types that have a JSON form of their own.
struct WellKnownRow {
  std::string_view name;
  Forms forms;
};

constexpr WellKnownRow kWellKnown[] = {
    {"google.protobuf.Timestamp",
     {R"(an RFC 3339 time in a string, such as "1972-01-01T10:00:20.021Z")",
      "an RFC 3339 time, such as 1972-01-01T10:00:20.021Z"}},
    {"google.protobuf.Duration", {R"(a string of seconds ending in "s", such as "1.5s")",
                                  "seconds ending in s, such as 1.5s"}},
    {"google.protobuf.FieldMask", {"a string of field paths separated by commas", "field paths separated by commas"}},
    {"google.protobuf.Struct", kObject},
    {"google.protobuf.ListValue", kArray},
    {"google.protobuf.Value", {"any JSON value", "any YAML value"}},
    {"google.protobuf.Any", {R"(a JSON object with an "@type" member)", "a mapping with an @type key"}},
};

// What a value of `f`'s type is called, with and without an article, and
// how it is written.
struct Words {
  std::string with_article;
  std::string name;
  std::string forms;
};

Words Describe(const FD& f, bool yaml) {
  auto pick = [yaml](const Forms& forms) { return std::string(yaml ? forms.yaml : forms.json); };
  if (const gp::EnumDescriptor* e = f.enum_type()) {
    if (e->full_name() == "google.protobuf.NullValue") return {"a null", "null", "null"};
    return {Fill(kEnum, {{"type", e->full_name()}}), e->full_name(), pick(kEnumForms)};
  }
  if (const gp::Descriptor* m = f.message_type()) {
    for (const WellKnownRow& row : kWellKnown) {
      if (m->full_name() != row.name) continue;
      return {Fill(kNamed, {{"type", m->full_name()}}), m->full_name(), pick(row.forms)};
    }
    // A wrapper is written as the value it wraps.
    if (m->file()->name() == "google/protobuf/wrappers.proto" && m->field_count() == 1) {
      return {Fill(kNamed, {{"type", m->full_name()}}), m->full_name(), Describe(*m->field(0), yaml).forms};
    }
    return {Fill(kMessage, {{"type", m->full_name()}}), m->full_name(), pick(kObject)};
  }
  for (const ScalarRow& row : kScalars) {
    if (row.type != f.type()) continue;
    std::string forms = pick(row.forms);
    if (!row.range.empty()) forms = Fill(kWhole, {{"range", row.range}, {"forms", forms}});
    return {std::string(row.article) + f.type_name(), f.type_name(), forms};
  }
  return {f.type_name(), f.type_name(), {}};
}

// The field a value was read for: a map entry's key or value stands for its map.
const FD* Holder(const FD* f) {
  const gp::Descriptor* entry = f->containing_type();
  if (entry == nullptr || !entry->options().map_entry() || entry->containing_type() == nullptr) return f;
  const gp::Descriptor* parent = entry->containing_type();
  for (int i = 0; i < parent->field_count(); ++i) {
    if (parent->field(i)->message_type() == entry) return parent->field(i);
  }
  return f;
}

// How a map's keys are written, then ", "; nothing for text keys, which
// are written as any other.
std::string KeyForms(const FD& key, bool yaml) {
  if (key.type() == FD::TYPE_STRING) return {};
  if (key.type() == FD::TYPE_BOOL) return std::string(yaml ? kBoolKeysYaml : kBoolKeysJson);
  for (const ScalarRow& row : kScalars) {
    if (row.type != key.type()) continue;
    return Fill(kIntegerKeys, {{"range", row.range}, {"quoted", yaml ? "" : kQuotedKey}});
  }
  return {};
}

std::string ValueHint(const FD& f, bool yaml) {
  std::string what;
  if (f.is_map()) {
    const FD& key = *f.message_type()->map_key();
    const Words value = Describe(*f.message_type()->map_value(), yaml);
    what = Fill(kMap, {{"key", Describe(key, yaml).name},
                       {"value", value.name},
                       {"map", yaml ? kObject.yaml : kObject.json},
                       {"keys", KeyForms(key, yaml)},
                       {"forms", value.forms}});
  } else if (f.is_repeated()) {
    const Words element = Describe(f, yaml);
    what = Fill(kList, {{"type", element.name}, {"list", yaml ? kArray.yaml : kArray.json}, {"forms", element.forms}});
  } else {
    const Words one = Describe(f, yaml);
    what = Fill(kOne, {{"type", one.with_article}, {"forms", one.forms}});
  }
  const std::string field = f.is_extension() ? "[" + f.full_name() + "]" : f.name();
  return Fill(kTakes, {{"field", field}, {"what", what}});
}

}  // namespace

std::string Hint(const base::Error& error, const gp::DescriptorPool& pool, pb::EncodingType from) {
  const base::Subject* subject = error.subject();
  if (subject == nullptr) return {};
  switch (subject->kind) {
    case base::Subject::Kind::kUnknownMember: {
      const gp::Descriptor* type = pool.FindMessageTypeByName(subject->message);
      if (type == nullptr) return {};
      const std::vector<std::string_view> near = NearestFields(*type, subject->name, kHinted);
      if (near.empty()) return {};
      std::string names;
      for (std::size_t i = 0; i < near.size(); ++i) names.append(i ? ", \"" : "\"").append(near[i]) += '"';
      return Fill(kNearestFields, {{"type", type->full_name()}, {"names", names}});
    }
    case base::Subject::Kind::kValue: {
      const FD* f = pool.FindFieldByName(subject->name);
      if (f == nullptr) f = pool.FindExtensionByName(subject->name);
      if (f == nullptr) return {};
      return ValueHint(*Holder(f), from == pb::EncodingTypeYaml);
    }
  }
  return {};
}

}  // namespace pbconv::cli
