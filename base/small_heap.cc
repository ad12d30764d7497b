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
// One thread owns the slots: the first to allocate, the program's main thread.
// Other threads take every request from malloc; a slot they delete goes on a
// list the owner takes back when it runs short.

#include "base/small_heap.h"

#ifndef BASE_SMALL_HEAP_OFF

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <new>

namespace {

// Address space reserved once, at the first request (nothing is committed
// until touched); requests beyond it, or where it cannot be reserved (an
// address-space limit), go to malloc.
constexpr std::size_t kRegion = std::size_t{16} << 30;
constexpr std::size_t kRun = std::size_t{64} << 10;
constexpr std::size_t kMaxSmall = base::kSmallHeapMax;
constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = kMaxSmall / kStep + 1;  // class c holds c * kStep bytes; 0 unused

struct FreeSlot {
  FreeSlot* next;
};

struct Heap {
  char* base = nullptr;
  char* next_run = nullptr;
  bool failed = false;
  FreeSlot* free[kClasses] = {};
  char* bump[kClasses] = {};
  char* bump_end[kClasses] = {};
  // The class of every run handed out, by run index.
  unsigned char run_class[kRegion / kRun] = {};
};

// Zero-initialised static storage: usable before any constructor runs.
constinit Heap heap;
// Slots deleted by other threads, pushed one by one, taken all at once.
constinit std::atomic<FreeSlot*> returned{nullptr};
constinit thread_local bool owner_thread = false;
constinit bool owned = false;

bool Reserve() {
  void* p = mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    heap.failed = true;
    return false;
  }
  heap.base = heap.next_run = static_cast<char*>(p);
  return true;
}

bool Ours(void* p) {
  return heap.base != nullptr && static_cast<std::size_t>(static_cast<char*>(p) - heap.base) < kRegion;
}

std::size_t ClassOf(const void* slot) {
  return heap.run_class[static_cast<std::size_t>(static_cast<const char*>(slot) - heap.base) / kRun];
}

void PutBack(FreeSlot* slot, std::size_t c) {
  slot->next = heap.free[c];
  heap.free[c] = slot;
}

// A slot for `n` bytes (1 to kMaxSmall), or null to fall back on malloc.
void* TakeSlot(std::size_t n) {
  const std::size_t c = (n + kStep - 1) / kStep;
  if (heap.free[c] == nullptr && returned.load(std::memory_order_relaxed) != nullptr) {
    for (FreeSlot* slot = returned.exchange(nullptr, std::memory_order_acquire); slot != nullptr;) {
      FreeSlot* next = slot->next;
      PutBack(slot, ClassOf(slot));
      slot = next;
    }
  }
  if (FreeSlot* slot = heap.free[c]) {
    heap.free[c] = slot->next;
    return slot;
  }
  const std::size_t size = c * kStep;
  if (static_cast<std::size_t>(heap.bump_end[c] - heap.bump[c]) < size) {
    if (heap.base == nullptr && (heap.failed || !Reserve())) return nullptr;
    if (static_cast<std::size_t>(heap.base + kRegion - heap.next_run) < kRun) return nullptr;
    heap.run_class[static_cast<std::size_t>(heap.next_run - heap.base) / kRun] = static_cast<unsigned char>(c);
    heap.bump[c] = heap.next_run;
    heap.bump_end[c] = heap.next_run + kRun;
    heap.next_run += kRun;
  }
  void* slot = heap.bump[c];
  heap.bump[c] += size;
  return slot;
}

bool IsOwner() {
  if (owner_thread) return true;
  if (owned) return false;
  // The first allocation comes before main, on the thread that runs it.
  owned = true;
  owner_thread = true;
  return true;
}

void* Allocate(std::size_t n) {
  void* p = nullptr;
  if (n != 0 && n <= kMaxSmall && IsOwner()) p = TakeSlot(n);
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
  if (owner_thread) {
    PutBack(slot, ClassOf(slot));
    return;
  }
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
