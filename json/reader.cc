#include "json/reader.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "json/lexer.h"
#include "tree/repeated_keys.h"

namespace json {
namespace {

constexpr char kUnexpectedEnd[] = "unexpected end of JSON input";
constexpr char kUnexpectedToken[] = "unexpected token ";
constexpr char kMaxDepthExceeded[] = "exceeded max depth of ";
constexpr char kOutOfRange[] = " is out of range";

using Member = std::pair<std::string, tree::Value>;

// From this many items or members on, a container that starts at the bottom
// of its scratch stack takes over that stack's storage (its spare capacity is
// mostly untouched pages) instead of copying out of it.
constexpr std::size_t kHandOverSize = 4096;

// True when `s` is a number that the lexer accepts, followed by nothing.
bool IsCompleteNumber(std::string_view s) {
  Lexer lex(s);
  Token tok;
  return lex.Next(tok) && tok.kind == TokenKind::kNumber && tok.raw.size() == s.size();
}

// A literal or number cut by the end of the input ("tru", "-", "1.", "1e+")
// is a cut text, not a wrong one.
bool IsCutValue(std::string_view rest) {
  for (std::string_view word : {"true", "false", "null"})
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) return true;
  return !rest.empty() && IsCompleteNumber(std::string(rest) + "0");
}

// Nulls in `v`, counted without recursion.
std::size_t CountNulls(const tree::Value& v) {
  std::size_t n = 0;
  std::vector<const tree::Value*> todo{&v};
  while (!todo.empty()) {
    const tree::Value* at = todo.back();
    todo.pop_back();
    switch (at->kind()) {
      case tree::Value::Kind::kNull:
        ++n;
        break;
      case tree::Value::Kind::kList:
        for (const tree::Value& e : at->as_list()) todo.push_back(&e);
        break;
      case tree::Value::Kind::kTextMap:
        for (const auto& e : at->as_text_map()) todo.push_back(&e.second);
        break;
      case tree::Value::Kind::kAnyMap:
        for (const auto& e : at->as_any_map()) todo.push_back(&e.second);
        break;
      default:
        break;
    }
  }
  return n;
}

class Reader {
 public:
  // With `nulls` set, objects are built any-keyed and nulls are counted.
  Reader(std::string_view text, std::size_t* nulls) : text_(text), lex_(text), nulls_(nulls) {}

  base::Result<tree::Value> Run();

 private:
  // An open array or object: where its items or members start on the stacks.
  struct Frame {
    bool object;
    std::size_t start;
  };

  base::Error ErrorAt(std::string message, std::size_t offset) const {
    LineColumn lc = Locate(text_, offset);
    return base::Error(std::move(message) + " at line " + std::to_string(lc.line) + ", column " +
                       std::to_string(lc.column));
  }
  base::Error LexFailure() const;
  base::Error Unexpected(const Token& tok) const {
    if (tok.kind == TokenKind::kEnd) return base::Error(kUnexpectedEnd);
    return ErrorAt(kUnexpectedToken + std::string(tok.raw), tok.offset);
  }
  bool Next(Token& tok) { return lex_.Next(tok); }
  base::Result<tree::Value> Number(const Token& tok) const;
  tree::Value CloseObject(std::size_t start);
  tree::Value CloseArray(std::size_t start);

  std::string_view text_;
  Lexer lex_;
  std::vector<Frame> frames_;
  std::vector<tree::Value> items_;  // items of the open arrays, innermost last
  std::vector<Member> members_;     // members of the open objects, innermost last
  std::vector<std::size_t> order_;  // scratch of CloseObject
  std::size_t* nulls_;              // null: text-keyed objects, nothing counted
};

base::Error Reader::LexFailure() const {
  const LexError& e = lex_.error();
  if (e.kind == ErrorKind::kUnexpectedEof) return base::Error(kUnexpectedEnd);
  if (e.kind == ErrorKind::kInvalidValue && e.offset + e.detail.size() == text_.size() && IsCutValue(e.detail)) {
    return base::Error(kUnexpectedEnd);
  }
  return ErrorAt(e.Message(), e.offset);
}

base::Result<tree::Value> Reader::Number(const Token& tok) const {
  // A number too small for a double reads as the nearest one, a zero of its
  // sign, while one too large has no double.
  double d = 0;
  if (base::ReadDouble(tok.text, &d) == base::DoubleRead::kOverflow) {
    return ErrorAt("number " + std::string(tok.raw) + kOutOfRange, tok.offset);
  }
  return tree::Value(d);
}

tree::Value Reader::CloseArray(std::size_t start) {
  if (start == 0 && items_.size() >= kHandOverSize) {
    // A large outermost array takes the scratch storage itself rather than a
    // copy of it, so its items are never held twice.
    tree::List list = std::move(items_);
    items_ = {};
    return tree::Value(std::move(list));
  }
  tree::List list(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(start)),
                  std::make_move_iterator(items_.end()));
  items_.resize(start);
  return tree::Value(std::move(list));
}

