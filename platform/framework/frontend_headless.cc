// The headless front end: prints the windows' visible state as text whenever
// it changes, and takes menu shortcuts and commands as lines on standard input.
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "framework/frontend_internal.h"
#include "one_line_text.h"

namespace dorn::ui::internal {
namespace {

// A text in double quotes, with quote, backslash, control characters and bytes
// outside valid UTF-8 escaped.
std::string Quoted(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (c == '"' || c == '\\') plain += '\\';
    plain += c;
  }
  std::string quoted(1, '"');
  quoted += platform_text::OneLineText(plain);
  quoted += '"';
  return quoted;
}

std::string NameOrDash(const std::string &name) {
  return name.empty() ? "-" : name;
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendMenu(const MenuView &item, int depth, bool in_bar,
                std::string *out) {
  if (!item.visible) return;
  std::string indent(2 * depth, ' ');
  if (item.text == "-") {
    *out += indent + "separator\n";
    return;
  }
  bool menu = in_bar || !item.children.empty();
  *out += indent + (menu ? "menu " : "item ") + NameOrDash(item.name) + " " +
          Quoted(item.text);
  if (!item.shortcut.empty()) *out += " " + item.shortcut;
  if (!item.enabled) *out += " disabled";
  *out += "\n";
  for (const MenuView &child : item.children)
    AppendMenu(child, depth + 1, false, out);
}

void Emit(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Follows a line that chose nothing: what a line may hold, with the items
// the windows offer now, by name (else caption) and shortcut.
void PrintAccepted(const std::vector<WindowView> &windows) {
  std::string items;
  for (const MenuView &item : ChoosableItems(windows)) {
    if (!items.empty()) items += ", ";
    items += item.name.empty() ? Quoted(CaptionWithoutMnemonic(item.text))
                               : platform_text::OneLineText(item.name);
    if (item.shortcut.empty()) continue;
    items += ' ';
    items += platform_text::OneLineText(item.shortcut);
  }
  std::fprintf(stderr,
               "headless: each line is a shortcut such as \"Cmd+Q\", \"menu NAME\" "
               "or \"close\"; the menu items: %s; the end of input (Ctrl+D) quits\n",
               items.empty() ? "none" : items.c_str());
}

// One input line: "menu NAME", "close", or a shortcut such as "Cmd+Q".
void HandleLine(Host *host, std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty()) return;
  std::vector<WindowView> windows = host->Windows();
  std::string lower = LowerAscii(line);
  if (lower.rfind("menu ", 0) == 0) {
    std::string_view name = TrimBlanks(line.substr(5));
    if (auto hit = FindItemByName(windows, name)) {
      host->MenuChosen(hit->id);
    } else {
      std::fprintf(stderr, "headless: no menu item named %s\n", Quoted(name).c_str());
      PrintAccepted(windows);
    }
    return;
  }
  if (lower == "close") {
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].visible) {
        host->WindowClosed(i);
        return;
      }
    }
    std::fprintf(stderr, "headless: no window to close\n");
    return;
  }
  std::optional<KeyCombo> combo = ParseShortcut(line);
  std::optional<MenuHit> hit;
  if (combo) hit = FindItemByShortcut(windows, *combo);
  if (hit) {
    host->MenuChosen(hit->id);
  } else {
    std::fprintf(stderr, "headless: no menu item for %s\n", Quoted(line).c_str());
    PrintAccepted(windows);
  }
}

// Gathers one input line. A line longer than any command is dropped whole,
// so that input without line breaks cannot fill the memory.
class LineReader {
 public:
  void Add(std::string_view part) {
    if (overlong_) return;
    line_.append(part);
    if (line_.size() > kMaxLine) {
      overlong_ = true;
      line_.clear();
    }
  }
  // The line is complete: hands it to the host, or says it was too long.
  void End(Host *host) {
    if (overlong_) {
      std::fprintf(stderr, "headless: input line longer than %zu bytes ignored\n", kMaxLine);
    } else if (!line_.empty()) {
      HandleLine(host, line_);
    }
    line_.clear();
    overlong_ = false;
  }

 private:
  static constexpr size_t kMaxLine = 4096;
  std::string line_;
  bool overlong_ = false;
};

// Prints the snapshot when it differs from the one printed last.
class Printer {
 public:
  explicit Printer(Host *host) : host_(host) {}
  void Show() {
    std::string snapshot = HeadlessSnapshot(host_->Windows());
    if (printed_ && snapshot == last_) return;
    Emit(snapshot);
    last_ = std::move(snapshot);
    printed_ = true;
  }
  void ShowIfChanged() {
    if (TakeModelChanged()) Show();
  }

 private:
  Host *host_;
  std::string last_;
  bool printed_ = false;
};

// Milliseconds for poll: rounded up, so that the loop never wakes just before
// a timer falls due and spins.
int PollTimeout() {
  auto wait = TimeUntilNextTimer();
  if (!wait) return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

}  // namespace

std::string HeadlessSnapshot(const std::vector<WindowView> &windows) {
  std::string out;
  for (const WindowView &window : windows) {
    if (!window.visible) continue;
    out += "window " + Quoted(window.title) + " " +
           std::to_string(window.frame.width) + "x" +
           std::to_string(window.frame.height) + "\n";
    for (const LabelView &label : window.labels) {
      if (!label.visible) continue;
      out += "  label " + NameOrDash(label.name) + " " + Quoted(label.text);
      out += label.enabled ? "\n" : " disabled\n";
    }
    for (const CanvasView &canvas : window.canvases) {
      if (!canvas.visible) continue;
      out += "  canvas " + NameOrDash(canvas.name) + " ";
      out += canvas.picture_path.empty()
                 ? "none"
                 : Quoted(BaseName(canvas.picture_path));
      out += "\n";
    }
    for (const MenuView &menu : window.menu_bar)
      AppendMenu(menu, 1, true, &out);
    out += "end\n";
  }
  return out.empty() ? "no window\n" : out;
}

void RunHeadless(Host *host) {
  Printer printer(host);
  TakeModelChanged();
  printer.Show();
  LineReader lines;
  bool input_open = true;
  while (!QuitRequested()) {
    FireDueTimers();
    printer.ShowIfChanged();
    if (QuitRequested()) break;

    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, input_open ? 1 : 0, PollTimeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("headless: poll");
      break;
    }
    if (ready == 0) continue;
    if (input.revents & POLLNVAL) {
      // No standard input at all: nothing to read, timers go on.
      input_open = false;
      continue;
    }
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::string_view bytes(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    while (!QuitRequested() && !bytes.empty()) {
      size_t newline = bytes.find('\n');
      lines.Add(bytes.substr(0, newline));
      if (newline == std::string_view::npos) break;
      bytes.remove_prefix(newline + 1);
      lines.End(host);
      printer.ShowIfChanged();
    }
    if (got <= 0) {
      // End of input: a last line without a newline still counts, then quit.
      if (!QuitRequested()) lines.End(host);
      EventLoop::Get().Quit();
    }
  }
  printer.ShowIfChanged();
}

}  // namespace dorn::ui::internal
