/*
 * Finds the field names closest to a mistyped one. Distance counts edits, Nearness lowers that
 * count for a cut-off name, and NearLimit says how much is still near. NearestFields applies them
 * to both names of each field, keeps those within the limit and sorts by nearness, then by field
 * index.
 */
#include "pbconv/cli/nearest.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace pbconv::cli {

std::size_t Distance(std::string_view a, std::string_view b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // Names are short: three rows of the table, the one before last for a
  // swap of two neighbours.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::swap(before, last);
    // After both swaps last holds row i-1, before holds row i-2, and row is the oldest one, free
    // to overwrite. before has no meaning at i = 1, hence the i > 1 test below.
    std::swap(last, row);
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
  }
  return row[b.size()];
}

std::size_t Nearness(std::string_view given, std::string_view name) {
  const std::size_t d = Distance(given, name);
  // "ord" is 8 edits from "orderNumber" but equals its first three letters, so it counts as 1,
  // which is within NearLimit for three letters.
  if (d > 1 && given.size() >= 3 && name.size() > given.size() && Distance(given, name.substr(0, given.size())) == 0)
    return 1;
  return d;
}

std::size_t NearLimit(std::string_view given) {
  return given.size() < 3 ? 0 : std::max<std::size_t>(1, given.size() / 3);
}

std::vector<std::string_view> NearestFields(const google::protobuf::Descriptor& type, std::string_view given,
                                            std::size_t most) {
  const std::size_t limit = NearLimit(given);
  // (nearness, field index, the name shown)
  std::vector<std::pair<std::pair<std::size_t, int>, std::string_view>> found;
  for (int i = 0; i < type.field_count(); ++i) {
    const google::protobuf::FieldDescriptor& f = *type.field(i);
    const std::string_view json = f.json_name(), proto = f.name();
    const std::size_t by_json = Nearness(given, json), by_proto = Nearness(given, proto);
    const std::size_t d = std::min(by_json, by_proto);
    if (d <= limit) found.push_back({{d, i}, by_proto < by_json ? proto : json});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < found.size() && i < most; ++i) out.push_back(found[i].second);
  return out;
}

}  // namespace pbconv::cli
