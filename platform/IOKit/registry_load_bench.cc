// Measures what loading a registry file costs: wall time and peak resident
// memory of one load through the I/O Kit stand-in, each load in a process of
// its own: a large realistic dump as XML and binary, beside `xmllint --stream
// --noout` on the XML, then files shaped to cost the loader the most (listed
// one per line as "PATH<TAB>WHAT", as registry_shapes prints them). Prints each
// figure beside its goal; a figure over its goal, a shaped file's crash
// included, is printed, not an error. Exits non-zero when a measurement could
// not be made or the realistic dump does not load.
// Usage: registry_load_bench [--runs N] REGISTRY.plist REGISTRY.bplist [SHAPES]
#include <IOKit/IOKit.h>
#include <IOKit/IOKitTestHelper.h>
#include <signal.h>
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
#include <fstream>
#include <string>
#include <vector>

#include "plist_reader.h"

namespace {

constexpr double kTimeGoal = 2.0;    // times xmllint's
constexpr double kMemoryGoal = 4.0;  // times the XML dump's size

// A shaped file: at most this long, at most the file, the budget and this much
// more at its peak. A load is stopped at kStopSeconds or kStopBytes of address
// space (then it runs out of memory), far past both goals.
constexpr double kShapeSeconds = 2.0;
constexpr uint64_t kShapeSlackBytes = uint64_t{64} << 20;
constexpr unsigned kStopSeconds = 10;
constexpr uint64_t kStopBytes = uint64_t{2} << 30;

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
Run Measure(Child child, bool capped = false) {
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
    if (capped) {
      const rlimit space{kStopBytes, kStopBytes};
      setrlimit(RLIMIT_AS, &space);
      alarm(kStopSeconds);
    }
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
  if (!run.ok && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    run.fault += (run.fault.empty() ? "" : "; ") +
                 std::string("stopped after ").append(std::to_string(kStopSeconds)).append(" s");
  } else if (!run.ok) {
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

// Visits every value reachable from `value`, as a reader that converts values
// does; returns how many.
uint64_t Walk(CFTypeRef value) {
  uint64_t visits = 1;
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFArrayGetTypeID()) {
    const auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      visits += Walk(CFArrayGetValueAtIndex(array, i));
    }
  } else if (type == CFDictionaryGetTypeID()) {
    const auto dictionary = static_cast<CFDictionaryRef>(value);
    std::vector<const void*> keys(CFDictionaryGetCount(dictionary)), values(keys.size());
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (const void* item : values) visits += Walk(item);
    visits += keys.size();
  }
  return visits;
}

// Loads a registry file, then reads and walks every entry's properties as the
// plug-in does, through the IOService plane from the root (an entry once per
// parent): what the registry hands out must cost its readers no more than the
// file does.
int LoadAndRead(const char* path) {
  if (!IOTestLoadRegistryFile(path)) return 1;
  std::vector<io_registry_entry_t> pending{IORegistryGetRootEntry(kIOMasterPortDefault)};
  while (!pending.empty()) {
    io_registry_entry_t entry = pending.back();
    pending.pop_back();
    CFMutableDictionaryRef properties = nullptr;
    if (IORegistryEntryCreateCFProperties(entry, &properties, kCFAllocatorDefault, 0) ==
        kIOReturnSuccess) {
      const uint64_t visits = Walk(properties);  // used, so that the walk stays
      CFRelease(properties);
      if (visits == 0) return 1;
    }
    io_iterator_t children = 0;
    if (IORegistryEntryGetChildIterator(entry, kIOServicePlane, &children) == kIOReturnSuccess) {
      while (io_object_t child = IOIteratorNext(children)) pending.push_back(child);
      IOObjectRelease(children);
    }
    IOObjectRelease(entry);
  }
  return 0;
}

// The loader's fault line without what every one says: the path and the end.
std::string Reason(const std::string& fault, const std::string& path) {
  const std::string head = "IOKit: registry file " + path + ": ", tail = "; the registry is empty";
  std::string reason = fault;
  if (reason.rfind(head, 0) == 0) reason.erase(0, head.size());
  if (reason.size() >= tail.size() &&
      reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0) {
    reason.resize(reason.size() - tail.size());
  }
  return reason;
}

// Loads each shaped file once, capped, and prints what became of it beside the
// goals. False when a file could not be run at all.
bool MeasureShapes(const char* list) {
  std::ifstream lines(list);
  if (!lines) {
    fprintf(stderr, "registry_load_bench: cannot read %s\n", list);
    return false;
  }
  printf(
      "Files shaped to cost the loader the most (one load each; goals: at most %.0f s on 8 "
      "idle cores, peak within the file + the %llu MiB budget + %llu MiB):\n",
      kShapeSeconds, static_cast<unsigned long long>(iokit::kMaxHeldBytes >> 20),
      static_cast<unsigned long long>(kShapeSlackBytes >> 20));
  bool ok = true;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    const std::string path = line.substr(0, tab);
    const std::string what = tab == std::string::npos ? path : line.substr(tab + 1);
    const uint64_t size = FileSize(path.c_str());
    if (size == 0) {
      fprintf(stderr, "registry_load_bench: no file %s\n", path.c_str());
      ok = false;
      continue;
    }
    Run run = Measure([&path] { return LoadAndRead(path.c_str()); }, true);
    const uint64_t peak_goal = size + iokit::kMaxHeldBytes + kShapeSlackBytes;
    const bool in_time = run.ok && run.seconds <= kShapeSeconds;
    const bool in_memory = run.peak_bytes <= peak_goal;
    printf("  %-52s %7.1f MiB: %6.2f s  peak %7.1f MiB  %s\n", what.c_str(), Megabytes(size),
           run.seconds, Megabytes(run.peak_bytes),
           in_time && in_memory ? "within goals"
           : in_time            ? "OVER: memory"
           : in_memory          ? "OVER: time"
                                : "OVER: time and memory");
    printf("    %s\n", run.loaded ? "accepted, every entry's properties read"
                       : run.ok   ? ("refused: " + Reason(run.fault, path)).c_str()
                                  : ("did not finish: " + Reason(run.fault, path)).c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--runs") == 0) {
    runs = atoi(argv[2]);
    first = 3;
  }
  if (argc - first < 2 || argc - first > 3 || runs < 1) {
    fprintf(stderr,
            "usage: registry_load_bench [--runs N] REGISTRY.plist REGISTRY.bplist [SHAPES]\n");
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
  const uint64_t xml_size = FileSize(xml);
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
      status = 1;
    } else {
      // The goal is against the XML dump: the binary form holds the same one.
      printf("%6.2f s  peak %7.1f MiB\n", run.seconds, Megabytes(run.peak_bytes));
      printf(
          "    time %.2fx xmllint's (goal: at most %.0fx); peak %.2fx the XML dump%s "
          "(goal: under %.0fx)\n",
          run.seconds / reference.seconds, kTimeGoal,
          static_cast<double>(run.peak_bytes) / static_cast<double>(xml_size),
          path == xml ? "" : " it holds", kMemoryGoal);
    }
  }
  if (argc - first == 3 && !MeasureShapes(argv[first + 2])) status = 1;
  return status;
}
