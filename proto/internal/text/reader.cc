#include "proto/internal/text/reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/fill.h"
#include "base/seen_set.h"
#include "base/utf8.h"
#include "json/lexer.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/text/errors.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {
namespace {

using schema::Kind;
using schema::ShapeKind;
using schema::WellKnownKind;
using base::Fill;
namespace err = text_errors;

// The Any type URL prefixes whose types the runtime's parser resolves.
constexpr std::string_view kAnyPrefixes[] = {"type.googleapis.com/", "type.googleprod.com/"};

enum class TokenKind : std::uint8_t { kEnd, kIdentifier, kInteger, kFloat, kString, kSymbol };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // as written; a string's with its quotation marks
  std::size_t offset = 0;
};

// A lexical fault: its text and where it is.
struct LexFault {
  std::string text;
  std::size_t at = 0;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// `s` in quotation marks, for an error text.
std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.push_back('"');
  q.append(s);
  q.push_back('"');
  return q;
}

// `s` behind a minus sign when `minus`.
std::string WithSign(bool minus, std::string s) {
  if (minus) s.insert(s.begin(), '-');
  return s;
}

// `s` in square brackets: an extension's or an Any payload's field name.
std::string Bracketed(std::string_view s) {
  std::string b;
  b.reserve(s.size() + 2);
  b.push_back('[');
  b.append(s);
  b.push_back(']');
  return b;
}

// How a token shows in an error: in quotation marks, a string as "a
// string" (it may be long), the end as "end of input".
std::string Shown(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEnd: return std::string(err::kEndOfInput);
    case TokenKind::kString: return "a string";
    default: return Quoted(t.text);
  }
}

// The tokens of the text format: identifiers, numbers (decimal, hex, octal,
// floating point with an optional "f"), strings in either quotation mark,
// and one-character symbols; blanks and "#" comments between them.
class Lexer {
 public:
  explicit Lexer(std::string_view in) : in_(in) {}

  std::string_view input() const { return in_; }

  bool Next(Token* t, LexFault* fault) {
    SkipBlanks();
    t->offset = at_;
    if (at_ == in_.size()) {
      t->kind = TokenKind::kEnd;
      t->text = {};
      return true;
    }
    const char c = in_[at_];
    if (IsLetter(c)) {
      std::size_t end = at_ + 1;
      while (end < in_.size() && (IsLetter(in_[end]) || IsDigit(in_[end]))) ++end;
      return Take(t, TokenKind::kIdentifier, end);
    }
    if (IsDigit(c) || (c == '.' && at_ + 1 < in_.size() && IsDigit(in_[at_ + 1]))) return Number(t, fault);
    if (c == '"' || c == '\'') return String(t, fault);
    if (c > 0x20 && c < 0x7F) return Take(t, TokenKind::kSymbol, at_ + 1);
    const auto u = static_cast<unsigned char>(c);
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string shown{'\\', 'x', kHex[u >> 4], kHex[u & 15]};
    *fault = {Fill(err::kBadCharacter, {{"character", shown}}), at_};
    return false;
  }

