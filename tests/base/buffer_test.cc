// The growing buffer and the blocks under it: bytes survive every kind of
// growth, across the size from which blocks are mapped.
#include "base/buffer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/block.h"

namespace pbconv::base {
namespace {

// Byte i of every test pattern; period 251 so no power-of-two copy aligns with it.
char PatternByte(std::size_t i) { return static_cast<char>(i % 251); }

void Fill(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = PatternByte(i);
}

// Index of the first byte that is not the pattern, or n.
std::size_t FirstMismatch(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != PatternByte(i)) return i;
  }
  return n;
}

constexpr std::size_t kMapped = kMappedBlockSize;

TEST(Block, ResizeKeepsBytesAcrossEveryKindOfBlock) {
  struct Step { const char* name; std::size_t from, to; };
  const Step kSteps[] = {
      {"small to small", 100, 5000},
      {"small to mapped", 300 * 1024, kMapped + 1},
      {"mapped to mapped, larger", kMapped + 1, 5 * kMapped + 7},
      {"mapped to mapped, smaller", 5 * kMapped, kMapped},
      {"mapped to small", 3 * kMapped, 1000},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    auto* block = static_cast<char*>(AllocateBlock(s.from));
    ASSERT_NE(block, nullptr);
    Fill(block, s.from);
    // A neighbour mapping makes growth in place less likely, so the move is tried.
    void* neighbour = AllocateBlock(kMapped);
    auto* resized = static_cast<char*>(ResizeBlock(block, s.from, s.to));
    ASSERT_NE(resized, nullptr);
    const std::size_t kept = s.from < s.to ? s.from : s.to;
    EXPECT_EQ(FirstMismatch(resized, kept), kept);
    Fill(resized, s.to);  // every byte of the new size is writable
    EXPECT_EQ(FirstMismatch(resized, s.to), s.to);
    FreeBlock(resized, s.to);
    FreeBlock(neighbour, kMapped);
  }
}

TEST(Block, CapacityKeepsTheKindOfBlock) {
  for (std::size_t size : {std::size_t{100}, kMapped - 1, kMapped, kMapped + 1, 7 * kMapped + 3}) {
    SCOPED_TRACE(size);
    const std::size_t cap = BlockCapacity(size);
    EXPECT_GE(cap, size);
    EXPECT_EQ(BlockCapacity(cap), cap);
    // A block asked for with its capacity is freed with it: the two sizes
    // must name the same kind of block, or the free would go astray.
    void* b = AllocateBlock(size);
    ASSERT_NE(b, nullptr);
    static_cast<char*>(b)[cap - 1] = 'x';
    FreeBlock(b, cap);
  }
}

TEST(Block, RefusesSizesNoMachineHas) {
  EXPECT_EQ(AllocateBlock(SIZE_MAX - 5), nullptr);
  void* b = AllocateBlock(64);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ResizeBlock(b, 64, SIZE_MAX - 5), nullptr);
  FreeBlock(b, 64);
}

TEST(Buffer, AppendsKeepEveryByteThroughGrowth) {
  // Pieces of uneven sizes, so the buffer grows through small blocks, the
  // change to a mapping and several moves of the mapping.
  Buffer buf;
  std::string piece;
  std::size_t total = 0;
  const std::size_t target = 9 * kMapped + 12345;
  for (std::size_t step = 1; total < target; step = step * 3 % 100003 + 1) {
    const std::size_t n = step < target - total ? step : target - total;
    piece.resize(n);
    for (std::size_t i = 0; i < n; ++i) piece[i] = PatternByte(total + i);
    if (n == 1) {
      buf.Push(piece[0]);
    } else {
      buf.Append(piece);
    }
    total += n;
  }
  ASSERT_EQ(buf.size(), target);
  EXPECT_EQ(FirstMismatch(buf.data(), buf.size()), buf.size());
}

TEST(Buffer, RoomAndCommitWriteInPlace) {
  Buffer buf;
  buf.Append("ab");
  char* p = buf.Room(3 * kMapped);
  Fill(p, 3 * kMapped);
  buf.Commit(p + 3 * kMapped);
  ASSERT_EQ(buf.size(), 2 + 3 * kMapped);
  EXPECT_EQ(buf.view().substr(0, 2), "ab");
  EXPECT_EQ(FirstMismatch(buf.data() + 2, 3 * kMapped), 3 * kMapped);
  buf.Resize(1);
  EXPECT_EQ(buf, "a");
  buf.Resize(4);
  std::memcpy(buf.data() + 1, "xyz", 3);
  EXPECT_EQ(buf, "axyz");
}

