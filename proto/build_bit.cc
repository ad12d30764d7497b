/*
 * Takes one bit from the running executable's ELF build-id note and picks the error prefix by it.
 * BuildBit prefers a forced value, else the cached result of DeriveBuildBit, which finds PT_NOTE
 * segments through the program headers and has BitFromNotes search them. A file that cannot be
 * read or parsed yields 0, not an error.
 */
#include "proto/build_bit.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"

namespace pbconv::proto {
namespace {

constexpr std::string_view kPrefixSpace = "proto: ";
constexpr std::string_view kPrefixNbsp = "proto:\xC2\xA0";

// Negative means nothing is forced.
std::atomic<int> forced_bit{-1};

// Loops over short reads; end of file before `n` bytes counts as failure.
bool ReadAt(int fd, void* buf, std::size_t n, off_t off) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, off);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    off += got;
  }
  return true;
}

// Looks for the GNU build-id note in one PT_NOTE segment.
int BitFromNotes(const std::vector<unsigned char>& notes) {
  std::size_t pos = 0;
  // Rounds up to a multiple of 4: 5 becomes 8, 4 stays 4.
  auto align4 = [](std::size_t v) { return (v + 3) & ~std::size_t{3}; };
  while (pos + sizeof(Elf64_Nhdr) <= notes.size()) {
    Elf64_Nhdr nh;
    std::memcpy(&nh, notes.data() + pos, sizeof nh);
    pos += sizeof nh;
    std::size_t name_at = pos;
    std::size_t desc_at = name_at + align4(nh.n_namesz);
    std::size_t next = desc_at + align4(nh.n_descsz);
    // Also keeps the name compare below in bounds, since a 4-byte name ends exactly at desc_at.
    if (desc_at > notes.size() || desc_at + nh.n_descsz > notes.size()) return -1;
    // The length 4 counts the terminating NUL of "GNU".
    if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
        std::memcmp(notes.data() + name_at, "GNU", 4) == 0 && nh.n_descsz > 0) {
      // The build id is the linker's hash of the file; its first bit will do.
      return notes[desc_at] & 1;
    }
    pos = next;
  }
  return -1;
}

}  // namespace

int DeriveBuildBit(const char* path) {
  base::UniqueFd file = base::UniqueFd::Open(path, O_RDONLY);
  if (!file.valid()) return 0;
  const int fd = file.get();
  int bit = 0;
  Elf64_Ehdr eh;
  // The entry size must match because the table is read straight into an Elf64_Phdr array.
  if (ReadAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum < 4096) {
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    if (ReadAt(fd, ph.data(), ph.size() * sizeof(Elf64_Phdr), static_cast<off_t>(eh.e_phoff))) {
      for (const Elf64_Phdr& p : ph) {
        // The 64 KiB cap bounds the allocation below.
        if (p.p_type != PT_NOTE || p.p_filesz == 0 || p.p_filesz > (1u << 16)) continue;
        std::vector<unsigned char> notes(p.p_filesz);
        if (!ReadAt(fd, notes.data(), notes.size(), static_cast<off_t>(p.p_offset))) break;
        int b = BitFromNotes(notes);
        if (b >= 0) {
          bit = b;
          break;
        }
      }
    }
  }
  return bit;
}

int BuildBit() {
  int forced = forced_bit.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  // Initialized once, even when threads race here.
  static const int derived = DeriveBuildBit("/proc/self/exe");
  return derived;
}

std::string_view ErrorPrefix() { return BuildBit() ? kPrefixNbsp : kPrefixSpace; }

void SetBuildBitForTesting(int bit) { forced_bit.store(bit, std::memory_order_relaxed); }

}  // namespace pbconv::proto
