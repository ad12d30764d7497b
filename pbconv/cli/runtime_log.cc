/*
 * Routes the runtime's messages through one process-wide handler, installed by the first capture
 * and left in place, to a per-thread pointer at the innermost capture's lines. Each capture saves
 * the pointer it replaces and restores it when destroyed, so a thread's captures must end in
 * reverse order.
 */
#include "pbconv/cli/runtime_log.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include <google/protobuf/stubs/logging.h>

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;

constexpr std::string_view kNoSyntax = "No syntax specified for the proto file: ";
constexpr std::string_view kNoSyntaxEnd = ". Please use";
constexpr std::string_view kNoSyntaxSaid = ": no syntax statement; read as proto2";

gp::LogHandler* previous = nullptr;
thread_local std::vector<std::string>* caught = nullptr;

void Handle(gp::LogLevel level, const char* file, int line, const std::string& message) {
  if (caught != nullptr && level < gp::LOGLEVEL_FATAL) {
    caught->push_back(message);
  } else if (previous != nullptr) {
    previous(level, file, line, message);
  }
}

}  // namespace

RuntimeLog::RuntimeLog() {
  static std::once_flag once;
  std::call_once(once, [] { previous = gp::SetLogHandler(&Handle); });
  outer_ = caught;
  caught = &lines_;
}

RuntimeLog::~RuntimeLog() { caught = outer_; }

std::vector<std::string> RuntimeLog::Warnings() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_) {
    std::string said = line;
    if (line.rfind(kNoSyntax, 0) == 0) {
      // Without the end text, find gives npos and substr takes the rest of the line.
      const std::size_t end = line.find(kNoSyntaxEnd, kNoSyntax.size());
      said = line.substr(kNoSyntax.size(), end - kNoSyntax.size()) + std::string(kNoSyntaxSaid);
    }
    // Compared after rewording, so lines that differ only past the file name become one.
    if (std::find(out.begin(), out.end(), said) == out.end()) out.push_back(std::move(said));
  }
  return out;
}

}  // namespace pbconv::cli
