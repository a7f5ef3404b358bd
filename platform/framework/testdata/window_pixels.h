// The window tests' view of a shown window: its pixels as the X server holds
// them, read in one piece, and a top-level window found by its title.
#ifndef FRAMEWORK_TESTDATA_WINDOW_PIXELS_H_
#define FRAMEWORK_TESTDATA_WINDOW_PIXELS_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace window_test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator<(const Rgb &o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  bool operator==(const Rgb &o) const { return std::tie(r, g, b) == std::tie(o.r, o.g, o.b); }
};

// The sum of the differences of the three components (0 to 765).
inline int Distance(const Rgb &a, const Rgb &b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// While it lives, errors of requests on this display are ignored: a window
// listed a moment ago can be gone by the next request.
class IgnoreXErrors {
 public:
  explicit IgnoreXErrors(Display *display) : display_(display) {
    XSync(display_, False);
    previous_ = XSetErrorHandler(Ignore);
  }
  ~IgnoreXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  IgnoreXErrors(const IgnoreXErrors &) = delete;
  IgnoreXErrors &operator=(const IgnoreXErrors &) = delete;

 private:
  static int Ignore(Display *, XErrorEvent *) { return 0; }
  Display *display_;
  int (*previous_)(Display *, XErrorEvent *) = nullptr;
};

// The window's pixels at the moment of construction; ok() is false when the
// window cannot be read (gone, or not mapped).
class WindowPixels {
 public:
  WindowPixels(Display *display, Window window) {
    IgnoreXErrors ignore(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    if (attributes.map_state != IsViewable) return;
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
  WindowPixels(const WindowPixels &) = delete;
  WindowPixels &operator=(const WindowPixels &) = delete;

  bool ok() const { return image_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool Contains(int x, int y, int w, int h) const {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width_ && y + h <= height_;
  }
  Rgb At(int x, int y) const { return FromPixel(XGetPixel(image_, x, y)); }
  // The rectangle's pixels row by row; it must lie inside the window.
  std::vector<Rgb> Area(int x, int y, int w, int h) const {
    std::vector<Rgb> area;
    area.reserve(static_cast<size_t>(w) * h);
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) area.push_back(At(i, j));
    return area;
  }
  // The image's colour of an RGB triple, to compare with another image.
  Rgb FromPixel(unsigned long pixel) const {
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

// The first child of the root window titled `title`, or 0 when none is.
inline Window FindTopLevel(Display *display, const std::string &title) {
  IgnoreXErrors ignore(display);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char *name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace window_test

#endif  // FRAMEWORK_TESTDATA_WINDOW_PIXELS_H_
