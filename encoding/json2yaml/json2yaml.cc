#include "encoding/json2yaml/json2yaml.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/out_of_memory.h"
#include "encoding/json2yaml/internal/direct.h"
#include "json/reader.h"
#include "yaml/writer.h"

namespace json2yaml {
namespace {

// The name of a kind that j2yConvert does not expect, as its diagnostic line
// shows it. The generic JSON reader only ever gives null of these.
const char* UnmatchedTypeName(tree::Value::Kind kind) {
  switch (kind) {
    case tree::Value::Kind::kNull:
      return "<nil>";
    case tree::Value::Kind::kInt:
      return "std::int64_t";
    case tree::Value::Kind::kUint:
      return "std::uint64_t";
    case tree::Value::Kind::kTime:
      return "tree::Time";
    case tree::Value::Kind::kAnyMap:
      return "tree::AnyMap";
    default:
      return "";
  }
}

// One whole line to fd 2 with write(2), not through stdio, so the line can
// neither be reordered with the tool's own writes nor lost in a buffer.
void WriteUnmatched(tree::Value::Kind kind) {
  std::string line = std::string("j2yConvert : Unmatched type ") + UnmatchedTypeName(kind) + "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a diagnostic that cannot be written is dropped
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The conversion itself; JSON2Yaml runs it through CatchOutOfMemory.
base::Result<std::string> Convert(std::string_view buf) {
  // Most texts take the direct path, which holds no tree; the lines
  // j2yConvert would write, one per null, follow the reading as they would
  // follow the conversion.
  std::size_t nulls = 0;
  if (std::optional<std::string> direct = internal::DirectYaml(buf, &nulls)) {
    for (std::size_t k = 0; k < nulls; ++k) WriteUnmatched(tree::Value::Kind::kNull);
    return std::move(*direct);
  }
  // Otherwise the generic reader's tree taken through j2yConvert, built in
  // one pass: holding the text-keyed tree and its any-keyed rebuild side by
  // side would cost about twice the memory of either.
  base::Result<tree::Value> tree = json::ReadAnyKeyed(buf, &nulls);
  if (!tree) return tree.error();
  for (std::size_t k = 0; k < nulls; ++k) WriteUnmatched(tree::Value::Kind::kNull);
  return yaml::Write(*tree);
}

}  // namespace

base::Result<std::string> JSON2Yaml(std::string_view buf) {
  return base::CatchOutOfMemory([&] { return Convert(buf); });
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

}  // namespace json2yaml
