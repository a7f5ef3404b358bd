// Reads a shown window's pixels from the X server and checks what is drawn
// where: a label's rectangle has ink (pixels away from its background) or
// none, or shows a given text, a picture area shows a picture file as the
// front end fits it.
// Usage: window_ink [--wait SECONDS] WINDOW_ID CHECK...
//   CHECK: "ink NAME X Y W H", "blank NAME X Y W H",
//          "picture NAME X Y W H FILE" or "text NAME X Y W H FONT SIZE RRGGBB
//          TEXT" (FONT: sans, sans-bold, sans-italic, serif, serif-bold, mono,
//          mono-bold; SIZE in pixels; TEXT the rest, drawn on one line), each
//          one argument; X and Y from the window's top left corner (the menu
//          bar included).
//   --wait: reads the window again until it has ink and every check holds,
//           for at most SECONDS. (The front end shows a window's content
//           whole, from its back buffer: drawn means drawn in full.)
// Prints one line per check; exits 1 when one fails, 2 on wrong use.
#include <FL/Fl.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window_pixels.h"

namespace {

using window_test::Distance;
using window_test::Rgb;
using window_test::WindowPixels;

// A pixel further than this from the background counts as ink.
constexpr int kInkDistance = 60;

// The pixels in the rectangle that stand out from its most frequent colour.
int InkPixels(const WindowPixels &screen, int x, int y, int w, int h) {
  std::map<Rgb, int> counts;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) ++counts[screen.At(i, j)];
  Rgb background = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                     return a.second < b.second;
                   })->first;
  int ink = 0;
  for (const auto &[colour, count] : counts)
    if (Distance(colour, background) > kInkDistance) ink += count;
  return ink;
}

std::unique_ptr<Fl_RGB_Image> LoadPicture(const std::string &path) {
  std::unique_ptr<Fl_RGB_Image> image;
  std::string lower = path;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0) {
    image = std::make_unique<Fl_PNG_Image>(path.c_str());
  } else {
    image = std::make_unique<Fl_JPEG_Image>(path.c_str());
  }
  if (image->fail() || image->w() <= 0 || image->h() <= 0) return nullptr;
  return image;
}

// The mean difference per colour component between the picture, fitted into
// the rectangle as the front end draws it (from the top left corner, scaled
// down to fit when larger), and the screen; -1 when the file cannot be read.
double PictureDifference(const WindowPixels &screen, int x, int y, int w, int h,
                         const std::string &path) {
  std::unique_ptr<Fl_RGB_Image> picture = LoadPicture(path);
  if (!picture) return -1;
  std::unique_ptr<Fl_Image> scaled;
  const Fl_Image *image = picture.get();
  if (image->w() > w || image->h() > h) {
    double scale = std::min(static_cast<double>(w) / image->w(),
                            static_cast<double>(h) / image->h());
    scaled.reset(picture->copy(std::max(1, static_cast<int>(image->w() * scale)),
                               std::max(1, static_cast<int>(image->h() * scale))));
    image = scaled.get();
  }
  const int depth = image->d();
  const int line = image->ld() ? image->ld() : image->w() * depth;
  const auto *data = reinterpret_cast<const unsigned char *>(image->data()[0]);
  double total = 0;
  long compared = 0;
  for (int j = 0; j < image->h(); ++j) {
    for (int i = 0; i < image->w(); ++i) {
      const unsigned char *p = data + j * line + i * depth;
      if (depth == 4 && p[3] != 255) continue;  // blended with what lies below
      Rgb want = depth >= 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
      total += Distance(want, screen.At(x + i, y + j)) / 3.0;
      ++compared;
    }
  }
  return compared ? total / compared : -1;
}

// Renders `text` as a label draws it (one line from the top left corner, the
// baseline one line height less the descent down) onto the background, and
// counts the pixels of the rectangle where the screen differs from it by more
// than ink does; -1 when the font is unknown.
struct FontName {
  const char *name;
  Fl_Font font;
};
constexpr FontName kFonts[] = {
    {"sans", FL_HELVETICA},    {"sans-bold", FL_HELVETICA_BOLD}, {"sans-italic", FL_HELVETICA_ITALIC},
    {"serif", FL_TIMES},       {"serif-bold", FL_TIMES_BOLD},    {"mono", FL_COURIER},
    {"mono-bold", FL_COURIER_BOLD},
};

