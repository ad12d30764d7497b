// The back-ends the codec tests run over. Each suite of the wire and JSON
// codecs is a value-parameterised suite over CodecBackend, instantiated once
// per entry of CodecBackends(); a new back-end of the codecs' model concept
// gets every test by adding its entry there.
//
// A back-end takes and gives the runtime's messages at the edges, since the
// tests build their inputs and state their expectations on those (text
// format, generated accessors, the runtime's own serializer and JSON
// utilities as the reference); between the edges it runs the codecs over its
// own messages. The runtime's message is the first, where the edges are the
// identity; the record (record_backend.h) is the second, whose edges are the
// runtime's serializer and parser.
#ifndef TESTS_PROTO_BACKENDS_H_
#define TESTS_PROTO_BACKENDS_H_

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/build_bit.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/check/required.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pbconv::proto::testing {

// The library's entry points of the four codecs, as a back-end serves them.
class CodecBackend {
 public:
  virtual ~CodecBackend() = default;
  // The name the instantiated tests carry.
  virtual std::string Name() const = 0;

  // Whether the back-end's messages may hold what none of our readers makes:
  // strings that are not UTF-8, map entries with equal keys, nesting beyond
  // the decoders' bound (a caller builds such messages). The tests of what
  // the writers do with them run only where they can be held.
  virtual bool HoldsWhatReadersRefuse() const = 0;
  // Whether messages reach the back-end and come back through the runtime's
  // serializer and parser, so that what a runtime message holds but never
  // writes (a MessageSet's records other than items) does not come back.
  virtual bool EdgesThroughBytes() const = 0;
  // Whether unknown data is kept as the wire form has it: each record's tag
  // in shortest form, its value bytes as read (padded varints, length
  // prefixes and group bodies byte for byte), any number the wire allows
  // inside a group. Otherwise it is held as numbers and values: written back
  // in shortest form, no group holding a number above 2^29 - 1.
  virtual bool KeepsUnknownAsRead() const = 0;
  // `data` decoded into the back-end's own message of `type` and encoded
  // again, with no runtime message between (the edges above would lose what
  // the back-end keeps).
  virtual base::Result<std::string> RecodeBinary(std::string_view data,
                                                 const google::protobuf::Descriptor* type) const = 0;

  virtual base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) const = 0;
  virtual base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) const = 0;
  virtual base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out,
                                          StringsFrom strings = StringsFrom::kCaller) const = 0;

  virtual base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg,
                                      const ReadJsonOptions& options = {}) const = 0;
  virtual base::Result<std::string> WriteJson(const google::protobuf::Message& msg) const = 0;
  virtual base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out) const = 0;
  virtual base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                                       const JsonPieces& take) const = 0;
  virtual base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                                       const WriteJsonOptions& options) const = 0;
  // The paths of the required fields `msg` lacks (proto/internal/check/required.h).
  virtual std::string MissingRequired(const google::protobuf::Message& msg) const = 0;

  // The binary encoder itself, with its size bound (see
  // proto/internal/binary/encoder.h).
  virtual proto::internal::EncodeFaultKind EncodeWire(const google::protobuf::Message& msg, base::Buffer& out,
                                               bool check_utf8, std::size_t max_bytes) const = 0;
};

// The runtime's message, the codecs' first back-end: the library's functions
// over google::protobuf::Message.
class RuntimeBackend final : public CodecBackend {
 public:
  std::string Name() const override { return "RuntimeMessage"; }
  bool HoldsWhatReadersRefuse() const override { return true; }
  bool EdgesThroughBytes() const override { return false; }
  bool KeepsUnknownAsRead() const override { return false; }
  base::Result<std::string> RecodeBinary(std::string_view data,
                                         const google::protobuf::Descriptor* type) const override {
    std::unique_ptr<google::protobuf::Message> msg(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
    PBCONV_RETURN_IF_ERROR(proto::DecodeBinary(data, *msg));
    return proto::EncodeBinary(*msg);
  }

  base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) const override {
    return proto::DecodeBinary(data, msg);
  }
  base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) const override {
    return proto::EncodeBinary(msg);
  }
  base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out,
                                  StringsFrom strings) const override {
    return proto::EncodeBinary(msg, out, strings);
  }

  base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg,
                              const ReadJsonOptions& options) const override {
    return proto::ReadJson(text, msg, options);
  }
  base::Result<std::string> WriteJson(const google::protobuf::Message& msg) const override {
    return proto::WriteJson(msg);
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out) const override {
    return proto::WriteJson(msg, out);
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                               const JsonPieces& take) const override {
    return proto::WriteJson(msg, out, take);
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                               const WriteJsonOptions& options) const override {
    return proto::WriteJson(msg, out, options);
  }
  std::string MissingRequired(const google::protobuf::Message& msg) const override {
    return proto::internal::MissingRequired(msg);
  }

  proto::internal::EncodeFaultKind EncodeWire(const google::protobuf::Message& msg, base::Buffer& out, bool check_utf8,
                                       std::size_t max_bytes) const override {
    return proto::internal::EncodeReflected(msg, out, check_utf8, max_bytes);
  }
};

}  // namespace pbconv::proto::testing

