// The one helper behind every failed file operation's text:
// "OP PATH: reason", the reason being the system's description of the error
// number with its first letter lower-cased ("errno N" when it has none).
#ifndef BASE_ERRNO_TEXT_H_
#define BASE_ERRNO_TEXT_H_

#include <string>
#include <string_view>

namespace pbconv::base {

// The description alone: "no such file or directory", or "errno N".
std::string ErrnoReason(int err);

// "open data.json: no such file or directory".
std::string ErrnoText(std::string_view op, std::string_view path, int err);

}  // namespace pbconv::base

#endif  // BASE_ERRNO_TEXT_H_
