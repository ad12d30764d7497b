// Finding equal keys among a mapping's entries: the one sort-and-deduplicate
// rule of the readers and writers (a JSON object's repeated name, a YAML
// mapping's duplicate key, a stream writer's check before it sorts). Keys
// compare as bytes, the order std::string_view gives.
#ifndef TREE_REPEATED_KEYS_H_
#define TREE_REPEATED_KEYS_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace pbconv::tree {

// Up to this many entries, equal keys are looked for pairwise first: most
// mappings are small and have none, and then nothing is sorted.
inline constexpr std::size_t kPairwiseKeyLimit = 8;

// For the n entries whose keys key_at(0) .. key_at(n - 1) give (anything
// comparable as bytes with == and <, std::string_view say), calls
// on_run(run) once for every key held by two or more entries, `run` being
// their positions in ascending order; runs come in the order of their keys.
// on_run returns false to stop the search. Returns whether any key repeats.
// `scratch` is working storage, kept by the caller to spare allocations.
// O(n log n) time, O(n) memory, whatever the keys.
template <class KeyAt, class OnRun>
bool ForEachRepeatedKey(std::size_t n, const KeyAt& key_at, std::vector<std::size_t>& scratch, OnRun&& on_run) {
  if (n < 2) return false;
  if (n <= kPairwiseKeyLimit) {
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i)
      for (std::size_t j = i + 1; j < n && !any; ++j) any = key_at(i) == key_at(j);
    if (!any) return false;
  }
  scratch.resize(n);
  for (std::size_t i = 0; i < n; ++i) scratch[i] = i;
  // Stable, so that equal keys stay in position order.
  std::stable_sort(scratch.begin(), scratch.end(), [&](std::size_t a, std::size_t b) { return key_at(a) < key_at(b); });
  bool found = false;
  for (std::size_t k = 0; k < n;) {
    std::size_t e = k + 1;
    while (e < n && key_at(scratch[e]) == key_at(scratch[k])) ++e;
    if (e - k > 1) {
      found = true;
      if (!on_run(std::span<const std::size_t>(scratch.data() + k, e - k))) return true;
    }
    k = e;
  }
  return found;
}

// Whether two of the n keys are equal (see ForEachRepeatedKey).
template <class KeyAt>
bool HasRepeatedKey(std::size_t n, const KeyAt& key_at, std::vector<std::size_t>& scratch) {
  return ForEachRepeatedKey(n, key_at, scratch, [](std::span<const std::size_t>) { return false; });
}

}  // namespace pbconv::tree

#endif  // TREE_REPEATED_KEYS_H_
