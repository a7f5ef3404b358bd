// Test-only controls of the framework's services to the program: where the
// executable seems to live, and a reset of the application state.
#ifndef FRAMEWORK_PROGRAM_TEST_HELPER_H_
#define FRAMEWORK_PROGRAM_TEST_HELPER_H_

#include <cstdint>
#include <string>

#include "framework/framework.h"

namespace dorn_test {

// The program's executable (AppFolderItemGetter) is this path, and plug-in
// parts are looked for beside it, as if the program ran from it ("" restores
// the running executable).
void ProgramSetExecutablePath(const std::string &path);

// Shuts the application down as RuntimeExit does, removes the exception-trap
// routine and restores the executable path.
void ProgramReset();

// The signature text and flag word that `delegate` was made with; false for
// nil or an object that is not a delegate.
bool DelegateMadeWith(DornObject delegate, std::string *signature, uint32_t *flags);

// The invoker and function of the member `member` that `cls` declares itself;
// false when it declares none of that name.
bool MemberInvokerOf(const RuntimeClass *cls, const char *member, RuntimeMemberInvoker *invoker,
                     void **function);

}  // namespace dorn_test

#endif  // FRAMEWORK_PROGRAM_TEST_HELPER_H_
