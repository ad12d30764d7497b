#include "base/fill.h"

namespace pbconv::base {

std::string Fill(std::string_view pattern, std::initializer_list<Place> places) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    out.append(pattern.substr(i, open - i));
    const std::size_t close = pattern.find('}', open + 1);
    const Place* hit = nullptr;
    if (close != std::string_view::npos) {
      const std::string_view name = pattern.substr(open + 1, close - open - 1);
      for (const Place& p : places) {
        if (p.name == name) {
          hit = &p;
          break;
        }
      }
    }
    if (hit == nullptr) {
      out.push_back('{');
      i = open + 1;
      continue;
    }
    out.append(hit->value);
    i = close + 1;
  }
  out.append(pattern.substr(i));
  return out;
}

}  // namespace pbconv::base
