// The design of the status window and its eight controls: one property list
// each, in the form RuntimeMassPropertySetter applies.
#ifndef APP_PROPERTY_LISTS_H_
#define APP_PROPERTY_LISTS_H_

#include "framework/framework.h"

// The nine lists, in the order the window's controls are listed.
enum class Window1Design {
  kWindow,
  kCanvas1,
  kDriver,
  kMetaldriver,
  kVRAM,
  kVRAM_free,
  kGPUload,
  kTimer1,
  kLabel1,
};

// The list as a constant string of the program: a static string record
// (UTF-8), never freed, which the caller neither owns nor needs to release.
DornString Window1PropertyList(Window1Design design);

#endif  // APP_PROPERTY_LISTS_H_
