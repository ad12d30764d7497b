// Test helper: seeded random messages of any descriptor, through the
// runtime's Reflection. Every field kind, maps with distinct keys, one member
// per oneof, extensions of the message's pool, groups, and the well-known
// types with values their JSON forms can carry; unknown fields on request.
// Also the comparison the tests use on such messages (NaN equals NaN).
#ifndef TESTS_TESTING_RANDOM_MESSAGE_H_
#define TESTS_TESTING_RANDOM_MESSAGE_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>
#include <random>
#include <string>

namespace pbconv::demo_testing {

struct RandomMessageOptions {
  // Message levels below the top that may be created (required fields of a
  // message at the bound are still set, so the message stays initialized).
  int max_depth = 4;
  // Messages created in one Fill at most, so recursive schemas stay small.
  int max_messages = 64;
  // Elements of a repeated field and entries of a map at most.
  int max_elements = 4;
  // A field (or a oneof, or an extension) is set with chance 1 in this.
  int field_one_in = 2;
  // Floating-point values include NaN and the infinities.
  bool non_finite = true;
  // Only what the runtime's own JSON utilities (3.21) carry through a round
  // trip of theirs: no groups and no extensions (lost), no -0.0 in a float or
  // double without presence (read back as no value), no Any holding a
  // ListValue (refused on reading), no FieldMask path with two one-letter
  // words in a row ("a_b_c" comes back as "a_bc").
  bool runtime_json = false;
  // Unknown fields of every wire type now and then (the JSON forms drop them).
  bool unknown_fields = false;
  // With unknown_fields: now and then a chain of unknown groups reaching this
  // many levels below the top (the runtime's parser takes 100); 0 for none.
  int unknown_group_depth = 0;
};

class RandomMessage {
 public:
  explicit RandomMessage(std::uint64_t seed, RandomMessageOptions options = {});

  // Clears `msg` and fills it with random values.
  void Fill(google::protobuf::Message& msg);

  // Random text of 0 to 12 characters: valid UTF-8 of every sequence length,
  // with the characters JSON and YAML writers must escape or quote.
  std::string Text();

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int one_in) { return Uniform(1, one_in) == 1; }
  std::mt19937_64& rng() { return rng_; }

  // Chains of unknown groups at unknown_group_depth made so far.
  int deep_chains() const { return deep_chains_; }

 private:
  void FillMessage(google::protobuf::Message& msg, int depth);
  void FillField(google::protobuf::Message& msg, const google::protobuf::FieldDescriptor* fd, int depth);
  void FillMap(google::protobuf::Message& msg, const google::protobuf::FieldDescriptor* fd, int depth);
  // One value of a singular field, or one more element of a repeated one.
  void SetValue(google::protobuf::Message& msg, const google::protobuf::FieldDescriptor* fd, int depth);
  // Fills a message of a well-known type by its rules; false for other types.
  bool FillWellKnown(google::protobuf::Message& msg, int depth);
  void FillValue(google::protobuf::Message& value, int depth);
  void FillAny(google::protobuf::Message& any, int depth);
  bool MayNest(int depth) const { return depth < options_.max_depth && messages_ < options_.max_messages; }

  std::int64_t Int64();
  std::uint64_t UInt64();
  double Double();
  float Float();
  std::string Bytes();
  std::string FieldPath();
  void AddUnknown(google::protobuf::UnknownFieldSet& set, const google::protobuf::Descriptor* d, int depth, int count);
  int UnknownNumber(const google::protobuf::Descriptor* d, int wire_type);

  std::mt19937_64 rng_;
  RandomMessageOptions options_;
  // The file of the message being filled: its types are Any payloads.
  const google::protobuf::FileDescriptor* top_file_ = nullptr;
  int messages_ = 0;
  int deep_chains_ = 0;
};

// True when `a` and `b` hold the same fields (maps compared as maps, NaN equal
// to NaN); otherwise false, with the difference described in `*diff`.
bool SameMessage(const google::protobuf::Message& a, const google::protobuf::Message& b, std::string* diff);

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_RANDOM_MESSAGE_H_
