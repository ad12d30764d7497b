// Fuzz target of the binary decoder: any input decodes or fails with a text,
// never a crash; what decodes must encode, and the encoding must decode to an
// equal message and encode to the same bytes again. Where the runtime's own
// parser also accepts the input, both must read the same message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/util/message_differencer.h>

#include "demo/demo.pb.h"
#include "proto/wire.h"

namespace {

using google::protobuf::util::MessageDifferencer;

template <typename M>
void Check(std::string_view data) {
  M first;
  if (!proto::DecodeBinary(data, first)) return;
  base::Result<std::string> bytes = proto::EncodeBinary(first);
  if (!bytes) std::abort();  // the decoder let an invalid string through
  M second;
  if (!proto::DecodeBinary(*bytes, second)) std::abort();
  if (!MessageDifferencer::Equals(first, second)) std::abort();
  base::Result<std::string> again = proto::EncodeBinary(second);
  if (!again || *again != *bytes) std::abort();
  M theirs;
  if (theirs.ParseFromArray(data.data(), static_cast<int>(data.size())) && !MessageDifferencer::Equals(first, theirs))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Check<foo::bar::A>(input);
  Check<foo::bar::C>(input);
  return 0;
}
