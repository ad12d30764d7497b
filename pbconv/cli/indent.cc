/*
 * Lays out JSON in one pass over its bytes, without building a tree. A depth counter, raised at an
 * opening bracket and lowered at a closing one, sets the blanks after each line break. Strings are
 * copied whole, so brackets, commas and colons inside them are not taken for structure.
 */
#include "pbconv/cli/indent.h"

#include <cstddef>

namespace pbconv::cli {

std::string IndentJson(std::string_view compact, int width) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  std::size_t depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(depth * static_cast<std::size_t>(width), ' ');
  };
  auto next_significant = [&](std::size_t i) {
    while (i < compact.size() && (compact[i] == ' ' || compact[i] == '\t' || compact[i] == '\n' || compact[i] == '\r'))
      ++i;
    return i;
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the string whole; a backslash escapes the next byte.
        std::size_t j = i + 1;
        while (j < compact.size() && compact[j] != '"') j += compact[j] == '\\' ? 2 : 1;
        // An unclosed string, or one ending in a backslash, could leave j past the end.
        j = j < compact.size() ? j + 1 : compact.size();
        out.append(compact.substr(i, j - i));
        i = j - 1;
        break;
      }
      case '{':
      case '[': {
        // Looks past blanks, so "{ }" comes out as "{}" and the depth stays unchanged.
        const std::size_t k = next_significant(i + 1);
        if (k < compact.size() && (compact[k] == '}' || compact[k] == ']')) {
          out += c;
          out += compact[k];
          i = k;
          break;
        }
        out += c;
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        newline();
        out += c;
        break;
      case ',':
        out += ',';
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace pbconv::cli
