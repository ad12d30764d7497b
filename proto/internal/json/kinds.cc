/*
 * Turns single scalar values into proto3 JSON text and back, through a constant table that gives
 * each schema kind a writer, a reader and a default-value test with shared signatures. A caller
 * takes a row from KindRowFor and calls through its pointers, so it needs no switch on the kind.
 * The value travels in a JsonScalar, and the kind alone decides which union member is live. The
 * map-key functions stand beside the table because a JSON member name is always a string;
 * ReadMapKey still hands all but bool keys to the row's reader. No state is kept between calls.
 */
#include "proto/internal/json/kinds.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/base64.h"
#include "base/number_text.h"
#include "proto/internal/json/number.h"
#include "proto/internal/json/strings.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {
namespace {

using schema::Enum;
using schema::EnumValue;
using json::Token;
using json::TokenKind;
using schema::Kind;

bool WriteQuoted(JsonOutput& out, std::string_view s) { return AppendJsonString(out, s); }

template <typename T>
void WriteDigits(JsonOutput& out, T v, bool quoted) {
  // Room for the digits and both quotation marks is claimed at once, since the writes below go
  // through a bare pointer and no bound is passed along. Commit then takes the end that was
  // reached.
  char* p = out.Room(base::kNumberTextRoom + 2);
  if (quoted) *p++ = '"';
  p = base::WriteInteger(p, v);
  if (quoted) *p++ = '"';
  out.Commit(p);
}

// NaN and the infinities have no JSON number: they go as strings.
bool WriteNonFinite(JsonOutput& out, double d) {
  if (std::isnan(d)) {
    out.Append("\"NaN\"");
  } else if (std::isinf(d)) {
    out.Append(d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  } else {
    // False means the number is finite and nothing was appended, so the caller still has to write
    // it.
    return false;
  }
  return true;
}

// An integer kind held as T: 64-bit kinds are written as JSON strings.
template <typename T>
bool WriteIntegerAs(JsonOutput& out, const JsonScalar& v, const Enum*) {
  // The signedness of T picks the union member to read, and its size decides the quotes: 5 goes
  // out as 5 for a 32-bit T and as "5" in quotation marks for a 64-bit one.
  if constexpr (std::is_signed_v<T>) {
    WriteDigits(out, static_cast<T>(v.i), sizeof(T) == 8);
  } else {
    WriteDigits(out, static_cast<T>(v.u), sizeof(T) == 8);
  }
  return true;
}
constexpr auto WriteInt32 = WriteIntegerAs<std::int32_t>;
constexpr auto WriteInt64 = WriteIntegerAs<std::int64_t>;
constexpr auto WriteUint32 = WriteIntegerAs<std::uint32_t>;
constexpr auto WriteUint64 = WriteIntegerAs<std::uint64_t>;
bool WriteFloat(JsonOutput& out, const JsonScalar& v, const Enum*) {
  if (WriteNonFinite(out, v.d)) return true;
  char* p = out.Room(base::kNumberTextRoom);
  // The scalar holds the float widened to double. Narrowing it gives back the exact float, so the
  // digits are chosen for float precision: 0.1f need not show the extra digits of its double form.
  out.Commit(base::WriteJsonFloat(p, static_cast<float>(v.d)));
  return true;
}
bool WriteDouble(JsonOutput& out, const JsonScalar& v, const Enum*) {
  if (WriteNonFinite(out, v.d)) return true;
  char* p = out.Room(base::kNumberTextRoom);
  out.Commit(base::WriteJsonDouble(p, v.d));
  return true;
}
bool WriteBool(JsonOutput& out, const JsonScalar& v, const Enum*) {
  out.Append(v.b ? std::string_view("true") : std::string_view("false"));
  return true;
}
bool WriteString(JsonOutput& out, const JsonScalar& v, const Enum*) { return WriteQuoted(out, v.s); }
bool WriteBytes(JsonOutput& out, const JsonScalar& v, const Enum*) {
  std::string text;
  // The base64 alphabet has no character that JSON must escape, so the text can go between plain
  // quotation marks without the string escaper.
  base::AppendBase64(text, v.s);
  out.Push('"');
  out.Append(text);
  out.Push('"');
  return true;
}
// By name, or the number when the value has no name; google.protobuf.NullValue
// is null, but for a number it does not name, which null would read back as 0.
bool WriteEnum(JsonOutput& out, const JsonScalar& v, const Enum* type) {
  if (v.i == 0 && type->null_value) {
    out.Append("null");
    return true;
  }
  const EnumValue* value = type->FindNumber(static_cast<std::int32_t>(v.i));
  if (value == nullptr) {
    WriteDigits(out, static_cast<std::int32_t>(v.i), false);
    return true;
  }
  return WriteQuoted(out, value->name);
}
// Fills the write slot of the message and group rows, whose values are not scalars; it appends
// nothing.
bool WriteNothing(JsonOutput&, const JsonScalar&, const Enum*) { return false; }

// A number, or a string holding exactly one number (no white space around it,
// nothing after it).
bool NumberText(const Token& tok) { return tok.kind == TokenKind::kNumber || tok.kind == TokenKind::kString; }

// The limits are template arguments so that each range becomes a plain function fitting the row's
// pointer type. The parser hands back 64 raw bits, and the cast restores the sign: all bits set
// becomes -1. On failure `out` is left untouched.
template <std::int64_t kMin, std::uint64_t kMax>
ReadOutcome ReadSigned(const Token& tok, const Enum*, JsonScalar* out, std::string*) {
  std::uint64_t bits;
  if (!NumberText(tok) || !ParseJsonInteger(tok.text, kMin, kMax, &bits)) return ReadOutcome::kInvalid;
  out->i = static_cast<std::int64_t>(bits);
  return ReadOutcome::kOk;
}
template <std::uint64_t kMax>
ReadOutcome ReadUnsigned(const Token& tok, const Enum*, JsonScalar* out, std::string*) {
  std::uint64_t bits;
  if (!NumberText(tok) || !ParseJsonInteger(tok.text, 0, kMax, &bits)) return ReadOutcome::kInvalid;
  out->u = bits;
  return ReadOutcome::kOk;
}
template <bool kFloat>
ReadOutcome ReadReal(const Token& tok, const Enum*, JsonScalar* out, std::string*) {
  if (tok.kind == TokenKind::kString) {
    if (tok.text == "NaN") {
      out->d = std::nan("");
      return ReadOutcome::kOk;
    }
    if (tok.text == "Infinity" || tok.text == "-Infinity") {
      out->d = tok.text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
      return ReadOutcome::kOk;
    }
  } else if (tok.kind != TokenKind::kNumber) {
    return ReadOutcome::kInvalid;
  }
  // Reached by number tokens and also by strings other than the three special names, so a quoted
  // number is parsed by the same call as a bare one.
  return ParseJsonReal(tok.text, kFloat, &out->d) ? ReadOutcome::kOk : ReadOutcome::kInvalid;
}
ReadOutcome ReadBool(const Token& tok, const Enum*, JsonScalar* out, std::string*) {
  if (tok.kind != TokenKind::kTrue && tok.kind != TokenKind::kFalse) return ReadOutcome::kInvalid;
  out->b = tok.kind == TokenKind::kTrue;
  return ReadOutcome::kOk;
}
ReadOutcome ReadString(const Token& tok, const Enum*, JsonScalar* out, std::string*) {
  if (tok.kind != TokenKind::kString) return ReadOutcome::kInvalid;
  // This is a view of the token's text, not a copy, so it lasts only as long as that text does.
  out->s = tok.text;
  return ReadOutcome::kOk;
}
ReadOutcome ReadBytes(const Token& tok, const Enum*, JsonScalar* out, std::string* scratch) {
  if (tok.kind != TokenKind::kString || !base::DecodeBase64(tok.text, scratch)) return ReadOutcome::kInvalid;
  // The result views `scratch`, so the value must be used before the caller changes or reuses that
  // string.
  out->s = *scratch;
  return ReadOutcome::kOk;
}
// A name, exactly, or an integer; a closed enum takes only the numbers it
// names.
ReadOutcome ReadEnum(const Token& tok, const Enum* type, JsonScalar* out, std::string*) {
  if (tok.kind == TokenKind::kNull && type->null_value) {
    out->i = 0;
    return ReadOutcome::kOk;
  }
  // A string is only ever looked up as a name. Unlike in the integer readers, a quoted number such
  // as "1" is not parsed as one.
  if (tok.kind == TokenKind::kString) {
    const EnumValue* value = type->FindName(tok.text);
    if (value == nullptr) return ReadOutcome::kUnknownName;
    out->i = value->number;
    return ReadOutcome::kOk;
  }
  std::uint64_t bits;
  if (tok.kind != TokenKind::kNumber || !ParseJsonInteger(tok.text, INT32_MIN, INT32_MAX, &bits)) {
    return ReadOutcome::kInvalid;
  }
  out->i = static_cast<std::int32_t>(bits);
  // The number is already stored when this test refuses it, so `out` means something only after
  // kOk.
  if (type->closed && type->FindNumber(static_cast<std::int32_t>(out->i)) == nullptr) {
    return ReadOutcome::kInvalid;
  }
  return ReadOutcome::kOk;
}
ReadOutcome ReadNothing(const Token&, const Enum*, JsonScalar*, std::string*) {
  return ReadOutcome::kInvalid;
}

bool ZeroI(const JsonScalar& v) { return v.i == 0; }
bool ZeroU(const JsonScalar& v) { return v.u == 0; }
bool ZeroD(const JsonScalar& v) {
  std::uint64_t bits;
  // Comparing the bits tells the two zeros apart: -0.0 == 0.0 holds, but -0.0 has its sign bit set
  // and so does not count as default.
  std::memcpy(&bits, &v.d, sizeof bits);
  return bits == 0;
}
bool ZeroB(const JsonScalar& v) { return !v.b; }
bool ZeroS(const JsonScalar& v) { return v.s.empty(); }
bool ZeroNever(const JsonScalar&) { return false; }

constexpr std::int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;
constexpr std::int64_t kI64Min = INT64_MIN;
constexpr std::uint64_t kI64Max = INT64_MAX;

// Indexed by schema::Kind.
const KindRow kRows[] = {
    {"double", Kind::kDouble, kHintNumber, WriteDouble, ReadReal<false>, ZeroD},
    {"float", Kind::kFloat, kHintNumber, WriteFloat, ReadReal<true>, ZeroD},
    {"int64", Kind::kInt64, kHintString, WriteInt64, ReadSigned<kI64Min, kI64Max>, ZeroI},
    {"uint64", Kind::kUInt64, kHintString, WriteUint64, ReadUnsigned<UINT64_MAX>, ZeroU},
    {"int32", Kind::kInt32, kHintNumber, WriteInt32, ReadSigned<kI32Min, kI32Max>, ZeroI},
    {"fixed64", Kind::kFixed64, kHintString, WriteUint64, ReadUnsigned<UINT64_MAX>, ZeroU},
    {"fixed32", Kind::kFixed32, kHintNumber, WriteUint32, ReadUnsigned<UINT32_MAX>, ZeroU},
    {"bool", Kind::kBool, kHintNone, WriteBool, ReadBool, ZeroB},
    {"string", Kind::kString, kHintString, WriteString, ReadString, ZeroS},
    {"group", Kind::kGroup, kHintObject, WriteNothing, ReadNothing, ZeroNever},
    {"message", Kind::kMessage, kHintObject, WriteNothing, ReadNothing, ZeroNever},
    {"bytes", Kind::kBytes, kHintString, WriteBytes, ReadBytes, ZeroS},
    {"uint32", Kind::kUInt32, kHintNumber, WriteUint32, ReadUnsigned<UINT32_MAX>, ZeroU},
    {"enum", Kind::kEnum, kHintString, WriteEnum, ReadEnum, ZeroI},
    {"sfixed32", Kind::kSFixed32, kHintNumber, WriteInt32, ReadSigned<kI32Min, kI32Max>, ZeroI},
    {"sfixed64", Kind::kSFixed64, kHintString, WriteInt64, ReadSigned<kI64Min, kI64Max>, ZeroI},
    {"sint32", Kind::kSInt32, kHintNumber, WriteInt32, ReadSigned<kI32Min, kI32Max>, ZeroI},
    {"sint64", Kind::kSInt64, kHintString, WriteInt64, ReadSigned<kI64Min, kI64Max>, ZeroI},
};
// This catches a missing or extra row but not two rows in the wrong order; the order must be kept
// by hand, as KindRowFor indexes without comparing the row's own kind.
static_assert(std::size(kRows) == schema::kKindCount);

}  // namespace

const KindRow& KindRowFor(Kind kind) { return kRows[static_cast<int>(kind)]; }

bool AppendMapKey(JsonOutput& out, const JsonScalar& key, Kind kind) {
  switch (kind) {
    case Kind::kInt32:
    case Kind::kSInt32:
    case Kind::kSFixed32:
    case Kind::kInt64:
    case Kind::kSInt64:
    // Even 32-bit keys are quoted here, unlike 32-bit values. One 64-bit call serves both widths
    // because the scalar already holds the number at full width: -5 gives "-5" either way.
    case Kind::kSFixed64: WriteDigits(out, key.i, true); return true;
    case Kind::kUInt32:
    case Kind::kFixed32:
    case Kind::kUInt64:
    case Kind::kFixed64: WriteDigits(out, key.u, true); return true;
    case Kind::kBool: out.Append(key.b ? std::string_view("\"true\"") : std::string_view("\"false\"")); return true;
    case Kind::kString: return WriteQuoted(out, key.s);
    case Kind::kFloat:
    case Kind::kDouble:
    case Kind::kEnum:
    case Kind::kBytes:
    case Kind::kMessage:
    case Kind::kGroup: break;  // no map key has these kinds
  }
  return false;
}

// Built from the parsed value, not its spelling. Texts may coincide across kinds (true and the
// integer 1 both give "1"), so compare identities only among keys of one kind.
std::string MapKeyIdentity(const JsonScalar& key, Kind kind) {
  switch (schema::KeyOrderOf(kind)) {
    case schema::KeyOrderKind::kUnsigned: return std::to_string(key.u);
    case schema::KeyOrderKind::kBool: return key.b ? "1" : "0";
    case schema::KeyOrderKind::kText: return std::string(key.s);
    case schema::KeyOrderKind::kSigned: break;
  }
  return std::to_string(key.i);
}

bool ReadMapKey(std::string_view name, const KindRow& row, JsonScalar* out) {
  // Bool keys are matched here because ReadBool accepts only the bare true and false tokens, while
  // a member name arrives as string text.
  if (row.kind == Kind::kBool) {
    if (name != "true" && name != "false") return false;
    out->b = name == "true";
    return true;
  }
  Token tok;
  tok.kind = TokenKind::kString;
  tok.raw = tok.text = name;
  std::string scratch;
  // The enum type is null and `scratch` dies on return, so `row` must be of a kind allowed as a
  // map key: ReadEnum would dereference the null, and ReadBytes would leave `out->s` viewing the
  // dead string. A string key views `name` itself.
  return row.read(tok, nullptr, out, &scratch) == ReadOutcome::kOk;
}

}  // namespace pbconv::proto::internal
