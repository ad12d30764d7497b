#include "tree/value.h"

#include <utility>
#include <vector>

namespace pbconv::tree {
namespace {

bool IsNonEmptyCollection(const Value& v) { return v.size() > 0; }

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

std::size_t Value::size() const {
  switch (kind()) {
    case Kind::kList:
      return as_list().size();
    case Kind::kTextMap:
      return as_text_map().size();
    case Kind::kAnyMap:
      return as_any_map().size();
    default:
      return 0;
  }
}

Value Value::Shell(const Value& v) {
  switch (v.kind()) {
    case Kind::kList:
      return Value(List{});
    case Kind::kTextMap:
      return Value(TextMap{});
    case Kind::kAnyMap:
      return Value(AnyMap{});
    default: {
      Value s;
      s.v_ = v.v_;  // a scalar: nothing nested to copy
      return s;
    }
  }
}

Value Value::Clone() const {
  Value root = Shell(*this);
  // Each job fills one collection with shells of its entries; the shells stay
  // put once their vector is full, and the non-empty ones become jobs.
  struct Job {
    const Value* from;
    Value* to;
  };
  std::vector<Job> jobs;
  if (size() > 0) jobs.push_back({this, &root});
  auto queue = [&jobs](const Value& from, Value& to) {
    if (from.size() > 0) jobs.push_back({&from, &to});
  };
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    switch (job.from->kind()) {
      case Kind::kList: {
        const List& in = job.from->as_list();
        List& out = job.to->as_list();
        out.reserve(in.size());
        for (const Value& e : in) out.push_back(Shell(e));
        for (std::size_t i = 0; i < in.size(); ++i) queue(in[i], out[i]);
        break;
      }
      case Kind::kTextMap: {
        const TextMap& in = job.from->as_text_map();
        TextMap& out = job.to->as_text_map();
        out.reserve(in.size());
        for (const auto& [k, e] : in) out.emplace_back(k, Shell(e));
        for (std::size_t i = 0; i < in.size(); ++i) queue(in[i].second, out[i].second);
        break;
      }
      case Kind::kAnyMap: {
        const AnyMap& in = job.from->as_any_map();
        AnyMap& out = job.to->as_any_map();
        out.reserve(in.size());
        for (const auto& [k, e] : in) out.emplace_back(Shell(k), Shell(e));
        for (std::size_t i = 0; i < in.size(); ++i) {
          queue(in[i].first, out[i].first);
          queue(in[i].second, out[i].second);
        }
        break;
      }
      default:
        break;
    }
  }
  return root;
}

bool Value::Equal(const Value& a, const Value& b) {
  if (!a.is_collection() || !b.is_collection()) return a.kind() == b.kind() && a.v_ == b.v_;
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind() != y->kind() || x->size() != y->size()) return false;
    switch (x->kind()) {
      case Kind::kList:
        for (std::size_t i = 0; i < x->size(); ++i) todo.emplace_back(&x->as_list()[i], &y->as_list()[i]);
        break;
      case Kind::kTextMap:
        for (std::size_t i = 0; i < x->size(); ++i) {
          if (x->as_text_map()[i].first != y->as_text_map()[i].first) return false;
          todo.emplace_back(&x->as_text_map()[i].second, &y->as_text_map()[i].second);
        }
        break;
      case Kind::kAnyMap:
        for (std::size_t i = 0; i < x->size(); ++i) {
          todo.emplace_back(&x->as_any_map()[i].first, &y->as_any_map()[i].first);
          todo.emplace_back(&x->as_any_map()[i].second, &y->as_any_map()[i].second);
        }
        break;
      default:
        if (!(x->v_ == y->v_)) return false;  // a scalar: nothing nested
        break;
    }
  }
  return true;
}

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

}  // namespace pbconv::tree