 private:
  void SkipBlanks() {
    while (at_ < in_.size()) {
      const char c = in_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at_;
      } else if (c == '#') {
        const std::size_t eol = in_.find('\n', at_);
        at_ = eol == std::string_view::npos ? in_.size() : eol + 1;
      } else {
        return;
      }
    }
  }

  bool Take(Token* t, TokenKind kind, std::size_t end) {
    t->kind = kind;
    t->text = in_.substr(at_, end - at_);
    at_ = end;
    return true;
  }

  bool Number(Token* t, LexFault* fault) {
    std::size_t p = at_;
    bool is_float = false;
    bool integer_only = false;  // hex and octal
    auto bad = [&](std::size_t end) {
      *fault = {Fill(err::kBadNumber, {{"token", Quoted(in_.substr(at_, end - at_))}}), at_};
      return false;
    };
    if (in_[p] == '0' && p + 1 < in_.size() && (in_[p + 1] == 'x' || in_[p + 1] == 'X')) {
      p += 2;
      if (p == in_.size() || !IsHexDigit(in_[p])) return bad(p);
      while (p < in_.size() && IsHexDigit(in_[p])) ++p;
      integer_only = true;
    } else if (in_[p] == '0' && p + 1 < in_.size() && IsDigit(in_[p + 1])) {
      while (p < in_.size() && IsDigit(in_[p])) ++p;
      for (std::size_t i = at_; i < p; ++i)
        if (in_[i] > '7') return bad(p);
      integer_only = true;
    } else {
      while (p < in_.size() && IsDigit(in_[p])) ++p;
      if (p < in_.size() && in_[p] == '.') {
        is_float = true;
        ++p;
        while (p < in_.size() && IsDigit(in_[p])) ++p;
      }
      if (p < in_.size() && (in_[p] == 'e' || in_[p] == 'E')) {
        is_float = true;
        ++p;
        if (p < in_.size() && (in_[p] == '+' || in_[p] == '-')) ++p;
        if (p == in_.size() || !IsDigit(in_[p])) return bad(p);
        while (p < in_.size() && IsDigit(in_[p])) ++p;
      }
      if (p < in_.size() && (in_[p] == 'f' || in_[p] == 'F')) {
        is_float = true;
        ++p;
      }
    }
    if (p < in_.size() && (IsLetter(in_[p]) || (in_[p] == '.' && (integer_only || is_float)))) {
      if (in_[p] == '.') return bad(p + 1);
      std::size_t end = p;
      while (end < in_.size() && (IsLetter(in_[end]) || IsDigit(in_[end]))) ++end;
      *fault = {Fill(err::kSpaceAfterNumber, {{"token", Quoted(in_.substr(p, end - p))}}), p};
      return false;
    }
    return Take(t, is_float ? TokenKind::kFloat : TokenKind::kInteger, p);
  }

  // A string token: to its closing quotation mark on the same line, escapes
  // skipped over (they are checked when the string is decoded).
  bool String(Token* t, LexFault* fault) {
    const char quote = in_[at_];
    std::size_t p = at_ + 1;
    while (p < in_.size() && in_[p] != quote && in_[p] != '\n') {
      if (in_[p] == '\\' && p + 1 < in_.size() && in_[p + 1] != '\n') ++p;
      ++p;
    }
    if (p == in_.size() || in_[p] != quote) {
      *fault = {std::string(err::kUnterminatedString), at_};
      return false;
    }
    return Take(t, TokenKind::kString, p + 1);
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

// Appends the bytes string token `tok` stands for to `*out`; false with the
// fault at the escape that is not one.
bool Unescape(const Token& tok, std::string* out, LexFault* fault) {
  const std::string_view s = tok.text.substr(1, tok.text.size() - 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    const std::size_t start = i;
    auto bad = [&](std::size_t end) {
      const std::string_view shown = s.substr(start, std::min(end, s.size()) - start);
      *fault = {Fill(err::kBadEscape, {{"escape", Quoted(shown)}}), tok.offset + 1 + start};
      return false;
    };
    const char e = s[++i];
    switch (e) {
      case 'a': out->push_back('\a'); continue;
      case 'b': out->push_back('\b'); continue;
      case 'f': out->push_back('\f'); continue;
      case 'n': out->push_back('\n'); continue;
      case 'r': out->push_back('\r'); continue;
      case 't': out->push_back('\t'); continue;
      case 'v': out->push_back('\v'); continue;
      case '\\': case '?': case '\'': case '"': out->push_back(e); continue;
      case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i + 1 < s.size() && IsHexDigit(s[i + 1])) v = v * 16 + HexValue(s[++i]), ++n;
        if (n == 0) return bad(i + 1);
        out->push_back(static_cast<char>(v));
        continue;
      }
      case 'u':
      case 'U': {
        // A code point in 4 or 8 hex digits; a UTF-16 surrogate pair in two
        // \u escapes makes one.
        auto hex = [&](std::size_t from, int digits, char32_t* cp) {
          if (from + static_cast<std::size_t>(digits) > s.size()) return false;
          char32_t v = 0;
          for (int k = 0; k < digits; ++k) {
            const char h = s[from + static_cast<std::size_t>(k)];
            if (!IsHexDigit(h)) return false;
            v = v * 16 + static_cast<char32_t>(HexValue(h));
          }
          *cp = v;
          return true;
        };
        const int digits = e == 'u' ? 4 : 8;
        char32_t cp;
        if (!hex(i + 1, digits, &cp)) return bad(i + 1 + static_cast<std::size_t>(digits));
        i += static_cast<std::size_t>(digits);
        if (cp >= 0xD800 && cp < 0xDC00) {
          char32_t low;
          if (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' && hex(i + 3, 4, &low) && low >= 0xDC00 &&
              low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            return bad(i + 1);
          }
        } else if ((cp >= 0xDC00 && cp < 0xE000) || cp > 0x10FFFF) {
          return bad(i + 1);
        }
        base::AppendUtf8(*out, cp);
        continue;
      }
      default:
        if (e >= '0' && e <= '7') {
          int v = e - '0', n = 1;
          while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') v = v * 8 + (s[++i] - '0'), ++n;
          // Above \377 a byte cannot hold it (the runtime would keep its low eight bits).
          if (v > 0xFF) return bad(i + 1);
          out->push_back(static_cast<char>(v));
          continue;
        }
        return bad(i + 1);
    }
  }
  return true;
}