tree::Value Reader::CloseObject(std::size_t start) {
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const std::size_t n = members_.size() - start;
  // A repeated name keeps its last member.
  std::vector<bool> drop;
  tree::ForEachRepeatedKey(
      n, [first](std::size_t i) { return std::string_view(first[i].first); }, order_,
      [&](std::span<const std::size_t> run) {
        if (drop.empty()) drop.assign(n, false);
        for (std::size_t k = 0; k + 1 < run.size(); ++k) drop[run[k]] = true;
        return true;
      });
  if (nulls_ != nullptr) {
    // Text keys become text values, as j2yConvert makes them. The nulls of a
    // dropped member are no longer in the tree, so they no longer count.
    if (!drop.empty())
      for (std::size_t i = 0; i < n; ++i)
        if (drop[i]) *nulls_ -= CountNulls(first[i].second);
    tree::AnyMap any;
    any.reserve(drop.empty() ? n : static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false)));
    for (std::size_t i = 0; i < n; ++i)
      if (drop.empty() || !drop[i]) any.emplace_back(tree::Value(std::move(first[i].first)), std::move(first[i].second));
    members_.resize(start);
    return tree::Value(std::move(any));
  }
  tree::TextMap map;
  if (drop.empty() && start == 0 && n >= kHandOverSize) {
    map = std::move(members_);
    members_ = {};
    return tree::Value(std::move(map));
  }
  if (drop.empty()) {
    map.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
  } else {
    map.reserve(static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false)));
    for (std::size_t i = 0; i < n; ++i)
      if (!drop[i]) map.push_back(std::move(first[i]));
  }
  members_.resize(start);
  return tree::Value(std::move(map));
}

base::Result<tree::Value> Reader::Run() {
  Token tok;
  tree::Value done;  // the value just completed, to be placed in its parent
  for (;;) {
    // Read one value; containers open a frame and loop back here for their
    // first item or member.
    if (!Next(tok)) return LexFailure();
    bool have_value = true;
    switch (tok.kind) {
      case TokenKind::kNull:
        done = tree::Value();
        if (nulls_ != nullptr) ++*nulls_;
        break;
      case TokenKind::kTrue:
        done = tree::Value(true);
        break;
      case TokenKind::kFalse:
        done = tree::Value(false);
        break;
      case TokenKind::kString:
        done = tree::Value(std::string(tok.text));
        break;
      case TokenKind::kNumber: {
        base::Result<tree::Value> num = Number(tok);
        if (!num) return num.error();
        done = std::move(*num);
        break;
      }
      case TokenKind::kBeginArray:
      case TokenKind::kBeginObject: {
        if (frames_.size() == static_cast<std::size_t>(kMaxDepth)) {
          return ErrorAt(kMaxDepthExceeded + std::to_string(kMaxDepth), tok.offset);
        }
        bool object = tok.kind == TokenKind::kBeginObject;
        frames_.push_back({object, object ? members_.size() : items_.size()});
        // An empty container closes at once; otherwise read its first entry.
        if (lex_.ConsumeIf(object ? '}' : ']')) {
          frames_.pop_back();
          done = !object ? tree::Value(tree::List{}) : nulls_ ? tree::Value(tree::AnyMap{}) : tree::Value(tree::TextMap{});
          break;
        }
        have_value = false;
        if (object) {
          if (!Next(tok)) return LexFailure();
          if (tok.kind != TokenKind::kString) return Unexpected(tok);
          members_.emplace_back(std::string(tok.text), tree::Value());
          if (!Next(tok)) return LexFailure();
          if (tok.kind != TokenKind::kColon) return Unexpected(tok);
        }
        break;
      }
      default:
        return Unexpected(tok);
    }
    if (!have_value) continue;

    // Place the completed value, then close every container that ends here.
    for (;;) {
      if (frames_.empty()) {
        if (!Next(tok)) return LexFailure();
        if (tok.kind != TokenKind::kEnd) return Unexpected(tok);
        return done;
      }
      Frame& f = frames_.back();
      if (f.object) {
        members_.back().second = std::move(done);
      } else {
        items_.push_back(std::move(done));
      }
      if (!Next(tok)) return LexFailure();
      if (tok.kind == TokenKind::kComma) {
        if (f.object) {
          if (!Next(tok)) return LexFailure();
          if (tok.kind != TokenKind::kString) return Unexpected(tok);
          members_.emplace_back(std::string(tok.text), tree::Value());
          if (!Next(tok)) return LexFailure();
          if (tok.kind != TokenKind::kColon) return Unexpected(tok);
        }
        break;  // read the next value
      }
      if (tok.kind != (f.object ? TokenKind::kEndObject : TokenKind::kEndArray)) return Unexpected(tok);
      std::size_t start = f.start;
      bool object = f.object;
      frames_.pop_back();
      done = object ? CloseObject(start) : CloseArray(start);
    }
  }
}

}  // namespace

base::Result<tree::Value> Read(std::string_view text) { return Reader(text, nullptr).Run(); }

base::Result<tree::Value> ReadAnyKeyed(std::string_view text, std::size_t* nulls) {
  *nulls = 0;
  return Reader(text, nulls).Run();
}

}  // namespace json
