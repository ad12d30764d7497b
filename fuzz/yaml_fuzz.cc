// Fuzz target of the YAML reader and of the YAML route: any input reads into a
// tree or fails with a "yaml: " text, never a crash. A tree that reads has
// unique scalar keys in every mapping and no more levels than the limit; what
// Yaml2JSON makes of the input is one JSON text, the same as the tree route
// (yaml::Read, y2jConvert, json::Write) gives whenever the direct path takes
// the input; with its YAML places the text is the same, and each place points
// at the start of a key or value in it; loading it as a record into A fails
// or succeeds, without a crash.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/demo.pb.h"
#include "encoding/pb/pb.h"
#include "encoding/yaml2json/internal/direct.h"
#include "encoding/yaml2json/yaml2json.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tree/value.h"
#include "yaml/reader.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using Kind = tree::Value::Kind;

bool IsCollection(const tree::Value& v) { return v.is(Kind::kList) || v.is(Kind::kTextMap) || v.is(Kind::kAnyMap); }

void CheckTree(const tree::Value& root) {
  std::vector<std::pair<const tree::Value*, int>> work{{&root, 1}};
  while (!work.empty()) {
    auto [v, depth] = work.back();
    work.pop_back();
    if (!IsCollection(*v)) continue;
    if (depth > yaml::kMaxDepth) std::abort();
    if (v->is(Kind::kList)) {
      for (const tree::Value& e : v->as_list()) work.push_back({&e, depth + 1});
    } else if (v->is(Kind::kTextMap)) {
      const tree::TextMap& m = v->as_text_map();
      for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = i + 1; j < m.size() && j < i + 64; ++j)
          if (m[i].first == m[j].first) std::abort();
        work.push_back({&m[i].second, depth + 1});
      }
    } else {
      const tree::AnyMap& m = v->as_any_map();
      for (std::size_t i = 0; i < m.size(); ++i) {
        if (IsCollection(m[i].first)) std::abort();
        for (std::size_t j = i + 1; j < m.size() && j < i + 64; ++j)
          if (m[i].first == m[j].first) std::abort();
        work.push_back({&m[i].second, depth + 1});
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  base::Result<tree::Value> tree = yaml::Read(in);
  if (tree) {
    CheckTree(*tree);
  } else if (tree.error().text().rfind("yaml: ", 0) != 0) {
    std::abort();
  }
  base::Result<std::string> json = yaml2json::Yaml2JSON(in);
  if (json && !json::Read(*json)) std::abort();
  if (std::optional<std::string> direct = yaml2json::internal::DirectJSON(in)) {
    base::Result<tree::Value> again = yaml::Read(in);
    if (!again) std::abort();
    base::Result<std::string> reference = json::Write(yaml2json::y2jConvert(std::move(*again)));
    if (!reference || *reference != *direct) std::abort();
  }
  std::vector<yaml2json::Place> places;
  base::Result<std::string> placed = yaml2json::Yaml2JSON(in, &places);
  if (placed.ok() != json.ok() || (json && *placed != *json)) std::abort();
  for (const yaml2json::Place& p : places) {
    if (!json || p.json_offset >= json->size() || p.line == 0 || p.column == 0) std::abort();
    if (std::string_view("\"{[-0123456789tfn").find((*json)[p.json_offset]) == std::string_view::npos) std::abort();
  }
  foo::bar::A a;
  (void)pb::Bytes2Object(a, in, pb::EncodingTypeYaml);
  return 0;
}
