// Fuzz target for the proto3 JSON reader: no input may crash it, and what it
// reads the writer writes, and that text reads back to an equal message that
// is written the same way again. Errors must carry the error prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/util/message_differencer.h>

#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename M>
void RoundTrip(std::string_view text) {
  M msg;
  base::Result<void> read = proto::ReadJson(text, msg);
  if (!read) {
    Check(read.error().text().starts_with(proto::ErrorPrefix()));
    return;
  }
  base::Result<std::string> written = proto::WriteJson(msg);
  Check(written.ok());
  M back;
  Check(proto::ReadJson(*written, back).ok());
  Check(google::protobuf::util::MessageDifferencer::Equals(msg, back));
  base::Result<std::string> again = proto::WriteJson(back);
  Check(again.ok() && *again == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the build bit, so both spellings get exercised.
  proto::SetBuildBitForTesting(size > 0 && (data[0] & 1));
  RoundTrip<foo::bar::A>(text);
  RoundTrip<foo::bar::C>(text);
  return 0;
}
