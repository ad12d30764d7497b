/*
 * Checks DecodeRaw in two ways: against protoc --decode_raw, run as a child process on the same
 * bytes, and against fixed texts for what it shows and refuses. Small encoders build the wire data
 * by hand, with no schema, and a seeded generator combines them into random messages, some of them
 * then damaged. The agreement tests give each input to both decoders and compare whether it was
 * accepted before they compare output.
 */
#include "pbconv/cli/decode_raw.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testing/escaped.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::cli {
namespace {

using demo_testing::Escaped;

// The low seven bits go first, and a set high bit says that more bytes follow: 300 gives 0xAC
// 0x02. The last push stands outside the loop, so 0 still yields one byte.
std::string Varint(std::uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}
std::string Tag(std::uint32_t number, int type) {
  return Varint(std::uint64_t{number} << 3 | static_cast<unsigned>(type));
}
std::string Bytes(std::uint32_t number, const std::string& b) { return Tag(number, 2) + Varint(b.size()) + b; }

struct Oracle {
  bool ok = false;
  std::string out;
};

// protoc --decode_raw on `input`: its output when it accepts it.
Oracle Protoc(const demo_testing::TempDir& dir, const std::string& input) {
  const std::string path = dir.Write("in.bin", input);
  const std::string command = std::string(PBCONV_PROTOC) + " --decode_raw < " + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  Oracle o;
  char buf[4096];
  // The pipe is read to its end before pclose, since protoc could otherwise block on a full pipe
  // or be cut off while writing.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
  const int status = pclose(p);
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

// Random messages of every wire type: nested messages, groups, fixed
// widths, strings (escapes, invalid UTF-8, bytes that read as fields),
// packed-looking varints; some cut, changed or grown by a byte.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string Message(int depth) {
    std::string out;
    for (int i = Pick(0, 5); i > 0; --i) {
      // These sit at the edges of tag length: 15 fits a one-byte tag and 16 needs two, 2047 fits
      // two and 2048 needs three. 536870911 is 2^29 - 1, the largest field number.
      static constexpr std::uint32_t kNumbers[] = {1, 2, 15, 16, 2047, 2048, 536870911};
      const std::uint32_t n = Pick(0, 3) == 0 ? static_cast<std::uint32_t>(Pick(1, 1000)) : kNumbers[Pick(0, 6)];
      switch (Pick(0, 7)) {
        case 0: out += Tag(n, 0) + Varint(Value()); break;
        case 1: out += Tag(n, 1) + Random(8); break;
        case 2: out += Tag(n, 5) + Random(4); break;
        case 3:
          // The bound of 14 ends the recursion, yet lies past the ten levels that are shown as
          // messages. At the bound no field is added.
          if (depth < 14) out += Bytes(n, Message(depth + 1));
          break;
        case 4:
          if (depth < 14) out += Tag(n, 3) + Message(depth + 1) + Tag(n, 4);
          break;
        case 5: {
          // The sixth text also reads as field 1 with the varint 150. The last one needs its
          // length given, as it starts with a zero byte.
          static const std::string kTexts[] = {"hello", "", "a\tb\n\"'\\\r", "Zo\xC3\xAB \xE2\x82\xAC", "\xC3\x28\xFF",
                                               "\x08\x96\x01", std::string("\0\x01", 2)};
          out += Bytes(n, Pick(0, 1) ? kTexts[Pick(0, 6)] : Random(Pick(0, 12)));
          break;
        }
        default: {
          std::string packed;
          for (int k = Pick(1, 6); k > 0; --k) packed += Varint(static_cast<std::uint64_t>(Pick(0, 300)));
          out += Bytes(n, packed);
        }
      }
    }
    return out;
  }

  std::string Mutate(std::string s) {
    // Emptiness is checked again each round: a cut at 0 leaves nothing, and Pick(0, -1) would
    // break the distribution's rule that lo <= hi.
    for (int k = Pick(1, 3); k > 0 && !s.empty(); --k) {
      const auto at = static_cast<std::size_t>(Pick(0, static_cast<int>(s.size()) - 1));
      switch (Pick(0, 2)) {
        case 0: s[at] = static_cast<char>(Pick(0, 255)); break;
        case 1: s.resize(at); break;
        default: s.insert(at, 1, static_cast<char>(Pick(0, 255)));
      }
    }
    return s;
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::uint64_t Value() {
    static constexpr std::uint64_t kValues[] = {0, 1, 127, 128, 1ull << 32, 1ull << 63, ~0ull};
    // The shift spreads values over short and long varints; unshifted ones would nearly always
    // take nine or ten bytes.
    return Pick(0, 1) ? kValues[Pick(0, 6)] : rng_() >> Pick(0, 63);
  }
  std::string Random(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(Pick(0, 255)));
    return s;
  }
  std::mt19937_64 rng_;
};

