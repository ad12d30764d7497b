// The global operator new and delete of the commands: small requests from
// runs of equal-sized slots, with no header and 8-byte steps. A decoded message
// is millions of small strings' buffers; the C library's allocator adds a
// header and rounds each to 16 bytes, which costs a twentieth of the peak
// memory and of the time. Linked into executables only (the library leaves
// its users' allocator alone), and left out under the sanitizers, which bring
// their own.
//
// Slots of a size that is a multiple of 16 are 16-aligned (runs start on
// page boundaries), so any type that needs 16 bytes gets them; smaller
// alignments are what the runtime's own arena gives every object.
//
// Each thread takes slots from a heap of its own, with no lock: a heap is
// leased to one thread at a time and goes back to the pool when the thread
// ends. A slot deleted by another thread than its heap's goes on that heap's
// list of returns, which its thread takes back when a class runs short.

#include "base/small_heap.h"

#ifndef BASE_SMALL_HEAP_OFF

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Address space reserved once, at the first request (nothing is committed
// until touched); requests beyond it, or where it cannot be reserved (an
// address-space limit), go to malloc, as do those of threads beyond kHeaps.
constexpr std::size_t kRegion = std::size_t{16} << 30;
constexpr std::size_t kRun = std::size_t{64} << 10;
constexpr std::size_t kRuns = kRegion / kRun;
constexpr std::size_t kMaxSmall = pbconv::base::kSmallHeapMax;
constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = kMaxSmall / kStep + 1;  // class c holds c * kStep bytes; 0 unused
constexpr std::size_t kHeaps = 255;

struct FreeSlot {
  FreeSlot* next;
};

struct Heap {
  FreeSlot* free[kClasses] = {};
  char* bump[kClasses] = {};
  char* bump_end[kClasses] = {};
  // Slots other threads deleted, pushed one by one, taken all at once.
  std::atomic<FreeSlot*> returned{nullptr};
  std::atomic<bool> leased{false};
};

enum RegionState : int { kUnreserved, kReserving, kReady, kFailed };

// Zero-initialised static storage: usable before any constructor runs.
constinit std::atomic<int> region_state{kUnreserved};
constinit std::atomic<char*> region_start{nullptr};
constinit std::atomic<std::size_t> next_run{0};
// The class and the heap (index + 1) of every run handed out, by run index;
// written before the run's first slot is, read by whoever deletes a slot.
constinit unsigned char run_class[kRuns] = {};
constinit unsigned char run_heap[kRuns] = {};
constinit Heap heaps[kHeaps];

constinit thread_local Heap* my_heap = nullptr;
constinit thread_local std::size_t my_index = 0;  // index + 1; 0 before a lease
constinit thread_local bool no_heap = false;  // none left, or the thread is ending

bool RegionReady() {
  int state = region_state.load(std::memory_order_acquire);
  if (state == kReady) return true;
  if (state == kFailed) return false;
  if (state == kUnreserved && region_state.compare_exchange_strong(state, kReserving, std::memory_order_acq_rel)) {
    void* p = mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      region_state.store(kFailed, std::memory_order_release);
      return false;
    }
    region_start.store(static_cast<char*>(p), std::memory_order_relaxed);
    region_state.store(kReady, std::memory_order_release);
    return true;
  }
  // Another thread is reserving it; that takes one system call.
  while ((state = region_state.load(std::memory_order_acquire)) == kReserving) {
  }
  return state == kReady;
}

// A slot can only have been handed out once the region was ready, and the
// pointer reached this thread after that; for other pointers the region's
// start is null or final, either way the answer is no.
char* Region() { return region_start.load(std::memory_order_relaxed); }

bool Ours(const void* p) {
  char* region = Region();
  return region != nullptr && static_cast<std::size_t>(static_cast<const char*>(p) - region) < kRegion;
}

std::size_t RunOf(const void* slot) {
  return static_cast<std::size_t>(static_cast<const char*>(slot) - Region()) / kRun;
}

// The heap's lease ends with its thread; the slots on its lists stay there
// for the next thread that takes it.
struct Lease {
  ~Lease() {
    no_heap = true;
    if (my_heap != nullptr) my_heap->leased.store(false, std::memory_order_release);
    my_heap = nullptr;
  }
};

Heap* LeaseHeap() {
  if (no_heap || !RegionReady()) return nullptr;
  for (std::size_t i = 0; i < kHeaps; ++i) {
    bool free = false;
    if (heaps[i].leased.load(std::memory_order_relaxed) ||
        !heaps[i].leased.compare_exchange_strong(free, true, std::memory_order_acquire))
      continue;
    my_heap = &heaps[i];
    my_index = i + 1;
    // Registers the end of the lease with the thread's exit (the main
    // thread's comes with the process's).
    static thread_local Lease lease;
    (void)lease;
    return my_heap;
  }
  no_heap = true;
  return nullptr;
}

void PutBack(Heap& heap, FreeSlot* slot, std::size_t c) {
  slot->next = heap.free[c];
  heap.free[c] = slot;
}

// A slot for `n` bytes (1 to kMaxSmall) from the thread's heap, or null to
// fall back on malloc.
void* TakeSlot(std::size_t n) {
  Heap* heap = my_heap != nullptr ? my_heap : LeaseHeap();
  if (heap == nullptr) return nullptr;
  const std::size_t c = (n + kStep - 1) / kStep;
  if (heap->free[c] == nullptr && heap->returned.load(std::memory_order_relaxed) != nullptr) {
    for (FreeSlot* slot = heap->returned.exchange(nullptr, std::memory_order_acquire); slot != nullptr;) {
      FreeSlot* next = slot->next;
      PutBack(*heap, slot, run_class[RunOf(slot)]);
      slot = next;
    }
  }
  if (FreeSlot* slot = heap->free[c]) {
    heap->free[c] = slot->next;
    return slot;
  }
  const std::size_t size = c * kStep;
  if (static_cast<std::size_t>(heap->bump_end[c] - heap->bump[c]) < size) {
    const std::size_t run = next_run.fetch_add(1, std::memory_order_relaxed);
    if (run >= kRuns) return nullptr;
    run_class[run] = static_cast<unsigned char>(c);
    run_heap[run] = static_cast<unsigned char>(my_index);
    heap->bump[c] = Region() + run * kRun;
    heap->bump_end[c] = heap->bump[c] + kRun;
  }
  void* slot = heap->bump[c];
  heap->bump[c] += size;
  return slot;
}

void* Allocate(std::size_t n) {
  void* p = nullptr;
  if (n != 0 && n <= kMaxSmall) p = TakeSlot(n);
  if (p == nullptr) p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  if (!Ours(p)) {
    std::free(p);
    return;
  }
  auto* slot = static_cast<FreeSlot*>(p);
  const std::size_t run = RunOf(slot);
  const std::size_t owner = run_heap[run];
  if (owner == my_index && my_heap != nullptr) {
    PutBack(*my_heap, slot, run_class[run]);
    return;
  }
  std::atomic<FreeSlot*>& returned = heaps[owner - 1].returned;
  FreeSlot* head = returned.load(std::memory_order_relaxed);
  do {
    slot->next = head;
  } while (!returned.compare_exchange_weak(head, slot, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

#endif  // BASE_SMALL_HEAP_OFF
