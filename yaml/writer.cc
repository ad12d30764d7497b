#include "yaml/writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "tree/time_format.h"
#include "yaml/key_order.h"
#include "yaml/resolver.h"

namespace yaml {
namespace {

using tree::Value;
using Kind = tree::Value::Kind;

// Longer keys go in the explicit "? " form, well inside the 1024 characters
// that YAML allows an implicit key.
constexpr std::size_t kMaxImplicitKeyBytes = 128;

// Indentation step: a collection that is the value of an entry goes to the
// next multiple of it.
constexpr std::uint32_t kStep = 4;
std::uint32_t NextStop(std::uint32_t column) { return kStep * (column / kStep + 1); }

// ---------------------------------------------------------------------------
// Texts: what a text holds, and the style that can hold it.

// Classes of ASCII bytes that matter to the choice of style.
enum : std::uint8_t {
  kEscape = 1,  // a control character other than tab and line feed, or DEL
  kCr = 2,
  kTab = 4,
  kLf = 8,
  kSpace = 16,
  kColon = 32,
};

constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kEscape;
  t[0x7F] = kEscape;
  t['\r'] = kEscape | kCr;
  t['\t'] = kTab;
  t['\n'] = kLf;
  t[' '] = kSpace;
  t[':'] = kColon;
  return t;
}();

struct TextScan {
  bool valid = true;            // well-formed UTF-8
  bool lf = false;              // holds a line feed
  bool other_break = false;     // holds CR, NEL, LS or PS
  bool ls_ps = false;           // holds LS or PS
  bool escape = false;          // holds a character that needs escaping (the tab aside)
  bool tab = false;
  bool space_before_lf = false;
  bool breaks_plain = false;    // ": ", ":\t", a final ':', " #" or "\t#"
};

// The characters written escaped: all but the tab, the line feed, U+0020-U+007E,
// U+00A0-U+D7FF and U+E000-U+FFFD without the byte-order mark.
bool NeedsEscape(char32_t cp) {
  if (cp < 0x80) return cp < 0x20 ? (cp != '\t' && cp != '\n') : cp == 0x7F;
  return cp < 0xA0 || cp == 0xFEFF || cp >= 0xFFFE || (cp >= 0xD800 && cp < 0xE000);
}

// True when none of the eight bytes at `p` matters to any rule: all are in
// 0x21-0x7E and none is a colon.
bool EightPlainBytes(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t below = (w - kOnes * 0x21) & ~w;  // a byte below 0x21
  const std::uint64_t above = (w + kOnes) | w;          // a byte of 0x7F or more
  const std::uint64_t x = w ^ (kOnes * ':');
  const std::uint64_t colon = (x - kOnes) & ~x;
  return ((below | above | colon) & kHigh) == 0;
}

TextScan Scan(std::string_view s) {
  TextScan t;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    while (i + 8 <= n && EightPlainBytes(p + i)) i += 8;
    if (i == n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (const std::uint8_t cls = kAsciiClass[c]) {
        const unsigned char next = i + 1 < n ? p[i + 1] : 0;
        if (cls & kEscape) t.escape = true;
        if (cls & kCr) t.other_break = true;
        if (cls & kLf) t.lf = true;
        if (cls & (kSpace | kTab)) {
          if (next == '#') t.breaks_plain = true;
          if (cls & kTab) t.tab = true;
          if (next == '\n' && (cls & kSpace)) t.space_before_lf = true;
        }
        if ((cls & kColon) && (i + 1 == n || next == ' ' || next == '\t')) t.breaks_plain = true;
      }
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = base::DecodeUtf8(s, i, &cp);
    if (len == 0) {
      t.valid = false;
      return t;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      t.ls_ps = t.other_break = true;
    } else if (NeedsEscape(cp)) {
      t.escape = true;
      if (cp == 0x85) t.other_break = true;
    }
    i += len;
  }
  return t;
}

// YAML 1.1 words for booleans that the resolver no longer reads as such but
// other readers do; quoting them keeps the file unambiguous.
bool IsBoolWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",  "Y",  "yes", "Yes", "YES", "n",  "N",   "no",
                                                "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  if (s.size() > 3) return false;
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The sexagesimal numbers of YAML 1.1: ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool IsBase60(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  if (i >= n || !IsDigit(s[i])) return false;
  while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < n && s[i] == ':') {
    ++i;
    if (i + 1 < n && s[i] >= '0' && s[i] <= '5' && IsDigit(s[i + 1])) {
      i += 2;
    } else if (i < n && IsDigit(s[i])) {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == n;
}

// True when `s` written plain would not read back as the same text.
bool PlainReadsAsOther(std::string_view s) {
  if (s.empty()) return true;
  // A plain scalar resolves to another kind only when it begins with one of
  // these characters, and the letter-led ones are all words of at most five
  // letters: asking the resolver about every other text would only cost time.
  switch (s[0]) {
    case 'y': case 'Y': case 'o': case 'O':  // NOLINT
      return IsBoolWord(s);
    case 'n': case 'N':  // NOLINT
      if (IsBoolWord(s)) return true;
      [[fallthrough]];
    case 't': case 'T': case 'f': case 'F':  // NOLINT
      if (s.size() > 5) return false;
      break;
    case '+': case '-':  // NOLINT
    case '0': case '1': case '2': case '3': case '4':  // NOLINT
    case '5': case '6': case '7': case '8': case '9':  // NOLINT
      if (IsBase60(s)) return true;
      break;
    case '~': case '.':  // NOLINT
      break;
    default:
      return false;
  }
  tree::Value resolved;
  return ResolveNonText(s, &resolved);
}

// Whether a text can stand plain in a block collection, where indicators,
// ": " and " #" end it or change its meaning.
bool PlainHolds(std::string_view s, const TextScan& t) {
  if (t.tab || t.escape || t.ls_ps || t.lf || t.breaks_plain) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  switch (s[0]) {
    case '!': case '"': case '#': case '%': case '&': case '\'': case '*': case ',':  // NOLINT
    case '>': case '@': case '[': case ']': case '`': case '{': case '}': case '|':  // NOLINT
      return false;
    case '-': case '?': case ':':  // NOLINT
      return !(s.size() == 1 || s[1] == ' ' || s[1] == '\t');
    default:
      return true;
  }
}

enum class Style : std::uint8_t { kPlain, kSingle, kDouble, kLiteral, kBinary };

Style ChooseStyle(std::string_view s, const TextScan& t, bool key) {
  if (!t.valid) return Style::kBinary;
  // A literal block cannot hold LS or PS inside a line, and single quotes fold
  // the spaces around them away: only double quotes keep them (issue 6).
  if (t.ls_ps) return Style::kDouble;
  if (t.lf) {
    // A block scalar cannot carry trailing spaces on a line or escapes.
    if (t.space_before_lf || s.back() == ' ' || t.escape) return Style::kDouble;
    return Style::kLiteral;
  }
  // A plain "<<" key would merge on reading.
  if (PlainReadsAsOther(s) || (key && IsMergeKey(s))) return Style::kDouble;
  if (PlainHolds(s, t)) return Style::kPlain;
  if (t.tab || t.escape) return Style::kDouble;
  return Style::kSingle;
}

// ---------------------------------------------------------------------------
// Writing scalars.

void AppendEscape(std::string& out, char32_t cp) {
  out += '\\';
  switch (cp) {
    case 0x00: out += '0'; return;
    case 0x07: out += 'a'; return;
    case 0x08: out += 'b'; return;
    case 0x09: out += 't'; return;
    case 0x0A: out += 'n'; return;
    case 0x0B: out += 'v'; return;
    case 0x0C: out += 'f'; return;
    case 0x0D: out += 'r'; return;
    case 0x1B: out += 'e'; return;
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case 0x85: out += 'N'; return;
    case 0x2028: out += 'L'; return;
    case 0x2029: out += 'P'; return;
    default: break;
  }
  if (cp <= 0xFF) {
    out += 'x';
    base::AppendHex(out, cp, 2, true);
  } else if (cp <= 0xFFFF) {
    out += 'u';
    base::AppendHex(out, cp, 4, true);
  } else {
    out += 'U';
    base::AppendHex(out, cp, 8, true);
  }
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t run = 0;  // start of the bytes not copied yet
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out.append(s.data() + run, i - run);
      AppendEscape(out, c);
      run = ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = base::DecodeUtf8(s, i, &cp);
    if (len == 0) len = 1;  // not reached: such texts are written as !!binary
    if (NeedsEscape(cp) || cp == 0x2028 || cp == 0x2029) {
      out.append(s.data() + run, i - run);
      AppendEscape(out, cp);
      run = i + len;
    }
    i += len;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (std::size_t q; (q = s.find('\'')) != std::string_view::npos; s.remove_prefix(q + 1)) {
    out.append(s.data(), q + 1);
    out += '\'';
  }
  out.append(s);
  out += '\'';
}

// Without the indentation indicator a reader would take a leading space or
// empty line for indentation, and libyaml rejects a tab where it is still
// looking for the indentation: those texts carry it.
bool NeedsIndicator(std::string_view s) { return s.front() == ' ' || s.front() == '\n' || s.front() == '\t'; }

// A literal block: the header, then each line of `s` at `column`; empty lines
// stay empty. Ends with a line feed.
void AppendLiteral(std::string& out, std::string_view s, std::uint32_t column) {
  out += '|';
  if (NeedsIndicator(s)) out += '4';
  if (s.back() != '\n') {
    out += '-';
  } else if (s.size() == 1 || s[s.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  while (!s.empty()) {
    const std::size_t lf = s.find('\n');
    const std::size_t len = lf == std::string_view::npos ? s.size() : lf;
    if (len > 0) {
      out.append(column, ' ');
      out.append(s.data(), len);
    }
    out += '\n';
    s.remove_prefix(lf == std::string_view::npos ? s.size() : lf + 1);
  }
}

// Bytes that are not UTF-8 cannot stand in a YAML text: they go as Base64
// (RFC 4648, with padding) under the !!binary tag, which reads back as them.
void AppendBinary(std::string& out, std::string_view s) {
  out += "!!binary ";
  base::AppendBase64(out, s);
}

// A text in a style other than the literal block, on the current line.
void AppendFlowText(std::string& out, std::string_view s, Style style) {
  switch (style) {
    case Style::kPlain: out += s; return;
    case Style::kSingle: AppendSingleQuoted(out, s); return;
    case Style::kBinary: AppendBinary(out, s); return;
    case Style::kDouble:
    case Style::kLiteral: AppendDoubleQuoted(out, s); return;
  }
}

// A point in time as a plain YAML timestamp (RFC 3339). An offset that the
// timestamp form cannot carry (not whole minutes, a day or more) gives the
// same instant in UTC; a year outside 0000-9999, which no timestamp form
// holds, gives the same text double-quoted.
void AppendTime(std::string& out, tree::Time t) {
  if (t.offset_seconds % 60 != 0 || t.offset_seconds <= -86400 || t.offset_seconds >= 86400) t.offset_seconds = 0;
  const std::size_t start = out.size();
  tree::AppendRfc3339(out, t);
  if (out.size() - start > 4 && out[start] != '-' && out[start + 4] == '-') return;
  const std::string text = out.substr(start);
  out.resize(start);
  AppendDoubleQuoted(out, text);
}

// ---------------------------------------------------------------------------
// Layout.

// Where a node stands: that decides what follows its indicator and where the
// lines of a collection or of a literal block go.
enum class Place : std::uint8_t {
  kTop,    // the document's node
  kValue,  // after "key:", or after the "?" or ":" of an explicit entry; column: the mapping's
  kItem,   // after the "-" of a list item; column: the hyphen's
};

// The column of a literal block's lines. With the indentation indicator a
// reader puts them 4 columns right of the node that holds the block (the
// mapping's keys, the item's hyphen), so they go exactly there (issue 6).
std::uint32_t BlockColumn(Place place, std::uint32_t column, bool indicator) {
  switch (place) {
    case Place::kTop:
      return kStep;
    case Place::kItem:
      return indicator ? column + kStep : column + 2;
    case Place::kValue:
      return indicator ? column + kStep : NextStop(column);
  }
  return kStep;
}

// Every scalar but text, and the empty collections: one word on one line.
void AppendScalarWord(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: out += "null"; return;
    case Kind::kBool: out += v.as_bool() ? "true" : "false"; return;
    case Kind::kInt: base::AppendInteger(out, v.as_int()); return;
    case Kind::kUint: base::AppendInteger(out, v.as_uint()); return;
    case Kind::kDouble: base::AppendYamlDouble(out, v.as_double()); return;
    case Kind::kTime: AppendTime(out, v.as_time()); return;
    case Kind::kText: AppendDoubleQuoted(out, v.as_text()); return;  // not reached: texts have their styles
    case Kind::kList: out += "[]"; return;
    case Kind::kTextMap:
    case Kind::kAnyMap: out += "{}"; return;
  }
}

// Asks for the memory a value's text or entries live in: a large tree is
// written faster when those reads overlap with other work.
void Prefetch(const Value& v) {
  switch (v.kind()) {
    case Kind::kText: __builtin_prefetch(v.as_text().data()); break;
    case Kind::kList: __builtin_prefetch(v.as_list().data()); break;
    case Kind::kTextMap: __builtin_prefetch(v.as_text_map().data()); break;
    case Kind::kAnyMap: __builtin_prefetch(v.as_any_map().data()); break;
    default: break;
  }
}

void PrefetchEntries(const Value& v) {
  if (v.is(Kind::kAnyMap)) {
    for (const auto& e : v.as_any_map()) Prefetch(e.second);
  } else if (v.is(Kind::kTextMap)) {
    for (const auto& e : v.as_text_map()) Prefetch(e.second);
  }
}

bool IsCollection(const Value& v) {
  return v.is(Kind::kList) || v.is(Kind::kTextMap) || v.is(Kind::kAnyMap);
}

std::size_t CollectionSize(const Value& v) {
  switch (v.kind()) {
    case Kind::kList: return v.as_list().size();
    case Kind::kTextMap: return v.as_text_map().size();
    case Kind::kAnyMap: return v.as_any_map().size();
    default: return 0;
  }
}

// How a mapping's keys sort: scalar keys by the natural order of the text they
// are written as (kind, then place, settle the ties of an any-keyed mapping),
// collections after them in their place.
struct SortKey {
  std::string_view text;
  std::uint32_t index;
  bool collection;
  std::uint8_t kind;
  std::uint32_t start, len;  // a non-text key's written form in the writer's scratch
};

bool SortKeyLess(const SortKey& x, const SortKey& y) {
  if (x.collection != y.collection) return y.collection;
  if (!x.collection) {
    if (const int c = NaturalCompare(x.text, y.text)) return c < 0;
    if (x.kind != y.kind) return x.kind < y.kind;
  }
  return x.index < y.index;
}

class Writer {
 public:
  std::string Run(const Value& root) {
    Node(root, Place::kTop, 0);
    while (!stack_.empty()) Step();
    return std::move(out_);
  }

 private:
  // An open collection; its lines start at `column` (keys or hyphens).
  struct Frame {
    const Value* node;
    std::uint32_t column;
    std::uint32_t next;          // entries written
    std::uint32_t size;
    std::uint32_t order;         // a mapping's sorted entry indices start at order_[order]
    bool inline_first;           // the first entry goes on the line of the hyphen before it
    bool value_pending;          // a collection key was written; its ":" and value come next
  };

  void Node(const Value& v, Place place, std::uint32_t column);
  void Scalar(const Value& v, Place place, std::uint32_t column);
  void Text(std::string_view s, Place place, std::uint32_t column);
  void Open(const Value& v, Place place, std::uint32_t column);
  void Step();
  void TextKey(std::string_view key, const Value& value, std::uint32_t column);
  void SortEntries(const Value& map);

  std::string out_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> order_;
  std::vector<SortKey> keys_;   // scratch of SortEntries
  std::string key_texts_;       // scratch of SortEntries: written forms of non-text keys
};

// Writes `v` after its indicator; a scalar or empty collection ends its line,
// a non-empty collection is opened for Step to write.
void Writer::Node(const Value& v, Place place, std::uint32_t column) {
  if (IsCollection(v) && CollectionSize(v) > 0) {
    Open(v, place, column);
    return;
  }
  if (place != Place::kTop) out_ += ' ';
  Scalar(v, place, column);
}

void Writer::Scalar(const Value& v, Place place, std::uint32_t column) {
  if (v.is(Kind::kText)) {
    Text(v.as_text(), place, column);  // ends its own line
    return;
  }
  AppendScalarWord(out_, v);
  out_ += '\n';
}

void Writer::Text(std::string_view s, Place place, std::uint32_t column) {
  const Style style = ChooseStyle(s, Scan(s), /*key=*/false);
  if (style == Style::kLiteral) {
    AppendLiteral(out_, s, BlockColumn(place, column, NeedsIndicator(s)));
    return;
  }
  AppendFlowText(out_, s, style);
  out_ += '\n';
}

void Writer::Open(const Value& v, Place place, std::uint32_t column) {
  bool inline_first = false;
  switch (place) {
    case Place::kTop:
      column = 0;
      break;
    case Place::kItem:
      // "- " and the collection's first entry on the same line.
      out_ += ' ';
      column += 2;
      inline_first = true;
      break;
    case Place::kValue:
      out_ += '\n';
      column = NextStop(column);
      break;
  }
  const auto order = static_cast<std::uint32_t>(order_.size());
  if (!v.is(Kind::kList)) SortEntries(v);
  stack_.push_back(Frame{&v, column, 0, static_cast<std::uint32_t>(CollectionSize(v)), order, inline_first, false});
}

// Appends the entry indices of `map` to order_, sorted by key.
void Writer::SortEntries(const Value& map) {
  keys_.clear();
  PrefetchEntries(map);  // read soon, after the sort
  if (map.is(Kind::kTextMap)) {
    const tree::TextMap& m = map.as_text_map();
    for (std::size_t i = 0; i < m.size(); ++i) {
      keys_.push_back(SortKey{m[i].first, static_cast<std::uint32_t>(i), false, 0, 0, 0});
    }
  } else {
    // Non-text keys sort by the text they are written as; views into
    // key_texts_ are taken once it no longer grows.
    const tree::AnyMap& m = map.as_any_map();
    key_texts_.clear();
    for (std::size_t i = 0; i < m.size(); ++i) {
      const Value& k = m[i].first;
      SortKey sk{{}, static_cast<std::uint32_t>(i), IsCollection(k), static_cast<std::uint8_t>(k.kind()), 0, 0};
      if (!k.is(Kind::kText) && !sk.collection) {
        sk.start = static_cast<std::uint32_t>(key_texts_.size());
        AppendScalarWord(key_texts_, k);
        sk.len = static_cast<std::uint32_t>(key_texts_.size() - sk.start);
      }
      keys_.push_back(sk);
    }
    for (SortKey& sk : keys_) {
      const Value& k = m[sk.index].first;
      sk.text = k.is(Kind::kText) ? std::string_view(k.as_text()) : std::string_view(key_texts_).substr(sk.start, sk.len);
    }
  }
  if (keys_.size() <= 16) {
    // Insertion sort: most mappings are small.
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      SortKey k = keys_[i];
      std::size_t j = i;
      for (; j > 0 && SortKeyLess(k, keys_[j - 1]); --j) keys_[j] = keys_[j - 1];
      keys_[j] = k;
    }
  } else {
    std::stable_sort(keys_.begin(), keys_.end(), SortKeyLess);
  }
  for (const SortKey& k : keys_) order_.push_back(k.index);
}

// Writes the next line of the innermost open collection, or closes it.
void Writer::Step() {
  Frame& f = stack_.back();
  const std::uint32_t column = f.column;
  if (f.value_pending) {
    // The ":" of an explicit entry whose key was a collection.
    f.value_pending = false;
    const Value& value = f.node->as_any_map()[order_[f.order + f.next++]].second;
    out_.append(column, ' ');
    out_ += ':';
    Node(value, Place::kValue, column);
    return;
  }
  if (f.next == f.size) {
    order_.resize(f.order);
    stack_.pop_back();
    return;
  }
  if (!(f.inline_first && f.next == 0)) out_.append(column, ' ');
  // Node and TextKey may open a collection, which moves the frames: f is not
  // used after them.
  if (f.node->is(Kind::kList)) {
    const tree::List& list = f.node->as_list();
    // Two items ahead the item's own memory, one ahead what its entries hold.
    if (f.next + 2 < f.size) Prefetch(list[f.next + 2]);
    if (f.next + 1 < f.size) PrefetchEntries(list[f.next + 1]);
    const Value& item = list[f.next++];
    out_ += '-';
    Node(item, Place::kItem, column);
    return;
  }
  const std::uint32_t index = order_[f.order + f.next];
  if (f.node->is(Kind::kTextMap)) {
    const auto& [key, value] = f.node->as_text_map()[index];
    ++f.next;
    TextKey(key, value, column);
    return;
  }
  const auto& [key, value] = f.node->as_any_map()[index];
  if (key.is(Kind::kText)) {
    ++f.next;
    TextKey(key.as_text(), value, column);
  } else if (IsCollection(key)) {
    f.value_pending = true;
    out_ += '?';
    Node(key, Place::kValue, column);
  } else {
    ++f.next;
    AppendScalarWord(out_, key);
    out_ += ':';
    Node(value, Place::kValue, column);
  }
}

void Writer::TextKey(std::string_view key, const Value& value, std::uint32_t column) {
  const TextScan t = Scan(key);
  const Style style = ChooseStyle(key, t, /*key=*/true);
  if (key.size() > kMaxImplicitKeyBytes || t.lf || t.other_break) {
    // Explicit form: "? key", then ": value" on a line of its own.
    out_ += "? ";
    if (style == Style::kLiteral) {
      AppendLiteral(out_, key, BlockColumn(Place::kValue, column, NeedsIndicator(key)));
    } else {
      AppendFlowText(out_, key, style);
      out_ += '\n';
    }
    out_.append(column, ' ');
  } else {
    AppendFlowText(out_, key, style);
  }
  out_ += ':';
  Node(value, Place::kValue, column);
}

}  // namespace

std::string Write(const tree::Value& v) { return Writer().Run(v); }

StreamWriter::StreamWriter(std::size_t expected_size) { out_.reserve(expected_size); }

std::string_view StreamWriter::Frame::KeyOf(const Entry& e) const {
  return std::string_view(keys).substr(e.key_begin, e.key_end - e.key_begin);
}

// The tree writer's Open, put off until the collection turns out non-empty.
void StreamWriter::Open(Frame& f) {
  if (f.opened) return;
  f.opened = true;
  switch (static_cast<Place>(f.place)) {
    case Place::kTop:
      f.column = 0;
      break;
    case Place::kItem:
      out_ += ' ';
      f.column = f.outer + 2;
      f.inline_first = true;
      break;
    case Place::kValue:
      out_ += '\n';
      f.column = NextStop(f.outer);
      break;
  }
  f.body = out_.size();
}

void StreamWriter::Lead(std::uint8_t* place, std::uint32_t* column) {
  if (depth_ == 0) {
    *place = static_cast<std::uint8_t>(Place::kTop);
    *column = 0;
    return;
  }
  Frame& f = frames_[depth_ - 1];
  if (f.map) {
    *place = static_cast<std::uint8_t>(Place::kValue);  // Key wrote the key and its ":"
    *column = f.column;
    return;
  }
  Open(f);
  if (!(f.inline_first && f.items == 0)) out_.append(f.column, ' ');
  ++f.items;
  out_ += '-';
  *place = static_cast<std::uint8_t>(Place::kItem);
  *column = f.column;
}

void StreamWriter::Done() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (f.map) f.entries.back().end = out_.size();
}