TEST(DecodeRaw, AgreesWithProtocOnRandomMessages) {
  demo_testing::TempDir dir;
  Generator gen(22);
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::string input = gen.Message(0);
    if (gen.Pick(0, 9) < 4) input = gen.Mutate(input);
    SCOPED_TRACE(Escaped(input));
    const Oracle want = Protoc(dir, input);
    std::string got;
    base::Result<void> done = DecodeRaw(input, &got);
    ASSERT_EQ(bool(done), want.ok) << (done ? got : done.error().text());
    if (want.ok) {
      EXPECT_EQ(got, want.out);
    } else {
      EXPECT_EQ(got, "");
      ++refused;
    }
  }
  EXPECT_GT(refused, 20);  // the mutations reach the faults
}

TEST(DecodeRaw, AgreesWithProtocOnDepthLimits) {
  demo_testing::TempDir dir;
  struct Case {
    const char* name;
    std::string input;
  };
  std::string nested = Tag(1, 0) + Varint(1);
  std::vector<Case> cases;
  for (int levels = 1; levels <= 12; ++levels) {
    nested = Bytes(1, nested);
    if (levels >= 9) cases.push_back({"nested messages", nested});
  }
  // 0x0B opens and 0x0C closes a group of field 1. The counts straddle ten and the limit of 100;
  // groups % 12 turns 100 and 101 into 4 and 5 for the mixed case.
  for (int groups : {9, 10, 11, 100, 101}) {
    const auto n = static_cast<std::size_t>(groups);
    std::string g = std::string(n, '\x0B') + std::string(n, '\x0C');
    cases.push_back({"groups", g});
    cases.push_back({"groups in a message", Bytes(2, g)});
    cases.push_back({"a message in groups", std::string(static_cast<std::size_t>(groups % 12), '\x0B') +
                                                Bytes(3, Bytes(4, "x")) +
                                                std::string(static_cast<std::size_t>(groups % 12), '\x0C')});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (": " + Escaped(c.input.substr(0, 40))));
    const Oracle want = Protoc(dir, c.input);
    std::string got;
    base::Result<void> done = DecodeRaw(c.input, &got);
    ASSERT_EQ(bool(done), want.ok);
    EXPECT_EQ(got, want.out);
  }
}

TEST(DecodeRaw, RefusesWhatIsNotAMessage) {
  struct Case {
    std::string input, error;
  };
  // Offsets name the start of the faulty field, but an unclosed group is reported at the end of
  // input. The limits are met exactly: a tenth varint byte may add one bit, so 0x02 overflows;
  // 0x10 as a tag's fifth byte is 2^32; 0x08 as a length's fifth byte is 2^31. The literal before
  // "abc" is split because the hex escape would swallow those letters.
  const Case cases[] = {
      {"\x08", "truncated field at byte 0"},
      {"\x08\x01\x12\x05""abc", "truncated field at byte 2"},
      {"\x0D\x01\x02", "truncated field at byte 0"},
      {std::string("\x08\x01\x00", 3), "field number 0 at byte 2"},
      {"\x0E", "invalid wire type 6 at byte 0"},
      {"\x0F", "invalid wire type 7 at byte 0"},
      {"\x0C", "end of group without a start at byte 0"},
      {"\x0B\x14", "end of group 2 in group 1 at byte 1"},
      {"\x0B\x08\x01", "group not closed: 1 at byte 3"},
      {"\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", "varint of more than 64 bits at byte 0"},
      {"\x88\x80\x80\x80\x10\x01", "tag of more than 32 bits at byte 0"},
      {"\x88\x80\x80\x80\x80\x00\x01", "tag of more than 32 bits at byte 0"},
      {"\x12\x80\x80\x80\x80\x08", "length of 2 GiB or more at byte 0"},
      {std::string(101, '\x0B') + std::string(101, '\x0C'), "groups nested more than 100 levels deep at byte 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.input));
    // A filled string shows that a refusal leaves the caller's text alone.
    std::string got = "kept";
    base::Result<void> done = DecodeRaw(c.input, &got);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), c.error);
    EXPECT_EQ(got, "kept");
  }
}

// Where protoc keeps only some bits (a tag over 32 bits, a varint over 64
// inside a nested field), the bytes are shown as a string, whole.
TEST(DecodeRaw, ShowsOverlongValuesInsideAFieldAsItsBytes) {
  std::string got;
  ASSERT_TRUE(DecodeRaw(Bytes(1, "\x88\x80\x80\x80\x10\x01"), &got));
  EXPECT_EQ(got, "1: \"\\210\\200\\200\\200\\020\\001\"\n");
  got.clear();
  ASSERT_TRUE(DecodeRaw(Bytes(1, "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"), &got));
  EXPECT_EQ(got, "1: \"\\010\\377\\377\\377\\377\\377\\377\\377\\377\\377\\177\"\n");
}

TEST(DecodeRaw, ShowsTenLevelsOfThousandsOfNestedMessages) {
  // Ten levels are messages, the rest one string.
  std::string input = Tag(1, 0) + Varint(1);
  // Counting '{' is exact because the bytes left as a string never hold one (0x7B, 123): one-byte
  // lengths here are even, and the second byte of longer ones stays below 70.
  for (int i = 0; i < 3000; ++i) input = Bytes(1, input);
  std::string got;
  ASSERT_TRUE(DecodeRaw(input, &got));
  EXPECT_EQ(std::count(got.begin(), got.end(), '{'), 10);
}

}  // namespace
}  // namespace pbconv::cli
