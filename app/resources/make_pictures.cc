// Draws the bundle's two pictures from simple shapes: the logo (a small
// knowledge graph, PNG) and the web-driver picture (a green chip with an
// install arrow, JPEG). Run once by hand; the pictures are kept beside it.
// From the project's root (i386, as the libraries setup.sh installs):
//   g++ -m32 -std=c++20 -O2 app/resources/make_pictures.cc -lpng -ljpeg -o /tmp/make_pictures && /tmp/make_pictures app/resources
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

// Width and height of both pictures in pixels; every shape coordinate below is in these pixel
// units.
constexpr int kSize = 128;
// Each pixel is sampled on a 4 by 4 grid, which gives 16 samples to average.
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Color {
  // Channels in the 0 to 255 range, kept as doubles so the averages stay exact until rounding.
  double r, g, b;
};

// A shape: whether a point lies in it, and its colour.
struct Shape {
  // Takes a point in pixel coordinates, where x grows right and y grows down.
  std::function<bool(double x, double y)> contains;
  Color color;
};

Shape Circle(double cx, double cy, double radius, Color color) {
  // A closed disc: points exactly on the radius count as inside.
  return {[=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; }, color};
}

// A segment with round caps. The point is projected onto the segment, the parameter t is clamped
// to [0, 1] so that points past an end measure to that end point, and the point is inside within
// width / 2 of that foot.
Shape Line(double x0, double y0, double x1, double y1, double width, Color color) {
  return {[=](double x, double y) {
            const double dx = x1 - x0, dy = y1 - y0;
            double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2;
          },
          color};
}

// Clamps the point into the box shrunk by `radius` on each side. Along the straight edges the
// distance to that clamped point is the distance to the edge; near a corner it is the distance to
// the corner arc's centre. For (left, top) it is radius * sqrt(2), so the corner is cut away.
Shape RoundedBox(double left, double top, double right, double bottom, double radius, Color color) {
  return {[=](double x, double y) {
            const double cx = std::clamp(x, left + radius, right - radius);
            const double cy = std::clamp(y, top + radius, bottom - radius);
            return x >= left && x <= right && y >= top && y <= bottom &&
                   std::hypot(x - cx, y - cy) <= radius;
          },
          color};
}

Shape Triangle(double ax, double ay, double bx, double by, double cx, double cy, Color color) {
  return {[=](double x, double y) {
            // Cross product of edge p->q with p->point; its sign tells which side of the edge the
            // point lies on.
            auto side = [&](double px, double py, double qx, double qy) {
              return (qx - px) * (y - py) - (qy - py) * (x - px);
            };
            const double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy),
                         s3 = side(cx, cy, ax, ay);
            // Inside when all three signs agree, whichever way round the corners are given. A zero
            // sign lets points on an edge count as inside.
            return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
          },
          color};
}

// Paints the shapes in order over the background, averaging the samples of
// each pixel. Returns 8-bit RGB rows.
std::vector<uint8_t> Render(Color background, const std::vector<Shape> &shapes) {
  // Rows from top to bottom, three bytes per pixel in R, G, B order.
  std::vector<uint8_t> pixels(kSize * kSize * 3);
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      Color sum{0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of the sub-cells, offsets 0.125, 0.375, 0.625 and 0.875
          // into the pixel.
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          Color c = background;
          for (const Shape &shape : shapes) {
            // No break: a later shape that also contains the point wins, so shapes are painted in
            // list order.
            if (shape.contains(x, y)) c = shape.color;
          }
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      const double n = kSamples * kSamples;
      uint8_t *out = &pixels[(py * kSize + px) * 3];
      // Averages of values in 0 to 255 stay in that range, so the casts cannot wrap. A pixel half
      // white (255) and half black (0) averages 127.5, which lround makes 128.
      out[0] = static_cast<uint8_t>(std::lround(sum.r / n));
      out[1] = static_cast<uint8_t>(std::lround(sum.g / n));
      out[2] = static_cast<uint8_t>(std::lround(sum.b / n));
    }
  }
  return pixels;
}

