/*
 * Renders a tree value as one line of flow-style text for error messages. RenderCollection starts
 * Render at depth 0 with an empty string, and Render appends to that one string while calling
 * itself for items, keys and mapped values. Two limits keep the result short, the length reached
 * so far and the nesting depth, and the depth limit also bounds the recursion.
 */
#include "yaml/internal/reader_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/number_text.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "tree/time_format.h"

namespace pbconv::yaml::internal {
namespace {

// A threshold tested between pieces, not a cut: the piece that crosses it stays whole and the
// closing brackets still follow, so the result can be longer than this.
constexpr std::size_t kMaxRender = 200;
constexpr int kMaxRenderDepth = 4;

void Render(std::string& out, const tree::Value& v, int depth) {
  using Kind = tree::Value::Kind;
  if (out.size() > kMaxRender) return;
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Kind::kInt:
      base::AppendInteger(out, v.as_int());
      return;
    case Kind::kUint:
      base::AppendInteger(out, v.as_uint());
      return;
    case Kind::kDouble: {
      const double d = v.as_double();
      // Infinities and NaN have no shortest decimal form, so they take the YAML rendering.
      if (std::isfinite(d)) {
        base::AppendShortestDouble(out, d);
      } else {
        base::AppendYamlDouble(out, d);
      }
      return;
    }
    case Kind::kText:
      base::AppendQuoted(out, v.as_text());
      return;
    case Kind::kTime:
      tree::AppendRfc3339(out, v.as_time());
      return;
    case Kind::kList:
    case Kind::kTextMap:
    case Kind::kAnyMap:
      break;
  }
  // Scalars have all returned above, so v is one of the three collections from here on.
  const bool list = v.is(Kind::kList);
  out.push_back(list ? '[' : '{');
  const std::size_t n = list ? v.as_list().size()
                        : v.is(Kind::kTextMap) ? v.as_text_map().size()
                                               : v.as_any_map().size();
  // Contents are shown at depths 0 to 3; at depth 4 a collection with items becomes "[...]" or
  // "{...}" and an empty one stays "[]" or "{}". Five nested lists around 1 give "[[[[[...]]]]]".
  if (n > 0 && depth >= kMaxRenderDepth) out += "...";
  for (std::size_t i = 0; i < n && depth < kMaxRenderDepth; ++i) {
    if (i > 0) out += ", ";
    // Tested after the separator, so a list cut short ends in ", ...]".
    if (out.size() > kMaxRender) {
      out += "...";
      break;
    }
    if (list) {
      Render(out, v.as_list()[i], depth + 1);
    } else if (v.is(Kind::kTextMap)) {
      base::AppendQuoted(out, v.as_text_map()[i].first);
      out += ": ";
      Render(out, v.as_text_map()[i].second, depth + 1);
    } else {
      Render(out, v.as_any_map()[i].first, depth + 1);
      out += ": ";
      Render(out, v.as_any_map()[i].second, depth + 1);
    }
  }
  out.push_back(list ? ']' : '}');
}

}  // namespace

std::string RenderCollection(const tree::Value& v) {
  std::string out;
  Render(out, v, 0);
  return out;
}

}  // namespace pbconv::yaml::internal
