// The line pbconv adds after an input error, for people: the nearest field
// names after an unknown member, what a field takes after a value it does not.
// It comes from the error's data (its subject), never from its text, which
// stays the library's.
#ifndef PBCONV_CLI_HINT_H_
#define PBCONV_CLI_HINT_H_

#include <string>

#include <google/protobuf/descriptor.h>

#include "base/error.h"
#include "encoding/pb/pb.h"

namespace pbconv::cli {

// The hint for an error of reading input in `from` whose subject names types
// and fields of `pool`, without the command's "hint: " before it:
//   nearest fields of shop.Order: "name", "nickName"
//   field "count" takes an int32 (a JSON number or a decimal string)
// The words of a value's forms are YAML's for YAML input. Empty when the
// error has no subject, its names are not in `pool`, or no field is near.
std::string Hint(const base::Error& error, const google::protobuf::DescriptorPool& pool, pb::EncodingType from);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_HINT_H_
