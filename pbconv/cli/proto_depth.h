// A guard in front of the runtime's .proto parser, which recurses on every
// nested brace: tens of thousands of levels crash it, and its memory grows
// with the square of the depth before its own limit stops it. The text is
// scanned once, as the parser's tokenizer reads it (comments and string
// literals skipped), for the first brace nested too deep.
#ifndef PBCONV_CLI_PROTO_DEPTH_H_
#define PBCONV_CLI_PROTO_DEPTH_H_

#include <string_view>

namespace pbconv::cli {

// Deeper than any file the parser accepts needs: it refuses messages nested
// more than 32 levels, and the text of an option's value is held to 100
// levels when it is read.
inline constexpr int kMaxProtoBraceDepth = 100;

// Where a brace opens one level more than `max_depth`: line and column from
// 1, columns counted as the parser's tokenizer counts them (a tab moves to
// the next multiple of 8). `found` is false when no brace does.
struct BraceDepthFault {
  bool found = false;
  int line = 0, column = 0;
};

// In time linear in `text` and constant memory.
BraceDepthFault FindTooDeepBrace(std::string_view text, int max_depth = kMaxProtoBraceDepth);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_PROTO_DEPTH_H_
