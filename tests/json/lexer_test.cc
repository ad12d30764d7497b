/*
 * Tests the JSON lexer by itself and then as the base of a small grammar checker. Most of the
 * detail is in one table of inputs with the tokens, or the first error, each must give; it is run
 * without a hint and again with every hint. Further tests cover raw against decoded text, the
 * state after an error, line and column numbers, and all two-byte strings. Validate adds the
 * grammar on top, for the test suite and for deep nesting.
 */
#include "json/lexer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/testing/escaped.h"
#include "tests/testing/json_test_suite.h"

namespace pbconv::json {
namespace {

using demo_testing::Escaped;

// Gives the short names used in the expected token texts.
const char* KindName(TokenKind k) {
  switch (k) {
    case TokenKind::kBeginObject: return "{";
    case TokenKind::kEndObject: return "}";
    case TokenKind::kBeginArray: return "[";
    case TokenKind::kEndArray: return "]";
    case TokenKind::kColon: return ":";
    case TokenKind::kComma: return ",";
    case TokenKind::kString: return "str";
    case TokenKind::kNumber: return "num";
    case TokenKind::kTrue: return "true";
    case TokenKind::kFalse: return "false";
    case TokenKind::kNull: return "null";
    case TokenKind::kEnd: return "end";
  }
  // Reached only for a value outside the enumeration; without it the function could end without
  // returning.
  return "?";
}

// All tokens as "kind@offset" (strings and numbers with their text), then
// either "end" or "error@offset: message". A hint, if given, goes with every
// call; it must not change what comes out.
std::string Dump(std::string_view input, std::optional<Hint> hint = std::nullopt) {
  Lexer lex(input);
  Token tok;
  std::string out;
  while (true) {
    // Without a hint the call leaves the argument out, so the default of Next is tested as well
    // and not just Hint::kNone.
    if (!(hint ? lex.Next(tok, *hint) : lex.Next(tok))) {
      out.append("error@").append(std::to_string(lex.error().offset)).append(": ");
      out.append(lex.error().Message());
      return out;
    }
    out += KindName(tok.kind);
    // Returns before the offset is added, which is why expected texts finish with a bare "end".
    if (tok.kind == TokenKind::kEnd) return out;
    // The text is the decoded one, so for a string the escapes are already resolved and the
    // quotation marks are gone.
    if (tok.kind == TokenKind::kString || tok.kind == TokenKind::kNumber) out.append("(").append(tok.text).append(")");
    out.append("@").append(std::to_string(tok.offset)).append(" ");
  }
}

struct LexCase {
  std::string_view input, tokens;
};

const LexCase kLexCases[] = {
    {"", "end"},
    {" \t\r\n", "end"},
    {"{}[]:,", "{@0 }@1 [@2 ]@3 :@4 ,@5 end"},
    {" true false null ", "true@1 false@6 null@12 end"},
    {"[true,false]", "[@0 true@1 ,@5 false@6 ]@11 end"},
    {"0 -0 12 -3.25 1e5 1E+2 2e-3 0.0", "num(0)@0 num(-0)@2 num(12)@5 num(-3.25)@8 num(1e5)@14 num(1E+2)@18 "
                                        "num(2e-3)@23 num(0.0)@28 end"},
    {"1,2]", "num(1)@0 ,@1 num(2)@2 ]@3 end"},
    {"\"\"", "str()@0 end"},
    {"\"abc\" \"d\"", "str(abc)@0 str(d)@6 end"},
    {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "str(a\"b\\c/d\b\f\n\r\t)@0 end"},
    {"\"\\u0061\\u00e9\\u00C9\\u20ac\"", "str(a\xc3\xa9\xc3\x89\xe2\x82\xac)@0 end"},
    {"\"\\ud83d\\ude00\"", "str(\xf0\x9f\x98\x80)@0 end"},
    {"\"\\uDBFF\\uDFFF\"", "str(\xf4\x8f\xbf\xbf)@0 end"},
    {"\"\\u0000\"", std::string_view("str(\0)@0 end", 12)},
    {"\"\x7f <>&\xe2\x80\xa8\"", "str(\x7f <>&\xe2\x80\xa8)@0 end"},
    {"\"\xf0\x9f\x98\x80\xc3\xa9\"", "str(\xf0\x9f\x98\x80\xc3\xa9)@0 end"},
    // Literals and numbers end at delimiters only.
    {"true}", "true@0 }@4 end"},
    {"1\"x\"", "num(1)@0 str(x)@1 end"},
    {"true\xc3\xa9", "true@0 error@4: invalid value \xc3\xa9"},
    // Faults.
    {"01", "error@0: invalid value 01"},
    {"1x", "error@0: invalid value 1x"},
    {"[truex]", "[@0 error@1: invalid value truex"},
    {"tru", "error@0: invalid value tru"},
    {"nul]", "error@0: invalid value nul"},
    {"-", "error@0: invalid value -"},
    {"-a", "error@0: invalid value -a"},
    {"2.", "error@0: invalid value 2."},
    {"2.e3", "error@0: invalid value 2.e3"},
    {".5", "error@0: invalid value .5"},
    {"+1", "error@0: invalid value +1"},
    {"1e", "error@0: invalid value 1e"},
    {"1e,", "error@0: invalid value 1e"},
    {"1e+]", "error@0: invalid value 1e+"},
    {"1.5.3", "error@0: invalid value 1.5.3"},
    {"1_000", "error@0: invalid value 1_000"},
    {"abcdefghijklmnopqrstuvwxyz0123456789", "error@0: invalid value abcdefghijklmnopqrstuvwxyz012345"},
    {"'a'", "error@0: invalid value '"},
    {"\xef\xbb\xbf{}", "error@0: invalid value \xef\xbb\xbf"},
    {"\xff{}", "error@0: invalid value \xff"},
    {"\xe2\x82{}", "error@0: invalid value \xe2"},
    {"\x0b", "error@0: invalid value \x0b"},
    {"\xc2\xa0", "error@0: invalid value \xc2\xa0"},
    {"\"abc", "error@4: unexpected EOF"},
    {"\"abc\\", "error@5: unexpected EOF"},
    {"\"\\u12", "error@5: unexpected EOF"},
    {"[\"a\xff\"]", "[@0 error@1: invalid UTF-8 in string"},
    {"\"\xed\xa0\x80\"", "error@0: invalid UTF-8 in string"},
    {"\"\xc0\xaf\"", "error@0: invalid UTF-8 in string"},
    {"\"\xf4\x90\x80\x80\"", "error@0: invalid UTF-8 in string"},
    {"\"a\tb\"", "error@0: invalid character '\\t' in string"},
    {"\"\x01\"", "error@0: invalid character '\\x01' in string"},
    {"\"\x07\x0b\"", "error@0: invalid character '\\a' in string"},
    {"\"\n\"", "error@0: invalid character '\\n' in string"},
    {"\"\\x\"", "error@0: invalid escape code \"\\\\x\" in string"},
    {"\"\\'\"", "error@0: invalid escape code \"\\\\'\" in string"},
    // A character after a backslash is shown whole.
    {"\"\\\xc3\xa9\"", "error@0: invalid escape code \"\\\\\xc3\xa9\" in string"},
    {"\"\\\xf0\x9f\x98\x80\"", "error@0: invalid escape code \"\\\\\xf0\x9f\x98\x80\" in string"},
    {"\"\\\xc3\"", "error@0: invalid escape code \"\\\\\\xc3\" in string"},
    {"\"\\u12\xc3\xa9\"", "error@0: invalid escape code \"\\\\u12\xc3\xa9\\\"\" in string"},
    {"\"\\u12G4\"", "error@0: invalid escape code \"\\\\u12G4\" in string"},
    {"\"\\u12\"}", "error@0: invalid escape code \"\\\\u12\\\"}\" in string"},
    {"\"\\ud800\\u0041\"", "error@0: invalid escape code \"\\\\u0041\" in string"},
    {"\"\\ud800abcdefg\"", "error@0: invalid escape code \"abcdef\" in string"},
    {"\"\\udc00\\udc00\"", "error@0: invalid escape code \"\\\\udc00\" in string"},
    {"\"\\ud800\\ud800\"", "error@0: invalid escape code \"\\\\ud800\" in string"},
    // The error shows the six characters after a lone surrogate, whatever they are.
    {"\"\\ud800\"}    ", "error@0: invalid escape code \"\\\"}    \" in string"},
    // An escape is judged as far as the input goes: the end of the input
    // counts only where the escape could still be good.
    {"\"\\ud800\"}", "error@0: invalid escape code \"\\\"}\" in string"},
    {"\"\\u1\"}", "error@0: invalid escape code \"\\\\u1\\\"}\" in string"},
    {"\"\\u1\"}   ", "error@0: invalid escape code \"\\\\u1\\\"} \" in string"},
    {"\"\\u1\"", "error@0: invalid escape code \"\\\\u1\\\"\" in string"},
    {"\"\\udc00\"}", "error@0: invalid escape code \"\\\"}\" in string"},
    {"\"\\udc00", "error@0: invalid escape code \"\" in string"},
    {"\"\\uD800\\uDB", "error@0: invalid escape code \"\\\\uDB\" in string"},
    {"\"\\uD800\\uC", "error@0: invalid escape code \"\\\\uC\" in string"},
    {"\"\\u", "error@3: unexpected EOF"},
    {"\"\\u12a", "error@6: unexpected EOF"},
    {"\"\\ud800", "error@7: unexpected EOF"},
    {"\"\\ud800\\", "error@8: unexpected EOF"},
    {"\"\\ud800\\uDf", "error@11: unexpected EOF"},
    {"\"\\ud800\\uDfF", "error@12: unexpected EOF"},
    // The first fault from the left wins.
    {"\"\x01\xff\"", "error@0: invalid character '\\x01' in string"},
    {"\"\\q\x01\"", "error@0: invalid escape code \"\\\\q\" in string"},
};

TEST(JsonLexer, GivesTokensOrTheFirstError) {
  for (const LexCase& c : kLexCases) {
    SCOPED_TRACE(Escaped(c.input));
    EXPECT_EQ(Escaped(Dump(c.input)), Escaped(c.tokens));
  }
}

TEST(JsonLexer, GivesTheSameTokensWhateverTheHint) {
  for (const LexCase& c : kLexCases) {
    SCOPED_TRACE(Escaped(c.input));
    // The same hint goes with each token of an input, so it is often wrong, as kNumber is for
    // true. A wrong hint may not change tokens, offsets or errors.
    for (Hint hint : {Hint::kNone, Hint::kString, Hint::kNumber, Hint::kBeginObject, Hint::kBeginArray}) {
      EXPECT_EQ(Escaped(Dump(c.input, hint)), Escaped(c.tokens)) << static_cast<int>(hint);
    }
  }
}

TEST(JsonLexer, KeepsRawTextAndDecodedText) {
  // The key spans offsets 1 to 9, the colon is at 11, the second string opens at 13 with its text
  // from 14, and the brace is at 20. This explains the 14 and the 21 below.
  Lexer lex("{\"a\\u0062\" : \"plain\"}");
  Token tok;
  ASSERT_TRUE(lex.Next(tok));
  ASSERT_TRUE(lex.Next(tok));
  EXPECT_EQ(tok.raw, "\"a\\u0062\"");
  EXPECT_EQ(tok.text, "ab");
  // The colon is found although a space stands before it. The second call finds a string instead,
  // returns false and takes nothing, so the next token is still "plain".
  EXPECT_TRUE(lex.ConsumeIf(':'));
  EXPECT_FALSE(lex.ConsumeIf(':'));
  ASSERT_TRUE(lex.Next(tok));
  // The key above had an escape and needed decoding, so its raw and decoded texts differ; here
  // they differ by the quotation marks alone, and the text can point into the input.
  EXPECT_EQ(tok.raw, "\"plain\"");
  EXPECT_EQ(tok.text, "plain");
  // A string without escapes is not copied.
  EXPECT_EQ(tok.text.data(), lex.input().data() + 14);
  ASSERT_TRUE(lex.Next(tok));
  EXPECT_EQ(tok.kind, TokenKind::kEndObject);
  ASSERT_TRUE(lex.Next(tok));
  EXPECT_EQ(tok.kind, TokenKind::kEnd);
  EXPECT_EQ(tok.offset, 21u);
  // Asking again at the end is allowed and gives the end token once more.
  ASSERT_TRUE(lex.Next(tok));
  EXPECT_EQ(tok.kind, TokenKind::kEnd);
}

TEST(JsonLexer, StaysFailedAfterAnError) {
  // A valid number follows the bad word. The second call must not go on to it, and the first error
  // must stay readable.
  Lexer lex("x 1");
  Token tok;
  EXPECT_FALSE(lex.Next(tok));
  EXPECT_FALSE(lex.Next(tok));
  EXPECT_EQ(lex.error().Message(), "invalid value x");
}

TEST(JsonLexer, LocatesLinesAndCharacters) {
  struct Case {
    std::string_view input;
    std::size_t offset;
    int line, column;
  };
  // Lines and columns count from 1, and columns count characters: two, three and four bytes of
  // UTF-8 before the x make nine bytes but put it at column 4. Bytes that form no valid sequence
  // count one each. Only \n starts a line, so a lone \r is just another character. The offset may
  // equal the length of the input.
  const Case cases[] = {
      {"", 0, 1, 1},
      {"\n", 1, 2, 1},
      {"ab\ncd", 4, 2, 2},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80x", 9, 1, 4},
      {"\xff\xfe" "x", 2, 1, 3},
      {"\xe2\x82" "x", 2, 1, 3},  // a cut sequence counts byte by byte
      {"\xed\xa0\x80" "x", 3, 1, 4},
      {"a\r\nb", 3, 2, 1},
      {"a\rb", 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.input));
    LineColumn lc = Locate(c.input, c.offset);
    EXPECT_EQ(lc.line, c.line);
    EXPECT_EQ(lc.column, c.column);
  }
}

// Every two-byte string inside quotation marks: what the lexer accepts is
// exactly the well-formed UTF-8 without control characters, quote or
// backslash, and the text comes back unchanged.
TEST(JsonLexer, ChecksEveryTwoByteString) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string body{static_cast<char>(a), static_cast<char>(b)};
      std::string input = "\"" + body + "\"";
      Lexer lex(input);
      Token tok;
      bool got = lex.Next(tok);
      bool plain = true;
      // The bytes are taken as unsigned char, since with a signed char those from 0x80 up would be
      // negative and fail the test against 0x20.
      for (unsigned char c : body) plain = plain && c >= 0x20 && c != '"' && c != '\\';
      bool valid = true;
      for (std::size_t i = 0; i < body.size();) {
        std::size_t n = (static_cast<unsigned char>(body[i]) < 0x80) ? 1 : 0;
        if (n == 0) {
          // Only a two-byte sequence can fit.
          unsigned char c0 = body[i], c1 = i + 1 < body.size() ? body[i + 1] : 0;
          // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms, and
          // end at 0xDF because higher ones need more bytes than the string has. The second byte
          // must look like 10xxxxxx. C3 A9 passes with n = 2; a lead byte in the last place meets
          // the 0 put in for c1 and fails.
          n = (c0 >= 0xC2 && c0 <= 0xDF && (c1 & 0xC0) == 0x80) ? 2 : 0;
        }
        if (n == 0) {
          valid = false;
          break;
        }
        i += n;
      }
      if (plain && valid) {
        ASSERT_TRUE(got) << a << " " << b << ": " << lex.error().Message();
        ASSERT_EQ(tok.text, body);
      } else if (plain && !valid) {
        // The kind is checked along with the refusal, so that a string refused for some other
        // reason does not pass as a UTF-8 fault.
        ASSERT_FALSE(got) << a << " " << b;
        ASSERT_EQ(lex.error().kind, ErrorKind::kInvalidUtf8) << a << " " << b;
      }
    }
  }
}

