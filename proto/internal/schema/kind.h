// The one vocabulary of field kinds: one per scalar type of the schema
// language, and message and group, in the order of the schema language's
// type numbers. Every codec and back-end names a field's kind by it.
#ifndef PROTO_INTERNAL_SCHEMA_KIND_H_
#define PROTO_INTERNAL_SCHEMA_KIND_H_

#include <cstdint>

namespace pbconv::proto::schema {

enum class Kind : std::uint8_t {
  kDouble,
  kFloat,
  kInt64,
  kUInt64,
  kInt32,
  kFixed64,
  kFixed32,
  kBool,
  kString,
  kGroup,
  kMessage,
  kBytes,
  kUInt32,
  kEnum,
  kSFixed32,
  kSFixed64,
  kSInt32,
  kSInt64,
};

inline constexpr int kKindCount = 18;

// A value that is a message: a message or a group.
inline constexpr bool IsMessageKind(Kind k) { return k == Kind::kMessage || k == Kind::kGroup; }

// How map keys of a kind are ordered (maps are written in key order) and
// told apart: signed integers by value, unsigned ones by value, false before
// true, strings by their bytes. No other kind is a map key.
enum class KeyOrderKind : std::uint8_t { kSigned, kUnsigned, kBool, kText };

inline constexpr KeyOrderKind KeyOrderOf(Kind k) {
  switch (k) {
    case Kind::kUInt32:
    case Kind::kFixed32:
    case Kind::kUInt64:
    case Kind::kFixed64: return KeyOrderKind::kUnsigned;
    case Kind::kBool: return KeyOrderKind::kBool;
    case Kind::kString: return KeyOrderKind::kText;
    default: return KeyOrderKind::kSigned;
  }
}

}  // namespace pbconv::proto::schema

#endif  // PROTO_INTERNAL_SCHEMA_KIND_H_
