#include "base/errno_text.h"

#include <string.h>

namespace pbconv::base {

std::string ErrnoReason(int err) {
  // strerrordesc_np gives the bare description (or null), unlike strerror's
  // "Unknown error N", and does not depend on the locale.
  const char* desc = strerrordesc_np(err);
  if (desc == nullptr || *desc == '\0') return "errno " + std::to_string(err);
  std::string reason(desc);
  if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

std::string ErrnoText(std::string_view op, std::string_view path, int err) {
  std::string text;
  text.reserve(op.size() + path.size() + 40);
  text.append(op).append(" ").append(path).append(": ").append(ErrnoReason(err));
  return text;
}

}  // namespace pbconv::base