std::vector<Shape> LogoShapes() {
  const Color edge{96, 104, 120};
  struct Node {
    double x, y, radius;
    Color color;
  };
  const Node nodes[] = {
      {64, 62, 15, {38, 110, 200}}, {24, 26, 10, {230, 140, 40}},   {104, 28, 10, {60, 170, 90}},
      {20, 96, 9, {200, 60, 80}},   {100, 100, 12, {140, 80, 190}}, {62, 112, 7, {60, 170, 90}},
      {112, 64, 7, {230, 140, 40}},
  };
  // Pairs of indices into `nodes` (0 to 6).
  const int edges[][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 3},
                          {2, 6}, {4, 6}, {4, 5}, {3, 5}, {1, 2}};
  std::vector<Shape> shapes;
  // Edges go in first so that the nodes painted after them cover the line ends.
  for (const auto &e : edges) {
    shapes.push_back(Line(nodes[e[0]].x, nodes[e[0]].y, nodes[e[1]].x, nodes[e[1]].y, 3, edge));
  }
  for (const Node &n : nodes) {
    // A white disc 2 pixels wider than the node, painted under its fill, leaves a white ring
    // around each node.
    shapes.push_back(Circle(n.x, n.y, n.radius + 2, {255, 255, 255}));
    shapes.push_back(Circle(n.x, n.y, n.radius, n.color));
  }
  return shapes;
}

std::vector<Shape> DriverShapes() {
  const Color green{118, 185, 0}, dark{28, 30, 34}, pin{190, 196, 200}, white{250, 250, 250};
  std::vector<Shape> shapes;
  // Pins on the chip's four sides.
  for (int i = 0; i < 5; ++i) {
    // Pin positions at 34, 49, 64, 79 and 94.
    const double at = 34 + i * 15;
    // Each pin line spans 14 to 114, straight across. The green box from 24 to 104, painted after
    // it, covers the middle and leaves 10-pixel stubs on each side.
    shapes.push_back(Line(at, 14, at, 114, 5, pin));
    shapes.push_back(Line(14, at, 114, at, 5, pin));
  }
  shapes.push_back(RoundedBox(24, 24, 104, 104, 10, green));
  // The dark face, inset 10 pixels inside the green body.
  shapes.push_back(RoundedBox(34, 34, 94, 94, 6, dark));
  // The install arrow: a shaft, a head and a tray.
  shapes.push_back(Line(64, 42, 64, 66, 10, white));
  shapes.push_back(Triangle(46, 62, 82, 62, 64, 80, white));
  // The tray is green on the dark face.
  shapes.push_back(Line(46, 86, 82, 86, 5, green));
  return shapes;
}

bool WritePng(const std::string &path, const std::vector<uint8_t> &pixels) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, which is why the struct and the file are
  // released here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Compression 9 gives the smallest file; PNG stays lossless at any level.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < kSize; ++y) {
    // Each row starts y * kSize * 3 bytes into the buffer.
    png_write_row(png, const_cast<uint8_t *>(&pixels[y * kSize * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool WriteJpeg(const std::string &path, const std::vector<uint8_t> &pixels) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // Uses libjpeg's standard error handler, with no local recovery point as in WritePng.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kSize;
  cinfo.image_height = kSize;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Must follow in_color_space, since libjpeg chooses its defaults from the input colour space.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // next_scanline advances by the number of rows that jpeg_write_scanlines accepted.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t *>(&pixels[cinfo.next_scanline * kSize * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  // The first argument names the output folder; without one the pictures go to the current
  // directory.
  const std::string folder = argc > 1 ? argv[1] : ".";
  // && stops at the first failure: when the PNG cannot be written, the JPEG is not rendered.
  const bool ok =
      WritePng(folder + "/knowledge_graph_logo.png", Render({246, 248, 250}, LogoShapes())) &&
      WriteJpeg(folder + "/Install-proprietary-NVIDIA-driver-on-Kali-Linux-blackMORE-Ops.jpeg",
                Render({44, 48, 54}, DriverShapes()));
  if (!ok) std::fprintf(stderr, "make_pictures: cannot write the pictures to %s\n", folder.c_str());
  return ok ? 0 : 1;
}