// An unsigned integer token's value: hex, octal or decimal; false past `max`.
bool ParseInteger(std::string_view text, std::uint64_t max, std::uint64_t* out) {
  int base = 10;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
  *out = v;
  return true;
}

// A decimal floating-point token (without a trailing "f"); out of range it
// is the infinity or the zero strtod would give.
double ParseDecimal(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc::result_out_of_range) return v;
  const std::size_t e = text.find_first_of("eE");
  const bool underflow = e != std::string_view::npos ? e + 1 < text.size() && text[e + 1] == '-'
                                                     : text[0] == '0' || text[0] == '.';
  return underflow ? 0.0 : std::numeric_limits<double>::infinity();
}

// What a frame has had: its fields by index, the field that set each oneof,
// its singular extensions. Most messages have few fields and no oneof set,
// and then it allocates nothing.
class Seen {
 public:
  explicit Seen(std::size_t fields) : fields_(fields) {}
  // Marks field `i`; returns whether it was marked before.
  bool TestAndSet(std::size_t i) { return fields_.TestAndSet(i); }
  // The index of the field that set oneof `o`, or -1.
  int OneofMember(int o) const {
    return static_cast<std::size_t>(o) < oneof_.size() ? oneof_[static_cast<std::size_t>(o)] : -1;
  }
  void SetOneof(int o, int field, int oneofs) {
    if (oneof_.empty()) oneof_.assign(static_cast<std::size_t>(oneofs), -1);
    oneof_[static_cast<std::size_t>(o)] = field;
  }
  std::vector<std::uint32_t> extensions;  // numbers of the singular extensions set

 private:
  base::SeenSet fields_;
  std::vector<int> oneof_;
};

// A field of a message list written "name: [{...}, {...}]" whose elements
// are being skipped.
const schema::Field& SkippedList() {
  static const schema::Field* field = new schema::Field;
  return *field;
}

// One message being read: its table (null while one is skipped), where it
// goes and what closes it.
template <typename Model>
struct Frame {
  Frame(const schema::Message* t, const typename Model::Target& m, char c)
      : table(t), target(m), close(c), seen(t != nullptr ? t->fields.size() : 0) {}

  const schema::Message* table;
  typename Model::Target target;
  char close;  // '}' or '>'; 0 at the top, which the input's end closes
  // The field of the frame below that holds this message; null at the top,
  // for an Any's payload and while skipping.
  const schema::Field* via = nullptr;
  Seen seen;
  // The message list this frame is in the brackets of, after an element.
  const schema::Field* list = nullptr;
  // An Any's payload: owned by the frame, packed into `any` at its end.
  typename Model::Made payload{};
  typename Model::Target any{};
  const schema::Message* any_table = nullptr;
  std::string url;
};

template <typename Model>
class Reader {
 public:
  using Target = typename Model::Target;

  Reader(schema::Tables& context, std::string_view text, const ReadTextOptions& options)
      : lex_(text), options_(options), ctx_(&context) {}

  bool Read(const schema::Message& table, Target& root) {
    stack_.reserve(16);
    stack_.emplace_back(&table, root, '\0');
    if (!ReadAll()) {
      DropIncomplete();
      return false;
    }
    if (table.may_hold_maps) Model::SettleMaps(root, table, *ctx_);
    return true;
  }

  const base::Error& error() const { return error_; }

 private:
  bool ReadAll() {
    if (!Advance()) return false;
    while (!stack_.empty()) {
      Frame<Model>& f = stack_.back();
      if (f.list != nullptr) {
        if (!ContinueList(f)) return false;
        continue;
      }
      const bool closes = f.close == '\0' ? tok_.kind == TokenKind::kEnd : IsSymbol(f.close);
      if (closes) {
        if (!Close()) return false;
        continue;
      }
      if (tok_.kind == TokenKind::kEnd) return Expected(std::string("\"") + f.close + "\"");
      if (!ReadField(f)) return false;
    }
    return true;
  }