void StreamWriter::Begin(bool map) {
  std::uint8_t place;
  std::uint32_t column;
  Lead(&place, &column);
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.map = map;
  f.opened = false;
  f.inline_first = false;
  f.sorted = true;
  f.place = place;
  f.outer = column;
  f.column = 0;
  f.body = out_.size();
  f.items = 0;
  f.keys.clear();
  f.entries.clear();
}

void StreamWriter::BeginList() { Begin(false); }
void StreamWriter::BeginMap() { Begin(true); }

bool StreamWriter::End() {
  Frame& f = frames_[--depth_];
  if (!f.opened) {
    // An empty collection is a word, as in Node.
    if (static_cast<Place>(f.place) != Place::kTop) out_ += ' ';
    out_ += f.map ? "{}" : "[]";
    out_ += '\n';
  } else if (f.map && !Reorder(f)) {
    return false;
  }
  Done();
  return true;
}

void StreamWriter::Key(std::string_view key) {
  Frame& f = frames_[depth_ - 1];
  Open(f);
  if (!(f.inline_first && f.entries.empty())) out_.append(f.column, ' ');
  const std::size_t key_begin = f.keys.size();
  f.keys += key;
  const Entry e{key_begin, f.keys.size(), out_.size(), 0};
  if (!f.entries.empty() && NaturalCompare(f.KeyOf(f.entries.back()), f.KeyOf(e)) > 0) f.sorted = false;
  f.entries.push_back(e);
  // TextKey of the tree writer, up to the value.
  const TextScan t = Scan(key);
  const Style style = ChooseStyle(key, t, /*key=*/true);
  if (key.size() > kMaxImplicitKeyBytes || t.lf || t.other_break) {
    out_ += "? ";
    if (style == Style::kLiteral) {
      AppendLiteral(out_, key, BlockColumn(Place::kValue, f.column, NeedsIndicator(key)));
    } else {
      AppendFlowText(out_, key, style);
      out_ += '\n';
    }
    out_.append(f.column, ' ');
  } else {
    AppendFlowText(out_, key, style);
  }
  out_ += ':';
}

