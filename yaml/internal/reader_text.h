// Text helpers of the YAML reader: filling its error texts, and the
// renderings of keys inside them.
#ifndef YAML_INTERNAL_READER_TEXT_H_
#define YAML_INTERNAL_READER_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tree/value.h"

namespace yaml::internal {

// `pattern` with each "{}" replaced by the next of `args`, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// Decimal digits of `v`, for Fill.
std::string Decimal(std::uint64_t v);

// A short flow rendering of a collection inside an error text (a key that is
// a collection, a collection whose tag does not fit): texts quoted as
// base::AppendQuoted does, at most a few levels and a few hundred bytes, with
// "..." for the rest.
std::string RenderCollection(const tree::Value& v);

}  // namespace yaml::internal

#endif  // YAML_INTERNAL_READER_TEXT_H_
