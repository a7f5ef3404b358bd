// The test program run as a child process with the headless front end: what
// it prints for a scripted run, its timer's ticks, and its exit (status 0, and
// nothing of its own left alive, which the program checks itself).
#include "framework/frontend_test_fixture.h"

namespace {

using dorn_test::Child;
using dorn_test::CountOf;
using dorn_test::ReadChild;
using dorn_test::WaitChild;

constexpr char kWindow[] =
    "window \"Test Program\" 360x150\n"
    "  label Caption \"Hello from the test program.\"\n"
    "  label Status \"Ticks: 0\"\n"
    "  canvas Picture \"frontend_demo.png\"\n"
    "  menu FileMenu \"&File\"\n"
    "    item FileQuit \"&Quit\" Cmd+Q\n"
    "  menu EditMenu \"&Edit\"\n"
    "    item EditUndo \"&Undo\" Cmd+Z\n"
    "    separator\n"
    "    item EditCopy \"&Copy\" Cmd+C\n"
    "end\n";

Child StartProgram(const std::vector<std::string> &args) {
  return dorn_test::StartHeadless(TEST_PROGRAM_PATH, args);
}

TEST(TestProgramHeadless, ScriptedRuns) {
  static const struct {
    const char *script;
    const char *complains;  // on standard error, or ""
  } kCases[] = {
      {"Cmd+Q\n", ""},
      {"Cmd+Z\nmenu EditCopy\nCmd+Q\n", ""},  // items without handlers change nothing
      {"bogus\nCmd+Q\n",
       "headless: no menu item for \"bogus\"\n"
       "headless: each line is a shortcut such as \"Cmd+Q\", \"menu NAME\" or \"close\"; the "
       "menu items: FileQuit Cmd+Q, EditUndo Cmd+Z, EditCopy Cmd+C; the end of input (Ctrl+D) "
       "quits\n"},
      {"menu FileQuit\n", ""},
      {"", ""},  // end of input quits
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string("script \"") + c.script + "\"");
    // A period that never comes keeps ticks out of the output.
    Child child = StartProgram({"--period", "100000000"});
    const std::string script = c.script;
    ASSERT_EQ(static_cast<ssize_t>(script.size()),
              write(child.input, script.data(), script.size()));
    close(child.input);
    child.input = -1;
    std::string out, errors;
    ASSERT_TRUE(ReadChild(child, &out, &errors)) << out << errors;
    EXPECT_EQ(0, WaitChild(child)) << errors;
    EXPECT_EQ(kWindow, out);
    EXPECT_EQ(c.complains, errors);
  }
}

TEST(TestProgramHeadless, EachTickIsPrintedOnceAndTheQuitShortcutEndsTheRun) {
  Child child = StartProgram({"--period", "20"});
  std::string out, errors;
  ASSERT_TRUE(ReadChild(child, &out, &errors, "label Status \"Ticks: 3\"\n")) << out << errors;
  const std::string quit = "Cmd+Q\n";
  ASSERT_EQ(static_cast<ssize_t>(quit.size()), write(child.input, quit.data(), quit.size()));
  ASSERT_TRUE(ReadChild(child, &out, &errors)) << out << errors;
  EXPECT_EQ(0, WaitChild(child)) << errors;
  EXPECT_EQ("", errors);
  EXPECT_EQ(0u, out.find(kWindow)) << out;
  for (const char *ticks : {"Ticks: 0\"", "Ticks: 1\"", "Ticks: 2\"", "Ticks: 3\""}) {
    EXPECT_EQ(1, CountOf(out, ticks)) << ticks << "\n" << out;
  }
  EXPECT_EQ(CountOf(out, "window \"Test Program\""), CountOf(out, "end\n")) << out;
}

}  // namespace
