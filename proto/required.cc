/*
 * Turns the internal check's list of missing fields into a result: empty is success, otherwise the
 * error's text.
 */
#include "proto/required.h"

#include <string>

#include "proto/internal/check/required.h"

namespace pbconv::proto {

base::Result<void> CheckRequired(const google::protobuf::Message& msg) {
  std::string missing = internal::MissingRequired(msg);
  if (missing.empty()) return {};
  return base::Error("missing required fields: " + missing);
}

}  // namespace pbconv::proto
