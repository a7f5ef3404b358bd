// Speed and steadiness of the members the program calls: the statistics through
// the host against the same work done with the platform calls, MatchingServices
// as the registry grows, and many refreshes without growth in live objects or
// memory.
#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKitTestHelper.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"

namespace {

const char kStatistics[] = "IORegistryQuor.PerformanceStatistics as Dictionary";
const char kMatching[] =
    "IORegistryQuor.MatchingServices(servicename as string) as "
    "IORegistryNodeQuor()";
const char kDirectName[] = "StatisticsDirect";
const char kHostName[] = "StatisticsThroughHost";

// The member at `signature` of the Brackwell copy loaded for this program.
void *Member(const char *signature) {
  static bool loaded = [] {
    std::string error;
    dorn_test::HostReset();
    if (!dorn_test::HostLoadPluginCopy(dorn_test::BrackwellPath(), &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      exit(1);
    }
    return true;
  }();
  (void)loaded;
  void *address = RuntimeFindPluginMember(signature);
  if (address == nullptr) {
    fprintf(stderr, "no member %s\n", signature);
    exit(1);
  }
  return address;
}

// The registry in use: 0 for the sample, otherwise the entry count of a
// generated one. Loading 100,000 entries takes a while, so it is kept.
void UseRegistry(int entries) {
  static int current = -1;
  if (current == entries) return;
  current = entries;
  if (entries == 0) {
    IOTestUseDefaultRegistry();
    return;
  }
  // One entry in ten is a service the benchmark matches; the rest fill the
  // walk.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
      "version=\"1.0\"><dict>"
      "<key>IOObjectClass</key><string>IORegistryEntry</string>"
      "<key>IORegistryEntryName</key><string>Root</string>"
      "<key>IORegistryEntryChildren</key><array>";
  for (int i = 0; i < entries; ++i) {
    xml += "<dict><key>IOObjectClass</key><string>";
    xml += i % 10 == 0 ? "BenchService" : "IOService";
    xml += "</string><key>IORegistryEntryName</key><string>e" +
           std::to_string(i) + "</string></dict>";
  }
  xml += "</array></dict></plist>\n";
  if (!IOTestLoadRegistryXML(xml.c_str())) exit(1);
}

// Resident memory of this process in kB.
long ResidentKB() {
  long pages = 0, resident = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

DornObject NewStringVariant(const char *text) {
  DornString s = RuntimeNewString(text, static_cast<int32_t>(strlen(text)),
                                  kDornEncodingUTF8);
  DornObject v = RuntimeStringToVariant(s);
  RuntimeUnlockString(s);
  return v;
}

// One refresh as the program's timer does it: the statistics and three figures.
int64_t Refresh(void *statistics, DornObject const keys[3]) {
  DornObject d = RuntimeCallPluginMember<DornObject>(statistics);
  int64_t sum = 0;
  for (int i = 0; d != nullptr && i < 3; ++i) {
    int found = 0;
    sum += RuntimeVariantInt64(RuntimeDictionaryValue(d, keys[i], &found));
  }
  RuntimeUnlockObject(d);
  return sum;
}

void StatisticsThroughHost(benchmark::State &state) {
  void *statistics = Member(kStatistics);
  UseRegistry(0);
  for (auto _ : state) {
    DornObject d = RuntimeCallPluginMember<DornObject>(statistics);
    benchmark::DoNotOptimize(d);
    RuntimeUnlockObject(d);
  }
}

void StatisticsDirect(benchmark::State &state) {
  UseRegistry(0);
  const CFStringRef keys[3] = {CFSTR("GPU Core Utilization"),
                               CFSTR("vramFreeBytes"), CFSTR("vramUsedBytes")};
  for (auto _ : state) {
    int64_t figures[3] = {0, 0, 0};
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault,
                                     IOServiceMatching("IOAccelerator"),
                                     &iterator) == KERN_SUCCESS) {
      bool done = false;
      for (io_service_t s; !done && (s = IOIteratorNext(iterator)) != 0;) {
        CFMutableDictionaryRef properties = nullptr;
        if (IORegistryEntryCreateCFProperties(
                s, &properties, kCFAllocatorDefault, 0) == KERN_SUCCESS) {
          CFTypeRef stats =
              CFDictionaryGetValue(properties, CFSTR("PerformanceStatistics"));
          if (stats != nullptr &&
              CFGetTypeID(stats) == CFDictionaryGetTypeID()) {
            for (int i = 0; i < 3; ++i) {
              CFTypeRef n = CFDictionaryGetValue(
                  static_cast<CFDictionaryRef>(stats), keys[i]);
              if (n != nullptr && CFGetTypeID(n) == CFNumberGetTypeID()) {
                CFNumberGetValue(static_cast<CFNumberRef>(n),
                                 kCFNumberSInt64Type, &figures[i]);
              }
            }
            done = true;
          }
          CFRelease(properties);
        }
        IOObjectRelease(s);
      }
      IOObjectRelease(iterator);
    }
    benchmark::DoNotOptimize(figures);
  }
}

void MatchingServices(benchmark::State &state) {
  void *matching = Member(kMatching);
  const int entries = static_cast<int>(state.range(0));
  UseRegistry(entries);
  DornString name = RuntimeNewString("BenchService", 12, kDornEncodingASCII);
  int32_t nodes = 0;
  for (auto _ : state) {
    DornObject array = RuntimeCallPluginMember<DornObject>(matching, name);
    nodes = RuntimeArrayUBound(array) + 1;
    RuntimeUnlockObject(array);  // destroys every node: part of the cost
  }
  RuntimeUnlockString(name);
  state.counters["nodes"] = nodes;
  state.SetComplexityN(entries);
}

// Counts after a warm-up and after all refreshes; every growth should be 0.
void Refreshes(benchmark::State &state) {
  void *statistics = Member(kStatistics);
  UseRegistry(0);
  DornObject keys[3] = {NewStringVariant("GPU Core Utilization"),
                        NewStringVariant("vramFreeBytes"),
                        NewStringVariant("vramUsedBytes")};
  for (int i = 0; i < 1000; ++i) Refresh(statistics, keys);
  const int32_t objects = dorn_test::HostLiveObjects();
  const int32_t strings = dorn_test::HostLiveStrings();
  const CFIndex cf_objects = CFTestLiveObjectCount();
  const int handles = IOTestLiveHandleCount();
  const long resident = ResidentKB();
  int64_t sum = 0;
  for (auto _ : state) sum += Refresh(statistics, keys);
  benchmark::DoNotOptimize(sum);
  state.counters["host_objects_growth"] =
      dorn_test::HostLiveObjects() - objects;
  state.counters["host_strings_growth"] =
      dorn_test::HostLiveStrings() - strings;
  state.counters["cf_objects_growth"] =
      static_cast<double>(CFTestLiveObjectCount() - cf_objects);
  state.counters["iokit_handles_growth"] = IOTestLiveHandleCount() - handles;
  state.counters["resident_kB_start"] = static_cast<double>(resident);
  state.counters["resident_kB_growth"] =
      static_cast<double>(ResidentKB() - resident);
  for (DornObject k : keys) RuntimeUnlockObject(k);
}

// Repeated, so that the ratio compares medians rather than two single runs.
BENCHMARK(StatisticsThroughHost)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(StatisticsDirect)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(MatchingServices)
    ->Arg(1000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Refreshes)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's median time per iteration
// over its repetitions for the ratio (a single run's time when it is not
// repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_ns_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
        median_ns_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Median time per iteration in ns, or 0 when the benchmark did not run.
  double Median(const std::string &name) const {
    auto it = median_ns_.find(name);
    return it == median_ns_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> median_ns_;
};

}  // namespace

int main(int argc, char **argv) {
  unsetenv("PLATFORM_IOREGISTRY_FILE");  // the sample registry
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double host = reporter.Median(kHostName);
  const double direct = reporter.Median(kDirectName);
  if (host > 0 && direct > 0) {
    printf(
        "PerformanceStatistics through the host: %.0f ns, direct platform "
        "calls: %.0f ns (medians), ratio %.2f (target: at most 2)\n",
        host, direct, host / direct);
  }
  benchmark::Shutdown();
  return 0;
}
