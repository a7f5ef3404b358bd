// Benchmarks of the registry stand-in: loading a registry of 10,000 entries
// and matching one class over it (a single walk of the IOService plane).
#include <IOKit/IOKit.h>
#include <IOKit/IOKitTestHelper.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kBranches = 100;
constexpr int kLeavesPerBranch = 99;  // 100 + 100 * 99 = 10,000 entries

// A registry shaped like a Mac's: branches of devices, one accelerator in
// every ten leaves, each entry with a handful of properties.
std::string LargeRegistry() {
  // The text opens the root's dictionary and its children array. The loop appends one dict per
  // branch and the return closes both, so the opening and closing parts must stay matched for the
  // load to succeed.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
      "<dict><key>IORegistryEntryName</key><string>Root</string>"
      "<key>IOObjectClass</key><string>IORegistryEntry</string>"
      "<key>IORegistryEntryChildren</key><array>";
  // Returns the body of an entry's dict without its enclosing tags, so a caller can add
  // IORegistryEntryChildren before closing it. Branches get location b and leaves get location l,
  // so leaf names and locations repeat under every branch: dev3 at 3 appears 100 times, once under
  // each PCI parent.
  auto entry = [](const std::string& class_name, const std::string& name,
                  int location) {
    return "<key>IOObjectClass</key><string>" + class_name +
           "</string><key>IORegistryEntryName</key><string>" + name +
           "</string><key>IORegistryEntryLocation</key><string>" +
           std::to_string(location) +
           "</string><key>IOServiceBusyState</key><integer>0</integer>"
           "<key>IOClass</key><string>" +
           class_name +
           "</string><key>CFBundleIdentifier</key><string>com.example." + name +
           "</string><key>model</key><data>TW9kZWwgTmFtZQA=</data>"
           "<key>Enabled</key><true/>"
           "<key>PerformanceStatistics</key><dict>"
           "<key>GPU Core Utilization</key><dict><key>IONumberBits</key>"
           "<integer>64</integer><key>IONumberValue</key>"
           "<integer>370000000</integer></dict>"
           "<key>vramFreeBytes</key><integer>6442450944</integer>"
           "<key>Device Utilization %</key><integer>37</integer></dict>";
  };
  for (int b = 0; b < kBranches; ++b) {
    xml += "<dict>" + entry("IOPCIDevice", "PCI" + std::to_string(b), b) +
           "<key>IORegistryEntryChildren</key><array>";
    for (int l = 0; l < kLeavesPerBranch; ++l) {
      // Leaves 0, 10, …, 90 are accelerators: 10 of the 99 in each branch, 1,000 in the whole
      // registry.
      bool accelerator = l % 10 == 0;
      xml += "<dict>" +
             entry(accelerator ? "nvAccelerator" : "IOBlockStorageDriver",
                   "dev" + std::to_string(l), l) +
             "</dict>";
    }
    xml += "</array></dict>";
  }
  return xml + "</array></dict></plist>\n";
}

void BM_LoadRegistry(benchmark::State& state) {
  // The text is built once, outside the timed loop, so only the load itself is timed.
  const std::string xml = LargeRegistry();
  for (auto _ : state) {
    // IOTestLoadRegistryXML reports whether the text loaded cleanly; a failure marks the run as an
    // error.
    if (!IOTestLoadRegistryXML(xml.c_str())) state.SkipWithError("bad text");
  }
  // One item per branch or leaf: 100 × (99 + 1) = 10,000 per iteration.
  state.SetItemsProcessed(state.iterations() * kBranches *
                          (kLeavesPerBranch + 1));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(xml.size()));
  // Puts the default registry source back so this loaded text does not stay in place after the
  // benchmark.
  IOTestUseDefaultRegistry();
}
BENCHMARK(BM_LoadRegistry)->Unit(benchmark::kMillisecond);

// 10,000 entries side by side, each placed in IODeviceTree under the one that
// follows it in the file: every plane parent comes after its child.
void BM_LoadPlaneParentsAfterChildren(benchmark::State& state) {
  constexpr int kEntries = 10000;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
      "<dict><key>IORegistryEntryChildren</key><array>";
  for (int i = 0; i < kEntries; ++i) {
    // Entry i names e(i+1) in the IOService plane as its IODeviceTree parent, and e9999 names the
    // IODeviceTree root. Every parent reference therefore points forward in the text, and e0 ends
    // up 10,000 levels deep.
    std::string parent =
        i + 1 == kEntries ? "IODeviceTree:/" : "IOService:/e" + std::to_string(i + 1);
    xml +=
        "<dict><key>IOObjectClass</key><string>IOService</string>"
        "<key>IORegistryEntryName</key><string>e" +
        std::to_string(i) +
        "</string><key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key>"
        "<dict><key>IORegistryEntryParents</key><array><string>" +
        parent + "</string></array></dict></dict></dict>";
  }
  xml += "</array></dict></plist>\n";
  for (auto _ : state) {
    if (!IOTestLoadRegistryXML(xml.c_str())) state.SkipWithError("bad text");
  }
  // One item per entry, 10,000 per iteration.
  state.SetItemsProcessed(state.iterations() * kEntries);
  IOTestUseDefaultRegistry();
}
BENCHMARK(BM_LoadPlaneParentsAfterChildren)->Unit(benchmark::kMillisecond);

void BM_MatchOneClass(benchmark::State& state) {
  // The registry is loaded once, before timing; each iteration only matches and drains the
  // iterator.
  IOTestLoadRegistryXML(LargeRegistry().c_str());
  int matched = 0;
  for (auto _ : state) {
    io_iterator_t iterator = 0;
    IOServiceGetMatchingServices(kIOMasterPortDefault,
                                 IOServiceMatching("IOAccelerator"), &iterator);
    // Reset on each pass so the counter reports the matches of the last iteration alone.
    matched = 0;
    // IOIteratorNext returns 0 once the iterator is exhausted, which ends the loop.
    while (io_object_t service = IOIteratorNext(iterator)) {
      ++matched;
      // Each service, and the iterator after the loop, is released on every pass so handles do not
      // pile up across iterations.
      IOObjectRelease(service);
    }
    IOObjectRelease(iterator);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kBranches *
                          (kLeavesPerBranch + 1));
  IOTestUseDefaultRegistry();
}
BENCHMARK(BM_MatchOneClass)->Unit(benchmark::kMicrosecond);

void BM_PropertiesCopy(benchmark::State& state) {
  IOTestLoadRegistryXML(LargeRegistry().c_str());
  // The service is looked up once, before timing; each iteration times only the copy of its whole
  // property dictionary.
  io_service_t service = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching("nvAccelerator"));
  for (auto _ : state) {
    CFMutableDictionaryRef properties = nullptr;
    IORegistryEntryCreateCFProperties(service, &properties, kCFAllocatorDefault,
                                      0);
    // Releasing the copy inside the loop means no iteration leaves its dictionary alive for the
    // next.
    CFRelease(properties);
  }
  IOObjectRelease(service);
  IOTestUseDefaultRegistry();
}
BENCHMARK(BM_PropertiesCopy);

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
