// Number text of the text format: floating-point values as the runtime's
// printer writes them, the shortest of two fixed precisions that reads back
// to the same value.
#ifndef PROTO_INTERNAL_TEXT_NUMBER_H_
#define PROTO_INTERNAL_TEXT_NUMBER_H_

#include <string>

namespace pbconv::proto::internal {

// `v` in printf's %g form with 15 significant digits, or 17 when 15 do not
// read back to `v`; "inf", "-inf" and "nan" (whatever its sign).
void AppendTextDouble(double v, std::string* out);

// The same for a float, with 6 or 9 digits (always 9 for a subnormal one).
void AppendTextFloat(float v, std::string* out);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_TEXT_NUMBER_H_
