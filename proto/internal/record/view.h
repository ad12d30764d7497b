// A string or bytes value of a record in one 8-byte word: the address of its
// first byte in the low 48 bits and its length in the high 16. A value that
// does not fit (65,535 bytes or more, or an address above 48 bits) keeps its
// address and length in a LongView elsewhere, which the word then points to
// with the length kLongView. Most values of a message are short, so a list of
// strings costs 8 bytes an element instead of 16, and nothing is lost for a
// value of any length.
#ifndef PROTO_INTERNAL_RECORD_VIEW_H_
#define PROTO_INTERNAL_RECORD_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pbconv::proto::record {

struct LongView {
  const char* data;
  std::size_t size;
};

struct View {
  static constexpr std::uint64_t kAddressBits = 48;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;
  static constexpr std::size_t kLongView = 0xffff;

  std::uint64_t word;

  // Whether (data, size) fits the word itself.
  static bool Fits(const char* data, std::size_t size) {
    return size < kLongView && (reinterpret_cast<std::uintptr_t>(data) >> kAddressBits) == 0;
  }
  // The view of (data, size), which must fit.
  static View Short(const char* data, std::size_t size) {
    return View{reinterpret_cast<std::uintptr_t>(data) | std::uint64_t{size} << kAddressBits};
  }
  // The view of a value held by `long_view` (which must fit the word).
  static View Long(const LongView* long_view) {
    return View{reinterpret_cast<std::uintptr_t>(long_view) | std::uint64_t{kLongView} << kAddressBits};
  }

  std::size_t size() const {
    const auto n = static_cast<std::size_t>(word >> kAddressBits);
    return n != kLongView ? n : reinterpret_cast<const LongView*>(word & kAddressMask)->size;
  }
  std::string_view view() const {
    const auto n = static_cast<std::size_t>(word >> kAddressBits);
    const auto* p = reinterpret_cast<const char*>(word & kAddressMask);
    if (n != kLongView) [[likely]]
      return std::string_view(p, n);
    const auto* l = reinterpret_cast<const LongView*>(p);
    return std::string_view(l->data, l->size);
  }
};
static_assert(sizeof(View) == 8);

}  // namespace pbconv::proto::record

#endif  // PROTO_INTERNAL_RECORD_VIEW_H_
