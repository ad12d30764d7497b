// The growing output of the proto3 JSON writer, in the caller's buffer:
// callers ask for room, write through the pointer and commit, so the hot
// paths avoid a capacity check per byte.
#ifndef PROTO_INTERNAL_JSON_OUTPUT_H_
#define PROTO_INTERNAL_JSON_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/json.h"

namespace pbconv::proto::internal {

class JsonOutput {
 public:
  // A piece `take` refused, with its error, thrown out of the writer.
  struct PieceRefused {
    base::Error error;
  };

  // Replaces what `buf` held; the text is in it once Finish is called. With
  // `take`, the text written so far goes to it whenever a piece is ready,
  // and `buf` keeps only the rest.
  explicit JsonOutput(base::Buffer& buf, const JsonPieces* take = nullptr) : buf_(buf), take_(take) {
    buf_.Clear();
    if (take_ != nullptr) buf_.Room(kPiece);
    cur_ = buf_.data();
    end_ = take_ != nullptr ? cur_ + buf_.capacity() : cur_;
  }
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) Grow(n);
    return cur_;
  }
  void Commit(char* p) { cur_ = p; }
  void Append(std::string_view s) {
    char* p = Room(s.size());
    std::memcpy(p, s.data(), s.size());
    cur_ = p + s.size();
  }
  // A short text whose buffer has at least 32 readable bytes (see
  // JsonField::head) goes over as one fixed-size copy.
  void AppendPadded(const std::string& s) {
    if (s.size() > 32) return Append(s);
    char* p = Room(32);
    std::memcpy(p, s.data(), 32);
    cur_ = p + s.size();
  }
  void Push(char c) {
    Room(1);
    *cur_++ = c;
  }
  void Finish() { buf_.Commit(cur_); }

 private:
  // The room a writer with pieces keeps; a piece goes once it fills at least
  // half of it, so the room is reused while it is in the processor's caches.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // The buffer grows without zero-filling, and a large one moves its pages,
  // not its bytes. Nothing written is read back, so once a piece is ready it
  // can go.
  void Grow(std::size_t n) {
    buf_.Commit(cur_);
    if (take_ != nullptr && buf_.size() >= kPiece / 2) {
      if (base::Result<void> taken = (*take_)(buf_.view()); !taken) throw PieceRefused{taken.error()};
      buf_.Clear();
    }
    cur_ = buf_.Room(n);
    end_ = buf_.data() + buf_.capacity();
  }

  base::Buffer& buf_;
  const JsonPieces* take_;
  char* cur_;
  char* end_;
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_OUTPUT_H_
