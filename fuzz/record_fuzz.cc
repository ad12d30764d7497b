// Fuzz target of the record against the runtime's message: any input, read
// as binary and as JSON for each schema, converts through a record to binary
// and to JSON with the same verdict and the same bytes, text or error text as
// through a runtime message and the library's functions over it, but where
// their rules for unknown data differ (see Agree); what the record writes in
// binary reads back through a record to the same bytes. Replays the corpora
// of the binary and the JSON targets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/wire.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::record::Form;

std::string Outcome(const base::Result<void>& r, const base::Buffer& out) {
  return r ? "ok " + std::string(out.view()) : "error " + r.error().text();
}

std::string ThroughRecord(const google::protobuf::Descriptor* type, std::string_view in, Form from, Form to) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  base::Buffer out;
  return Outcome(proto::record::Convert(context.Of(type), context, in, from, to, {}, out), out);
}

std::string ThroughRuntime(const google::protobuf::Message& prototype, std::string_view in, Form from, Form to) {
  std::unique_ptr<google::protobuf::Message> m(prototype.New());
  base::Result<void> r = from == Form::kJson ? proto::ReadJson(in, *m) : proto::DecodeBinary(in, *m);
  base::Buffer out;
  if (!r) return Outcome(r, out);
  r = to == Form::kJson ? proto::WriteJson(*m, out) : proto::EncodeBinary(*m, out, proto::StringsFrom::kDecoder);
  return Outcome(r, out);
}

// Whether the record's outcome `ours` and the runtime's `theirs` agree as
// their rules for unknown binary data allow. The record keeps its values as
// read, so its bytes equal the runtime's once the runtime writes them back
// in shortest form; it takes numbers above 2^29 - 1 inside unknown groups,
// which the runtime refuses as invalid, so past such a refusal the record
// reads on.
bool Agree(const google::protobuf::Message& prototype, const std::string& ours, const std::string& theirs, Form to) {
  if (ours == theirs) return true;
  if (theirs.ends_with(proto::internal::wire_errors::kInvalidFieldNumber)) return true;
  if (to != Form::kBinary || ours.rfind("ok ", 0) != 0) return false;
  return ThroughRuntime(prototype, std::string_view(ours).substr(3), Form::kBinary, Form::kBinary) == theirs;
}

void Expect(bool same, const char* what) {
  if (same) return;
  std::fprintf(stderr, "record and runtime differ: %s\n", what);
  std::abort();
}

template <typename M>
void Check(std::string_view input) {
  const M prototype;
  const google::protobuf::Descriptor* type = M::descriptor();
  for (Form from : {Form::kBinary, Form::kJson}) {
    for (Form to : {Form::kBinary, Form::kJson}) {
      const std::string ours = ThroughRecord(type, input, from, to);
      const std::string theirs = ThroughRuntime(prototype, input, from, to);
      Expect(from == Form::kJson ? ours == theirs : Agree(prototype, ours, theirs, to), "conversion");
      if (to != Form::kBinary || ours.rfind("ok ", 0) != 0) continue;
      const std::string bytes = ours.substr(3);
      Expect(ThroughRecord(type, bytes, Form::kBinary, Form::kBinary) == ours, "binary written back");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  proto::SetBuildBitForTesting(size > 0 && (data[0] & 1));
  Check<foo::bar::A>(input);
  Check<foo::bar::C>(input);
  Check<demo::kinds::AllKinds3>(input);
  Check<demo::kinds2::AllKinds2>(input);
  return 0;
}
