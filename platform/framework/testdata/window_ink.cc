// Reads a shown window's pixels from the X server and checks what is drawn
// where: a label's rectangle has ink (pixels away from its background) or
// none, a picture area shows a picture file as the front end fits it.
// Usage: window_ink WINDOW_ID CHECK...
//   CHECK: "ink NAME X Y W H", "blank NAME X Y W H" or
//          "picture NAME X Y W H FILE", each one argument; X and Y from the
//          window's top left corner (the menu bar included).
// Prints one line per check; exits 1 when one fails, 2 on wrong use.
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator<(const Rgb &o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

int Distance(const Rgb &a, const Rgb &b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// A pixel further than this from the background counts as ink.
constexpr int kInkDistance = 60;

class WindowPixels {
 public:
  WindowPixels(Display *display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    width_ = attributes.width;
    height_ = attributes.height;
    image_ = XGetImage(display, window, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (image_) {
      red_ = attributes.visual->red_mask;
      green_ = attributes.visual->green_mask;
      blue_ = attributes.visual->blue_mask;
    }
  }
  ~WindowPixels() {
    if (image_) XDestroyImage(image_);
  }
  bool ok() const { return image_ != nullptr; }
  bool Contains(int x, int y, int w, int h) const {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width_ && y + h <= height_;
  }
  Rgb At(int x, int y) const {
    unsigned long pixel = XGetPixel(image_, x, y);
    return {Component(pixel, red_), Component(pixel, green_), Component(pixel, blue_)};
  }

 private:
  static int Component(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    return static_cast<int>(value * 255 / max);
  }
  XImage *image_ = nullptr;
  int width_ = 0, height_ = 0;
  unsigned long red_ = 0, green_ = 0, blue_ = 0;
};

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

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_ink WINDOW_ID CHECK...\n");
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_ink: no X display\n");
    return 2;
  }
  Window window = std::strtoul(argv[1], nullptr, 0);
  bool all_ok = true;
  {
    WindowPixels screen(display, window);
    if (!screen.ok()) {
      std::fprintf(stderr, "window_ink: cannot read window %s\n", argv[1]);
      return 2;
    }
    for (int a = 2; a < argc; ++a) {
      std::istringstream check(argv[a]);
      std::string kind, name, file;
      int x = 0, y = 0, w = 0, h = 0;
      check >> kind >> name >> x >> y >> w >> h;
      if (kind == "picture") check >> file;
      if (check.fail() || (kind != "ink" && kind != "blank" && kind != "picture")) {
        std::fprintf(stderr, "window_ink: bad check \"%s\"\n", argv[a]);
        return 2;
      }
      if (!screen.Contains(x, y, w, h)) {
        std::printf("FAIL %s: %dx%d at %d,%d lies outside the window\n", name.c_str(), w, h, x, y);
        all_ok = false;
        continue;
      }
      bool ok = false;
      if (kind == "picture") {
        double difference = PictureDifference(screen, x, y, w, h, file);
        ok = difference >= 0 && difference < 4;
        std::printf("%s %s: picture %s, mean difference %.2f\n", ok ? "ok" : "FAIL", name.c_str(),
                    file.c_str(), difference);
      } else {
        int ink = InkPixels(screen, x, y, w, h);
        // Ink: enough pixels for a few strokes of a letter.
        ok = kind == "ink" ? ink >= 20 : ink == 0;
        std::printf("%s %s: %d ink pixels, expected %s\n", ok ? "ok" : "FAIL", name.c_str(), ink,
                    kind == "ink" ? "some" : "none");
      }
      all_ok = all_ok && ok;
    }
  }
  XCloseDisplay(display);
  return all_ok ? 0 : 1;
}