TEST(Buffer, MovesHandOverTheBytes) {
  Buffer a;
  a.Append("hello");
  Buffer b(std::move(a));
  EXPECT_EQ(b, "hello");
  EXPECT_TRUE(a.empty());  // NOLINT: a moved-from buffer is empty
  Buffer c;
  c.Append(std::string(kMapped + 5, 'x'));
  c = std::move(b);
  EXPECT_EQ(c.ToString(), "hello");
  c.Clear();
  EXPECT_EQ(c, "");
}

TEST(Buffer, DropFrontKeepsTheRestThroughGrowthMovesAndClear) {
  // Small and mapped blocks, and a string taken over.
  for (std::size_t n : {std::size_t{100}, kMapped + 100}) {
    Buffer b;
    char* p = b.Room(n);
    Fill(p, n);
    b.Commit(p + n);
    b.DropFront(30);
    ASSERT_EQ(b.size(), n - 30);
    EXPECT_EQ(b.data(), p + 30) << "bytes of a block stay in place";
    // Growth after a drop keeps the bytes that are left.
    b.Append(std::string(3 * kMapped, 'z'));
    ASSERT_EQ(b.size(), n - 30 + 3 * kMapped);
    for (std::size_t i = 0; i < n - 30; ++i) ASSERT_EQ(b.data()[i], PatternByte(i + 30)) << i;
    EXPECT_EQ(b.view().substr(n - 30), std::string(3 * kMapped, 'z'));
    // Moved with its offset, and freed from its block's start (ASan checks).
    Buffer moved(std::move(b));
    moved.DropFront(moved.size() - 1);
    EXPECT_EQ(moved, "z");
    moved.Clear();
    const std::size_t whole = moved.capacity();
    EXPECT_GE(whole, n - 30 + 3 * kMapped) << "Clear gives the dropped room back";
  }
  Buffer s(std::string("abcdef"));
  s.DropFront(2);
  EXPECT_EQ(s, "cdef");
  EXPECT_EQ(s.TakeString(), "cdef");
  Buffer all;
  all.Append("xyz");
  all.DropFront(10);
  EXPECT_EQ(all, "");
}

TEST(Buffer, TakesOverAStringAndGrowsFromIt) {
  for (std::size_t n : {std::size_t{3}, std::size_t{100}, kMapped + 9}) {
    SCOPED_TRACE(n);
    std::string s(n, '\0');
    Fill(s.data(), n);
    const char* bytes = s.data();
    Buffer buf(std::move(s));
    ASSERT_EQ(buf.size(), n);
    if (n > 15) {
      EXPECT_EQ(buf.data(), bytes);  // not copied
    }
    Buffer moved(std::move(buf));               // a short string moves its bytes
    EXPECT_EQ(FirstMismatch(moved.data(), n), n);
    Buffer again(std::string(moved.view()));
    const char* again_bytes = again.data();
    const std::string back = again.TakeString();
    if (n > 15) {
      EXPECT_EQ(back.data(), again_bytes);  // handed back, not copied
    }
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(back, moved.view());
    for (std::size_t i = 0; i < 5000; ++i) moved.Push(PatternByte(n + i));
    EXPECT_EQ(FirstMismatch(moved.data(), n + 5000), n + 5000);
    EXPECT_EQ(moved.TakeString().size(), n + 5000);
    EXPECT_TRUE(moved.empty());
  }
}

TEST(Buffer, InStringGrowsInsideItsStringAndHandsItOver) {
  Buffer buf = Buffer::InString();
  Buffer moved(std::move(buf));  // the kind survives a move
  const std::size_t n = kMapped + 12345;
  for (std::size_t i = 0; i < n; ++i) moved.Push(PatternByte(i));
  ASSERT_EQ(moved.size(), n);
  EXPECT_EQ(FirstMismatch(moved.data(), n), n);
  const char* bytes = moved.data();
  const std::string s = moved.TakeString();
  EXPECT_EQ(s.data(), bytes);  // no copy at the end
  EXPECT_EQ(s.size(), n);
  EXPECT_EQ(FirstMismatch(s.data(), n), n);
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace pbconv::base
