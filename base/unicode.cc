/*
 * Classifies code points, answering ASCII by direct comparison and searching the generated tables
 * for the rest.
 */
#include "base/unicode.h"

#include "base/unicode_tables.h"

namespace pbconv::base {
namespace {

// Binary search over the half-open span [lo, hi); the ranges must be ascending and disjoint, and
// both ends of a range count as inside.
bool InRanges(const internal::CodeRange* rs, std::size_t n, char32_t cp) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (cp < rs[mid].first) {
      hi = mid;
    } else if (cp > rs[mid].last) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsLetter(char32_t cp) {
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61); '[' becomes 0x7B, just past 'z'.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return InRanges(internal::kLetterRanges, internal::kLetterRangesSize, cp);
}

bool IsPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  return InRanges(internal::kPrintRanges, internal::kPrintRangesSize, cp);
}

char UpperAscii(char32_t cp) {
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (std::size_t i = 0; i < internal::kUpperAsciiSize; ++i) {
    if (internal::kUpperAscii[i].cp == cp) return internal::kUpperAscii[i].upper;
  }
  // U+0000 also returns 0, through the ASCII branch.
  return 0;
}

}  // namespace pbconv::base
