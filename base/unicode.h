// Unicode character classes, from generated tables.
#ifndef BASE_UNICODE_H_
#define BASE_UNICODE_H_

namespace pbconv::base {

// A Unicode letter of any case (general category L*).
bool IsLetter(char32_t cp);

// Printable: a letter, mark, number, punctuation or symbol, or the ASCII space.
bool IsPrint(char32_t cp);

// The ASCII letter that cp's simple upper-case mapping gives, or 0 when that
// mapping is not ASCII. For ASCII input: 'a'..'z' map to 'A'..'Z', other
// ASCII characters to themselves.
char UpperAscii(char32_t cp);

}  // namespace pbconv::base

#endif  // BASE_UNICODE_H_
