// The string forms of the well-known types whose JSON value is one string:
// Timestamp (RFC 3339), Duration ("1.5s") and FieldMask (lowerCamel paths
// joined by commas). Each writer returns false for a value the form cannot
// carry; each reader returns false for a text that is not the form.
#ifndef PROTO_INTERNAL_JSON_WELL_KNOWN_H_
#define PROTO_INTERNAL_JSON_WELL_KNOWN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pbconv::proto::internal {

// Seconds of 0001-01-01T00:00:00Z and of 9999-12-31T23:59:59Z since the epoch.
inline constexpr std::int64_t kTimestampMinSeconds = -62135596800;
inline constexpr std::int64_t kTimestampMaxSeconds = 253402300799;
// The Duration range: ten thousand years of seconds either way.
inline constexpr std::int64_t kDurationMaxSeconds = 315576000000;

// "1972-01-01T10:00:20.021Z": UTC, with 0, 3, 6 or 9 fraction digits, as
// few as hold the nanos. False outside years 1 to 9999 or nanos 0 to 999999999.
bool AppendTimestamp(std::string& out, std::int64_t seconds, std::int32_t nanos);
// RFC 3339 with a "Z" or a "+hh:mm"/"-hh:mm" offset and 0 to 9 fraction
// digits; the instant must lie in years 1 to 9999 in UTC.
bool ParseTimestamp(std::string_view text, std::int64_t* seconds, std::int32_t* nanos);

// "-1.500s": the fraction rule of timestamps. False outside the range, or
// when seconds and nanos have different signs.
bool AppendDuration(std::string& out, std::int64_t seconds, std::int32_t nanos);
bool ParseDuration(std::string_view text, std::int64_t* seconds, std::int32_t* nanos);

// Paths of snake_case names, each written in lowerCamel; false for a path
// that would not read back as itself (empty, a comma, an upper-case letter,
// or "_" not followed by a lower-case letter).
bool AppendFieldMask(std::string& out, const std::vector<std::string_view>& paths);
// The reverse: commas split the paths, an upper-case letter becomes "_" and
// its lower case; false for a path holding "_" or an empty path.
bool ParseFieldMask(std::string_view text, std::vector<std::string>* paths);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_WELL_KNOWN_H_