  // After a fault, the messages still open are taken out of their holders
  // deepest first, so that freeing a deep tree never recurses through it.
  void DropIncomplete() {
    while (stack_.size() > 1) {
      const Frame<Model>& child = stack_.back();
      if (child.via != nullptr) Model::Undo(stack_[stack_.size() - 2].target, *child.via);
      stack_.pop_back();
    }
    stack_.clear();
  }

  bool IsSymbol(char c) const { return tok_.kind == TokenKind::kSymbol && tok_.text[0] == c; }

  bool Advance() {
    LexFault fault;
    if (lex_.Next(&tok_, &fault)) return true;
    return FailAt(fault.at, fault.text);
  }

  bool TryConsume(char c) { return IsSymbol(c) && Advance(); }
  bool TrySeparator() { return (IsSymbol(';') || IsSymbol(',')) ? Advance() : true; }

  bool Expect(char c) {
    if (!IsSymbol(c)) return Expected(std::string("\"") + c + "\"");
    return Advance();
  }

  // Ends the top frame: its closing symbol (or the input's end) is the token.
  bool Close() {
    Frame<Model>& f = stack_.back();
    if (f.close != '\0' && !Advance()) return false;
    if (f.any_table != nullptr) {
      Model::PutBytes(f.any, f.any_table->fields[0], f.url);
      Model::Pack(f.any, f.any_table->fields[1], f.target, *ctx_);
    }
    stack_.pop_back();
    if (stack_.empty()) return true;
    // In a list's brackets, the list goes on.
    return stack_.back().list != nullptr || TrySeparator();
  }

  // After an element of a message list: "," and the next one, or "]".
  bool ContinueList(Frame<Model>& f) {
    if (IsSymbol(']')) {
      f.list = nullptr;
      return Advance() && TrySeparator();
    }
    if (!IsSymbol(',')) return Expected("\",\" or \"]\"");
    if (!Advance()) return false;
    const schema::Field* list = f.list;
    return OpenElement(f, list);
  }

  // "{" or "<" opening an element of `list` (or a skipped message, for
  // &SkippedList() or a frame being skipped): pushes its frame.
  bool OpenElement(Frame<Model>& f, const schema::Field* field) {
    char close;
    if (IsSymbol('{')) {
      close = '}';
    } else if (IsSymbol('<')) {
      close = '>';
    } else {
      return Expected("\"{\" or \"<\"");
    }
    if (stack_.size() >= static_cast<std::size_t>(kTextMaxDepth)) {
      return Fail(Fill(err::kTooDeep, {{"limit", base::Decimal(kTextMaxDepth)}}));
    }
    if (!Advance()) return false;
    if (f.table == nullptr || field == &SkippedList()) {
      const Target holder = f.target;
      stack_.emplace_back(nullptr, holder, close);
      return true;
    }
    Target sub = model_.OpenMessage(f.target, *field);
    stack_.emplace_back(field->message, sub, close);
    stack_.back().via = field;
    return true;
  }

