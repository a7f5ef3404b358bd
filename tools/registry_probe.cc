// A platform program, not part of the system: it loads Brackwell into the
// framework's plug-in host, prints what the plug-in registered, and what the
// program will see in the registry the platform loads (the sample registry, or
// the file PLATFORM_IOREGISTRY_FILE names).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "one_line_text.h"

namespace {

const char kMatching[] =
    "IORegistryQuor.MatchingServices(servicename as string) as "
    "IORegistryNodeQuor()";
const char kProperties[] = "IORegistryNodeQuor.Properties as Dictionary";
const char kStatistics[] = "IORegistryQuor.PerformanceStatistics as Dictionary";

DornString NewText(const char *text) {
  return RuntimeNewString(text, static_cast<int32_t>(strlen(text)),
                          kDornEncodingUTF8);
}

// A framework value as one line of text.
std::string Describe(DornObject value) {
  char number[64];
  switch (RuntimeVariantType(value)) {
    case kDornVariantNil:
      return "nil";
    case kDornVariantInt32:
    case kDornVariantInt64:
      snprintf(number, sizeof(number), "%" PRId64, RuntimeVariantInt64(value));
      return number;
    case kDornVariantDouble:
      snprintf(number, sizeof(number), "%g", RuntimeVariantDouble(value));
      return number;
    case kDornVariantBoolean:
      return RuntimeVariantBoolean(value) ? "true" : "false";
    case kDornVariantString:
      return std::string("\"") +
             RuntimeStringText(RuntimeVariantString(value)) + "\"";
    default:
      return std::string("<") + RuntimeObjectClassName(value) + ">";
  }
}

// The value a node's properties hold under `key`, as text.
std::string Property(DornObject properties, const char *key) {
  DornString text = NewText(key);
  DornObject k = RuntimeStringToVariant(text);
  RuntimeUnlockString(text);
  int found = 0;
  DornObject value = RuntimeDictionaryValue(properties, k, &found);
  RuntimeUnlockObject(k);
  return found ? Describe(value) : "(missing)";
}

// Calls a member by signature; a raised exception is printed and gives nil.
template <typename... A>
DornObject CallMember(const char *signature, A... args) {
  void *member = RuntimeFindPluginMember(signature);
  if (member == nullptr) {
    printf("  no member %s\n", signature);
    return nullptr;
  }
  try {
    return RuntimeCallPluginMember<DornObject>(member, args...);
  } catch (const DornException &e) {
    printf("  %s raised %s\n", signature, e.what());
    return nullptr;
  }
}

void PrintAccelerators() {
  DornString name = NewText("nvAccelerator");
  DornObject nodes = CallMember(kMatching, name);
  RuntimeUnlockString(name);
  const int32_t count = nodes == nullptr ? 0 : RuntimeArrayUBound(nodes) + 1;
  printf("nvAccelerator nodes: %d\n", count);
  for (int32_t i = 0; i < count; ++i) {
    DornObject node = RuntimeArrayElement(nodes, i);
    if (node == nullptr) {
      printf("  [%d] nil\n", i);
      continue;
    }
    DornObject properties = CallMember(kProperties, node);
    printf("  [%d] CFBundleIdentifier = %s\n", i,
           Property(properties, "CFBundleIdentifier").c_str());
    printf("  [%d] MetalPluginName = %s\n", i,
           Property(properties, "MetalPluginName").c_str());
    RuntimeUnlockObject(properties);
    RuntimeUnlockObject(node);
  }
  RuntimeUnlockObject(nodes);
}

void PrintStatistics() {
  DornObject statistics = CallMember(kStatistics);
  if (statistics == nullptr) {
    printf("PerformanceStatistics: nil\n");
    return;
  }
  printf("PerformanceStatistics (%d keys):\n",
         RuntimeDictionaryCount(statistics));
  for (int32_t i = 0; i < RuntimeDictionaryCount(statistics); ++i) {
    printf("  %s = %s\n",
           Describe(RuntimeDictionaryKeyAt(statistics, i)).c_str(),
           Describe(RuntimeDictionaryValueAt(statistics, i)).c_str());
  }
  RuntimeUnlockObject(statistics);
}

// The usage, on `out`.
void PrintUsage(FILE *out) {
  fprintf(out,
          "usage: [PLATFORM_IOREGISTRY_FILE=REGISTRY] registry_probe [PLUGIN]\n"
          "  Loads the plug-in PLUGIN (by default Brackwell.so of the bundle beside\n"
          "  this program, ../Tamsel.app/Contents/PlugIns/) and prints its members,\n"
          "  the nvAccelerator nodes and the performance statistics it reads.\n"
          "  The registry is the sample one, or the file PLATFORM_IOREGISTRY_FILE names.\n");
}

// What is wrong with the arguments (other than --help), as one line; "" when
// they are fine.
std::string WrongArguments(int argc, char **argv) {
  if (argc > 2) return std::to_string(argc - 1) + " arguments, but it takes one PLUGIN at most";
  if (argc < 2) return "";
  if (argv[1][0] == '\0') return "the PLUGIN path is empty";
  if (argv[1][0] == '-') return "unknown option \"" + platform_text::OneLineText(argv[1]) + "\"";
  return "";
}

// Brackwell.so in the bundle beside this program's folder.
std::string DefaultPlugin(const char *argv0) {
  char *self = realpath("/proc/self/exe", nullptr);
  std::string exe = self != nullptr ? self : argv0;
  free(self);
  size_t slash = exe.rfind('/');
  std::string bin = slash == std::string::npos ? "." : exe.substr(0, slash);
  return bin + "/../Tamsel.app/Contents/PlugIns/Brackwell.so";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::string wrong = WrongArguments(argc, argv); !wrong.empty()) {
    // What was wrong comes first, then the usage.
    fprintf(stderr, "registry_probe: %s\n", wrong.c_str());
    PrintUsage(stderr);
    return 2;
  }
  std::string plugin = argc == 2 ? argv[1] : DefaultPlugin(argv[0]);
  // The file loaded is the one printed: a bare file name means the one in
  // this folder, not one on the library search path.
  if (char *resolved = realpath(plugin.c_str(), nullptr)) {
    plugin = resolved;
    free(resolved);
  }
  if (!RuntimeLoadPluginFile(plugin.c_str())) return 1;
  printf("Loaded %s\n", plugin.c_str());
  printf("Registered members (%d):\n", RuntimePluginMemberCount());
  for (int32_t i = 0; i < RuntimePluginMemberCount(); ++i) {
    printf("  %s\n", RuntimePluginMemberSignature(i));
  }
  PrintAccelerators();
  PrintStatistics();
  return 0;
}
