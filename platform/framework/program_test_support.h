// Owned references and strings from literals, for the framework's test
// program and its tests alike.
#ifndef FRAMEWORK_PROGRAM_TEST_SUPPORT_H_
#define FRAMEWORK_PROGRAM_TEST_SUPPORT_H_

#include <memory>
#include <string>

#include "framework/framework.h"

namespace program_test {

struct ObjectUnlocker {
  void operator()(DornObject obj) const { RuntimeUnlockObject(obj); }
};
struct StringUnlocker {
  void operator()(DornString str) const { RuntimeUnlockString(str); }
};
// One owned reference, released at the end of the scope.
using Object = std::unique_ptr<DornobjectStruct, ObjectUnlocker>;
using String = std::unique_ptr<DornstringStruct, StringUnlocker>;

inline String Text(const std::string &text) {
  return String(
      RuntimeNewString(text.data(), static_cast<int32_t>(text.size()), kDornEncodingUTF8));
}

inline std::string TextOf(DornString s) {
  return s ? std::string(RuntimeStringText(s), static_cast<size_t>(s->length)) : std::string();
}

// Runs `body` and returns the class and message of the exception it raised
// ("NilObjectException: text"), or "no exception".
template <typename F>
std::string RaisedBy(F body) {
  try {
    body();
  } catch (const DornException &e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace program_test

#endif  // FRAMEWORK_PROGRAM_TEST_SUPPORT_H_
