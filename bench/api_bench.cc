// The C++ API's cost per call, the yardstick of the Python module's
// (bench/py_bench.py): one message converted over and over through
// pbconv::Converter::Convert into a reused string, and into a reused
// workspace (the output viewed where it was made, as the module takes it).
//
//   api_bench PROTO_DIR PROTO TYPE INPUT FROM TO CALLS
//
// Prints the median of 5 rounds of each, in nanoseconds a call: the string's,
// then the workspace's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pbconv/pbconv.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: api_bench PROTO_DIR PROTO TYPE INPUT FROM TO CALLS\n");
    return 2;
  }
  std::ifstream file(argv[4], std::ios::binary);
  std::stringstream read;
  read << file.rdbuf();
  const std::string input = read.str();
  std::optional<pbconv::Format> from = pbconv::FormatFromName(argv[5]), to = pbconv::FormatFromName(argv[6]);
  const long calls = std::atol(argv[7]);
  pbconv::Expected<pbconv::Schema> schema = pbconv::Schema::FromProtos({argv[2]}, {argv[1]});
  if (!schema || !from || !to || calls <= 0) return 2;
  pbconv::Expected<pbconv::Converter> conv = schema->NewConverter(argv[3]);
  if (!conv) return 2;
  std::string out;
  pbconv::Workspace workspace;
  for (const bool viewed : {false, true}) {
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < calls; ++i) {
        if (viewed ? !conv->Convert(input, *from, *to, workspace) : !conv->Convert(input, *from, *to, &out)) return 1;
      }
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      rounds.push_back(took.count() / static_cast<double>(calls));
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf(viewed ? " %.0f\n" : "%.0f", rounds[2]);
  }
  return 0;
}
