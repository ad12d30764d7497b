#include "encoding/json2yaml/internal/direct.h"

#include <vector>

#include "base/number_text.h"
#include "json/lexer.h"
#include "json/reader.h"
#include "tree/value.h"
#include "yaml/writer.h"

namespace json2yaml::internal {
namespace {

using json::Token;
using json::TokenKind;

class Direct {
 public:
  // YAML block layout takes about a third more bytes than compact JSON for
  // records; what stays unused is address space only.
  explicit Direct(std::string_view in) : lex_(in), out_(in.size() + in.size() / 2) {}

  // Mirrors the generic reader's loop; every step returns false for what the
  // direct path leaves to the tree route.
  std::optional<std::string> Run(std::size_t* nulls) {
    Token tok;
    for (;;) {
      if (!lex_.Next(tok)) return std::nullopt;
      bool have_value = true;
      switch (tok.kind) {
        case TokenKind::kNull:
          ++*nulls;
          out_.Scalar(tree::Value());
          break;
        case TokenKind::kTrue:
        case TokenKind::kFalse:
          out_.Scalar(tree::Value(tok.kind == TokenKind::kTrue));
          break;
        case TokenKind::kString:
          out_.Text(tok.text);
          break;
        case TokenKind::kNumber: {
          double d = 0;
          if (base::ReadDouble(tok.text, &d) != base::DoubleRead::kOk) return std::nullopt;  // out of range either way
          out_.Scalar(tree::Value(d));
          break;
        }
        case TokenKind::kBeginArray:
        case TokenKind::kBeginObject: {
          if (objects_.size() == static_cast<std::size_t>(json::kMaxDepth)) return std::nullopt;
          const bool object = tok.kind == TokenKind::kBeginObject;
          objects_.push_back(object);
          object ? out_.BeginMap() : out_.BeginList();
          if (lex_.ConsumeIf(object ? '}' : ']')) {
            objects_.pop_back();
            if (!out_.End()) return std::nullopt;
            break;
          }
          have_value = false;
          if (object && !Key(tok)) return std::nullopt;
          break;
        }
        default:
          return std::nullopt;
      }
      if (!have_value) continue;
      // After a value: the next one, or the ends of the collections it closes.
      for (;;) {
        if (objects_.empty()) {
          if (!lex_.Next(tok) || tok.kind != TokenKind::kEnd) return std::nullopt;
          return out_.Finish();
        }
        const bool object = objects_.back();
        if (!lex_.Next(tok)) return std::nullopt;
        if (tok.kind == TokenKind::kComma) {
          if (object && !Key(tok)) return std::nullopt;
          break;
        }
        if (tok.kind != (object ? TokenKind::kEndObject : TokenKind::kEndArray)) return std::nullopt;
        objects_.pop_back();
        if (!out_.End()) return std::nullopt;
      }
    }
  }

 private:
  // A member's name and its colon.
  bool Key(Token& tok) {
    if (!lex_.Next(tok, json::Hint::kString) || tok.kind != TokenKind::kString) return false;
    out_.Key(tok.text);
    return lex_.Next(tok) && tok.kind == TokenKind::kColon;
  }

  json::Lexer lex_;
  yaml::StreamWriter out_;
  std::vector<bool> objects_;  // the open collections: true for an object
};

}  // namespace

std::optional<std::string> DirectYaml(std::string_view buf, std::size_t* nulls) {
  *nulls = 0;
  return Direct(buf).Run(nulls);
}

}  // namespace json2yaml::internal
