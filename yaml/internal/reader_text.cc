#include "yaml/internal/reader_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "tree/time_format.h"

namespace yaml::internal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 15]);
}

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
      if (std::isnan(d)) {
        out += ".nan";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-.inf" : ".inf";
      } else {
        base::AppendShortestDouble(out, d);
      }
      return;
    }
    case Kind::kText:
      AppendQuoted(out, v.as_text());
      return;
    case Kind::kTime:
      tree::AppendRfc3339(out, v.as_time());
      return;
    case Kind::kList:
    case Kind::kTextMap:
    case Kind::kAnyMap:
      break;
  }
  const bool list = v.is(Kind::kList);
  out.push_back(list ? '[' : '{');
  const std::size_t n = list ? v.as_list().size()
                        : v.is(Kind::kTextMap) ? v.as_text_map().size()
                                               : v.as_any_map().size();
  if (n > 0 && depth >= kMaxRenderDepth) out += "...";
  for (std::size_t i = 0; i < n && depth < kMaxRenderDepth; ++i) {
    if (i > 0) out += ", ";
    if (out.size() > kMaxRender) {
      out += "...";
      break;
    }
    if (list) {
      Render(out, v.as_list()[i], depth + 1);
    } else if (v.is(Kind::kTextMap)) {
      AppendQuoted(out, v.as_text_map()[i].first);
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

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t len = base::DecodeUtf8(s, i, &cp);
    if (len == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (base::IsPrint(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          AppendHex(out, cp, 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          AppendHex(out, cp, 4);
        } else {
          out += "\\U";
          AppendHex(out, cp, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string Decimal(std::uint64_t v) {
  std::string s;
  base::AppendInteger(s, v);
  return s;
}

std::string RenderCollection(const tree::Value& v) {
  std::string out;
  Render(out, v, 0);
  return out;
}

}  // namespace yaml::internal
