#include "json/writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "tree/time_format.h"

namespace pbconv::json {
namespace {

// Error texts, each whole.
constexpr char kNaN[] = "json: unsupported value: NaN";
constexpr char kPlusInf[] = "json: unsupported value: +Inf";
constexpr char kMinusInf[] = "json: unsupported value: -Inf";
constexpr char kAnyMap[] = "json: unsupported type: tree::AnyMap";

// Bytes that the string form cannot copy as they are: control characters,
// ", \, <, >, &, and every non-ASCII byte (checked for UTF-8, U+2028, U+2029).
constexpr auto kNeedsCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

using Entry = std::pair<std::string, tree::Value>;

// One open collection and the position of its next child. The members of a
// text-keyed mapping are visited in key order through `order`, where the
// mapping's pointers start at `base`; the open mappings share that stack.
struct Frame {
  const tree::Value* v;
  std::size_t next;
  std::size_t base;
};

}  // namespace

void AppendNumber(std::string& out, double d) {
  base::AppendJsonDouble(out, d);
}

void AppendText(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && !kNeedsCare[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t cp;
      std::size_t len = base::DecodeUtf8(s, i, &cp);
      if (len == 0) {
        out += "\\ufffd";
        ++i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        i += len;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:  // other control characters, <, >, &
        out += "\\u00";
        base::AppendHex(out, c, 2);
        break;
    }
    ++i;
  }
  out.push_back('"');
}

base::Result<void> AppendScalar(std::string& out, const tree::Value& v) {
  using Kind = tree::Value::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      return {};
    case Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return {};
    case Kind::kInt:
      base::AppendInteger(out, v.as_int());
      return {};
    case Kind::kUint:
      base::AppendInteger(out, v.as_uint());
      return {};
    case Kind::kDouble: {
      double d = v.as_double();
      if (std::isnan(d)) return base::Error(kNaN);
      if (std::isinf(d)) return base::Error(d > 0 ? kPlusInf : kMinusInf);
      AppendNumber(out, d);
      return {};
    }
    case Kind::kText:
      AppendText(out, v.as_text());
      return {};
    case Kind::kTime:
      out.push_back('"');
      tree::AppendRfc3339(out, v.as_time());
      out.push_back('"');
      return {};
    case Kind::kList:
    case Kind::kTextMap:
    case Kind::kAnyMap:
      break;
  }
  return {};
}

namespace {

// Writes a scalar, or the opening bracket of a collection (pushing its
// frame). Fails for the values JSON cannot hold.
base::Result<void> Begin(std::string& out, const tree::Value& v, std::vector<Frame>& stack,
                         std::vector<const Entry*>& order) {
  using Kind = tree::Value::Kind;
  switch (v.kind()) {
    case Kind::kList:
      out.push_back('[');
      stack.push_back(Frame{&v, 0, 0});
      return {};
    case Kind::kTextMap: {
      out.push_back('{');
      const std::size_t base = order.size();
      for (const Entry& entry : v.as_text_map()) order.push_back(&entry);
      // std::string compares as unsigned bytes (char_traits<char>). Readers
      // mostly keep the order of the text, which is often sorted already.
      auto less = [](const Entry* a, const Entry* b) { return a->first < b->first; };
      auto first = order.begin() + static_cast<std::ptrdiff_t>(base);
      if (!std::is_sorted(first, order.end(), less)) std::sort(first, order.end(), less);
      stack.push_back(Frame{&v, 0, base});
      return {};
    }
    case Kind::kAnyMap:
      return base::Error(kAnyMap);
    default:
      return AppendScalar(out, v);
  }
}

}  // namespace

base::Result<std::string> Write(const tree::Value& root) {
  std::string out;
  std::vector<Frame> stack;
  std::vector<const Entry*> order;
  PBCONV_RETURN_IF_ERROR(Begin(out, root, stack, order));
  while (!stack.empty()) {
    Frame& f = stack.back();
    const tree::Value* child;
    if (f.v->is(tree::Value::Kind::kList)) {
      const tree::List& l = f.v->as_list();
      if (f.next == l.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out.push_back(',');
      child = &l[f.next++];
    } else {
      if (f.next == f.v->as_text_map().size()) {
        out.push_back('}');
        order.resize(f.base);
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out.push_back(',');
      const Entry* entry = order[f.base + f.next++];
      AppendText(out, entry->first);
      out.push_back(':');
      child = &entry->second;
    }
    PBCONV_RETURN_IF_ERROR(Begin(out, *child, stack, order));  // may reallocate the stacks: f is not used after this
  }
  return out;
}

}  // namespace pbconv::json
