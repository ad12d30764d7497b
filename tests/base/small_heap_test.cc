// The commands' operator new and delete, linked into this test as into them:
// every size gets room of its own, aligned for what it can hold, memory that
// is deleted is used again, and threads other than the owner work through it.
#include "base/small_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

// Fills `n` bytes at `p` from `seed`, and checks them.
void Stamp(unsigned char* p, std::size_t n, std::uint32_t seed) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>((seed * 131 + i) % 251);
}
bool Stamped(const unsigned char* p, std::size_t n, std::uint32_t seed) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != static_cast<unsigned char>((seed * 131 + i) % 251)) return false;
  return true;
}

TEST(SmallHeap, EverySizeGetsAlignedRoomOfItsOwn) {
  struct Block {
    unsigned char* p;
    std::size_t n;
  };
  std::vector<Block> blocks;
  std::uint32_t seed = 0;
  for (std::size_t n = 1; n <= base::kSmallHeapMax + 40; ++n) {
    for (int k = 0; k < 50; ++k) {
      auto* p = static_cast<unsigned char*>(::operator new(n));
      const auto at = reinterpret_cast<std::uintptr_t>(p);
      ASSERT_EQ(at % 8, 0u) << "size " << n;
      if (n % 16 == 0) {
        ASSERT_EQ(at % 16, 0u) << "size " << n;
      }
      Stamp(p, n, seed++);
      blocks.push_back({p, n});
    }
  }
  // Written after one another, read after all: an overlap shows as a change.
  seed = 0;
  for (const Block& b : blocks) EXPECT_TRUE(Stamped(b.p, b.n, seed++)) << "size " << b.n;
  for (const Block& b : blocks) ::operator delete(b.p, b.n);
}

TEST(SmallHeap, DeletedMemoryIsUsedAgain) {
  if (!base::kSmallHeapActive) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
  std::set<void*> seen;
  for (int round = 0; round < 100000; ++round) {
    std::vector<void*> live;
    for (std::size_t n : {8, 24, 40, 100, 256}) live.push_back(::operator new(n));
    for (void* p : live) seen.insert(p);
    for (void* p : live) ::operator delete(p);
  }
  // Five live blocks at a time, a hundred thousand times over.
  EXPECT_LE(seen.size(), 10u);
}

TEST(SmallHeap, SlotsHaveNoHeader) {
  if (!base::kSmallHeapActive) GTEST_SKIP() << "the sanitizer's allocator is in use";
  // Slots of 24 bytes side by side: the C library's allocator puts 32 or
  // more between any two.
  std::vector<std::uintptr_t> at;
  for (int i = 0; i < 1000; ++i) at.push_back(reinterpret_cast<std::uintptr_t>(::operator new(24)));
  std::sort(at.begin(), at.end());
  std::uintptr_t closest = UINTPTR_MAX;
  for (std::size_t i = 1; i < at.size(); ++i) closest = std::min(closest, at[i] - at[i - 1]);
  EXPECT_EQ(closest, 24u);
  for (std::uintptr_t p : at) ::operator delete(reinterpret_cast<void*>(p));
}

TEST(SmallHeap, ArraysOfObjectsWithDestructors) {
  struct Counted {
    std::string text = std::string(40, 'x');
  };
  for (int n : {1, 3, 7, 100}) {
    std::unique_ptr<Counted[]> items(new Counted[static_cast<std::size_t>(n)]);
    for (int i = 0; i < n; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)].text, std::string(40, 'x'));
  }
}

