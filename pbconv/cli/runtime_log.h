// The Protocol Buffers runtime's log lines (`[libprotobuf WARNING ...]`),
// caught while a RuntimeLog is alive on the thread that logs them, so that
// they never reach the terminal: the caller says in its own words what they
// said.
#ifndef PBCONV_CLI_RUNTIME_LOG_H_
#define PBCONV_CLI_RUNTIME_LOG_H_

#include <string>
#include <vector>

namespace pbconv::cli {

class RuntimeLog {
 public:
  // Catches this thread's lines until destroyed (captures nest: the inner one
  // takes them). Lines of other threads, or of no capture, go where they
  // went before the first capture (a fatal one always does).
  RuntimeLog();
  ~RuntimeLog();
  RuntimeLog(const RuntimeLog&) = delete;
  RuntimeLog& operator=(const RuntimeLog&) = delete;

  // The messages caught, as the runtime wrote them, in order.
  const std::vector<std::string>& lines() const { return lines_; }

  // The lines in pbconv's words, each once, in order: "FILE: no syntax
  // statement; read as proto2" for a .proto without `syntax`, the others as
  // the runtime wrote them.
  std::vector<std::string> Warnings() const;

 private:
  std::vector<std::string> lines_;
  std::vector<std::string>* outer_;
};

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_RUNTIME_LOG_H_
