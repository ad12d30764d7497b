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

namespace proto::internal {

class JsonOutput {
 public:
  // Replaces what `buf` held; the text is in it once Finish is called.
  explicit JsonOutput(base::Buffer& buf) : buf_(buf) {
    buf_.Clear();
    cur_ = end_ = buf_.data();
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
  // The buffer grows without zero-filling, and a large one moves its pages,
  // not its bytes.
  void Grow(std::size_t n) {
    buf_.Commit(cur_);
    cur_ = buf_.Room(n);
    end_ = buf_.data() + buf_.capacity();
  }

  base::Buffer& buf_;
  char* cur_;
  char* end_;
};

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_OUTPUT_H_
