// Writes the benchmark workloads: for each size named on the command line,
// a-<size>.bin, a-<size>.json and a-<size>.yaml, each made from the same
// deterministic message by the converter's own encoders; and, for "laughs",
// a billion-laughs YAML document. A form whose encoder fails is skipped with
// a note (and any older file of that name removed), so a half-built codec
// never leaves a stale workload behind. "kinds-<size>" names the all-kinds
// workload of that size instead, written as kinds-<size>.bin, .json, .yaml.
//
//   gen_workload [--out DIR] [--forms bin,json,yaml] [tiny] [1m] [64m] [1g] [kinds-<size>] [laughs]
//
// Without sizes it writes tiny, 1m and 64m into bench/out; --forms limits the
// encodings written (the 1g YAML takes many GB to make and no run reads it).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/workload.h"
#include "demo/demo.pb.h"
#include "encoding/pb/pb.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

bool WriteFile(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// Nine levels of nine aliases each: 10^9 "lol" once every alias is expanded.
std::string BillionLaughs() {
  std::string doc = "a: &a [\"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\"]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    char prev = static_cast<char>(level - 1);
    doc += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) doc += std::string(i ? ", *" : "*") + prev;
    doc += "]\n";
  }
  return doc;
}

// Whether the comma-separated `list` holds `item`.
bool Listed(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

constexpr std::string_view kKindsPrefix = "kinds-";

// The all-kinds workload size that `name` ("kinds-1m") stands for, or nothing.
std::optional<bench::WorkloadSize> FindKindsSize(std::string_view name) {
  if (!name.starts_with(kKindsPrefix)) return std::nullopt;
  return bench::FindWorkloadSize(name.substr(kKindsPrefix.size()));
}

int Generate(const std::filesystem::path& dir, const bench::WorkloadSize& size, std::string_view forms,
             bool kinds) {
  foo::bar::A a;
  demo::kinds::AllKinds3 all_kinds;
  if (kinds) {
    bench::BuildKindsWorkload(size.json_bytes, all_kinds);
  } else {
    bench::BuildWorkload(size.json_bytes, a);
  }
  const google::protobuf::Message& msg = kinds ? static_cast<const google::protobuf::Message&>(all_kinds) : a;
  const std::string stem = (kinds ? std::string(kKindsPrefix) : std::string("a-")) + std::string(size.name);
  struct Form {
    std::string_view ext;
    pb::EncodingType type;
  };
  constexpr Form kForms[] = {{"bin", pb::EncodingTypeBinaryPB}, {"json", pb::EncodingTypeJSON}, {"yaml", pb::EncodingTypeYaml}};
  int status = 0;
  for (const Form& form : kForms) {
    if (!Listed(forms, form.ext)) continue;
    std::filesystem::path path = dir / (stem + "." + std::string(form.ext));
    base::Result<std::string> bytes = pb::Objet2Bytes(msg, form.type);
    if (!bytes) {
      std::filesystem::remove(path);
      std::printf("%-24s skipped: %s\n", path.filename().c_str(), bytes.error().text().c_str());
      continue;
    }
    if (!WriteFile(path, *bytes)) {
      std::fprintf(stderr, "gen_workload: cannot write %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%-24s %12zu bytes\n", path.filename().c_str(), bytes->size());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = "bench/out";
  std::vector<std::string_view> names;
  std::string_view forms = "bin,json,yaml";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--forms" && i + 1 < argc) {
      forms = argv[++i];
    } else if (arg == "laughs" || bench::FindWorkloadSize(arg) || FindKindsSize(arg)) {
      names.push_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--out DIR] [--forms bin,json,yaml] [tiny] [1m] [64m] [1g] [kinds-<size>] [laughs]\n",
                   argv[0]);
      return 2;
    }
  }
  if (names.empty()) names = {"tiny", "1m", "64m"};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "gen_workload: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  int status = 0;
  for (std::string_view name : names) {
    if (name == "laughs") {
      std::filesystem::path path = dir / "laughs.yaml";
      std::string doc = BillionLaughs();
      if (!WriteFile(path, doc)) {
        std::fprintf(stderr, "gen_workload: cannot write %s\n", path.c_str());
        status = 1;
        continue;
      }
      std::printf("%-24s %12zu bytes\n", path.filename().c_str(), doc.size());
      continue;
    }
    if (std::optional<bench::WorkloadSize> kinds = FindKindsSize(name)) {
      if (Generate(dir, *kinds, forms, true) != 0) status = 1;
      continue;
    }
    if (Generate(dir, *bench::FindWorkloadSize(name), forms, false) != 0) status = 1;
  }
  return status;
}
