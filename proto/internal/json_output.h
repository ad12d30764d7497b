// The growing output of the proto3 JSON writer: callers ask for room, write
// through the pointer and commit, so the hot paths avoid a capacity check per
// byte.
#ifndef PROTO_INTERNAL_JSON_OUTPUT_H_
#define PROTO_INTERNAL_JSON_OUTPUT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace proto::internal {

class JsonOutput {
 public:
  JsonOutput() : cur_(buf_.data()), end_(cur_) {}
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
  std::string Take() {
    buf_.resize(static_cast<std::size_t>(cur_ - buf_.data()));
    return std::move(buf_);
  }

 private:
  void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
    buf_.resize(std::max({buf_.size() * 2, used + n, std::size_t{4096}}));
    cur_ = buf_.data() + used;
    end_ = buf_.data() + buf_.size();
  }

  std::string buf_;
  char* cur_;
  char* end_;
};

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_OUTPUT_H_