TEST(SmallHeap, OtherThreadsAllocateAndFreeAcrossTheOwner) {
  constexpr int kBlocks = 20000;
  std::vector<unsigned char*> from_main;
  for (int i = 0; i < kBlocks; ++i) {
    auto* p = static_cast<unsigned char*>(::operator new(static_cast<std::size_t>(i % 200 + 1)));
    Stamp(p, static_cast<std::size_t>(i % 200 + 1), static_cast<std::uint32_t>(i));
    from_main.push_back(p);
  }
  std::vector<unsigned char*> from_threads[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &from_main, &from_threads] {
      // Each thread frees a quarter of the owner's blocks and keeps some of its own.
      for (int i = t; i < kBlocks; i += 4) {
        const auto n = static_cast<std::size_t>(i % 200 + 1);
        EXPECT_TRUE(Stamped(from_main[static_cast<std::size_t>(i)], n, static_cast<std::uint32_t>(i)));
        ::operator delete(from_main[static_cast<std::size_t>(i)]);
        auto* own = static_cast<unsigned char*>(::operator new(n));
        Stamp(own, n, static_cast<std::uint32_t>(i + kBlocks));
        from_threads[t].push_back(own);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The owner frees what the threads made, after checking it is intact.
  for (int t = 0; t < 4; ++t) {
    int i = t;
    for (unsigned char* p : from_threads[t]) {
      EXPECT_TRUE(Stamped(p, static_cast<std::size_t>(i % 200 + 1), static_cast<std::uint32_t>(i + kBlocks)));
      ::operator delete(p);
      i += 4;
    }
  }
}

TEST(SmallHeap, SlotsOtherThreadsDeleteAreUsedAgain) {
  if (!base::kSmallHeapActive) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
  // The owner makes blocks, another thread deletes them, a thousand times.
  // Once the slots free from earlier tests are used up, every block must be
  // one the other thread gave back: none is new after the first rounds.
  std::set<void*> seen;
  std::size_t new_late = 0;
  for (int round = 0; round < 1000; ++round) {
    std::vector<void*> made;
    for (int i = 0; i < 100; ++i) made.push_back(::operator new(48));
    for (void* p : made) {
      if (seen.insert(p).second && round >= 500) ++new_late;
    }
    std::thread([&made] {
      for (void* p : made) ::operator delete(p);
    }).join();
  }
  EXPECT_EQ(new_late, 0u);
}

// The closest two of `count` blocks of `n` bytes taken one after another.
std::uintptr_t ClosestGap(std::size_t n, int count) {
  std::vector<std::uintptr_t> at;
  for (int i = 0; i < count; ++i) at.push_back(reinterpret_cast<std::uintptr_t>(::operator new(n)));
  std::sort(at.begin(), at.end());
  std::uintptr_t closest = UINTPTR_MAX;
  for (std::size_t i = 1; i < at.size(); ++i) closest = std::min(closest, at[i] - at[i - 1]);
  for (std::uintptr_t p : at) ::operator delete(reinterpret_cast<void*>(p));
  return closest;
}

TEST(SmallHeap, EveryThreadHasSlotsAndEndedThreadsHandThemOn) {
  if (!base::kSmallHeapActive) GTEST_SKIP() << "the sanitizer's allocator is in use";
  // More threads one after another than there are heaps: each still gets
  // slots, from a heap an ended thread gave back.
  for (int t = 0; t < 600; ++t) {
    std::uintptr_t gap = 0;
    std::thread([&gap] { gap = ClosestGap(24, 200); }).join();
    ASSERT_EQ(gap, 24u) << "thread " << t;
  }
}

TEST(SmallHeap, ThreadsTradingBlocksKeepThemIntact) {
  // Eight threads make blocks of every size and free blocks any of them made,
  // each block checked before it is freed.
  struct Block {
    unsigned char* p;
    std::size_t n;
    std::uint32_t seed;
  };
  std::mutex mu;
  std::vector<Block> pool;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mu, &pool, &bad] {
      std::mt19937 rng(static_cast<std::uint32_t>(t));
      for (int i = 0; i < 20000; ++i) {
        Block b{};
        bool have = false;
        if (rng() % 2 == 0) {
          std::lock_guard<std::mutex> lock(mu);
          if (!pool.empty()) {
            std::size_t k = rng() % pool.size();
            b = pool[k];
            pool[k] = pool.back();
            pool.pop_back();
            have = true;
          }
        }
        if (have) {
          if (!Stamped(b.p, b.n, b.seed)) ++bad;
          ::operator delete(b.p);
          continue;
        }
        b.n = rng() % 300 + 1;
        b.seed = static_cast<std::uint32_t>(t * 100000 + i);
        b.p = static_cast<unsigned char*>(::operator new(b.n));
        Stamp(b.p, b.n, b.seed);
        std::lock_guard<std::mutex> lock(mu);
        pool.push_back(b);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Block& b : pool) {
    if (!Stamped(b.p, b.n, b.seed)) ++bad;
    ::operator delete(b.p);
  }
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
