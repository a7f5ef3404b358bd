// Pictures read from PNG and JPEG files (FolderItem.OpenAsPicture): the type
// told by the file's first bytes, the whole image decoded once so that only a
// picture the front end can show comes back, and its size kept.
#include <setjmp.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h expects size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include "framework/ui_classes.h"

namespace dorn {
namespace {

// Larger images are refused rather than decoded into a 32-bit address space.
constexpr uint64_t kMaxPixels = 64u << 20;

struct Size {
  int32_t width = 0, height = 0;
};

enum class Format { kNone, kPng, kJpeg };

Format FormatOf(const std::string &path) {
  unsigned char magic[8] = {};
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return Format::kNone;
  const size_t got = fread(magic, 1, sizeof magic, file);
  fclose(file);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && memcmp(magic, kPng, 8) == 0) return Format::kPng;
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return Format::kJpeg;
  return Format::kNone;
}

// libpng's simplified reader keeps its messages to itself.
bool DecodePng(const std::string &path, Size *size) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (uint64_t{image.width} * image.height > kMaxPixels || image.width > INT32_MAX ||
      image.height > INT32_MAX) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;  // one byte a pixel: the decode is the test
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  size->width = static_cast<int32_t>(image.width);
  size->height = static_cast<int32_t>(image.height);
  return read;
}

// libjpeg reports errors by calling error_exit, which must not return; this
// one jumps back to the decoder. Warnings about damaged data count as errors.
struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf escape;
  int warnings = 0;
};

void JpegErrorExit(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegErrors *>(info->err)->escape, 1);
}

void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) ++reinterpret_cast<JpegErrors *>(info->err)->warnings;
}

void JpegQuiet(j_common_ptr) {}

// Only plain C objects live between setjmp and longjmp.
bool DecodeJpegFile(FILE *file, Size *size) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &JpegErrorExit;
  errors.manager.emit_message = &JpegMessage;
  errors.manager.output_message = &JpegQuiet;
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (uint64_t{info.image_width} * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height && errors.warnings == 0) {
    jpeg_read_scanlines(&info, row, 1);
  }
  const bool whole = errors.warnings == 0;
  if (whole) jpeg_finish_decompress(&info);
  size->width = static_cast<int32_t>(info.image_width);
  size->height = static_cast<int32_t>(info.image_height);
  jpeg_destroy_decompress(&info);
  return whole && errors.warnings == 0;
}

bool DecodeJpeg(const std::string &path, Size *size) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = DecodeJpegFile(file, size);
  fclose(file);
  return read;
}

}  // namespace

DornObject OpenPicture(const std::string &path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  Size size;
  bool read = false;
  switch (FormatOf(path)) {
    case Format::kPng:
      read = DecodePng(path, &size);
      break;
    case Format::kJpeg:
      read = DecodeJpeg(path, &size);
      break;
    case Format::kNone:
      break;
  }
  if (!read || size.width <= 0 || size.height <= 0) return nullptr;
  DornObject picture = NewObject(FindClass("Picture"));
  auto *p = ImplOf<PictureImpl>(picture);
  p->path = path;
  p->width = size.width;
  p->height = size.height;
  return picture;
}

}  // namespace dorn
