/*
 * Walks the text through a small state machine that counts braces only in plain code and returns
 * at the first one past the bound, with its position.
 */
#include "pbconv/cli/proto_depth.h"

namespace pbconv::cli {

BraceDepthFault FindTooDeepBrace(std::string_view text, int max_depth) {
  enum class State { kCode, kLineComment, kBlockComment, kString };
  State state = State::kCode;
  char quote = 0;
  int depth = 0, line = 0, column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const int at = column;
    if (c == '\n') {
      ++line;
      column = 0;
    } else if (c == '\t') {
      // From column 3 a tab goes to 8, from 8 to 16.
      column += 8 - column % 8;
    } else {
      ++column;
    }
    switch (state) {
      case State::kCode:
        if (c == '/' && next == '/') {
          state = State::kLineComment;
        } else if (c == '/' && next == '*') {
          state = State::kBlockComment;
          ++i;  // "/*/" does not close the comment
          ++column;
        } else if (c == '"' || c == '\'') {
          state = State::kString;
          quote = c;
        } else if (c == '{') {
          if (++depth > max_depth) return {true, line + 1, at + 1};
        } else if (c == '}') {
          // A stray closing brace must not push the depth below 0, or it would hide a level opened
          // later.
          if (depth > 0) --depth;
        }
        break;
      case State::kLineComment:
        if (c == '\n') state = State::kCode;
        break;
      case State::kBlockComment:
        if (c == '*' && next == '/') {
          state = State::kCode;
          ++i;
          ++column;
        }
        break;
      case State::kString:
        // The tokenizer ends a literal at its quote or, unterminated, at the
        // line's end; a backslash escapes the next character.
        if (c == '\\' && next != '\n' && next != '\0') {
          // The skipped character misses the column step at the loop's top, so it is made here; a
          // newline is left unskipped, to count its line and end the literal.
          ++i;
          if (next == '\t') column += 8 - column % 8;
          else ++column;
        } else if (c == quote || c == '\n') {
          state = State::kCode;
        }
        break;
    }
  }
  return {};
}

}  // namespace pbconv::cli