#include "tests/proto/record_backend.h"

namespace pbconv::proto::testing {

// Every back-end the codec suites are instantiated for. A new back-end adds
// its entry here.
inline const std::vector<const CodecBackend*>& CodecBackends() {
  static const RuntimeBackend runtime;
  static const RecordBackend record;
  static const std::vector<const CodecBackend*> all = {&runtime, &record};
  return all;
}

// Shown where gtest prints a test's parameter.
inline void PrintTo(const CodecBackend* backend, std::ostream* os) { *os << backend->Name(); }

// The fixtures below serve any interface of back-ends `B` (this one, and the
// route's of tests/encoding/route_backends.h).
namespace detail {
template <typename B>
const B*& Current() {
  static const B* current = nullptr;
  return current;
}
}  // namespace detail

// The back-end of interface `B` of the test that runs: set by the fixtures
// below for the length of a test, so that the helpers a test calls reach it
// too. Out of such a test, a failure (and the first back-end of `all`).
template <typename B>
const B& CurrentBackend(const std::vector<const B*>& all) {
  const B* current = detail::Current<B>();
  if (current == nullptr) ADD_FAILURE() << "a back-end asked for outside a test over the back-ends";
  return current != nullptr ? *current : *all.front();
}

// A suite over the back-ends of interface `B`.
template <typename B>
class OverBackends : public ::testing::TestWithParam<const B*> {
 protected:
  void SetUp() override { detail::Current<B>() = this->GetParam(); }
  void TearDown() override { detail::Current<B>() = nullptr; }
};

// A suite over the back-ends of interface `B` and both build bits
// (proto/build_bit.h).
template <typename B>
class OverBackendsAndBits : public ::testing::TestWithParam<std::tuple<const B*, int>> {
 protected:
  void SetUp() override {
    detail::Current<B>() = std::get<0>(this->GetParam());
    SetBuildBitForTesting(Bit());
  }
  void TearDown() override {
    SetBuildBitForTesting(-1);
    detail::Current<B>() = nullptr;
  }
  int Bit() const { return std::get<1>(this->GetParam()); }
};

template <typename B>
std::string BackendName(const ::testing::TestParamInfo<const B*>& info) {
  return info.param->Name();
}
template <typename B>
std::string BackendBitName(const ::testing::TestParamInfo<std::tuple<const B*, int>>& info) {
  return std::get<0>(info.param)->Name() + "_Bit" + std::to_string(std::get<1>(info.param));
}

// The codecs of the running test's back-end.
inline const CodecBackend& Codecs() { return CurrentBackend(CodecBackends()); }

using BackendTest = OverBackends<CodecBackend>;
using BackendBitTest = OverBackendsAndBits<CodecBackend>;

// A BackendTest whose texts are those of build bit 0, for the suites that pin
// exact texts under one value of the bit.
class BackendBitZeroTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    SetBuildBitForTesting(0);
  }
  void TearDown() override {
    SetBuildBitForTesting(-1);
    BackendTest::TearDown();
  }
};

}  // namespace pbconv::proto::testing

// Instantiates `suite`, a BackendTest, once per back-end.
#define PBCONV_OVER_BACKENDS(suite)                                                                          \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::ValuesIn(::pbconv::proto::testing::CodecBackends()), \
                           ::pbconv::proto::testing::BackendName<::pbconv::proto::testing::CodecBackend>)

// Instantiates `suite`, a BackendBitTest, once per back-end and build bit.
#define PBCONV_OVER_BACKENDS_AND_BITS(suite)                                                                \
  INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                                  \
                           ::testing::Combine(::testing::ValuesIn(::pbconv::proto::testing::CodecBackends()), \
                                              ::testing::Values(0, 1)),                                       \
                           ::pbconv::proto::testing::BackendBitName<::pbconv::proto::testing::CodecBackend>)

#endif  // TESTS_PROTO_BACKENDS_H_
