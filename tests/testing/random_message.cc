/*
 * Builds protobuf messages with random content through reflection, for generated and dynamic types
 * alike, and compares two messages for equality with a text of their differences. Fill resets the
 * per-message state and enters FillMessage, which either hands a well-known type to FillWellKnown
 * or walks the fields, and each submessage comes back into FillMessage one depth lower. A depth
 * bound and a running count of messages, shared by the whole tree, decide when optional content
 * stops; required fields are still visited after that. The scalar generators mix edge values,
 * small values and raw random bits, and Text and FieldPath keep to forms that UTF-8 and field-mask
 * JSON can carry.
 */
#include "tests/testing/random_message.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace pbconv::demo_testing {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::UnknownFieldSet;

// The ranges the JSON forms of Timestamp and Duration can carry.
constexpr std::int64_t kMinTimestampSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kMaxTimestampSeconds = 253402300799;  // 9999-12-31T23:59:59Z
// This is 10,000 years of 365.25 days: 10000 * 31557600 seconds. The range is the same on both
// sides of zero.
constexpr std::int64_t kMaxDurationSeconds = 315576000000;

// Characters that writers must escape, quote or keep: quotes, controls, NUL,
// the line separators JavaScript and YAML treat specially, YAML markers, a
// byte-order mark.
// clang-format off
constexpr std::string_view kTrickyPieces[] = {
    "\"", "\\", "/", "\n", "\t", "\r", std::string_view("\0", 1), "\x01", "\x1f", "\x7f", "<", ">", "&", "'",
    "#", ": ", "- ", " ", "---", "...", "{", "[", "%", "\xc2\x85", "\xc3\xa9", "\xe2\x80\xa8", "\xe2\x80\xa9",
    "\xef\xbb\xbf", "\xf0\x9f\x98\x80"};
// clang-format on

// The wire types a parser takes for `fd`: its own, and for repeated numbers
// also the packed form.
bool TakesWireType(const FieldDescriptor* fd, int wire_type) {
  int own = 2;
  switch (fd->type()) {
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE:
      own = 1;
      break;
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT:
      own = 5;
      break;
    case FieldDescriptor::TYPE_GROUP:
      own = 3;
      break;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      own = 2;
      break;
    default:
      own = 0;
      break;
  }
  // Packed data is length-delimited, so a repeated int32 takes both 0 and 2, while a singular
  // int32 takes only 0. Whatever this refuses, a parser keeps as an unknown field, and
  // UnknownNumber relies on that.
  return wire_type == own || (wire_type == 2 && fd->is_packable());
}

// The file that declares the enum decides, not the file of the field using it. A parser moves an
// unnamed number of a closed enum to the unknown fields, so SetValue must not store one there.
bool IsClosed(const EnumDescriptor* e) { return e->file()->syntax() == FileDescriptor::SYNTAX_PROTO2; }

// A message has to be made by a factory that fits its descriptor's pool. The dynamic factory is
// shared and never deleted, because the messages and prototypes it made must not outlive it.
MessageFactory* FactoryFor(const Descriptor* d) {
  if (d->file()->pool() == DescriptorPool::generated_pool()) return MessageFactory::generated_factory();
  static MessageFactory* const dynamic = new google::protobuf::DynamicMessageFactory();
  return dynamic;
}

// A map key as text, to keep the keys of one map distinct.
std::string KeyText(const Message& entry, const FieldDescriptor* key) {
  const Reflection* r = entry.GetReflection();
  switch (key->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(r->GetInt32(entry, key));
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(r->GetInt64(entry, key));
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(r->GetUInt32(entry, key));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(r->GetUInt64(entry, key));
    case FieldDescriptor::CPPTYPE_BOOL:
      return r->GetBool(entry, key) ? "true" : "false";
    default:
      // Of the types a map key may have, only string is left here.
      return r->GetString(entry, key);
  }
}

}  // namespace

// The generator is seeded once, here, and Fill does not reseed it. What a Fill produces therefore
// depends on the seed and on the calls made before it, so a failing message is reproduced by
// repeating the same sequence of calls.
RandomMessage::RandomMessage(std::uint64_t seed, RandomMessageOptions options) : rng_(seed), options_(options) {}

