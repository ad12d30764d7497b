// The back-ends the route tests run over: the object codec's dispatch
// (binary, JSON, YAML) as each back-end of the codecs serves it, with the
// runtime's messages at the edges as in tests/proto/backends.h: the runtime's
// message and the record. A suite is a
// RouteTest instantiated by PBCONV_ROUTES_OVER_BACKENDS; a new back-end adds
// its entry to RouteBackends().
#ifndef TESTS_ENCODING_ROUTE_BACKENDS_H_
#define TESTS_ENCODING_ROUTE_BACKENDS_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "base/buffer.h"
#include "base/out_of_memory.h"
#include "base/result.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/pb/pb.h"
#include "encoding/yaml2json/yaml2json.h"
#include "tests/proto/backends.h"

namespace pbconv::pb::testing {

class RouteBackend {
 public:
  virtual ~RouteBackend() = default;
  // The name the instantiated tests carry.
  virtual std::string Name() const = 0;

  virtual base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data,
                                          EncodingType intype) const = 0;
  virtual base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) const = 0;
};

// The runtime's message: the library's dispatch over google::protobuf::Message.
class RuntimeRoute final : public RouteBackend {
 public:
  std::string Name() const override { return "RuntimeMessage"; }

  base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data,
                                  EncodingType intype) const override {
    return pb::Bytes2Object(obj, data, intype);
  }
  base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) const override {
    return pb::Objet2Bytes(obj, outtype);
  }
};

// The record: the same dispatch, each codec over records (the YAML route
// turns YAML into JSON text and back, as for the runtime's message).
class RecordRoute final : public RouteBackend {
 public:
  std::string Name() const override { return "Record"; }

  base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data,
                                  EncodingType intype) const override {
    return base::CatchOutOfMemory([&]() -> base::Result<void> {
      switch (intype) {
        case EncodingTypeJSON: return codecs_.ReadJson(data, obj, {});
        case EncodingTypeYaml: {
          base::Result<std::string> json = yaml2json::Yaml2JSON(data);
          if (!json) return json.error();
          return codecs_.ReadJson(*json, obj, {});
        }
        case EncodingTypeBinaryPB: return codecs_.DecodeBinary(data, obj);
      }
      return pb::Bytes2Object(obj, data, intype);  // its error for the type
    });
  }
  base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) const override {
    return base::CatchOutOfMemory([&]() -> base::Result<std::string> {
      switch (outtype) {
        case EncodingTypeJSON: return codecs_.WriteJson(obj);
        case EncodingTypeYaml: {
          base::Result<std::string> json = codecs_.WriteJson(obj);
          if (!json) return json.error();
          return json2yaml::JSON2Yaml(*json);
        }
        case EncodingTypeBinaryPB: return codecs_.EncodeBinary(obj);
      }
      return pb::Objet2Bytes(obj, outtype);
    });
  }

 private:
  proto::testing::RecordBackend codecs_;
};

// Every back-end the route suites are instantiated for.
inline const std::vector<const RouteBackend*>& RouteBackends() {
  static const RuntimeRoute runtime;
  static const RecordRoute record;
  static const std::vector<const RouteBackend*> all = {&runtime, &record};
  return all;
}

inline void PrintTo(const RouteBackend* backend, std::ostream* os) { *os << backend->Name(); }

// The route of the running test's back-end.
inline const RouteBackend& Routes() { return proto::testing::CurrentBackend(RouteBackends()); }

using RouteTest = proto::testing::OverBackends<RouteBackend>;

}  // namespace pbconv::pb::testing

// Instantiates `suite`, a RouteTest, once per back-end.
#define PBCONV_ROUTES_OVER_BACKENDS(suite)                                                               \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::ValuesIn(::pbconv::pb::testing::RouteBackends()), \
                           ::pbconv::proto::testing::BackendName<::pbconv::pb::testing::RouteBackend>)

#endif  // TESTS_ENCODING_ROUTE_BACKENDS_H_