  // One field of the top frame's message, from its name through its value
  // and separator (a message value opens a frame).
  bool ReadField(Frame<Model>& f) {
    const Token name = tok_;
    const schema::Field* field = nullptr;
    if (IsSymbol('[')) {
      if (!Advance()) return false;
      if (f.table != nullptr && f.table->well_known == WellKnownKind::kAny) return ReadAnyPayload(f, name);
      std::string full;
      if (!ReadDottedName(&full)) return false;
      if (f.table == nullptr && IsSymbol('/')) {
        // An Any's payload inside what is being skipped: its type URL.
        full.push_back('/');
        if (!Advance() || !ReadDottedName(&full)) return false;
      }
      if (!Expect(']')) return false;
      if (f.table != nullptr) {
        const schema::Field* ext = f.table->extendable ? ctx_->FindJsonExtension(*f.table, full) : nullptr;
        if (ext == nullptr) {
          if (!options_.discard_unknown) {
            return FailAt(name.offset, Fill(err::kUnknownExtension, {{"name", full}, {"type", f.table->full_name}}));
          }
        } else {
          field = ext;
          if (field->shape == ShapeKind::kSingular) {
            for (std::uint32_t n : f.seen.extensions) {
              if (n == field->number) {
                return FailAt(name.offset, Fill(err::kDuplicateField, {{"name", Bracketed(full)}}));
              }
            }
            f.seen.extensions.push_back(field->number);
          }
        }
      }
    } else if (tok_.kind == TokenKind::kIdentifier) {
      if (f.table != nullptr) {
        field = FindField(*f.table, tok_.text);
        if (field == nullptr && !options_.discard_unknown) {
          return Fail(Fill(err::kUnknownField, {{"type", f.table->full_name}, {"name", tok_.text}}));
        }
      }
      if (!Advance()) return false;
      if (field != nullptr && !field->extension) {
        if (field->shape == ShapeKind::kSingular && f.seen.TestAndSet(field->index)) {
          return FailAt(name.offset, Fill(err::kDuplicateField, {{"name", name.text}}));
        }
        if (field->oneof >= 0) {
          const int set = f.seen.OneofMember(field->oneof);
          if (set >= 0) {
            const std::string_view oneof = field->cold->oneof_name.substr(field->cold->oneof_name.rfind('.') + 1);
            return FailAt(name.offset, Fill(err::kOneofSet, {{"name", name.text},
                                                             {"other", f.table->fields[static_cast<std::size_t>(set)].name},
                                                             {"oneof", oneof}}));
          }
          f.seen.SetOneof(field->oneof, static_cast<int>(field->index), f.table->oneof_count);
        }
      }
    } else {
      return Expected("a field name");
    }
    if (field == nullptr) return SkipValue(f);
    if (schema::IsMessageKind(field->kind)) {
      if (!TryConsume(':') && !ok_) return false;
      if (field->shape != ShapeKind::kSingular && IsSymbol('[')) {
        if (!Advance()) return false;
        if (IsSymbol(']')) return Advance() && TrySeparator();
        f.list = field;
        return OpenElement(f, field);
      }
      return OpenElement(f, field);
    }
    if (!Expect(':')) return false;
    if (IsSymbol('[')) {
      if (field->shape == ShapeKind::kSingular) return Fail(Fill(err::kNotRepeated, {{"name", name.text}}));
      if (!Advance()) return false;
      if (!IsSymbol(']')) {
        for (;;) {
          if (!ReadScalar(f.target, *field)) return false;
          if (IsSymbol(']')) break;
          if (!IsSymbol(',')) return Expected("\",\" or \"]\"");
          if (!Advance()) return false;
        }
      }
      if (!Advance()) return false;
    } else if (!ReadScalar(f.target, *field)) {
      return false;
    }
    return TrySeparator();
  }

  // The field a name denotes: the schema's name, or a group's type name.
  static const schema::Field* FindField(const schema::Message& t, std::string_view name) {
    const schema::Field* fd = t.FindName(name);
    if (fd == nullptr) {
      // A group goes by its type's name, its field's name in lower case.
      std::string lower(name);
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      fd = t.FindName(lower);
      if (fd != nullptr && fd->kind != schema::Kind::kGroup) fd = nullptr;
    }
    if (fd != nullptr && fd->kind == schema::Kind::kGroup && fd->message->name != name) return nullptr;
    return fd;
  }

  // identifier ("." identifier)*
  bool ReadDottedName(std::string* out) {
    for (;;) {
      if (tok_.kind != TokenKind::kIdentifier) return Expected("a name");
      out->append(tok_.text);
      if (!Advance()) return false;
      if (!IsSymbol('.')) return true;
      out->push_back('.');
      if (!Advance()) return false;
    }
  }

