// RFC 3339 text of a tree::Time, as the JSON writer prints points in time and
// as test dumps show them: the local date and time at the stored offset, the
// fraction without trailing zeros, and Z or the offset as ±hh:mm.
#ifndef TREE_TIME_FORMAT_H_
#define TREE_TIME_FORMAT_H_

#include <string>

#include "tree/value.h"

namespace pbconv::tree {

// Appends, for example, "2001-12-14T21:59:43.1Z" or "2001-12-14T21:59:43-05:00".
// Years below 1000 are padded to four digits; years outside 0..9999 are
// written with as many digits as they need and a minus sign when negative.
void AppendRfc3339(std::string& out, const Time& t);

}  // namespace pbconv::tree

#endif  // TREE_TIME_FORMAT_H_
