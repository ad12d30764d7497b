// The build bit: one bit fixed per program file, derived from the ELF
// build-id note of the running executable (0 when the file cannot be read or
// has no note). It decides the separator of the error prefix that heads the
// binary and JSON codecs' errors ("proto:" and U+0020 or U+00A0) and whether
// compact JSON puts a space after each comma.
#ifndef PROTO_BUILD_BIT_H_
#define PROTO_BUILD_BIT_H_

#include <string_view>

namespace pbconv::proto {

// The bit of this process, derived once on first use from /proc/self/exe.
int BuildBit();

// "proto: " (bit 0) or "proto:\u00a0" (bit 1).
std::string_view ErrorPrefix();

// The derivation itself, for an executable at `path`: 0 when the file cannot
// be read or carries no build-id note.
int DeriveBuildBit(const char* path);

// Test hook: forces the bit (0 or 1); -1 returns to the derived value.
void SetBuildBitForTesting(int bit);

}  // namespace pbconv::proto

#endif  // PROTO_BUILD_BIT_H_
