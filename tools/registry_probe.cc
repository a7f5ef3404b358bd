// A platform program, not part of the system: it loads Brackwell into the
// framework's plug-in host and prints what the plug-in registered.
#include <cstdio>
#include <string>

#include "framework/framework.h"

int main(int argc, char **argv) {
  std::string plugin = argc > 1 ? argv[1] : "";
  if (plugin.empty()) {
    std::string exe = argv[0];
    std::string bin = exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
    plugin = (bin.empty() ? std::string(".") : bin) + "/../Tamsel.app/Contents/PlugIns/Brackwell.so";
  }
  if (!RuntimeLoadPluginFile(plugin.c_str())) return 1;
  printf("Loaded %s\n", plugin.c_str());
  printf("Registered members (%d):\n", RuntimePluginMemberCount());
  for (int32_t i = 0; i < RuntimePluginMemberCount(); ++i) {
    printf("  %s\n", RuntimePluginMemberSignature(i));
  }
  return 0;
}
