#include "encoding/yaml2json/yaml2json.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/out_of_memory.h"
#include "encoding/yaml2json/internal/direct.h"
#include "json/writer.h"
#include "tree/repeated_keys.h"
#include "tree/time_format.h"
#include "yaml/reader.h"

namespace pbconv::yaml2json {
namespace {

// The text that a user would write for a scalar key, so that a mapping such
// as {1: a, true: b, ~: c} can still become a JSON object: 1, true, null,
// numbers as JSON shows them (1.5, 1e+21), .inf/-.inf/.nan, RFC 3339 times.
// Collections have no such text.
std::optional<std::string> KeyText(const tree::Value& key) {
  using Kind = tree::Value::Kind;
  std::string s;
  switch (key.kind()) {
    case Kind::kText:
      return key.as_text();
    case Kind::kNull:
      return std::string("null");
    case Kind::kBool:
      return std::string(key.as_bool() ? "true" : "false");
    case Kind::kInt:
      return std::to_string(key.as_int());
    case Kind::kUint:
      return std::to_string(key.as_uint());
    case Kind::kDouble: {
      const double d = key.as_double();
      if (std::isfinite(d)) {
        json::AppendNumber(s, d);
      } else {
        base::AppendYamlDouble(s, d);
      }
      return s;
    }
    case Kind::kTime:
      tree::AppendRfc3339(s, key.as_time());
      return s;
    case Kind::kList:
    case Kind::kTextMap:
    case Kind::kAnyMap:
      return std::nullopt;
  }
  return std::nullopt;
}

// The keys of `m` as texts, or nothing when some key has no text or two keys
// give the same text (1 and "1", or a !!binary key and the text it decodes
// to): such a mapping stays any-keyed, and the JSON writer then fails on it
// rather than dropping one of the entries.
std::optional<std::vector<std::string>> KeyTexts(const tree::AnyMap& m) {
  std::vector<std::string> texts;
  texts.reserve(m.size());
  for (const auto& entry : m) {
    std::optional<std::string> t = KeyText(entry.first);
    if (!t) return std::nullopt;
    texts.push_back(std::move(*t));
  }
  std::vector<std::size_t> scratch;
  if (tree::HasRepeatedKey(texts.size(), [&texts](std::size_t i) { return std::string_view(texts[i]); }, scratch))
    return std::nullopt;
  return texts;
}

// The conversion itself; Yaml2JSON runs it through CatchOutOfMemory.
base::Result<std::string> Convert(std::string_view buf, std::vector<Place>* places) {
  // Records rarely use anchors, tags or non-text keys: those take the direct
  // path, which holds no tree. What it leaves, errors included, is read again
  // through the tree.
  if (std::optional<std::string> direct = internal::DirectJSON(buf, places)) return std::move(*direct);
  if (places != nullptr) places->clear();
  base::Result<tree::Value> tree = yaml::Read(buf);
  if (!tree) return tree.error();
  tree::Value converted = y2jConvert(std::move(*tree));
  return json::Write(converted);
}

}  // namespace

base::Result<std::string> Yaml2JSON(std::string_view buf) {
  return base::CatchOutOfMemory([&] { return Convert(buf, nullptr); });
}

base::Result<std::string> Yaml2JSON(std::string_view buf, std::vector<Place>* places) {
  places->clear();
  return base::CatchOutOfMemory([&] { return Convert(buf, places); });
}

bool FindPlace(const std::vector<Place>& places, std::size_t offset, Place* found) {
  bool any = false;
  for (const Place& p : places) {
    if (p.json_offset <= offset && (!any || p.json_offset >= found->json_offset)) {
      *found = p;
      any = true;
    }
  }
  return any;
}

tree::Value y2jConvert(tree::Value i) {
  // A work list instead of recursion, as in j2yConvert: a value is rebuilt
  // before the children of its new storage are queued.
  std::vector<tree::Value*> todo{&i};
  while (!todo.empty()) {
    tree::Value* v = todo.back();
    todo.pop_back();
    if (v->is(tree::Value::Kind::kList)) {
      for (tree::Value& e : v->as_list()) todo.push_back(&e);
    } else if (v->is(tree::Value::Kind::kAnyMap)) {
      tree::AnyMap& from = v->as_any_map();
      std::optional<std::vector<std::string>> keys = KeyTexts(from);
      if (!keys) continue;
      tree::TextMap to;
      to.reserve(from.size());
      for (std::size_t k = 0; k < from.size(); ++k) to.emplace_back(std::move((*keys)[k]), std::move(from[k].second));
      *v = tree::Value(std::move(to));
      for (auto& entry : v->as_text_map()) todo.push_back(&entry.second);
    }
    // A text-keyed mapping is left as it is, its values unvisited; scalars too.
  }
  return i;
}

}  // namespace pbconv::yaml2json
