#include "encoding/json2yaml/json2yaml.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/out_of_memory.h"
#include "encoding/json2yaml/internal/direct.h"
#include "json/reader.h"
#include "yaml/writer.h"

namespace pbconv::json2yaml {
namespace {

// The diagnostic line of j2yConvert for each kind that it does not expect.
// The generic JSON reader only ever gives null of these.
const char* UnmatchedLine(tree::Value::Kind kind) {
  switch (kind) {
    case tree::Value::Kind::kNull:
      return "j2yConvert : Unmatched type <nil>\n";
    case tree::Value::Kind::kInt:
      return "j2yConvert : Unmatched type std::int64_t\n";
    case tree::Value::Kind::kUint:
      return "j2yConvert : Unmatched type std::uint64_t\n";
    case tree::Value::Kind::kTime:
      return "j2yConvert : Unmatched type tree::Time\n";
    case tree::Value::Kind::kAnyMap:
      return "j2yConvert : Unmatched type tree::AnyMap\n";
    default:
      return "";
  }
}

// One whole line to fd 2 with write(2), not through stdio, so the line can
// neither be reordered with the tool's own writes nor lost in a buffer.
void WriteUnmatched(tree::Value::Kind kind) {
  const char* p = UnmatchedLine(kind);
  std::size_t left = std::strlen(p);
  while (left > 0) {
    ssize_t n = write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a diagnostic that cannot be written is dropped
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The conversion itself; JSON2Yaml runs it through CatchOutOfMemory.
// `demo_rules`: demo's quoting and its j2yConvert lines.
base::Result<std::string> Convert(std::string_view buf, bool demo_rules) {
  const yaml::Readers readers = demo_rules ? yaml::Readers::kOwn : yaml::Readers::kYaml11Too;
  // The streaming path holds no tree; the lines j2yConvert would write, one
  // per null, follow the reading as they would follow the conversion.
  std::size_t nulls = 0;
  base::Result<std::optional<std::string>> direct = internal::DirectYaml(buf, &nulls, readers);
  if (!direct) return direct.error();
  if (*direct) {
    if (demo_rules) {
      for (std::size_t k = 0; k < nulls; ++k) WriteUnmatched(tree::Value::Kind::kNull);
    }
    return std::move(**direct);
  }
  // An object repeats a name: the steps one after the other, where the last
  // member wins. j2yConvert rebuilds one mapping at a time, in place.
  base::Result<tree::Value> tree = json::Read(buf);
  if (!tree) return tree.error();
  if (!demo_rules) return yaml::Write(*tree, readers);
  return yaml::Write(j2yConvert(std::move(*tree)));
}

}  // namespace

base::Result<std::string> JSON2Yaml(std::string_view buf) {
  return base::CatchOutOfMemory([&] { return Convert(buf, true); });
}

base::Result<std::string> JSON2YamlForAnyReader(std::string_view buf) {
  return base::CatchOutOfMemory([&] { return Convert(buf, false); });
}

tree::Value j2yConvert(tree::Value i) {
  // Works through a list of values still to convert instead of the call
  // stack. Each value is rebuilt in place, and only then are the children
  // of its new storage queued, so the queued pointers stay valid.
  std::vector<tree::Value*> todo{&i};
  while (!todo.empty()) {
    tree::Value* v = todo.back();
    todo.pop_back();
    switch (v->kind()) {
      case tree::Value::Kind::kTextMap: {
        tree::TextMap& from = v->as_text_map();
        tree::AnyMap to;
        to.reserve(from.size());
        // A text key converts to the same text: no need to visit it.
        for (auto& [key, value] : from) to.emplace_back(tree::Value(std::move(key)), std::move(value));
        *v = tree::Value(std::move(to));
        for (auto& entry : v->as_any_map()) todo.push_back(&entry.second);
        break;
      }
      case tree::Value::Kind::kList:
        for (tree::Value& e : v->as_list()) todo.push_back(&e);
        break;
      case tree::Value::Kind::kBool:
      case tree::Value::Kind::kDouble:
      case tree::Value::Kind::kText:
        break;
      case tree::Value::Kind::kNull:
      case tree::Value::Kind::kInt:
      case tree::Value::Kind::kUint:
      case tree::Value::Kind::kTime:
      case tree::Value::Kind::kAnyMap:
        WriteUnmatched(v->kind());
        break;
    }
  }
  return i;
}

}  // namespace pbconv::json2yaml
