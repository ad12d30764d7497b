/*
 * Fills the named places of a text pattern, for plain strings and for errors that carry positions.
 * One walk splits the pattern into literal runs and known names, and each caller supplies what to
 * do with both. The error version appends piece by piece, so that the error records where each
 * position is shown.
 */
#include "base/fill.h"

#include <vector>

namespace pbconv::base {
namespace {

// Calls `literal(text)` for each run of `pattern` outside its places and
// `place(name)` for each "{name}" that `known(name)` accepts, in order.
template <typename Known, typename Literal, typename PlaceFn>
void Walk(std::string_view pattern, const Known& known, const Literal& literal, const PlaceFn& place) {
  // `i` is where the search goes on and `run` is where the text not yet handed out begins.
  std::size_t i = 0, run = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    if (!known(name)) {
      // Steps past this one brace, not past the closing one, since a known name may open in
      // between. In "{a {line}" the first name read is "a {line"; the next search finds "line",
      // and "{a " goes out as literal text.
      i = open + 1;
      continue;
    }
    literal(pattern.substr(run, open - run));
    place(name);
    i = run = close + 1;
  }
  literal(pattern.substr(run));
}

const Place* Find(std::initializer_list<Place> places, std::string_view name) {
  for (const Place& p : places)
    if (p.name == name) return &p;
  return nullptr;
}

const PositionPlace* Find(std::initializer_list<PositionPlace> places, std::string_view name) {
  for (const PositionPlace& p : places)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

std::string Fill(std::string_view pattern, std::initializer_list<Place> places) {
  std::string out;
  out.reserve(pattern.size());
  Walk(
      pattern, [&](std::string_view name) { return Find(places, name) != nullptr; },
      [&](std::string_view text) { out.append(text); },
      [&](std::string_view name) { out.append(Find(places, name)->value); });
  return out;
}

Error FillError(std::string_view pattern, std::initializer_list<Place> places,
                std::initializer_list<PositionPlace> positions) {
  Error e{std::string()};
  std::vector<bool> shown(positions.size(), false);
  Walk(
      pattern,
      [&](std::string_view name) { return Find(places, name) != nullptr || Find(positions, name) != nullptr; },
      [&](std::string_view text) { e.Append(text); },
      [&](std::string_view name) {
        // Text places come first, so a name in both lists shows its text and its position is added
        // after the walk.
        if (const Place* p = Find(places, name)) {
          e.Append(p->value);
          return;
        }
        const PositionPlace* p = Find(positions, name);
        e.Append(p->at, p->form);
        // p points into the list itself, so the difference is the position's index.
        shown[static_cast<std::size_t>(p - positions.begin())] = true;
      });
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (!shown[i]) e.Append(positions.begin()[i].at, {});
  return e;
}

}  // namespace pbconv::base
