#include "bench/workload.h"

#include <google/protobuf/util/json_util.h>

#include <array>
#include <cstdio>
#include <limits>
#include <string>

namespace pbconv::bench {
namespace {

// splitmix64: a fixed, portable sequence (the standard distributions are not
// the same on every library, so none of them is used).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

  // In [0, n), n > 0; the bias of the remainder is far below what matters here.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

  // Uniform in [lo, hi].
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }

  // True with probability num/den.
  bool Chance(std::uint64_t num, std::uint64_t den) { return Below(den) < num; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kPlain =
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./ ";
// Characters of every UTF-8 length beyond one byte.
constexpr std::array<std::string_view, 6> kTwoByte = {"\u00e9", "\u00df", "\u00f1", "\u00fc", "\u03a9", "\u0434"};
constexpr std::array<std::string_view, 6> kThreeByte = {"\u20ac", "\u4e2d", "\u65e5", "\u2713", "\u30fc", "\uac00"};
constexpr std::array<std::string_view, 4> kFourByte = {"\U0001F600", "\U0001D11E", "\U0001F680", "\U00020000"};
// Characters that JSON and YAML both escape, or that force quoting in YAML.
constexpr std::array<std::string_view, 5> kEscaped = {"\"", "\\", "\t", "'", ": "};
// Plain texts that a YAML reader would take for something other than text.
constexpr std::array<std::string_view, 8> kLookalikes = {"12345678",   "2001-12-14", "0x7fffffff", "1_000_000",
                                                         "-1.25e+10",  "0o1234567",  "190:20:30",  "2001-12-14t21:59:43.10-05:00"};

template <std::size_t N>
std::string_view Pick(Rng& rng, const std::array<std::string_view, N>& from) {
  return from[rng.Below(N)];
}

// A text of 8 to 40 bytes. Most are plain ASCII; some carry multi-byte
// characters, some escapes, a few a line feed (kept rare so that YAML stays
// mostly plain and quoted scalars rather than literal blocks).
std::string Text(Rng& rng) {
  std::size_t len = static_cast<std::size_t>(rng.Between(8, 40));
  std::uint64_t flavour = rng.Below(1000);
  if (flavour < 20) {
    std::string s(Pick(rng, kLookalikes));
    return s;
  }
  bool rich = flavour < 220;      // 20%: non-ASCII characters
  bool escapes = flavour >= 900;  // 10%: characters needing escapes
  bool line_feed = flavour >= 997;
  std::string s;
  s.reserve(len);
  while (s.size() < len) {
    std::string_view piece;
    std::uint64_t r = rng.Below(100);
    if (line_feed && s.size() >= len / 2) {
      piece = "\n";
      line_feed = false;
    } else if (rich && r < 6) {
      piece = Pick(rng, kTwoByte);
    } else if (rich && r < 10) {
      piece = Pick(rng, kThreeByte);
    } else if (rich && r < 12) {
      piece = Pick(rng, kFourByte);
    } else if (escapes && r < 8) {
      piece = Pick(rng, kEscaped);
    } else {
      piece = kPlain.substr(rng.Below(kPlain.size()), 1);
    }
    if (s.size() + piece.size() > len) {
      if (s.size() >= 8) break;
      continue;
    }
    s += piece;
  }
  // Keep the edges plain: leading and trailing spaces are rare in real data.
  if (s.front() == ' ') s.front() = 'x';
  if (s.back() == ' ') s.back() = 'y';
  return s;
}

std::string Address(Rng& rng) {
  char buf[64];
  switch (rng.Below(4)) {
    case 0:
      std::snprintf(buf, sizeof buf, "10.%d.%d.%d:%d", static_cast<int>(rng.Below(256)), static_cast<int>(rng.Below(256)),
                    static_cast<int>(rng.Below(256)), static_cast<int>(rng.Below(65536)));
      return buf;
    case 1:
      std::snprintf(buf, sizeof buf, "[fe80::%x:%x]:%d", static_cast<unsigned>(rng.Below(65536)),
                    static_cast<unsigned>(rng.Below(65536)), static_cast<int>(rng.Below(65536)));
      return buf;
    case 2:
      std::snprintf(buf, sizeof buf, "node-%d.example.org", static_cast<int>(rng.Below(100000)));
      return buf;
    default:
      return Text(rng);
  }
}

// Ports of every varint length: zero (left out of JSON), one to five bytes,
// negative values (ten bytes on the wire) and the extremes.
std::int32_t Port(Rng& rng) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  std::uint64_t r = rng.Below(100);
  if (r < 5) return 0;
  if (r < 35) return static_cast<std::int32_t>(rng.Between(1, 1023));
  if (r < 65) return static_cast<std::int32_t>(rng.Between(1024, 65535));
  if (r < 75) return static_cast<std::int32_t>(rng.Between(65536, 999'999));
  if (r < 85) return static_cast<std::int32_t>(rng.Between(1'000'000, kMax));
  if (r < 90) return static_cast<std::int32_t>(rng.Between(-1000, -1));
  if (r < 95) return static_cast<std::int32_t>(rng.Between(kMin, -1001));
  constexpr std::array<std::int32_t, 4> kEdges = {kMax, kMin, 1'000'000, -1};
  return kEdges[rng.Below(kEdges.size())];
}

// Bytes that a text takes in JSON: quotes, one more byte for each escape.
std::size_t JsonTextSize(const std::string& s) {
  std::size_t n = s.size() + 2;
  for (char c : s) {
    if (c == '"' || c == '\\' || c == '\t' || c == '\n') ++n;
  }
  return n;
}

std::size_t DecimalSize(std::int32_t v) { return std::to_string(v).size(); }

void BuildTiny(foo::bar::A& a) {
  a.set_abc("tiny");
  foo::bar::A_A_def* def = a.mutable_def();
  def->set_member1("m1");
  foo::bar::B* b = def->mutable_member2();
  b->add_ghi(std::string("xx"));
  b->add_ghi(std::string("yy"));
  b->set_abc("b");
  b->mutable_def()->set_member1("c");
  foo::bar::A_A_def_A_def_member3Elem* m3 = def->add_member3();
  m3->set_name("n");
  m3->set_valid(true);
  foo::bar::BindAddr* ap = def->add_accesspoint();
  ap->set_addr("127.0.0.1:80");
  ap->set_port(80);
}

// Integers of every magnitude: small counts, ids of every varint length,
// negative values and the extremes of the 64-bit range.
std::int64_t Int64(Rng& rng) {
  std::uint64_t r = rng.Below(100);
  if (r < 30) return rng.Between(0, 1000);
  if (r < 60) return rng.Between(1000, 1'000'000'000'000);
  if (r < 75) return static_cast<std::int64_t>(rng.Next());
  if (r < 90) return rng.Between(-1'000'000, -1);
  constexpr std::array<std::int64_t, 4> kEdges = {std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<std::int64_t>::min(), 9007199254740993, -1};
  return kEdges[rng.Below(kEdges.size())];
}

// Doubles as data holds them: amounts with two decimals, ratios, and now and
// then one of full precision or a large exponent.
double Double(Rng& rng) {
  std::uint64_t r = rng.Below(100);
  if (r < 40) return static_cast<double>(rng.Between(-10'000'000, 10'000'000)) / 100.0;
  if (r < 70) return static_cast<double>(rng.Below(1'000'000)) / 999'983.0;
  if (r < 90) return static_cast<double>(rng.Next() >> 11) * 0x1p-53;
  return static_cast<double>(rng.Between(1, 999)) * (rng.Chance(1, 2) ? 1e200 : 1e-200);
}

demo::kinds::Color Color(Rng& rng) {
  constexpr std::array<demo::kinds::Color, 4> kColors = {demo::kinds::RED, demo::kinds::GREEN, demo::kinds::BLUE,
                                                         demo::kinds::INFRARED};
  return kColors[rng.Below(kColors.size())];
}

// A point in time between 1970 and 2100, with each fraction length.
void Time(Rng& rng, google::protobuf::Timestamp& t) {
  t.set_seconds(rng.Between(0, 4'102'444'800));
  switch (rng.Below(4)) {
    case 0: break;
    case 1: t.set_nanos(static_cast<std::int32_t>(rng.Below(1000)) * 1'000'000); break;
    case 2: t.set_nanos(static_cast<std::int32_t>(rng.Below(1'000'000)) * 1000); break;
    default: t.set_nanos(static_cast<std::int32_t>(rng.Below(1'000'000'000))); break;
  }
}

void BuildRecord(Rng& rng, demo::kinds::AllKinds3& r) {
  r.set_f_int64(Int64(rng));
  r.set_f_uint64(rng.Next());
  r.set_f_sint32(static_cast<std::int32_t>(rng.Between(-100'000, 100'000)));
  r.set_f_fixed32(static_cast<std::uint32_t>(rng.Next()));
  r.set_f_sfixed64(Int64(rng));
  r.set_f_double(Double(rng));
  r.set_f_float(static_cast<float>(Double(rng)));
  r.set_f_bool(rng.Chance(1, 2));
  r.set_f_enum(Color(rng));
  r.set_f_string(Text(rng));
  if (rng.Chance(1, 2)) r.set_o_int32(static_cast<std::int32_t>(rng.Between(0, 100)));
  for (int i = static_cast<int>(rng.Between(2, 8)); i > 0; --i) r.add_r_int64(Int64(rng));
  for (int i = static_cast<int>(rng.Between(0, 6)); i > 0; --i) r.add_r_uint32(static_cast<std::uint32_t>(rng.Next()));
  for (int i = static_cast<int>(rng.Between(1, 6)); i > 0; --i) r.add_r_double(Double(rng));
  for (int i = static_cast<int>(rng.Between(0, 4)); i > 0; --i) r.add_r_float(static_cast<float>(Double(rng)));
  for (int i = static_cast<int>(rng.Between(0, 4)); i > 0; --i) r.add_r_enum(Color(rng));
  for (int i = static_cast<int>(rng.Between(1, 4)); i > 0; --i) (*r.mutable_map_int64_int64())[Int64(rng)] = Int64(rng);
  for (int i = static_cast<int>(rng.Between(0, 3)); i > 0; --i) {
    (*r.mutable_map_uint32_uint32())[static_cast<std::uint32_t>(rng.Below(100'000))] =
        static_cast<std::uint32_t>(rng.Next());
  }
  if (rng.Chance(1, 3)) (*r.mutable_map_bool_bool())[rng.Chance(1, 2)] = rng.Chance(1, 2);
  for (int i = static_cast<int>(rng.Between(1, 3)); i > 0; --i) (*r.mutable_map_string_enum())[Text(rng)] = Color(rng);
  for (int i = static_cast<int>(rng.Between(0, 2)); i > 0; --i) (*r.mutable_map_uint64_enum())[rng.Next()] = Color(rng);
  Time(rng, *r.mutable_w_timestamp());
  for (int i = static_cast<int>(rng.Between(0, 3)); i > 0; --i) Time(rng, *r.add_rw_timestamp());
  if (rng.Chance(1, 2)) Time(rng, (*r.mutable_map_string_timestamp())[Text(rng)]);
  if (rng.Chance(1, 2)) {
    google::protobuf::Duration* d = r.mutable_w_duration();
    d->set_seconds(rng.Between(0, 100'000));
    d->set_nanos(static_cast<std::int32_t>(rng.Below(1000)) * 1'000'000);
  }
}

}  // namespace

std::optional<WorkloadSize> FindWorkloadSize(std::string_view name) {
  for (const WorkloadSize& s : kWorkloadSizes) {
    if (s.name == name) return s;
  }
  return std::nullopt;
}

void BuildWorkload(std::size_t json_bytes, foo::bar::A& a, std::uint64_t seed) {
  a.Clear();
  if (json_bytes == 0) {
    BuildTiny(a);
    return;
  }
  Rng rng(seed);
  a.set_abc(Text(rng));
  foo::bar::A_A_def* def = a.mutable_def();
  def->set_member1(Text(rng));
  foo::bar::B* b = def->mutable_member2();
  b->set_abc(Text(rng));
  b->mutable_def()->set_member1(Text(rng));

  // Bytes go half to accessPoint, a third to member3, the rest to ghi. The
  // count is the JSON text without the optional space after commas.
  std::size_t size = 120;
  while (size < json_bytes) {
    std::uint64_t r = rng.Below(100);
    if (r < 50) {
      foo::bar::BindAddr* ap = def->add_accesspoint();
      ap->set_addr(Address(rng));
      ap->set_port(Port(rng));
      size += 10 + JsonTextSize(ap->addr()) + (ap->port() != 0 ? 8 + DecimalSize(ap->port()) : 0);
    } else if (r < 85) {
      foo::bar::A_A_def_A_def_member3Elem* m3 = def->add_member3();
      m3->set_name(Text(rng));
      m3->set_valid(rng.Chance(1, 2));
      size += 10 + JsonTextSize(m3->name()) + (m3->valid() ? 13 : 0);
    } else {
      std::string* ghi = b->add_ghi();
      *ghi = Text(rng);
      size += 1 + JsonTextSize(*ghi);
    }
  }
}

void BuildKindsWorkload(std::size_t json_bytes, demo::kinds::AllKinds3& msg, std::uint64_t seed) {
  msg.Clear();
  Rng rng(seed);
  // The mean JSON size of a record, from the first ones; the rest are counted
  // by it, so that a 64m workload costs no second JSON writer's time.
  constexpr int kSampled = 64;
  std::size_t size = 2, sampled = 0;
  int records = 0;
  do {
    demo::kinds::AllKinds3* r = msg.add_children();
    BuildRecord(rng, *r);
    if (records < kSampled) {
      std::string json;
      if (google::protobuf::util::MessageToJsonString(*r, &json).ok()) sampled += json.size() + 1;
      size += json.size() + 1;
    } else {
      size += sampled / kSampled;
    }
    ++records;
  } while (size + 13 < json_bytes);  // {"children":[ ... ]}
}

}  // namespace pbconv::bench
