#include "pbconv/cli/decode_raw.h"

#include "proto/internal/text/raw.h"

namespace pbconv::cli {
namespace {

constexpr std::string_view kAtByte = " at byte ";

// Groups of the input itself nest as deep as the runtime's parser allows.
constexpr int kMaxGroupDepth = 100;

}  // namespace

base::Result<void> DecodeRaw(std::string_view input, std::string* out) {
  proto::internal::RawFault fault;
  if (!proto::internal::ReadsAsMessage(input, kMaxGroupDepth, &fault))
    return base::Error(fault.text + std::string(kAtByte) + std::to_string(fault.at));
  proto::internal::AppendRawFields(input, proto::internal::kRawMessageLevels, 0, out);
  return {};
}

}  // namespace pbconv::cli