  // After the "[" of an Any's field: "type.googleapis.com/full.Type]", an
  // optional ":" and the payload's message, whose frame it opens.
  bool ReadAnyPayload(Frame<Model>& f, const Token& name) {
    std::string url;
    if (!ReadDottedName(&url)) return false;
    if (!Expect('/')) return false;
    url.push_back('/');
    const std::size_t type_at = url.size();
    if (!ReadDottedName(&url)) return false;
    if (!Expect(']')) return false;
    if (!TryConsume(':') && !ok_) return false;
    const schema::Message* type = nullptr;
    for (std::string_view prefix : kAnyPrefixes) {
      if (std::string_view(url).substr(0, type_at) == prefix) {
        type = ctx_->AnyType(*f.table, url);
      }
    }
    if (type == nullptr) return FailAt(name.offset, Fill(err::kUnknownAnyType, {{"url", url}}));
    if (f.seen.TestAndSet(0) | f.seen.TestAndSet(1)) {
      return FailAt(name.offset, Fill(err::kDuplicateField, {{"name", Bracketed(url)}}));
    }
    char close;
    if (IsSymbol('{')) {
      close = '}';
    } else if (IsSymbol('<')) {
      close = '>';
    } else {
      return Expected("\"{\" or \"<\"");
    }
    if (stack_.size() >= static_cast<std::size_t>(kTextMaxDepth)) {
      return Fail(Fill(err::kTooDeep, {{"limit", base::Decimal(kTextMaxDepth)}}));
    }
    if (!Advance()) return false;
    typename Model::Made payload = Model::Make(maker_, *ctx_, *type);
    Target p = Model::Open(payload);
    const Target any = f.target;
    const schema::Message* any_table = f.table;
    stack_.emplace_back(type, p, close);
    Frame<Model>& pf = stack_.back();
    pf.payload = std::move(payload);
    pf.any = any;
    pf.any_table = any_table;
    pf.url = std::move(url);
    return true;
  }

  // The value of a field the schema lacks (being discarded), and its
  // separator: a message opens a frame that reads nothing into anything.
  bool SkipValue(Frame<Model>& f) {
    if (TryConsume(':')) {
      if (IsSymbol('[')) {
        if (!Advance()) return false;
        if (IsSymbol(']')) return Advance() && TrySeparator();
        if (IsSymbol('{') || IsSymbol('<')) {
          f.list = &SkippedList();
          return OpenElement(f, &SkippedList());
        }
        for (;;) {
          if (!SkipScalar()) return false;
          if (IsSymbol(']')) break;
          if (!IsSymbol(',')) return Expected("\",\" or \"]\"");
          if (!Advance()) return false;
        }
        return Advance() && TrySeparator();
      }
      if (!IsSymbol('{') && !IsSymbol('<')) return SkipScalar() && TrySeparator();
    } else if (!ok_) {
      return false;
    }
    if (!IsSymbol('{') && !IsSymbol('<')) return Expected("\":\", \"{\" or \"<\"");
    return OpenElement(f, &SkippedList());
  }

  // A scalar value of any kind: strings, or an optional "-" and a number or
  // an identifier (after "-", inf, infinity or nan).
  bool SkipScalar() {
    if (tok_.kind == TokenKind::kString) {
      while (tok_.kind == TokenKind::kString) {
        if (!Advance()) return false;
      }
      return true;
    }
    const bool minus = IsSymbol('-');
    if (minus && !Advance()) return false;
    switch (tok_.kind) {
      case TokenKind::kInteger:
      case TokenKind::kFloat: return Advance();
      case TokenKind::kIdentifier:
        if (minus && !IsNonFinite(tok_.text)) return Expected("a value");
        return Advance();
      default: return Expected("a value");
    }
  }

  static bool IsNonFinite(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return lower == "inf" || lower == "infinity" || lower == "nan";
  }

