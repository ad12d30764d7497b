// Runs a program several times and reports its wall time, peak resident
// memory and page faults, each taken from the child alone: the time from spawn to reaped exit,
// the memory from wait4's rusage (which, unlike a shell's, counts no wrapper).
// Linked static and kept small, because a spawned child starts out with the
// spawning process's high-water mark and this sets the floor of every figure.
//
//   run_child [-k] [-n RUNS] [-w WARMUPS] [-o OUT] [-e ERR] -- PROG ARG...
//
// Standard input is /dev/null; standard output and error go to OUT and ERR
// (default /dev/null). Prints one line:
//   STATUS MEDIAN_SECONDS MIN_SECONDS MEDIAN_MAXRSS_KIB MAX_MAXRSS_KIB MEDIAN_FAULTS
// where FAULTS counts the minor and major page faults of one run, and STATUS is the first non-zero exit status (128+N for signal N), else 0.
// The runs stop at the first failure, unless -k (keep going) is given, for
// timing a run that is meant to fail.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  int status;
  double seconds;
  long maxrss_kib;
  long faults;
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool RunOnce(char** argv, const char* out, const char* err, Sample* sample) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  pid_t pid;
  double start = Now();
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "run_child: cannot run %s: %s\n", argv[0], std::strerror(rc));
    return false;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run_child: wait4: %s\n", std::strerror(errno));
      return false;
    }
  }
  sample->seconds = Now() - start;
  sample->maxrss_kib = usage.ru_maxrss;
  sample->faults = usage.ru_minflt + usage.ru_majflt;
  sample->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Usage() {
  std::fprintf(stderr, "usage: run_child [-k] [-n RUNS] [-w WARMUPS] [-o OUT] [-e ERR] -- PROG ARG...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmups = 1;
  bool keep_going = false;
  const char* out = "/dev/null";
  const char* err = "/dev/null";
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-k") {
      keep_going = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "-n") {
      runs = std::atoi(argv[++i]);
    } else if (arg == "-w") {
      warmups = std::atoi(argv[++i]);
    } else if (arg == "-o") {
      out = argv[++i];
    } else if (arg == "-e") {
      err = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc || runs < 1 || warmups < 0) return Usage();
  char** child = argv + i;

  std::vector<double> seconds;
  std::vector<long> rss;
  std::vector<long> faults;
  int first_failure = 0;
  for (int r = 0; r < warmups + runs; ++r) {
    Sample s;
    if (!RunOnce(child, out, err, &s)) return 1;
    if (s.status != 0 && first_failure == 0) first_failure = s.status;
    if (r >= warmups) {
      seconds.push_back(s.seconds);
      rss.push_back(s.maxrss_kib);
      faults.push_back(s.faults);
    }
    if (s.status != 0 && !keep_going) break;
  }
  if (seconds.empty()) {
    std::printf("%d 0 0 0 0 0\n", first_failure);
    return 0;
  }
  std::printf("%d %.6f %.6f %ld %ld %ld\n", first_failure, Median(seconds),
              *std::min_element(seconds.begin(), seconds.end()), Median(rss), *std::max_element(rss.begin(), rss.end()),
              Median(faults));
  return 0;
}
