// Test-only controls of Tamsel's kept state, defined only in the program's test
// build (TAMSEL_TEST_HOOKS). The program never includes this header.
#ifndef APP_TAMSEL_TEST_HELPER_H_
#define APP_TAMSEL_TEST_HELPER_H_

namespace tamsel_test {

// Releases both cached pictures and clears their set-up flags, so that the
// next LogoPicture or NvidiaDriverPicture starts as the program's first call.
void ReleasePictureCaches();

}  // namespace tamsel_test

#endif  // APP_TAMSEL_TEST_HELPER_H_