// A grammar checker over the lexer for the test suite below: one value of any
// kind, with white space around it, nesting kept on an explicit stack.
bool Validate(std::string_view input) {
  Lexer lex(input);
  Token tok;
  std::vector<TokenKind> stack;  // kBeginObject or kBeginArray
  // What may come next. For {"a":[]} the states run kValue, kNameOrClose, kColon, kValue,
  // kValueOrClose; the ] then closes the array and gives kCommaOrClose, and the } empties the
  // stack and gives kDone, where only the end of the input is accepted.
  enum { kValue, kValueOrClose, kNameOrClose, kName, kColon, kCommaOrClose, kDone } want = kValue;
  // Within the switch, continue fetches the next token, while break means that this token closed a
  // container and leads to the pop below. A new state has to leave by the right one of the two.
  while (true) {
    if (!lex.Next(tok)) return false;
    const TokenKind k = tok.kind;
    switch (want) {
      case kDone:
        // Only one value is allowed, so any token after it makes the input invalid.
        return k == TokenKind::kEnd;
      case kColon:
        if (k != TokenKind::kColon) return false;
        want = kValue;
        continue;
      case kName:
      case kNameOrClose:
        if (k == TokenKind::kString) {
          want = kColon;
          continue;
        }
        // kName follows a comma, where a closing brace is not allowed: {} is good but {"a":1,} is
        // not.
        if (want == kName || k != TokenKind::kEndObject) return false;
        break;  // an empty object closes below
      case kCommaOrClose:
        if (k == TokenKind::kComma) {
          // The stack is never empty in this state, since kCommaOrClose is chosen only while a
          // container is open. An array goes to kValue and not to kValueOrClose, so [1,] is
          // refused.
          want = stack.back() == TokenKind::kBeginObject ? kName : kValue;
          continue;
        }
        // The closing token must fit the innermost open container, which refuses [1}.
        if (k != (stack.back() == TokenKind::kBeginObject ? TokenKind::kEndObject : TokenKind::kEndArray)) {
          return false;
        }
        break;
      case kValueOrClose:
        // Only directly after an opening bracket may ] stand in place of a value; any other token
        // is then judged as a value.
        if (k == TokenKind::kEndArray) break;
        [[fallthrough]];
      case kValue:
        if (k == TokenKind::kBeginObject || k == TokenKind::kBeginArray) {
          stack.push_back(k);
          want = k == TokenKind::kBeginObject ? kNameOrClose : kValueOrClose;
          continue;
        }
        if (k != TokenKind::kString && k != TokenKind::kNumber && k != TokenKind::kTrue &&
            k != TokenKind::kFalse && k != TokenKind::kNull) {
          return false;
        }
        // A scalar at the top completes the input, while one inside a container needs a comma or
        // the closing token next.
        want = stack.empty() ? kDone : kCommaOrClose;
        continue;
    }
    // A container closed.
    stack.pop_back();
    // The closed container was itself a value, so the state after it is the same as after a scalar
    // at the level outside.
    want = stack.empty() ? kDone : kCommaOrClose;
  }
}

TEST(JsonLexer, AcceptsAndRejectsTheJsonTestSuite) {
  demo_testing::WalkJsonTestSuite([](const std::string& data, std::string&) { return Validate(data); });
}

TEST(JsonLexer, HandlesDeepNestingWithoutRecursion) {
  // Validate keeps its nesting in a vector on the heap, so 100000 levels cost memory there and not
  // call stack, which one call for each level could exhaust.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(Validate(deep));
}

}  // namespace
}  // namespace pbconv::json
