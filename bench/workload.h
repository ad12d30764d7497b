// The benchmark workload: a deterministic foo.bar.A of a chosen size, built
// from a fixed seed, so that every figure is measured on the same message.
// The whole-program generator and the in-process benchmarks both use it;
// writing the encodings is left to them.
#ifndef BENCH_WORKLOAD_H_
#define BENCH_WORKLOAD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "data/all_kinds.pb.h"
#include "demo/demo.pb.h"

namespace pbconv::bench {

// A workload size, named as in the file names (a-64m.json), by the rough size
// of its JSON text in bytes; 0 stands for the tiny message of a few fields.
struct WorkloadSize {
  std::string_view name;
  std::size_t json_bytes;
};

inline constexpr WorkloadSize kWorkloadSizes[] = {
    {"tiny", 0},
    {"1m", 1'000'000},
    {"64m", 64'000'000},
    {"1g", 1'000'000'000},
};

inline constexpr std::uint64_t kWorkloadSeed = 0x5eed'a11c'e0f0'0ba5;

// The size called `name`, or nothing.
std::optional<WorkloadSize> FindWorkloadSize(std::string_view name);

// Clears `a`, then fills it. With `json_bytes` 0 it gets a few fields; otherwise
// many accessPoint and member3 elements and a member2 with a ghi list, until
// its JSON text would be about `json_bytes` long. Strings are 8 to 40 bytes,
// some with 2-, 3- and 4-byte UTF-8 and some with quotes, backslashes, tabs
// and (rarely) line feeds; ports cover every varint length and sign.
void BuildWorkload(std::size_t json_bytes, foo::bar::A& a, std::uint64_t seed = kWorkloadSeed);

// Clears `msg`, then fills it with the all-kinds workload: `children`
// records of numbers of every integer kind, floats and doubles, enums, maps
// with integer, bool and string keys, timestamps and durations, and a short
// string, until its JSON text would be about `json_bytes` long (0: one
// record). The sizes are taken from the runtime's own JSON text of the first
// records, so they hold whatever our writer can do.
void BuildKindsWorkload(std::size_t json_bytes, demo::kinds::AllKinds3& msg, std::uint64_t seed = kWorkloadSeed);

}  // namespace pbconv::bench

#endif  // BENCH_WORKLOAD_H_
