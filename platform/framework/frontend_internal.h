// What the event loop and the two front ends share: the loop's timer and quit
// state, menu shortcuts and look-ups, and the headless text form of a window.
#ifndef FRAMEWORK_FRONTEND_INTERNAL_H_
#define FRAMEWORK_FRONTEND_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/frontend.h"

namespace dorn::ui::internal {

// ---- The loop's state, driven by a front end from its Run.

// Fires every timer that is due, in the order they fell due; stops early when
// a handler asks to quit.
void FireDueTimers();
// The time until the next timer falls due (zero when one is due), or nothing
// when no timer runs.
std::optional<std::chrono::steady_clock::duration> TimeUntilNextTimer();
// True once after ModelChanged (clears the flag).
bool TakeModelChanged();
bool QuitRequested();

// ---- Menu shortcuts: "Cmd+Q", "Ctrl+Shift+Z", "F5".

enum KeyModifier : uint32_t {
  kCommandKey = 1,  // Cmd, Ctrl and Control alike: the command key here
  kShiftKey = 2,
  kAltKey = 4,  // Alt, Option
};

struct KeyCombo {
  uint32_t modifiers = 0;
  std::string key;  // a lower-case character, or a key name: "f5", "delete"
  bool operator==(const KeyCombo &) const = default;
};

// Parses a shortcut, ignoring case and blanks around the parts. Returns
// nothing for an empty text, an unknown modifier or a missing key.
std::optional<KeyCombo> ParseShortcut(std::string_view text);

// A menu entry found in the windows' menu bars.
struct MenuHit {
  int32_t id = 0;
  std::string name;
};
// The first visible, enabled leaf item (not a separator) of a visible window,
// in window order and depth first, whose shortcut is `combo`.
std::optional<MenuHit> FindItemByShortcut(
    const std::vector<WindowView> &windows, const KeyCombo &combo);
// The same, for the item named `name`, or else the item whose caption without
// its "&" equals `name` ignoring case.
std::optional<MenuHit> FindItemByName(const std::vector<WindowView> &windows,
                                      std::string_view name);

// Every item that FindItemByShortcut and FindItemByName can find, in the
// order they look (none: empty).
std::vector<MenuView> ChoosableItems(const std::vector<WindowView> &windows);

// ASCII lower case, and a text without blanks around it.
std::string LowerAscii(std::string_view text);
std::string_view TrimBlanks(std::string_view text);

// A menu caption as shown: the "&" mnemonic marks dropped, "&&" kept as "&".
std::string CaptionWithoutMnemonic(std::string_view text);

// ---- The headless front end.

// The visible state of the windows as text, one block per visible window, or
// "no window" when none is visible. A block, texts in C-style quotes:
//   window "TITLE" WIDTHxHEIGHT
//     label NAME "TEXT"            (" disabled" appended when disabled)
//     canvas NAME "FILE.png"       (the picture's file name, or none)
//     menu NAME "CAPTION"          (a menu of the bar, or a submenu)
//       item NAME "CAPTION" SHORTCUT   (shortcut as given, omitted when "")
//       separator
//   end
// Invisible labels, canvases and menu entries are left out; an empty name
// shows as "-".
std::string HeadlessSnapshot(const std::vector<WindowView> &windows);
// Runs the loop headless until Quit: prints each changed snapshot to standard
// output and takes command lines from standard input (a line longer than 4096
// bytes is no command and is ignored; the end of input quits).
void RunHeadless(Host *host);

// ---- The window front end (FLTK).

// The width in pixels of the first `n` bytes of `text`, in the current font.
using TextWidth = std::function<double(const char *text, int n)>;
// The lines a label draws: the text split at each line break ("\r\n", "\r"
// or "\n"), each part laid out on one line when `width` <= 0, or else
// wrapped to `width`: at blanks, or between characters within a word wider
// than the line. Blanks stay as written (leading, trailing, in runs), except
// the blanks where a line is broken, which are dropped. An empty part is one
// empty line.
std::vector<std::string> LayoutLines(std::string_view text, int width,
                                     const TextWidth &measure);


// Connects to the X display named by DISPLAY; false when there is none.
bool ConnectDisplay();
// Runs the loop with real windows until Quit. ConnectDisplay must have
// succeeded.
void RunWindows(Host *host);

// Called with a control's name (a label or a picture area) each time the
// window front end draws it: a test's view of what a refresh repaints. None
// is set in the program; nullptr removes the hook.
using ControlDrawHook = void (*)(const std::string &name);
void SetControlDrawHook(ControlDrawHook hook);

}  // namespace dorn::ui::internal

#endif  // FRAMEWORK_FRONTEND_INTERNAL_H_