  // One value of scalar field `field` into `t`: set, or appended to a list.
  bool ReadScalar(Target& t, const schema::Field& field) {
    switch (field.kind) {
      case Kind::kInt32:
      case Kind::kSInt32:
      case Kind::kSFixed32: {
        std::int64_t v;
        if (!ReadSigned(field, std::numeric_limits<std::int32_t>::max(), &v)) return false;
        Model::Put(t, field, static_cast<std::int32_t>(v));
        return true;
      }
      case Kind::kInt64:
      case Kind::kSInt64:
      case Kind::kSFixed64: {
        std::int64_t v;
        if (!ReadSigned(field, std::numeric_limits<std::int64_t>::max(), &v)) return false;
        Model::Put(t, field, v);
        return true;
      }
      case Kind::kUInt32:
      case Kind::kFixed32: {
        std::uint64_t v;
        if (!ReadUnsigned(field, std::numeric_limits<std::uint32_t>::max(), &v)) return false;
        Model::Put(t, field, static_cast<std::uint32_t>(v));
        return true;
      }
      case Kind::kUInt64:
      case Kind::kFixed64: {
        std::uint64_t v;
        if (!ReadUnsigned(field, std::numeric_limits<std::uint64_t>::max(), &v)) return false;
        Model::Put(t, field, v);
        return true;
      }
      case Kind::kDouble:
      case Kind::kFloat: {
        double v = 0;
        if (!ReadDouble(field, &v)) return false;
        if (field.kind == Kind::kDouble) {
          Model::Put(t, field, v);
        } else {
          // Rounded to the nearest float; from halfway past the largest one
          // (where rounding goes up), infinite.
          constexpr double kHalfway = 0x1.ffffffp127;
          const float narrowed = v >= kHalfway    ? std::numeric_limits<float>::infinity()
                                 : v <= -kHalfway ? -std::numeric_limits<float>::infinity()
                                                  : static_cast<float>(v);
          Model::Put(t, field, narrowed);
        }
        return true;
      }
      case Kind::kBool: return ReadBool(t, field);
      case Kind::kString:
      case Kind::kBytes: {
        const std::size_t at = tok_.offset;
        if (tok_.kind != TokenKind::kString) return Invalid(field, Shown(tok_));
        text_.clear();
        while (tok_.kind == TokenKind::kString) {
          LexFault fault;
          if (!Unescape(tok_, &text_, &fault)) return FailAt(fault.at, fault.text);
          if (!Advance()) return false;
        }
        if (field.utf8_checked && !base::IsValidUtf8(text_)) {
          return FailAt(at, Fill(err::kInvalidUtf8, {{"field", field.cold->full_name}}));
        }
        Model::PutBytes(t, field, text_);
        return true;
      }
      case Kind::kEnum: return ReadEnum(t, field);
      case Kind::kGroup:
      case Kind::kMessage: break;
    }
    return Invalid(field, Shown(tok_));
  }

  bool ReadSigned(const schema::Field& field, std::int64_t max, std::int64_t* out) {
    const std::size_t at = tok_.offset;
    const bool minus = IsSymbol('-');
    if (minus && !Advance()) return false;
    if (tok_.kind != TokenKind::kInteger) return InvalidAt(at, field, WithSign(minus, Shown(tok_)));
    std::uint64_t u;
    const std::uint64_t limit = static_cast<std::uint64_t>(max) + (minus ? 1 : 0);
    if (!ParseInteger(tok_.text, limit, &u)) return OutOfRange(at, field, WithSign(minus, std::string(tok_.text)));
    *out = minus ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
    return Advance();
  }

  bool ReadUnsigned(const schema::Field& field, std::uint64_t max, std::uint64_t* out) {
    const std::size_t at = tok_.offset;
    if (IsSymbol('-')) {
      if (!Advance()) return false;
      if (tok_.kind == TokenKind::kInteger) return OutOfRange(at, field, WithSign(true, std::string(tok_.text)));
      return InvalidAt(at, field, WithSign(true, Shown(tok_)));
    }
    if (tok_.kind != TokenKind::kInteger) return Invalid(field, Shown(tok_));
    if (!ParseInteger(tok_.text, max, out)) return OutOfRange(at, field, std::string(tok_.text));
    return Advance();
  }

  bool ReadDouble(const schema::Field& field, double* out) {
    const std::size_t at = tok_.offset;
    const bool minus = IsSymbol('-');
    if (minus && !Advance()) return false;
    const std::string_view text = tok_.text;
    double v;
    switch (tok_.kind) {
      case TokenKind::kInteger: {
        // A hex or octal number is no value of a floating-point field.
        if (text.size() > 1 && text[0] == '0') {
          return InvalidAt(at, field, WithSign(minus, Shown(tok_)));
        }
        std::uint64_t u;
        v = ParseInteger(text, std::numeric_limits<std::uint64_t>::max(), &u) ? static_cast<double>(u)
                                                                                : ParseDecimal(text);
        break;
      }
      case TokenKind::kFloat:
        v = ParseDecimal(text.back() == 'f' || text.back() == 'F' ? text.substr(0, text.size() - 1) : text);
        break;
      case TokenKind::kIdentifier: {
        std::string lower(text);
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (lower == "inf" || lower == "infinity") {
          v = std::numeric_limits<double>::infinity();
        } else if (lower == "nan") {
          v = std::numeric_limits<double>::quiet_NaN();
        } else {
          return InvalidAt(at, field, WithSign(minus, Shown(tok_)));
        }
        break;
      }
      default: return InvalidAt(at, field, WithSign(minus, Shown(tok_)));
    }
    *out = minus ? -v : v;
    return Advance();
  }

