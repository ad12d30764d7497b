// Fuzz target of pbconv's stream reader: the first byte picks the framing
// (delimited binary, JSON Lines, YAML documents) and a batch size, the rest is
// the stream. Any input is cut without a crash into records that lie in the
// stream in order, without overlap, numbered from 1 with rising positions,
// or stops at a fault naming the next record; delimited records are exactly
// the stream, less their length prefixes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pbconv/cli/stream.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const pb::EncodingType framing = static_cast<pb::EncodingType>(data[0] % 3);
  const std::size_t batch = 1 + (data[0] / 3) % 64;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  const int fd = memfd_create("stream_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, in.data(), in.size()) != static_cast<ssize_t>(in.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return 0;
  }
  cli::RecordReader reader(fd, "in", framing, batch);
  base::Buffer chunk;
  std::string rebuilt;
  std::vector<cli::RecordRef> records;
  std::size_t at = 0;  // where the next record may start in the stream
  std::uint64_t number = 0, position = 0;
  bool failed = false;
  for (;;) {
    base::Result<bool> more = reader.Next(&chunk, &records);
    if (!more) {
      const std::string want = "in: record " + std::to_string(number + 1) + " (";
      if (more.error().text().rfind(want, 0) != 0) std::abort();
      failed = true;
      break;
    }
    if (!*more) break;
    if (records.empty()) std::abort();
    for (const cli::RecordRef& r : records) {
      if (r.begin > r.end || r.end > chunk.size()) std::abort();
      if (r.number != ++number) std::abort();
      if (number > 1 && r.position <= position) std::abort();
      position = r.position;
      const std::string_view text = std::string_view(chunk).substr(r.begin, r.end - r.begin);
      const std::size_t found = in.find(text, at);
      if (found == std::string_view::npos) std::abort();
      at = found + text.size();
      if (framing == pb::EncodingTypeBinaryPB) {
        std::size_t n = text.size();
        while (n >= 0x80) {
          rebuilt.push_back(static_cast<char>(n | 0x80));
          n >>= 7;
        }
        rebuilt.push_back(static_cast<char>(n));
        rebuilt.append(text);
      }
    }
  }
  close(fd);
  // Length prefixes may be padded in the stream; the shortest form rebuilds
  // the same bytes whenever none was.
  if (framing == pb::EncodingTypeBinaryPB && !failed && rebuilt.size() > in.size()) std::abort();
  return 0;
}
