#include "tree/value.h"

namespace tree {
namespace {

bool IsNonEmptyCollection(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kList:
      return !v.as_list().empty();
    case Value::Kind::kTextMap:
      return !v.as_text_map().empty();
    case Value::Kind::kAnyMap:
      return !v.as_any_map().empty();
    default:
      return false;
  }
}

// True when `v` is a collection holding a non-empty collection.
bool HasNested(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kList:
      for (const Value& e : v.as_list())
        if (IsNonEmptyCollection(e)) return true;
      return false;
    case Value::Kind::kTextMap:
      for (const auto& [k, e] : v.as_text_map())
        if (IsNonEmptyCollection(e)) return true;
      return false;
    case Value::Kind::kAnyMap:
      for (const auto& [k, e] : v.as_any_map())
        if (IsNonEmptyCollection(k) || IsNonEmptyCollection(e)) return true;
      return false;
    default:
      return false;
  }
}

// Moves to `out` every value directly inside `v` that holds a non-empty
// collection. The others (scalars, and collections of scalars only) are
// destroyed with `v` one call level down, so a long list of small mappings
// never lands on the work list.
void StealNested(Value& v, List& out) {
  auto take = [&out](Value& e) {
    if (HasNested(e)) out.push_back(std::move(e));
  };
  switch (v.kind()) {
    case Value::Kind::kList:
      for (Value& e : v.as_list()) take(e);
      break;
    case Value::Kind::kTextMap:
      for (auto& [k, e] : v.as_text_map()) take(e);
      break;
    case Value::Kind::kAnyMap:
      for (auto& [k, e] : v.as_any_map()) {
        take(k);
        take(e);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Leaves (scalars, and collections of scalars only) are by far the most
// common: they take the plain destructor without any allocation.
bool Value::HasNestedCollection() const { return HasNested(*this); }

void Value::ReleaseNested() noexcept {
  List pending;
  StealNested(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    StealNested(v, pending);
  }
}

}  // namespace tree
