#include "proto/internal/text/number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pbconv::proto::internal {
namespace {

// Writes `v` with the first of the two precisions whose text reads back to
// `v` (the second always does). With `subnormal_long`, a subnormal value
// takes the second: the runtime's float check counts the underflow its
// reading reports as a failure.
template <typename T>
void AppendShortest(T v, int digits, int more_digits, bool subnormal_long, std::string* out) {
  if (std::isnan(v)) {
    out->append("nan");
    return;
  }
  if (std::isinf(v)) {
    out->append(v > 0 ? "inf" : "-inf");
    return;
  }
  char buf[40];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  T back{};
  const std::from_chars_result parsed = std::from_chars(buf, r.ptr, back);
  if (parsed.ec != std::errc() || back != v || (subnormal_long && std::fpclassify(v) == FP_SUBNORMAL)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, more_digits);
  }
  out->append(buf, r.ptr);
}

}  // namespace

void AppendTextDouble(double v, std::string* out) { AppendShortest(v, 15, 17, false, out); }

void AppendTextFloat(float v, std::string* out) { AppendShortest(v, 6, 9, true, out); }

}  // namespace pbconv::proto::internal
