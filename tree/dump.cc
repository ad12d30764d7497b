/*
 * Turns a value tree into one line of text by walking it with an explicit stack of frames instead
 * of recursing into children. Each value's opening text is written first; if it is a collection, a
 * frame is pushed that fixes the order of its children and remembers the next one. The loop
 * resumes the top frame until its children run out, then writes the closing bracket and pops it.
 * Frames point into the tree, which must stay unchanged meanwhile.
 */
#include "tree/dump.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "tree/time_format.h"

namespace pbconv::tree {
namespace {

// Advances by whole decoded sequences, so a printable multi-byte character is copied unsplit.
// U+0085 is valid UTF-8 but a control character, and comes out as \xc2\x85.
void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = base::DecodeUtf8(s, i, &cp);
    // The zero length is tested first because cp is meaningful only after a successful decode.
    if (len == 0 || cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
      // One escape per byte, so an invalid sequence shows all of its bytes.
      std::size_t n = len == 0 ? 1 : len;
      for (std::size_t k = 0; k < n; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        out += "\\x";
        base::AppendHex(out, b, 2);
      }
      i += n;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  out.push_back('"');
}

// Rejecting the empty key makes it print as a pair of quotes rather than as nothing before the
// colon.
bool IsBareKey(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// The sign of a NaN is dropped, so NaNs of either sign dump alike.
void AppendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  base::AppendShortestDouble(out, d);
}

// One open collection: which of its children comes next, in dump order.
struct Frame {
  const Value* v;
  std::vector<std::size_t> order;  // entry indices in sorted order (maps only)
  std::vector<std::string> any_keys;  // dumped keys of an anymap, by entry index
  std::size_t next = 0;
};

Frame Open(const Value& v) {
  Frame f{&v, {}, {}, 0};
  if (v.is(Value::Kind::kTextMap)) {
    const TextMap& m = v.as_text_map();
    f.order.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) f.order[i] = i;
    // Only indices move, so the tree stays const; stability keeps entries with equal keys in
    // stored order.
    std::stable_sort(f.order.begin(), f.order.end(),
                     [&m](std::size_t a, std::size_t b) { return m[a].first < m[b].first; });
  } else if (v.is(Value::Kind::kAnyMap)) {
    const AnyMap& m = v.as_any_map();
    f.order.resize(m.size());
    f.any_keys.reserve(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      f.order[i] = i;
      f.any_keys.push_back(Dump(m[i].first));  // keys are scalars in practice: shallow
    }
    // any_keys itself is not permuted, so an entry index still finds both its key text and its
    // value.
    std::stable_sort(f.order.begin(), f.order.end(),
                     [&f](std::size_t a, std::size_t b) { return f.any_keys[a] < f.any_keys[b]; });
  }
  return f;
}

// Appends a scalar, or the opening of a collection (returning true then).
bool AppendHead(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return false;
    case Value::Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return false;
    case Value::Kind::kInt:
      out += "int(";
      base::AppendInteger(out, v.as_int());
      out += ")";
      return false;
    case Value::Kind::kUint:
      out += "uint(";
      base::AppendInteger(out, v.as_uint());
      out += ")";
      return false;
    case Value::Kind::kDouble:
      out += "double(";
      AppendDouble(out, v.as_double());
      out += ")";
      return false;
    case Value::Kind::kText:
      out += "text(";
      AppendQuoted(out, v.as_text());
      out += ")";
      return false;
    case Value::Kind::kTime:
      out += "time(";
      AppendRfc3339(out, v.as_time());
      out += ")";
      return false;
    case Value::Kind::kList:
      out += "list[";
      return true;
    case Value::Kind::kTextMap:
      out += "map{";
      return true;
    case Value::Kind::kAnyMap:
      out += "anymap{";
      return true;
  }
  return false;
}

}  // namespace

std::string Dump(const Value& root) {
  std::string out;
  if (!AppendHead(out, root)) return out;
  std::vector<Frame> stack;
  stack.push_back(Open(root));
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& v = *f.v;
    const Value* child = nullptr;
    // Tested before the comma is written, so an empty list closes at once as list[].
    if (f.next == v.size()) {
      out.push_back(v.is(Value::Kind::kList) ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out.push_back(',');
    // Advanced before the child is opened, since pushing its frame may reallocate the stack; once
    // the child is popped, the parent continues with the following one.
    std::size_t i = f.next++;
    if (v.is(Value::Kind::kList)) {
      child = &v.as_list()[i];
    } else if (v.is(Value::Kind::kTextMap)) {
      const auto& entry = v.as_text_map()[f.order[i]];
      if (IsBareKey(entry.first)) {
        out += entry.first;
      } else {
        AppendQuoted(out, entry.first);
      }
      out.push_back(':');
      child = &entry.second;
    } else {
      std::size_t k = f.order[i];
      out += f.any_keys[k];
      out.push_back(':');
      child = &v.as_any_map()[k].second;
    }
    if (AppendHead(out, *child)) stack.push_back(Open(*child));  // f is invalid from here on
  }
  return out;
}

}  // namespace pbconv::tree