long TextDifference(Display *display, const WindowPixels &screen, int x, int y, int w, int h,
                    const std::string &font_name, int size, unsigned long rgb,
                    const std::string &text) {
  const FontName *font = std::find_if(std::begin(kFonts), std::end(kFonts),
                                      [&](const FontName &f) { return font_name == f.name; });
  if (font == std::end(kFonts)) return -1;
  static bool opened = false;
  if (!opened) fl_open_display(display);
  opened = true;
  std::map<Rgb, int> counts;
  for (const Rgb &colour : screen.Area(x, y, w, h)) ++counts[colour];
  Rgb background = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                     return a.second < b.second;
                   })->first;
  Fl_Offscreen offscreen = fl_create_offscreen(w, h);
  fl_begin_offscreen(offscreen);
  fl_color(static_cast<uchar>(background.r), static_cast<uchar>(background.g),
           static_cast<uchar>(background.b));
  fl_rectf(0, 0, w, h);
  fl_font(font->font, size);
  fl_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8), static_cast<uchar>(rgb));
  fl_draw(text.c_str(), static_cast<int>(text.size()), 0, fl_height() - fl_descent());
  fl_end_offscreen();
  XImage *image = XGetImage(fl_display, offscreen, 0, 0, w, h, AllPlanes, ZPixmap);
  fl_delete_offscreen(offscreen);
  if (!image) return -1;
  long differing = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (Distance(screen.FromPixel(XGetPixel(image, i, j)), screen.At(x + i, y + j)) >
          kInkDistance)
        ++differing;
  XDestroyImage(image);
  return differing;
}

struct Check {
  std::string kind, name, file, font, text;
  int x = 0, y = 0, w = 0, h = 0, size = 0;
  unsigned long color = 0;
};

// One check from its argument; false when it is malformed.
bool ParseCheck(const char *argument, Check *check) {
  std::istringstream in(argument);
  in >> check->kind >> check->name >> check->x >> check->y >> check->w >> check->h;
  if (check->kind == "picture") in >> check->file;
  if (check->kind == "text") {
    in >> check->font >> check->size >> std::hex >> check->color;
    in.get();  // the blank before the text
    std::getline(in, check->text);
  }
  return !in.fail() && (check->kind != "text" || !check->text.empty());
}

// Runs one check on the screen and prints its line into `report`.
bool RunCheck(Display *display, const WindowPixels &screen, const Check &c, std::string *report) {
  char line[512];
  if (!screen.Contains(c.x, c.y, c.w, c.h)) {
    std::snprintf(line, sizeof line, "FAIL %s: %dx%d at %d,%d lies outside the window\n",
                  c.name.c_str(), c.w, c.h, c.x, c.y);
    *report += line;
    return false;
  }
  bool ok = false;
  if (c.kind == "picture") {
    double difference = PictureDifference(screen, c.x, c.y, c.w, c.h, c.file);
    ok = difference >= 0 && difference < 4;
    std::snprintf(line, sizeof line, "%s %s: picture %s, mean difference %.2f\n",
                  ok ? "ok" : "FAIL", c.name.c_str(), c.file.c_str(), difference);
  } else if (c.kind == "text") {
    long differing = TextDifference(display, screen, c.x, c.y, c.w, c.h, c.font, c.size, c.color,
                                    c.text);
    ok = differing == 0;
    std::snprintf(line, sizeof line, "%s %s: text \"%s\", %ld pixels differ\n",
                  ok ? "ok" : "FAIL", c.name.c_str(), c.text.c_str(), differing);
  } else {
    int ink = InkPixels(screen, c.x, c.y, c.w, c.h);
    // Ink: enough pixels for a few strokes of a letter.
    ok = c.kind == "ink" ? ink >= 20 : ink == 0;
    std::snprintf(line, sizeof line, "%s %s: %d ink pixels, expected %s\n", ok ? "ok" : "FAIL",
                  c.name.c_str(), ink, c.kind == "ink" ? "some" : "none");
  }
  *report += line;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  double wait_seconds = 0;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--wait") == 0) {
    wait_seconds = std::atof(argv[2]);
    first = 3;
  }
  if (argc < first + 1) {
    std::fprintf(stderr, "usage: window_ink [--wait SECONDS] WINDOW_ID CHECK...\n");
    return 2;
  }
  std::vector<Check> checks;
  for (int a = first + 1; a < argc; ++a) {
    Check check;
    if (!ParseCheck(argv[a], &check) ||
        (check.kind != "ink" && check.kind != "blank" && check.kind != "picture" &&
         check.kind != "text")) {
      std::fprintf(stderr, "window_ink: bad check \"%s\"\n", argv[a]);
      return 2;
    }
    checks.push_back(check);
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_ink: no X display\n");
    return 2;
  }
  Window window = std::strtoul(argv[first], nullptr, 0);
  // Without --wait: one read. With it: reads until the window is drawn and
  // every check holds, or the time is up.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(wait_seconds));
  std::string report;
  bool all_ok = false, read = false;
  for (;;) {
    WindowPixels screen(display, window);
    if (screen.ok()) {
      read = true;
      report.clear();
      all_ok = true;
      for (const Check &check : checks) all_ok = RunCheck(display, screen, check, &report) && all_ok;
      bool drawn = wait_seconds <= 0 || InkPixels(screen, 0, 0, screen.width(), screen.height()) > 0;
      if (all_ok && drawn) break;
      if (!drawn) report += "FAIL the window has no ink\n";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      all_ok = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  if (!read) {
    std::fprintf(stderr, "window_ink: cannot read window %s\n", argv[first]);
    return 2;
  }
  std::fputs(report.c_str(), stdout);
  return all_ok ? 0 : 1;
}
