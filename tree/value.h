// The generic tree through which JSON and YAML are bridged: null, boolean,
// signed and unsigned 64-bit integers, double, text (bytes, not necessarily
// valid UTF-8), point in time, list, text-keyed mapping, any-keyed mapping.
// Readers build it, the bridge conversions reshape it, writers print it.
#ifndef TREE_VALUE_H_
#define TREE_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pbconv::tree {

// An instant with the fixed UTC offset it was written with.
struct Time {
  std::int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;         // 0..999,999,999
  std::int32_t offset_seconds = 0;  // east of UTC
  friend bool operator==(const Time&, const Time&) = default;
};

class Value;
// Entries of a mapping. Keys are unique; the order is unspecified (writers sort).
using List = std::vector<Value>;
using TextMap = std::vector<std::pair<std::string, Value>>;
using AnyMap = std::vector<std::pair<Value, Value>>;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kDouble, kText, kTime, kList, kTextMap, kAnyMap };

  Value() = default;
  Value(Null) {}
  Value(bool b) : v_(b) {}
  Value(std::int64_t i) : v_(i) {}
  Value(std::uint64_t u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}  // not bool
  Value(Time t) : v_(t) {}
  Value(List l) : v_(std::move(l)) {}
  Value(TextMap m) : v_(std::move(m)) {}
  Value(AnyMap m) : v_(std::move(m)) {}

  // Destruction, copying and comparison walk nested collections with a work
  // list instead of the call stack, so a tree as deep as a reader allows
  // cannot overflow it.
  ~Value() {
    if (is_collection() && HasNestedCollection()) ReleaseNested();
  }
  // A copy is a Clone.
  Value(const Value& other) : Value(other.Clone()) {}
  Value(Value&&) noexcept = default;
  Value& operator=(const Value& other) {
    if (this != &other) *this = other.Clone();
    return *this;
  }
  Value& operator=(Value&&) noexcept = default;

  // A deep copy: every collection inside is copied, none is shared.
  Value Clone() const;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is(Kind k) const { return kind() == k; }
  // A list, text-keyed mapping or any-keyed mapping.
  bool is_collection() const { return v_.index() >= static_cast<std::size_t>(Kind::kList); }
  // The items of a list or entries of a mapping; 0 for every other kind.
  std::size_t size() const;

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_text() const { return std::get<std::string>(v_); }
  std::string& as_text() { return std::get<std::string>(v_); }
  const Time& as_time() const { return std::get<Time>(v_); }
  const List& as_list() const { return std::get<List>(v_); }
  List& as_list() { return std::get<List>(v_); }
  const TextMap& as_text_map() const { return std::get<TextMap>(v_); }
  TextMap& as_text_map() { return std::get<TextMap>(v_); }
  const AnyMap& as_any_map() const { return std::get<AnyMap>(v_); }
  AnyMap& as_any_map() { return std::get<AnyMap>(v_); }

  // Same kind and same content, entries compared in their order; doubles
  // compare as numbers (-0 equals 0, NaN equals nothing).
  friend bool operator==(const Value& a, const Value& b) { return Equal(a, b); }

 private:
  // A copy of a scalar, or an empty collection of the same kind.
  static Value Shell(const Value& v);
  static bool Equal(const Value& a, const Value& b);
  bool HasNestedCollection() const;
  void ReleaseNested() noexcept;

  // Alternative order matches Kind.
  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Time, List, TextMap, AnyMap> v_;
};

}  // namespace pbconv::tree

#endif  // TREE_VALUE_H_
