// Tests of the headless front end: the text form of a window, input lines in
// this process, and the demo program driven through its standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "framework/frontend_internal.h"
#include "framework/frontend_test_fixture.h"

namespace {

using dorn::ui::CanvasView;
using dorn::ui::LabelView;
using dorn::ui::MenuView;
using dorn::ui::WindowView;
using dorn_test::CountOf;
using dorn_test::MenuItem;

// Checks the headless front end three ways. First, HeadlessSnapshot's text for a set of window
// views is compared whole. Second, the HeadlessLoopTest fixture feeds lines to the loop in this
// process with a fake host, which records the item ids chosen, the windows closed, the output and
// the complaints. Third, the demo program runs as a child process: a script is written to its
// standard input and its output is read until it exits. StatusWindow supplies the shared window,
// whose FileQuit (id 2, Cmd+Q) and EditUndo (id 4, Cmd+Z) are the items the input cases expect to
// see chosen.
LabelView Label(const char *name, const char *text) {
  LabelView label;
  label.name = name;
  label.text = text;
  return label;
}

// Most tests start from this window; the expected texts rely on its title and 594x181 size, and
// the input cases rely on ids 2 and 4 and their shortcuts.
WindowView StatusWindow() {
  WindowView window;
  window.title = "Tamsel";
  window.frame = {0, 0, 594, 181};
  window.visible = true;
  window.labels = {Label("Driver", "Driver: "), Label("GPUload", "GPU load %: ")};
  CanvasView canvas;
  canvas.name = "Canvas1";
  // The snapshot keeps only the picture's file name, so the directory here never shows in the
  // expected text.
  canvas.picture_path = "/somewhere/Resources/knowledge_graph_logo.png";
  window.canvases.push_back(canvas);
  MenuView file = MenuItem(1, "FileMenu", "&Ablage");
  file.children.push_back(MenuItem(2, "FileQuit", "Beenden", "Cmd+Q"));
  MenuView edit = MenuItem(3, "EditMenu", "&Bearbeiten");
  // The "-" caption makes item 5 a separator: the snapshot prints a bare "separator" line and the
  // look-ups skip it.
  edit.children = {MenuItem(4, "EditUndo", "&Rückgängig", "Cmd+Z"),
                   MenuItem(5, "UntitledMenu1", "-"), MenuItem(6, "EditClear", "&Löschen")};
  window.menu_bar = {file, edit};
  return window;
}

TEST(FrontendHeadlessSnapshot, ShowsTheVisibleState) {
  WindowView window = StatusWindow();
  // The text holds a quote, a line break and a backslash, which the snapshot must escape C-style
  // as \", \n and \\.
  window.labels.push_back(Label("Quoted", "say \"hi\"\nback\\slash"));
  window.labels.push_back(Label("Hidden", "not shown"));
  window.labels.back().visible = false;
  // An empty name prints as "-", and a disabled label gets " disabled" after its text.
  window.labels.push_back(Label("", "greyed"));
  window.labels.back().enabled = false;
  // A canvas with no picture path prints "none" instead of a quoted file name.
  CanvasView empty;
  empty.name = "Empty";
  window.canvases.push_back(empty);
  // Disables EditClear, the third child of the Edit menu, so its item line ends in " disabled".
  window.menu_bar[1].children[2].enabled = false;
  MenuView gone = MenuItem(7, "Gone", "Gone");
  gone.visible = false;
  MenuView sub = MenuItem(8, "More", "More");
  sub.children.push_back(MenuItem(9, "Deep", "Deep", "Cmd+Shift+D"));
  // The hidden item is left out of the block, and the submenu More nests its item one indent
  // deeper.
  window.menu_bar[1].children.push_back(gone);
  window.menu_bar[1].children.push_back(sub);
  // The invisible window gets no block at all; the second window shows as "" with only its size,
  // not its position.
  WindowView invisible;
  invisible.title = "Invisible";
  WindowView second;
  second.title = "";
  second.frame = {5, 5, 100, 50};
  second.visible = true;

  EXPECT_EQ(dorn::ui::internal::HeadlessSnapshot({window, invisible, second}),
            "window \"Tamsel\" 594x181\n"
            "  label Driver \"Driver: \"\n"
            "  label GPUload \"GPU load %: \"\n"
            "  label Quoted \"say \\\"hi\\\"\\nback\\\\slash\"\n"
            "  label - \"greyed\" disabled\n"
            "  canvas Canvas1 \"knowledge_graph_logo.png\"\n"
            "  canvas Empty none\n"
            "  menu FileMenu \"&Ablage\"\n"
            "    item FileQuit \"Beenden\" Cmd+Q\n"
            "  menu EditMenu \"&Bearbeiten\"\n"
            "    item EditUndo \"&Rückgängig\" Cmd+Z\n"
            "    separator\n"
            "    item EditClear \"&Löschen\" disabled\n"
            "    menu More \"More\"\n"
            "      item Deep \"Deep\" Cmd+Shift+D\n"
            "end\n"
            "window \"\" 100x50\n"
            "end\n");
}

// With no windows, or only a default WindowView, nothing is visible and the whole snapshot is "no
// window".
TEST(FrontendHeadlessSnapshot, NoVisibleWindow) {
  EXPECT_EQ(dorn::ui::internal::HeadlessSnapshot({}), "no window\n");
  EXPECT_EQ(dorn::ui::internal::HeadlessSnapshot({WindowView{}}), "no window\n");
}

class HeadlessInputTest : public dorn_test::HeadlessLoopTest {};

// Each case lists the item ids chosen, in order, and the window indexes closed. "ctrl+q" shows
// Ctrl counts as the command key. "menu EditMenu" chooses nothing because only leaf items match.
// In "Cmd+Z\nCmd+Q\nCmd+Z\n", choosing the quit id ends the loop, so the last line is never acted
// on.
TEST_F(HeadlessInputTest, LinesChooseItemsOrAreIgnored) {
  static const struct {
    const char *script;
    std::vector<int32_t> chosen;
    std::vector<size_t> closed;
  } kCases[] = {
      {"Cmd+Q\n", {2}, {}},
      {"ctrl+q\n", {2}, {}},
      {"  Cmd+Z  \r\n", {4}, {}},
      {"Cmd+Z", {4}, {}},  // the last line needs no newline
      {"menu EditUndo\n", {4}, {}},
      {"MENU rückgängig\n", {4}, {}},
      {"Cmd+K\nhello\n\nmenu Nothing\nmenu EditMenu\n", {}, {}},
      {"Cmd+Z\nCmd+Q\nCmd+Z\n", {4, 2}, {}},  // nothing after the quit
      {"close\n", {}, {0}},
      {"", {}, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string("script \"") + c.script + "\"");
    // Resets the fixture between cases so each script starts with fresh input, output and loop
    // state.
    TearDown();
    SetUp();
    host_ = dorn_test::FakeHost();
    host_.windows = {StatusWindow()};
    // Marks FileQuit as the item whose choice quits, which the "nothing after the quit" case
    // depends on.
    host_.quit_id = 2;
    Input(c.script);
    // Ends the input so that a script which does not quit is ended by the end of input.
    EndInput();
    std::string out = RunLoop();
    EXPECT_EQ(host_.chosen, c.chosen);
    EXPECT_EQ(host_.closed, c.closed);
    // Whatever the script, the starting snapshot is the only window block printed.
    EXPECT_EQ(CountOf(out, "window \"Tamsel\" 594x181\n"), 1) << out;
  }
}

// A line that chooses nothing draws a complaint followed by the list of choosable items.
TEST_F(HeadlessInputTest, LinesThatChooseNothingSayWhatALineMayHold) {
  // The items listed are those a line can choose: a nameless one by its
  // caption, and neither disabled, hidden nor separator entries. Names and
  // captions are escaped, so that the list stays one line that shows all.
  WindowView window = StatusWindow();
  std::vector<MenuView> &file = window.menu_bar[0].children;
  // A nameless item is listed by its caption in quotes, with "&" dropped and its line break
  // escaped: "Sichern\n".
  file.insert(file.begin(), MenuItem(10, "", "&Sichern\n", "Cmd+S"));
  file.push_back(MenuItem(11, "Hidden", "Hidden"));
  file.back().visible = false;
  file.push_back(MenuItem(12, "Greyed", "Greyed"));
  file.back().enabled = false;
  // The name's line break and escape byte are listed escaped, as Odd\nName\x1B[2J.
  file.push_back(MenuItem(13, "Odd\nName\x1B[2J", "Odd"));
  // Hidden and Greyed are absent from the list, and EditClear has no shortcut, so only its name is
  // printed.
  const std::string kAccepted =
      "headless: each line is a shortcut such as \"Cmd+Q\", \"menu NAME\" or \"close\"; "
      "the menu items: \"Sichern\\n\" Cmd+S, FileQuit Cmd+Q, Odd\\nName\\x1B[2J, EditUndo Cmd+Z, "
      "EditClear; "
      "the end of input (Ctrl+D) quits\n";
  static const struct {
    const char *script;
    bool window_shown;
    const char *complaint;  // before the accepted lines, or "" for no output
  } kCases[] = {
      {"help\n", true, "headless: no menu item for \"help\"\n"},
      {"menu Greyed\n", true, "headless: no menu item named \"Greyed\"\n"},
      {"menu EditUndo\nCmd+Q\n", true, ""},
      {"quit", false, "headless: no menu item for \"quit\"\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "script " << testing::PrintToString(std::string(c.script))
                                    << (c.window_shown ? "" : ", no window"));
    TearDown();
    SetUp();
    host_ = dorn_test::FakeHost();
    host_.windows = {window};
    // Hiding the window leaves no choosable items, so the list in the complaint reads "none".
    host_.windows[0].visible = c.window_shown;
    host_.quit_id = 2;
    Input(c.script);
    EndInput();
    std::string errors;
    RunLoop(&errors);
    std::string want = c.complaint;
    // A complaint is always followed by the accepted-lines text; a case without a complaint
    // expects no error output at all.
    if (!want.empty()) {
      want += c.window_shown ? kAccepted
                             : "headless: each line is a shortcut such as \"Cmd+Q\", \"menu "
                               "NAME\" or \"close\"; the menu items: none; the end of input "
                               "(Ctrl+D) quits\n";
    }
    EXPECT_EQ(errors, want);
  }
}

// ---- The demo program, run headless as a child process.

using dorn_test::Child;
using dorn_test::ReadChild;
using dorn_test::WaitChild;

Child StartDemo(const std::vector<std::string> &args) {
  return dorn_test::StartHeadless(FRONTEND_DEMO_PATH, args);
}

TEST(FrontendHeadlessDemo, ScriptedRuns) {
  static const struct {
    const char *script;
    const char *shows;      // in the output
    const char *complains;  // on standard error, or ""
  } kCases[] = {
      {"Cmd+Q\n", "window \"Frontend Demo\" 420x150\n", ""},
      {"", "  label Status \"Ticks: 0\"\n", ""},  // end of input quits
      {"ctrl+q", "  canvas Picture \"frontend_demo.png\"\n", ""},
      {"menu EditUndo\nCmd+Q\n", "  label Greeting \"You chose EditUndo.\"\n", ""},
      {"Cmd+K\nbogus line\nCmd+Q\n", "    item FileQuit \"&Quit\" Cmd+Q\n",
       "no menu item for \"Cmd+K\""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string("script \"") + c.script + "\"");
    // A period that never comes keeps ticks out of the output.
    Child child = StartDemo({"--period", "100000000"});
    std::string script = c.script;
    ASSERT_EQ(write(child.input, script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    // Closing the child's input gives it end of input, which quits the demo once the script is
    // done; -1 marks the descriptor closed.
    close(child.input);
    child.input = -1;
    std::string out, errors;
    ASSERT_TRUE(ReadChild(child, &out, &errors)) << out << errors;
    // The demo must exit with status 0 whether it quit by Cmd+Q or by end of input.
    EXPECT_EQ(WaitChild(child), 0) << errors;
    EXPECT_NE(out.find("window \"Frontend Demo\""), std::string::npos) << out;
    EXPECT_NE(out.find("  label Greeting \"Hello from the front-end demo"), std::string::npos)
        << out;
    EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    // An empty complains text is found at position 0 of any error output, so those cases check
    // nothing here.
    EXPECT_NE(errors.find(c.complains), std::string::npos) << errors;
    // Lines that choose nothing print nothing new.
    if (std::string(c.complains) != "") {
      // Rejected lines change nothing, so only the first snapshot's "end" line appears.
      EXPECT_EQ(CountOf(out, "end\n"), 1) << out;
    }
  }
}

TEST(FrontendHeadlessDemo, OverlongAndJunkLinesGetShortComplaints) {
  Child child = StartDemo({"--period", "100000000"});
  // A line far longer than any command is dropped whole, even when it ends in one.
  // Bytes that are not UTF-8 (a lone continuation, a cut sequence, an overlong
  // form, a surrogate, a C1 control) are escaped; valid UTF-8 stays.
  std::string script = std::string(1 << 20, ' ') +
                       "Cmd+Q\n\x1B[2J\x01\n\x80\xC3 \xC0\xAF \xED\xA0\x80 \xC2\x9B \xC3\xBC\n"
                       "menu \xFF\xFE\nmenu EditUndo\nCmd+Q\n";
  ASSERT_EQ(write(child.input, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  std::string out, errors;
  ASSERT_TRUE(ReadChild(child, &out, &errors)) << errors.substr(0, 500);
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_NE(out.find("  label Greeting \"You chose EditUndo.\"\n"), std::string::npos) << out;
  // A line that chooses nothing is followed by what a line may hold.
  const std::string accepted =
      "headless: each line is a shortcut such as \"Cmd+Q\", \"menu NAME\" or \"close\"; "
      "the menu items: FileQuit Cmd+Q, EditUndo Cmd+Z, EditCut Cmd+X, EditCopy Cmd+C, "
      "EditPaste Cmd+V, EditSelectAll Cmd+A; the end of input (Ctrl+D) quits\n";
  // The overlong line gets a one-line complaint without the item list; each other rejected line
  // gets its complaint and then the list. The valid \xC3\xBC stays raw, while the invalid bytes
  // come out as \x escapes.
  EXPECT_EQ(errors,
            "headless: input line longer than 4096 bytes ignored\n"
            "headless: no menu item for \"\\x1B[2J\\x01\"\n" + accepted +
            "headless: no menu item for \"\\x80\\xC3 \\xC0\\xAF \\xED\\xA0\\x80 \\xC2\\x9B \xC3\xBC\"\n" +
            accepted + "headless: no menu item named \"\\xFF\\xFE\"\n" + accepted);
}

TEST(FrontendHeadlessDemo, TimerChangesArePrintedOnceEach) {
  // A short period lets ticks arrive while the test waits for "Ticks: 3".
  Child child = StartDemo({"--period", "20"});
  std::string out, errors;
  // Reads until the given text appears, leaving the child running so the quit line can still be
  // sent.
  ASSERT_TRUE(ReadChild(child, &out, &errors, "label Status \"Ticks: 3\"\n")) << out << errors;
  std::string quit = "Cmd+Q\n";
  ASSERT_EQ(write(child.input, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  ASSERT_TRUE(ReadChild(child, &out, &errors)) << out << errors;
  EXPECT_EQ(WaitChild(child), 0) << errors;
  // Each tick value is printed once, because only a changed snapshot is printed.
  for (const char *ticks : {"Ticks: 0\"", "Ticks: 1\"", "Ticks: 2\"", "Ticks: 3\""}) {
    EXPECT_EQ(CountOf(out, ticks), 1) << ticks << "\n" << out;
  }
  // Every window block that starts also ends, so no snapshot is cut off.
  EXPECT_EQ(CountOf(out, "window \"Frontend Demo\""), CountOf(out, "end\n")) << out;
}

}  // namespace
