// Test-only controls of the framework's services to the program: where the
// executable seems to live, and a reset of the application state.
#ifndef FRAMEWORK_PROGRAM_TEST_HELPER_H_
#define FRAMEWORK_PROGRAM_TEST_HELPER_H_

#include <string>

namespace dorn_test {

// The program's executable (AppFolderItemGetter) is this path, and plug-in
// parts are looked for beside it, as if the program ran from it ("" restores
// the running executable).
void ProgramSetExecutablePath(const std::string &path);

// Shuts the application down as RuntimeExit does, removes the exception-trap
// routine and restores the executable path.
void ProgramReset();

}  // namespace dorn_test

#endif  // FRAMEWORK_PROGRAM_TEST_HELPER_H_
