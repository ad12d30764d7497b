// Declarations of the generated Unicode tables (base/unicode_tables.cc,
// written by tools/gen_unicode.py). Use base/unicode.h instead.
#ifndef BASE_UNICODE_TABLES_H_
#define BASE_UNICODE_TABLES_H_

#include <cstddef>

namespace pbconv::base::internal {

struct CodeRange {
  char32_t first, last;
};
struct UpperPair {
  char32_t cp;
  char upper;
};

extern const CodeRange kLetterRanges[];
extern const std::size_t kLetterRangesSize;
extern const CodeRange kPrintRanges[];
extern const std::size_t kPrintRangesSize;
extern const UpperPair kUpperAscii[];
extern const std::size_t kUpperAsciiSize;

}  // namespace pbconv::base::internal

#endif  // BASE_UNICODE_TABLES_H_