void StreamWriter::Text(std::string_view s) {
  std::uint8_t p;
  std::uint32_t column;
  Lead(&p, &column);
  const Place place = static_cast<Place>(p);
  if (place != Place::kTop) out_ += ' ';
  const Style style = ChooseStyle(s, Scan(s), /*key=*/false);
  if (style == Style::kLiteral) {
    AppendLiteral(out_, s, BlockColumn(place, column, NeedsIndicator(s)));
  } else {
    AppendFlowText(out_, s, style);
    out_ += '\n';
  }
  Done();
}

void StreamWriter::Scalar(const tree::Value& v) {
  std::uint8_t p;
  std::uint32_t column;
  Lead(&p, &column);
  if (static_cast<Place>(p) != Place::kTop) out_ += ' ';
  AppendScalarWord(out_, v);
  out_ += '\n';
  Done();
}

// Rewrites the entries of `f` in key order (stable, as the tree writer's
// sorts are); false when two keys are equal.
bool StreamWriter::Reorder(Frame& f) {
  const std::size_t n = f.entries.size();
  if (n > 1) {
    // Equal keys: pairwise for small mappings, else next to each other once
    // sorted by their bytes.
    if (n <= 8) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
          if (f.KeyOf(f.entries[i]) == f.KeyOf(f.entries[j])) return false;
    } else {
      std::vector<std::string_view> views;
      views.reserve(n);
      for (const Entry& e : f.entries) views.push_back(f.KeyOf(e));
      std::sort(views.begin(), views.end());
      if (std::adjacent_find(views.begin(), views.end()) != views.end()) return false;
    }
  }
  if (f.sorted) return true;
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [&f](std::size_t a, std::size_t b) {
    return NaturalCompare(f.KeyOf(f.entries[a]), f.KeyOf(f.entries[b])) < 0;
  });
  // Every entry, the inline first too, is moved with the indentation before
  // it; the new first loses its own again at the end.
  if (f.inline_first) out_.insert(f.body, f.column, ' ');
  std::vector<std::size_t>& length = lengths_;
  length.resize(n);
  for (std::size_t i = 0; i < n; ++i) length[i] = f.entries[i].end - f.entries[i].begin + f.column;
  if (n <= kRotateLimit) {
    // Moves each entry to its place by rotating it over the ones before it,
    // so that no second copy of a large mapping is ever held.
    current_.resize(n);
    for (std::size_t i = 0; i < n; ++i) current_[i] = i;
    std::size_t at = f.body;  // where position k starts
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t p = k, middle = at;
      while (current_[p] != order_[k]) middle += length[current_[p++]];
      if (p != k) {
        Rotate(at, middle, middle + length[current_[p]]);
        const std::size_t moved = current_[p];
        current_.erase(current_.begin() + static_cast<std::ptrdiff_t>(p));
        current_.insert(current_.begin() + static_cast<std::ptrdiff_t>(k), moved);
      }
      at += length[order_[k]];
    }
  } else {
    std::vector<std::size_t>& start = current_;
    start.resize(n);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) start[i] = at, at += length[i];
    scratch_.assign(out_, f.body, std::string::npos);
    out_.resize(f.body);
    for (std::size_t k = 0; k < n; ++k) out_.append(scratch_, start[order_[k]], length[order_[k]]);
  }
  if (f.inline_first) out_.erase(f.body, f.column);
  return true;
}

// Turns out_[first, last) from A B, B starting at `middle`, into B A.
void StreamWriter::Rotate(std::size_t first, std::size_t middle, std::size_t last) {
  char* base = out_.data();
  const std::size_t a = middle - first, b = last - middle;
  if (std::min(a, b) > kKeepScratch) {
    // In place, so that moving a large entry costs no copy of it.
    std::rotate(base + first, base + middle, base + last);
    return;
  }
  if (a <= b) {
    scratch_.assign(base + first, a);
    std::memmove(base + first, base + middle, b);
    std::memcpy(base + first + b, scratch_.data(), a);
  } else {
    scratch_.assign(base + middle, b);
    std::memmove(base + first + b, base + first, a);
    std::memcpy(base + first, scratch_.data(), b);
  }
  // A large scratch is not worth keeping for the small rotations to come.
  if (scratch_.capacity() > kKeepScratch) std::string().swap(scratch_);
}

}  // namespace yaml
