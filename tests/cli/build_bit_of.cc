// Prints the build bit that the program's own derivation gives for the
// executable named on the command line, so the command-line runner can fill
// in the bit-dependent texts it expects.
#include <cstdio>

#include "proto/build_bit.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXECUTABLE\n", argv[0]);
    return 2;
  }
  std::printf("%d\n", proto::DeriveBuildBit(argv[1]));
  return 0;
}
