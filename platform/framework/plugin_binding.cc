// Plug-in parts of the application bundle and the program's plug-in
// entry-point tables, filled by signature string.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "framework/program_test_helper.h"
#include "framework/runtime_internal.h"
#include "one_line_text.h"

namespace dorn {
namespace {

// The string is made on the heap and never freed, so it outlives static destruction. While it is
// empty, ExecutablePath asks the system instead; ProgramSetExecutablePath fills it.
std::string &ExecutableOverride() {
  static auto *path = new std::string;
  return *path;
}

// Worked cases: "a/b/c" gives "a/b", "/a" gives "/", and "a" (no slash) gives ".".
std::string Parent(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A part identifier names one file of the PlugIns folder, nothing outside it.
bool ValidPartId(const std::string &id) {
  // This rejects "", ".", ".." and anything with a slash, such as "../MacOS/Tamsel", so the built
  // path cannot leave the PlugIns folder.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

// Each table is kept for the life of the process. Moving a unique_ptr into the vector does not
// move its array, so the raw pointers handed out stay valid when the vector grows.
std::vector<std::unique_ptr<void *[]>> &EntryTables() {
  static auto *tables = new std::vector<std::unique_ptr<void *[]>>;
  return *tables;
}

}  // namespace

std::string ExecutablePath() {
  if (!ExecutableOverride().empty()) return ExecutableOverride();
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length n. A
  // failure (-1) or zero length gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace dorn

using namespace dorn;

extern "C" {

int RuntimeLoadPlugin(const char *part_id) {
  EnsureBuiltins();
  // A null part_id becomes "", which fails ValidPartId, so null and empty print the same message.
  const std::string id = part_id ? part_id : "";
  if (!ValidPartId(id)) {
    fprintf(stderr, "cannot load plug-in part \"%s\": not a part identifier\n",
            platform_text::OneLineText(id).c_str());
    return 0;
  }
  // executable -> MacOS -> Contents -> PlugIns/<id>.so
  const std::string path = Parent(Parent(ExecutablePath())) + "/PlugIns/" + id + ".so";
  struct stat info;
  // stat only checks that something exists at the path. Whether it is a loadable library is
  // decided later by RuntimeLoadPluginFile, which prints its own message.
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "cannot load plug-in part \"%s\": no file [%s]\n", id.c_str(),
            platform_text::OneLineText(path).c_str());
    return 0;
  }
  return RuntimeLoadPluginFile(path.c_str());
}

void **RuntimeAllocatePluginEntrypointsTable(int32_t count) {
  // A zero or negative count gives nullptr, and no table is kept.
  if (count <= 0) return nullptr;
  auto table = std::make_unique<void *[]>(static_cast<size_t>(count));
  // Every slot starts at one stub that raises, so calling a slot before it is bound raises
  // PluginEntrypointException instead of jumping through an empty pointer.
  void *unbound = RaisingStub("PluginEntrypointException",
                              "A plug-in entry point was called before it was bound.");
  for (int32_t i = 0; i < count; ++i) table[i] = unbound;
  void **raw = table.get();
  EntryTables().push_back(std::move(table));
  return raw;
}

void *RuntimeLookupPluginEntrypoint(const char *signature) {
  const std::string text = signature ? signature : "";
  // An unknown signature gets a raising stub whose message names that signature, in place of
  // nullptr.
  if (void *member = RuntimeFindPluginMember(text.c_str())) return member;
  return RaisingStub("PluginEntrypointException",
                     "No plug-in member has the signature \"" + text + "\".");
}

}  // extern "C"

namespace dorn_test {

void ProgramSetExecutablePath(const std::string &path) { ExecutableOverride() = path; }

}  // namespace dorn_test
