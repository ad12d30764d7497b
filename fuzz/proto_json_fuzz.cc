// Fuzz target for the proto3 JSON reader: no input may crash it, and what it
// reads the writer writes, and that text reads back to an equal message that
// is written the same way again. Errors must carry the error prefix. Runs on
// the demo schema and on the all-kinds schemas (every field kind, the
// well-known types, proto2 groups, extensions and a MessageSet).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Equal field by field, NaN equal to NaN (the text "NaN" reads as one).
bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

// `may_refuse_write`: a message read may still be refused by the writer (a
// FieldMask path with no lowerCamel form), but only with a proper error.
template <typename M>
void RoundTrip(std::string_view text, bool may_refuse_write) {
  M msg;
  base::Result<void> read = proto::ReadJson(text, msg);
  if (!read) {
    Check(read.error().text().starts_with(proto::ErrorPrefix()));
    return;
  }
  base::Result<std::string> written = proto::WriteJson(msg);
  if (!written && may_refuse_write) {
    Check(written.error().text().starts_with(proto::ErrorPrefix()));
    return;
  }
  Check(written.ok());
  M back;
  Check(proto::ReadJson(*written, back).ok());
  Check(Same(msg, back));
  base::Result<std::string> again = proto::WriteJson(back);
  Check(again.ok() && *again == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the build bit, so both spellings get exercised.
  proto::SetBuildBitForTesting(size > 0 && (data[0] & 1));
  RoundTrip<foo::bar::A>(text, false);
  RoundTrip<foo::bar::C>(text, false);
  RoundTrip<demo::kinds::AllKinds3>(text, true);
  RoundTrip<demo::kinds2::AllKinds2>(text, true);
  return 0;
}
