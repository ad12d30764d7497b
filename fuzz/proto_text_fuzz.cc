// Fuzz target for the text-format reader: no input may crash it, and what it
// reads the writer writes, and that text reads back (by our reader and by the
// runtime's parser) to an equal message that is written the same way again.
// Errors must carry the error prefix. Runs on the demo schema and on the
// all-kinds schemas (every field kind, the well-known types, proto2 groups,
// extensions and a MessageSet).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "proto/text.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Equal field by field, NaN equal to NaN.
bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

template <typename M>
void RoundTrip(std::string_view text) {
  M msg;
  base::Result<void> read = proto::ReadText(text, msg);
  if (!read) {
    Check(read.error().text().starts_with(proto::ErrorPrefix()));
    return;
  }
  std::string written;
  proto::WriteText(msg, &written);
  M back;
  Check(proto::ReadText(written, back).ok());
  Check(Same(msg, back));
  M theirs;
  Check(google::protobuf::TextFormat::ParseFromString(written, &theirs));
  Check(Same(msg, theirs));
  std::string again;
  proto::WriteText(back, &again);
  Check(again == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the build bit, so both spellings get exercised.
  proto::SetBuildBitForTesting(size > 0 && (data[0] & 1));
  RoundTrip<foo::bar::A>(text);
  RoundTrip<demo::kinds::AllKinds3>(text);
  RoundTrip<demo::kinds2::AllKinds2>(text);
  return 0;
}
