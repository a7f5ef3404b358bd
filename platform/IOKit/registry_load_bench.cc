// Measures what loading a large registry file costs: wall time and peak
// resident memory of one load through the I/O Kit stand-in, each load in a
// process of its own, beside `xmllint --stream --noout` on the XML file.
// Prints each figure beside its goal; a figure over its goal is printed, not
// an error. Exits non-zero only when a measurement could not be made.
// Usage: registry_load_bench [--runs N] REGISTRY.plist REGISTRY.bplist
#include <IOKit/IOKitTestHelper.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double kTimeGoal = 2.0;    // times xmllint's
constexpr double kMemoryGoal = 4.0;  // times the file's size

// One run: wall seconds, peak RSS in bytes, and what the run said on stderr.
struct Run {
  bool ok = false;        // ran to its end (a refused file counts as run)
  bool loaded = false;
  double seconds = 0;
  uint64_t peak_bytes = 0;
  std::string fault;
};

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `child` in a new process with stderr into a pipe; times it from fork to
// reaping, and takes its peak RSS from wait4's resource usage.
template <typename Child>
Run Measure(Child child) {
  Run run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  fflush(nullptr);
  const double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    _exit(child());
  }
  close(pipe_ends[1]);
  char buffer[4096];
  ssize_t got;
  while (pid > 0 && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    run.fault.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = Now() - start;
  run.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  while (!run.fault.empty() && run.fault.back() == '\n') run.fault.pop_back();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  run.loaded = run.ok && WEXITSTATUS(status) == 0;
  if (!run.ok) {
    run.fault += WIFSIGNALED(status) ? " (killed by signal " + std::to_string(WTERMSIG(status)) + ")"
                                     : " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return run;
}

// The median time and the highest peak of `count` runs; stops at the first
// run that failed or did not load, and returns that one.
template <typename Child>
Run MeasureMedian(int count, Child child) {
  std::vector<double> times;
  Run result;
  for (int i = 0; i < count; ++i) {
    Run run = Measure(child);
    if (!run.ok || !run.loaded) return run;
    times.push_back(run.seconds);
    result.peak_bytes = std::max(result.peak_bytes, run.peak_bytes);
    result.ok = result.loaded = true;
  }
  std::sort(times.begin(), times.end());
  result.seconds = times.size() % 2 ? times[times.size() / 2]
                                    : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  return result;
}

uint64_t FileSize(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--runs") == 0) {
    runs = atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 2 || runs < 1) {
    fprintf(stderr, "usage: registry_load_bench [--runs N] REGISTRY.plist REGISTRY.bplist\n");
    return 2;
  }
  const char* xml = argv[first];
  const char* binary = argv[first + 1];

  printf("Loading a registry file (each load in its own process; time: the median of %d, "
         "peak RSS: the highest):\n", runs);
  Run reference = MeasureMedian(runs, [xml] {
    execlp("xmllint", "xmllint", "--stream", "--noout", xml, static_cast<char*>(nullptr));
    return 127;
  });
  printf("  xmllint --stream --noout, XML %6.1f MiB:  %6.2f s  peak %7.1f MiB\n",
         Megabytes(FileSize(xml)), reference.seconds, Megabytes(reference.peak_bytes));
  if (!reference.ok || !reference.loaded) {
    fprintf(stderr, "registry_load_bench: xmllint failed: %s\n", reference.fault.c_str());
    return 1;
  }
  int status = 0;
  for (const char* path : {xml, binary}) {
    const char* form = path == xml ? "XML   " : "binary";
    const uint64_t size = FileSize(path);
    Run run = MeasureMedian(runs, [path] { return IOTestLoadRegistryFile(path) ? 0 : 1; });
    printf("  loader, %s %6.1f MiB:               ", form, Megabytes(size));
    if (!run.ok) {
      printf("failed: %s\n", run.fault.c_str());
      status = 1;
    } else if (!run.loaded) {
      printf("refused: %s\n", run.fault.c_str());
    } else {
      printf("%6.2f s  peak %7.1f MiB\n", run.seconds, Megabytes(run.peak_bytes));
      printf("    time %.2fx xmllint's (goal: at most %.0fx); peak %.2fx the file (goal: under %.0fx)\n",
             run.seconds / reference.seconds, kTimeGoal,
             static_cast<double>(run.peak_bytes) / static_cast<double>(size), kMemoryGoal);
    }
  }
  return status;
}