  bool ReadBool(Target& t, const schema::Field& field) {
    bool v;
    if (tok_.kind == TokenKind::kInteger) {
      std::uint64_t u;
      if (!ParseInteger(tok_.text, 1, &u)) return OutOfRange(tok_.offset, field, std::string(tok_.text));
      v = u == 1;
    } else if (tok_.kind == TokenKind::kIdentifier &&
               (tok_.text == "true" || tok_.text == "True" || tok_.text == "t")) {
      v = true;
    } else if (tok_.kind == TokenKind::kIdentifier &&
               (tok_.text == "false" || tok_.text == "False" || tok_.text == "f")) {
      v = false;
    } else {
      return Invalid(field, Shown(tok_));
    }
    Model::Put(t, field, v);
    return Advance();
  }

  bool ReadEnum(Target& t, const schema::Field& field) {
    const schema::Enum* type = field.enum_type;
    const std::size_t at = tok_.offset;
    if (tok_.kind == TokenKind::kIdentifier) {
      const schema::EnumValue* value = type->FindName(tok_.text);
      if (value == nullptr) {
        if (!options_.discard_unknown) {
          return FailAt(at, Fill(err::kUnknownEnum, {{"value", tok_.text}, {"name", field.name}}));
        }
        return Advance();
      }
      Model::PutEnum(t, field, value->number);
      return Advance();
    }
    if (tok_.kind != TokenKind::kInteger && !IsSymbol('-')) return Invalid(field, Shown(tok_));
    std::int64_t v;
    if (!ReadSigned(field, std::numeric_limits<std::int32_t>::max(), &v)) return false;
    if (field.closed_enum != nullptr && type->FindNumber(static_cast<std::int32_t>(v)) == nullptr) {
      if (options_.discard_unknown) return true;
      return FailAt(at, Fill(err::kUnknownEnum, {{"value", base::Decimal(v)}, {"name", field.name}}));
    }
    Model::PutEnum(t, field, static_cast<int>(v));
    return true;
  }

  bool Invalid(const schema::Field& field, const std::string& value) { return InvalidAt(tok_.offset, field, value); }
  bool InvalidAt(std::size_t at, const schema::Field& field, const std::string& value) {
    return FailAt(at, Fill(err::kInvalidValue, {{"kind", field.row->name}, {"name", field.name},
                                                {"value", value}}));
  }
  bool OutOfRange(std::size_t at, const schema::Field& field, const std::string& value) {
    return FailAt(at, Fill(err::kOutOfRange, {{"kind", field.row->name}, {"name", field.name},
                                              {"value", value}}));
  }

  bool Expected(const std::string& what) { return Fail(Fill(err::kExpected, {{"what", what}, {"token", Shown(tok_)}})); }

  bool Fail(std::string_view problem) { return FailAt(tok_.offset, problem); }

  bool FailAt(std::size_t at, std::string_view problem) {
    ok_ = false;
    const json::LineColumn lc = json::Locate(lex_.input(), at);
    const base::Position where{at, static_cast<std::uint64_t>(lc.line), static_cast<std::uint64_t>(lc.column)};
    error_ = base::Error(std::string(ErrorPrefix()));
    error_.Append(base::FillError("{at}{problem}", {{"problem", problem}}, {{"at", where, err::kAt}}));
    return false;
  }

  Lexer lex_;
  ReadTextOptions options_;
  schema::Tables* ctx_;
  // Declared before the stack: payloads die before what made them.
  typename Model::Maker maker_;
  Model model_;
  std::vector<Frame<Model>> stack_;
  Token tok_;
  bool ok_ = true;  // false once a fault is reported
  std::string text_;
  base::Error error_{std::string()};
};

}  // namespace

template <typename Model>
base::Result<void> ReadTextInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadTextOptions& options) {
  Model::Begin(msg, text);
  Reader<Model> reader(context, text, options);
  if (!reader.Read(table, msg)) return reader.error();
  return {};
}

#if PBCONV_RUNTIME_BACKEND
template base::Result<void> ReadTextInto<RuntimeModel>(std::string_view, RuntimeModel::Target&, const schema::Message&,
                                                       schema::Tables&, const ReadTextOptions&);
#else
template base::Result<void> ReadTextInto<RecordModel>(std::string_view, RecordModel::Target&, const schema::Message&,
                                                      schema::Tables&, const ReadTextOptions&);
#endif

}  // namespace pbconv::proto::internal
