// The framework's test program as a process: its window with a picture, two
// labels and a timer, its File and Edit menus; quits through its quit item.
// At exit it checks that every object and string it made is gone.
// Usage: framework_test_program [--period MS]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/framework_test_helper.h"
#include "framework/program_test_classes.h"

int main(int argc, char **argv) {
  program_test::TickPeriod = 700;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc) {
      program_test::TickPeriod = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--period MS]\n", argv[0]);
      return 2;
    }
  }
  const int32_t objects = dorn_test::HostLiveObjects();
  const int32_t strings = dorn_test::HostLiveStrings();
  const int32_t status = program_test::RunTestProgram();
  const int32_t leaked_objects = dorn_test::HostLiveObjects() - objects;
  const int32_t leaked_strings = dorn_test::HostLiveStrings() - strings;
  if (leaked_objects != 0 || leaked_strings != 0) {
    std::fprintf(stderr, "test program: %d objects and %d strings left at exit\n", leaked_objects,
                 leaked_strings);
    return 3;
  }
  return status;
}
