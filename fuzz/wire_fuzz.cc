// Fuzz target of the binary decoder: any input decodes or fails with a text,
// never a crash; what decodes must encode, and the encoding must decode to an
// equal message and encode to the same bytes again. Where the runtime's own
// parser also accepts the input, both must read the same message; on the
// all-kinds schemas our bytes must also be the runtime's deterministic ones,
// and read back as the runtime reads them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/wire.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

// Equal fields, a NaN equal to a NaN: the bytes compared beside hold its bits.
bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

std::string DeterministicBytes(const google::protobuf::Message& msg) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    msg.SerializePartialToCodedStream(&coded);
  }
  return out;
}

enum class Against { kMessage, kMessageAndBytes };

template <typename M>
void Check(std::string_view data, Against against = Against::kMessage) {
  M first;
  if (!proto::DecodeBinary(data, first)) return;
  base::Result<std::string> bytes = proto::EncodeBinary(first);
  if (!bytes) std::abort();  // the decoder let an invalid string through
  M second;
  if (!proto::DecodeBinary(*bytes, second)) std::abort();
  // A MessageSet writes back only its items, as the runtime's does: there the
  // bytes read back as the runtime reads them (where it can: it nests less
  // deep), not as the first message.
  M theirs_again;
  if (against == Against::kMessageAndBytes && theirs_again.ParsePartialFromString(*bytes)) {
    if (!Same(second, theirs_again)) std::abort();
  } else if (!Same(first, second)) {
    std::abort();
  }
  base::Result<std::string> again = proto::EncodeBinary(second);
  if (!again || *again != *bytes) std::abort();
  M theirs;
  const int size = static_cast<int>(data.size());
  if (against == Against::kMessage) {
    if (theirs.ParseFromArray(data.data(), size) && !Same(first, theirs)) std::abort();
    return;
  }
  // Partial: a proto2 message may lack a required field and still be read.
  if (!theirs.ParsePartialFromArray(data.data(), size)) return;
  if (!Same(first, theirs)) std::abort();
  if (DeterministicBytes(theirs) != *bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Check<foo::bar::A>(input);
  Check<foo::bar::C>(input);
  Check<demo::kinds::AllKinds3>(input, Against::kMessageAndBytes);
  Check<demo::kinds2::AllKinds2>(input, Against::kMessageAndBytes);
  return 0;
}
