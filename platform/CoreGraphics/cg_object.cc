// Registration of the Core Graphics and Core Text types and their shared
// object.
#include "cg_object.h"

#include <array>

namespace coregraphics {
namespace {

// kCount is the last enumerator, so its value equals the number of real kinds. Both the class
// names and the type-ID table are sized by it.
constexpr int kKindCount = static_cast<int>(Kind::kCount);

// Names in the order of Kind.
constexpr const char *kClassNames[kKindCount] = {
    "CGColorSpace", "CGColor",          "CGImage",          "CGLayer",
    "CGPath",       "CGDataConsumer",   "CGDataProvider",   "CGPSConverter",
    "CGContext",    "CGEvent",          "CGEventSource",    "CGFont",
    "CTFont",       "CTFontCollection", "CTFrame",          "CTFramesetter",
    "CTGlyphInfo",  "CTLine",           "CTParagraphStyle", "CTRun",
    "CTTypesetter", "CTRunDelegate",
};

// Runs when the last reference goes. It first releases every held reference (ReleaseRef skips
// empty slots), then calls the client's clean-up with its own pointer.
void Finalize(CFTypeRef cf) {
  auto *object = const_cast<Object *>(static_cast<const Object *>(cf));
  for (CFTypeRef held : object->held) ReleaseRef(held);
  if (object->dispose != nullptr) object->dispose(object->info);
}

}  // namespace

CFTypeID TypeIdOf(Kind kind) {
  // The static initializer runs once, on the first call for any kind. It registers every kind in
  // Kind order, so index i pairs with kClassNames[i], and each later call only indexes the table.
  static const std::array<CFTypeID, kKindCount> ids = [] {
    // The runtime keeps pointers to the class records, so they live forever.
    static CFRuntimeClass classes[kKindCount];
    std::array<CFTypeID, kKindCount> result{};
    for (int i = 0; i < kKindCount; ++i) {
      classes[i] = CFRuntimeClass{0,        kClassNames[i], nullptr, nullptr,
                                  Finalize, nullptr,        nullptr};
      result[i] = _CFRuntimeRegisterClass(&classes[i]);
    }
    return result;
  }();
  return ids[static_cast<int>(kind)];
}

Object *NewObject(Kind kind) {
  // The size passed here excludes the runtime header, which the runtime accounts for itself.
  CFTypeRef cf =
      _CFRuntimeCreateInstance(kCFAllocatorDefault, TypeIdOf(kind),
                               sizeof(Object) - sizeof(CFRuntimeBase), nullptr);
  return const_cast<Object *>(static_cast<const Object *>(cf));
}

Object *NewHolder(Kind kind, CFTypeRef held) {
  if (held == nullptr) return nullptr;
  Object *object = NewObject(kind);
  // The holder takes a reference of its own; the caller keeps the one it passed in.
  if (object != nullptr) object->held[0] = CFRetain(held);
  return object;
}

Object *ObjectOf(CFTypeRef ref, Kind kind) {
  // Comparing type IDs means an object of another kind, such as a path passed as a context, is
  // refused rather than read as this kind.
  if (ref == nullptr || CFGetTypeID(ref) != TypeIdOf(kind)) return nullptr;
  return const_cast<Object *>(static_cast<const Object *>(ref));
}

}  // namespace coregraphics