// Earlier content of the message is dropped, and the message budget starts anew for each call. The
// file of the top message is remembered because FillAny draws payload types from it, however deep
// the Any sits. The count of deep group chains is not reset here and adds up over calls.
void RandomMessage::Fill(Message& msg) {
  msg.Clear();
  messages_ = 0;
  top_file_ = msg.GetDescriptor()->file();
  FillMessage(msg, 0);
}

// Recursion is bounded by max_depth (plus the required fields below it).
void RandomMessage::FillMessage(Message& msg, int depth) {
  ++messages_;
  // The message has been counted by now, so well-known types use up budget too. Returning here
  // also means they get no random unknown fields.
  if (FillWellKnown(msg, depth)) return;
  const Descriptor* d = msg.GetDescriptor();
  // The count already includes this message. Once either bound is passed, only required fields are
  // set, which keeps the message serializable while the tree stops growing.
  const bool full = depth <= options_.max_depth && messages_ <= options_.max_messages;
  // From a random field on, so that every field gets its share of the budget;
  // a oneof is decided at its first field, for one member at most.
  const int count = d->field_count();
  // With 5 fields and a start of 3 the order is 3, 4, 0, 1, 2. Without the shift, the first fields
  // would use up the message budget in most runs and the last ones would rarely hold a submessage.
  const int start = count == 0 ? 0 : Uniform(0, count - 1);
  for (int k = 0; k < count; ++k) {
    const FieldDescriptor* fd = d->field((start + k) % count);
    // The synthetic oneof behind a proto3 optional field does not count as real, so such a field
    // takes the ordinary path below.
    const google::protobuf::OneofDescriptor* oneof = fd->real_containing_oneof();
    if (oneof != nullptr) {
      if (full && fd == oneof->field(0) && Chance(options_.field_one_in)) {
        FillField(msg, oneof->field(Uniform(0, oneof->field_count() - 1)), depth);
      }
      // Members other than the first are passed over, since setting a second member would clear
      // the one already chosen. Oneof members cannot be required, so nothing mandatory is lost.
      continue;
    }
    if (fd->is_required() || (full && Chance(options_.field_one_in))) FillField(msg, fd, depth);
  }
  if (!full) return;
  if (!options_.runtime_json && d->extension_range_count() > 0) {
    std::vector<const FieldDescriptor*> extensions;
    d->file()->pool()->FindAllExtensions(d, &extensions);
    // The pool gives extensions in no defined order. Sorting by number ties each random draw to
    // the same extension on every run, so a seed stays reproducible.
    std::sort(extensions.begin(), extensions.end(),
              [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
    for (const FieldDescriptor* fd : extensions) {
      if (fd->is_required() || Chance(options_.field_one_in)) FillField(msg, fd, depth);
    }
  }
  // The runtime keeps no unknown fields in map entries, and writes only
  // length-delimited ones back into a MessageSet.
  if (options_.unknown_fields && !d->options().map_entry() && !d->options().message_set_wire_format() && Chance(2)) {
    AddUnknown(*msg.GetReflection()->MutableUnknownFields(&msg), d, depth, Uniform(1, 4));
  }
}

void RandomMessage::FillField(Message& msg, const FieldDescriptor* fd, int depth) {
  if (fd->type() == FieldDescriptor::TYPE_GROUP && options_.runtime_json) return;
  if (fd->is_map()) {
    FillMap(msg, fd, depth);
    return;
  }
  const bool message = fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
  // A required message is filled even when nesting is refused, since the parent could not be
  // serialized without it. Maps have returned above and meet the bounds inside FillMessage
  // instead.
  if (message && !fd->is_required() && !MayNest(depth)) return;
  const int count = fd->is_repeated() ? Uniform(1, options_.max_elements) : 1;
  for (int k = 0; k < count; ++k) {
    // Each element may use up budget with its own submessages, so the bound is asked again before
    // every further one. The first was settled by the check above.
    if (message && k > 0 && !MayNest(depth)) break;
    SetValue(msg, fd, depth);
  }
}

void RandomMessage::FillMap(Message& msg, const FieldDescriptor* fd, int depth) {
  const Reflection* r = msg.GetReflection();
  const FieldDescriptor* key = fd->message_type()->map_key();
  const FieldDescriptor* value = fd->message_type()->map_value();
  std::set<std::string> keys;
  const int count = Uniform(1, options_.max_elements);
  for (int k = 0; k < count; ++k) {
    Message* entry = r->AddMessage(&msg, fd, FactoryFor(fd->message_type()));
    SetValue(*entry, key, depth);
    // The entry has to be added before its key can be drawn into it, so a duplicate is taken off
    // again from the end. Two entries with one key would collapse into one when the message is
    // parsed back. The map can thus hold fewer entries than were drawn, but at least one.
    if (!keys.insert(KeyText(*entry, key)).second) {
      r->RemoveLast(&msg, fd);
      continue;
    }
    if (value->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // A map value is always there; below the bound it stays nearly empty.
      FillMessage(*entry->GetReflection()->MutableMessage(entry, value, FactoryFor(value->message_type())), depth + 1);
    } else {
      SetValue(*entry, value, depth);
    }
  }
}

void RandomMessage::SetValue(Message& msg, const FieldDescriptor* fd, int depth) {
  const Reflection* r = msg.GetReflection();
  const bool rep = fd->is_repeated();
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      // The shift keeps the high half of the 64-bit draw, the plain cast the low half. From
      // 9007199254740993 the cast gives 1 and the shift 2097152; from the largest int64 they give
      // -1 and 2147483647. Both ways the 64-bit edge values turn into useful 32-bit ones.
      const auto v = static_cast<std::int32_t>(Chance(4) ? Int64() >> 32 : Int64());
      rep ? r->AddInt32(&msg, fd, v) : r->SetInt32(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      const std::int64_t v = Int64();
      rep ? r->AddInt64(&msg, fd, v) : r->SetInt64(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
      const auto v = static_cast<std::uint32_t>(Chance(4) ? UInt64() >> 32 : UInt64());
      rep ? r->AddUInt32(&msg, fd, v) : r->SetUInt32(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      const std::uint64_t v = UInt64();
      rep ? r->AddUInt64(&msg, fd, v) : r->SetUInt64(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      float v = Float();
      // Negative zero compares equal to 0, so the assignment replaces it with positive zero and
      // leaves other values alone. Repeated fields have no presence either, so their elements are
      // normalized too.
      if (options_.runtime_json && !fd->has_presence() && v == 0) v = 0;
      rep ? r->AddFloat(&msg, fd, v) : r->SetFloat(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double v = Double();
      if (options_.runtime_json && !fd->has_presence() && v == 0) v = 0;
      rep ? r->AddDouble(&msg, fd, v) : r->SetDouble(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      const bool v = Chance(2);
      rep ? r->AddBool(&msg, fd, v) : r->SetBool(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      const std::string v = fd->type() == FieldDescriptor::TYPE_BYTES ? Bytes() : Text();
      rep ? r->AddString(&msg, fd, v) : r->SetString(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      const EnumDescriptor* e = fd->enum_type();
      // The draw is over positions in the enum, not over numbers, since the declared numbers may
      // have gaps or be negative.
      int v = e->value(Uniform(0, e->value_count() - 1))->number();
      // An open enum keeps numbers it does not name (NullValue is always null).
      if (!IsClosed(e) && e->full_name() != "google.protobuf.NullValue" && Chance(6)) {
        v = static_cast<std::int32_t>(Int64());
      }
      rep ? r->AddEnumValue(&msg, fd, v) : r->SetEnumValue(&msg, fd, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      MessageFactory* factory = FactoryFor(fd->message_type());
      Message* sub = rep ? r->AddMessage(&msg, fd, factory) : r->MutableMessage(&msg, fd, factory);
      FillMessage(*sub, depth + 1);
      break;
    }
  }
}

// Fills a well-known type within the limits its JSON form sets, and returns true when the message
// needs nothing more. Types are matched by full name and fields looked up by name, so generated
// and dynamic versions both work.
bool RandomMessage::FillWellKnown(Message& msg, int depth) {
  const Descriptor* d = msg.GetDescriptor();
  const Reflection* r = msg.GetReflection();
  const std::string& name = d->full_name();
  if (name == "google.protobuf.Timestamp" || name == "google.protobuf.Duration") {
    const bool timestamp = name == "google.protobuf.Timestamp";
    std::int64_t seconds;
    switch (Uniform(0, 3)) {
      case 0:
        seconds = timestamp ? (Chance(2) ? kMinTimestampSeconds : kMaxTimestampSeconds)
                            : (Chance(2) ? -kMaxDurationSeconds : kMaxDurationSeconds);
        break;
      case 1:
        seconds = Uniform(-100, 100);
        break;
      default:
        seconds = timestamp
                      ? std::uniform_int_distribution<std::int64_t>(kMinTimestampSeconds, kMaxTimestampSeconds)(rng_)
                      : std::uniform_int_distribution<std::int64_t>(-kMaxDurationSeconds, kMaxDurationSeconds)(rng_);
        break;
    }
    // Nanoseconds of each fraction length the writers choose: 0, 3, 6, 9 digits.
    std::int32_t nanos = 0;
    // The second case gives whole milliseconds, such as 120 * 1000000 = 120000000, and the third
    // whole microseconds.
    switch (Uniform(0, 3)) {
      case 0:
        break;
      case 1:
        nanos = Uniform(0, 999) * 1000000;
        break;
      case 2:
        nanos = Uniform(0, 999999) * 1000;
        break;
      default:
        nanos = Uniform(0, 999999999);
        break;
    }
    if (!timestamp) {
      // At either end of the range a fraction would step outside it, so it is dropped. Elsewhere
      // the two parts must not disagree in sign: -3 seconds with 500000000 nanos becomes -3 and
      // -500000000, that is -3.5 s. With zero seconds, either sign is valid. A Timestamp keeps its
      // nanos non-negative even before 1970, as they count forward in time.
      if (seconds == kMaxDurationSeconds || seconds == -kMaxDurationSeconds) nanos = 0;
      if (seconds < 0 || (seconds == 0 && Chance(2))) nanos = -nanos;
    }
    r->SetInt64(&msg, d->FindFieldByName("seconds"), seconds);
    r->SetInt32(&msg, d->FindFieldByName("nanos"), nanos);
    return true;
  }
  if (name == "google.protobuf.FieldMask") {
    const int count = Uniform(0, 3);
    for (int i = 0; i < count; ++i) r->AddString(&msg, d->FindFieldByName("paths"), FieldPath());
    return true;
  }
  if (name == "google.protobuf.Value") {
    FillValue(msg, depth);
    return true;
  }
  if (name == "google.protobuf.Struct") {
    const FieldDescriptor* fields = d->FindFieldByName("fields");
    std::set<std::string> keys;
    // Where nesting is refused the Struct stays empty, which is valid and ends the recursion.
    const int count = MayNest(depth) ? Uniform(0, options_.max_elements) : 0;
    for (int i = 0; i < count; ++i) {
      std::string key = Text();
      if (!keys.insert(key).second) continue;
      Message* entry = r->AddMessage(&msg, fields);
      const Reflection* er = entry->GetReflection();
      er->SetString(entry, fields->message_type()->map_key(), key);
      // FillValue is called directly, without passing through FillMessage, so the Value is counted
      // here. ListValue below does the same.
      ++messages_;
      FillValue(*er->MutableMessage(entry, fields->message_type()->map_value()), depth + 1);
    }
    return true;
  }
  if (name == "google.protobuf.ListValue") {
    const int count = MayNest(depth) ? Uniform(0, options_.max_elements) : 0;
    for (int i = 0; i < count; ++i) {
      ++messages_;
      FillValue(*r->AddMessage(&msg, d->FindFieldByName("values")), depth + 1);
    }
    return true;
  }
  if (name == "google.protobuf.Any") {
    FillAny(msg, depth);
    return true;
  }
  // Empty and the wrappers take the ordinary path: nothing, or one "value".
  return false;
}

void RandomMessage::FillValue(Message& value, int depth) {
  const Descriptor* d = value.GetDescriptor();
  const Reflection* r = value.GetReflection();
  // Exactly one kind is set in every case, because a Value with none has no JSON form. Struct and
  // list are drawn only while nesting is allowed.
  switch (Uniform(0, MayNest(depth) ? 5 : 3)) {
    case 0:
      // The field is a oneof member, so storing 0 still marks it as set.
      r->SetEnumValue(&value, d->FindFieldByName("null_value"), 0);
      break;
    case 1: {
      // The JSON form of a Value has no NaN or infinity.
      double v = Double();
      // Dividing by 8 keeps the replacement exact in binary: -3 gives -0.375.
      if (!std::isfinite(v)) v = Uniform(-1000, 1000) / 8.0;
      r->SetDouble(&value, d->FindFieldByName("number_value"), v);
      break;
    }
    case 2:
      r->SetString(&value, d->FindFieldByName("string_value"), Text());
      break;
    case 3:
      r->SetBool(&value, d->FindFieldByName("bool_value"), Chance(2));
      break;
    case 4:
      // Going through FillMessage counts the Struct and leads back to FillWellKnown. A Value at
      // depth 2 thus holds a Struct at 3, whose own Values are at 4.
      FillMessage(*r->MutableMessage(&value, d->FindFieldByName("struct_value")), depth + 1);
      break;
    default:
      FillMessage(*r->MutableMessage(&value, d->FindFieldByName("list_value")), depth + 1);
      break;
  }
}

// A payload of a well-known type or of a message type of the file being
// filled, resolvable through that file's pool.
void RandomMessage::FillAny(Message& any, int depth) {
  if (!MayNest(depth) && Chance(2)) return;  // an empty Any is written as {}
  std::vector<const Descriptor*> types;
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const char* wkt :
       {"google.protobuf.Timestamp", "google.protobuf.Duration", "google.protobuf.FieldMask", "google.protobuf.Empty",
        "google.protobuf.Int64Value", "google.protobuf.StringValue", "google.protobuf.Value", "google.protobuf.Struct",
        "google.protobuf.ListValue", "google.protobuf.Any"}) {
    if (options_.runtime_json && std::string_view(wkt) == "google.protobuf.ListValue") continue;
    // The lookup gives null for a type not linked into the program, so every name in the list must
    // be linked in.
    types.push_back(pool->FindMessageTypeByName(wkt));
  }
  if (top_file_ != nullptr) {
    for (int i = 0; i < top_file_->message_type_count(); ++i) {
      const Descriptor* t = top_file_->message_type(i);
      if (!t->options().message_set_wire_format()) types.push_back(t);
    }
  }
  const Descriptor* type = types[static_cast<std::size_t>(Uniform(0, static_cast<int>(types.size()) - 1))];
  // This relies on Timestamp staying first in the list above.
  if (!MayNest(depth)) type = types[0];  // a Timestamp: no message below it
  std::unique_ptr<Message> payload(FactoryFor(type)->GetPrototype(type)->New());
  FillMessage(*payload, depth + 1);
  const Descriptor* d = any.GetDescriptor();
  const Reflection* r = any.GetReflection();
  r->SetString(&any, d->FindFieldByName("type_url"), "type.googleapis.com/" + type->full_name());
  // Serializing expects required fields to be set, one more reason why FillMessage visits them
  // beyond its bounds.
  r->SetString(&any, d->FindFieldByName("value"), payload->SerializeAsString());
}

std::int64_t RandomMessage::Int64() {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A reader that
  // goes through a double returns 9007199254740992, and the comparison shows it.
  constexpr std::int64_t kEdges[] = {0,
                                     1,
                                     -1,
                                     std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(),
                                     9007199254740993,
                                     -9007199254740993};
  switch (Uniform(0, 3)) {
    case 0:
      return kEdges[Uniform(0, static_cast<int>(std::size(kEdges)) - 1)];
    case 1:
      return Uniform(-300, 300);
    default:
      return static_cast<std::int64_t>(rng_());
  }
}

std::uint64_t RandomMessage::UInt64() {
  // 2^63 is the first value too large for a signed 64-bit integer, so it exposes a signed
  // conversion on the way.
  constexpr std::uint64_t kEdges[] = {0,
                                      1,
                                      std::numeric_limits<std::uint64_t>::max(),
                                      9007199254740993,
                                      std::uint64_t{1} << 63,
                                      std::numeric_limits<std::uint32_t>::max()};
  switch (Uniform(0, 3)) {
    case 0:
      return kEdges[Uniform(0, static_cast<int>(std::size(kEdges)) - 1)];
    case 1:
      return static_cast<std::uint64_t>(Uniform(0, 600));
    default:
      return rng_();
  }
}

double RandomMessage::Double() {
  using L = std::numeric_limits<double>;
  // 1e21 and 1e-7 are where JavaScript's number text switches to an exponent. The literal
  // 9007199254740993.0 itself rounds to 9007199254740992.
  constexpr double kEdges[] = {0.0,
                               -0.0,
                               1.5,
                               -2.0,
                               0.1,
                               1e21,
                               1e-7,
                               9007199254740993.0,
                               L::max(),
                               L::lowest(),
                               L::min(),
                               L::denorm_min(),
                               -L::denorm_min()};
  if (options_.non_finite && Chance(12)) {
    const double special[] = {L::quiet_NaN(), L::infinity(), -L::infinity()};
    return special[Uniform(0, 2)];
  }
  switch (Uniform(0, 3)) {
    case 0:
      return kEdges[Uniform(0, static_cast<int>(std::size(kEdges)) - 1)];
    case 1:
      return Uniform(-100000, 100000) / 64.0;
    default:
      // Raw bits reach every magnitude, subnormals included. One pattern in 2048 has the exponent
      // of NaN or infinity and is drawn again, so those values come only from the non_finite
      // branch above.
      for (;;) {
        const std::uint64_t bits = rng_();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) return v;
      }
  }
}

float RandomMessage::Float() {
  using L = std::numeric_limits<float>;
  // 16777217 is 2^24 + 1, which a float rounds to 16777216.
  constexpr float kEdges[] = {0.0f,     -0.0f,           1.5f,       0.1f, 3.4e38f, L::max(), L::lowest(),
                              L::min(), L::denorm_min(), 16777217.0f};
  if (options_.non_finite && Chance(12)) {
    const float special[] = {L::quiet_NaN(), L::infinity(), -L::infinity()};
    return special[Uniform(0, 2)];
  }
  switch (Uniform(0, 3)) {
    case 0:
      return kEdges[Uniform(0, static_cast<int>(std::size(kEdges)) - 1)];
    case 1:
      return static_cast<float>(Uniform(-100000, 100000)) / 64.0f;
    default:
      for (;;) {
        const auto bits = static_cast<std::uint32_t>(rng_());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) return v;
      }
  }
}

// The result is always valid UTF-8, as string fields require: the ranges below leave out the
// surrogates, 0xD800 to 0xDFFF. NUL can occur, so the text must be handled by its length and not
// as a C string.
std::string RandomMessage::Text() {
  std::string s;
  const int n = Uniform(0, 12);
  for (int i = 0; i < n; ++i) {
    char32_t cp;
    switch (Uniform(0, 7)) {
      case 0:
        s += kTrickyPieces[Uniform(0, static_cast<int>(std::size(kTrickyPieces)) - 1)];
        // This goes on to the next piece of the loop, since no code point was set for the append
        // below.
        continue;
      case 1:
        cp = static_cast<char32_t>(Uniform(0x80, 0x7FF));
        break;
      case 2:
        cp = static_cast<char32_t>(Uniform(0x800, 0xD7FF));
        break;
      case 3:
        cp = static_cast<char32_t>(Uniform(0x10000, 0x10FFFF));
        break;
      default:
        cp = static_cast<char32_t>(Uniform(0, 0x7F));
        break;
    }
    base::AppendUtf8(s, cp);
  }
  return s;
}

std::string RandomMessage::Bytes() {
  std::string bytes(static_cast<std::size_t>(Uniform(0, 12)), '\0');
  for (char& c : bytes) c = static_cast<char>(rng_());
  return bytes;
}

// Dotted snake_case paths whose lowerCamel form reads back to the same path:
// every word starts with a lower-case letter, no upper case anywhere.
std::string RandomMessage::FieldPath() {
  std::string path;
  const int segments = Uniform(1, 3);
  for (int s = 0; s < segments; ++s) {
    if (s > 0) path += '.';
    const int words = Uniform(1, 3);
    for (int w = 0; w < words; ++w) {
      if (w > 0) path += '_';
      // A digit after an underscore has no capital to mark the word break: "a_1" would become "a1"
      // and read back as "a1".
      path += static_cast<char>('a' + Uniform(0, 25));
      // The runtime reads two capitals in a row ("aBCd") as one word.
      const int tail = Uniform(options_.runtime_json && w > 0 ? 1 : 0, 4);
      for (int t = 0; t < tail; ++t) {
        path += Chance(4) ? static_cast<char>('0' + Uniform(0, 9)) : static_cast<char>('a' + Uniform(0, 25));
      }
    }
  }
  return path;
}

// A number that, with `wire_type`, the message would not take as a field or
// extension: a number it lacks, or one of its own fields with another wire type.
int RandomMessage::UnknownNumber(const Descriptor* d, int wire_type) {
  for (;;) {
    int n;
    switch (Uniform(0, 3)) {
      case 0:
        n = Uniform(1, 8);
        break;
      case 1:
        n = Uniform(9, 5000);
        break;
      case 2:
        n = Uniform(1, (1 << 29) - 1);
        break;
      default:
        n = (1 << 29) - 1;
        break;
    }
    if (n >= 19000 && n <= 19999) continue;  // reserved for the runtime
    if (d == nullptr) return n;
    // Numbers in an extension range are passed over whether or not an extension is declared for
    // them.
    if (d->IsExtensionNumber(n)) continue;
    const FieldDescriptor* fd = d->FindFieldByNumber(n);
    if (fd == nullptr || !TakesWireType(fd, wire_type)) return n;
  }
}

// `d` is the message's type, or null inside a group (no numbers taken).
void RandomMessage::AddUnknown(UnknownFieldSet& set, const Descriptor* d, int depth, int count) {
  const int limit = options_.unknown_group_depth;
  for (int i = 0; i < count; ++i) {
    const int kind = Uniform(0, 4);
    // At the limit a draw of 3 falls through to the switch below and adds a fixed32 field instead,
    // so the recursion ends.
    if (kind == 3 && depth < limit) {
      // Now and then a chain of nested groups as deep as the limit.
      int levels = Uniform(1, 3);
      if (Chance(4)) {
        // With a limit of 10 at depth 2 this makes 8 nested groups. The counter records that such
        // a chain was built.
        levels = limit - depth;
        ++deep_chains_;
      }
      UnknownFieldSet* g = &set;
      int number = UnknownNumber(d, 3);
      for (int l = 0; l < levels; ++l) {
        g = g->AddGroup(number);
        // Passing the limit as the depth rules out the group branch in that call.
        if (Chance(3)) AddUnknown(*g, nullptr, limit, 1);  // no deeper groups here
        number = Uniform(1, 40);
      }
      continue;
    }
    switch (kind) {
      case 0:
        // The remainder keeps some values below 200, one or two bytes as a varint, where a full
        // draw can take ten.
        set.AddVarint(UnknownNumber(d, 0), Chance(2) ? rng_() : rng_() % 200);
        break;
      case 1:
        set.AddFixed64(UnknownNumber(d, 1), rng_());
        break;
      case 2:
        set.AddLengthDelimited(UnknownNumber(d, 2), Bytes().substr(0, 6));
        break;
      default:
        set.AddFixed32(UnknownNumber(d, 5), static_cast<std::uint32_t>(rng_()));
        break;
    }
  }
}

// The diff pointer must not be null; the text is cleared first and filled while Compare runs. NaN
// counts as equal to NaN, because the random floats include it and a correct round trip would
// otherwise fail. The differencer only points to the comparator, which therefore has to live until
// the comparison is done.
bool SameMessage(const Message& a, const Message& b, std::string* diff) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  diff->clear();
  differencer.ReportDifferencesToString(diff);
  return differencer.Compare(a, b);
}

}  // namespace pbconv::demo_testing
