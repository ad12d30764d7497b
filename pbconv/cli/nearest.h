// Names near a mistyped one: the measure pbconv's suggestions share (a wrong
// --type, an unknown member of a message), and the nearest field names of a
// message.
#ifndef PBCONV_CLI_NEAREST_H_
#define PBCONV_CLI_NEAREST_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace pbconv::cli {

// The edits that turn one name into the other: a letter added, dropped or
// changed, or two neighbours swapped (Levenshtein's distance with swaps, each
// letter edited once), ASCII letters compared without case.
std::size_t Distance(std::string_view a, std::string_view b);

// How far `name` is from `given` as a slip of the keys: their distance, or 1
// when `name` begins with `given` (of 3 letters or more, so that a cut-off
// name finds its whole).
std::size_t Nearness(std::string_view given, std::string_view name);

// The most Nearness a name may have to count as near `given`: a third of its
// letters, at least one; for a name of one or two letters, only the case.
std::size_t NearLimit(std::string_view given);

// The field names of `type` nearest to `given` (a member name it lacks), at
// most `most`, nearest first (fields in their order where equally near): of
// each near field, whichever of its JSON and .proto names is nearer (the
// JSON name when both are as near). Empty when none is near.
std::vector<std::string_view> NearestFields(const google::protobuf::Descriptor& type, std::string_view given,
                                            std::size_t most);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_NEAREST_H_
