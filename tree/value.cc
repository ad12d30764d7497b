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

// Moves every non-empty collection directly inside `v` to `out`, leaving
// empty ones behind, so destroying `v` afterwards recurses no further.
void StealNested(Value& v, List& out) {
  switch (v.kind()) {
    case Value::Kind::kList:
      for (Value& e : v.as_list())
        if (IsNonEmptyCollection(e)) out.push_back(std::move(e));
      break;
    case Value::Kind::kTextMap:
      for (auto& [k, e] : v.as_text_map())
        if (IsNonEmptyCollection(e)) out.push_back(std::move(e));
      break;
    case Value::Kind::kAnyMap:
      for (auto& [k, e] : v.as_any_map()) {
        if (IsNonEmptyCollection(k)) out.push_back(std::move(k));
        if (IsNonEmptyCollection(e)) out.push_back(std::move(e));
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool Value::HasNestedCollection() const {
  // Leaves (scalars, and collections of scalars only) are by far the most
  // common: they take the plain destructor without any allocation.
  switch (kind()) {
    case Kind::kList:
      for (const Value& e : as_list())
        if (IsNonEmptyCollection(e)) return true;
      return false;
    case Kind::kTextMap:
      for (const auto& [k, e] : as_text_map())
        if (IsNonEmptyCollection(e)) return true;
      return false;
    case Kind::kAnyMap:
      for (const auto& [k, e] : as_any_map())
        if (IsNonEmptyCollection(k) || IsNonEmptyCollection(e)) return true;
      return false;
    default:
      return false;
  }
}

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
