// The one object layout behind every Core Graphics and Core Text type, and the
// registration of those types with the Core Foundation runtime.
#ifndef COREGRAPHICS_CG_OBJECT_H_
#define COREGRAPHICS_CG_OBJECT_H_

#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CoreGraphics.h>

namespace coregraphics {

enum class Kind {
  kColorSpace,
  kColor,
  kImage,
  kLayer,
  kPath,
  kDataConsumer,
  kDataProvider,
  kPSConverter,
  kContext,
  kEvent,
  kEventSource,
  kFont,
  kCTFont,
  kCTFontCollection,
  kCTFrame,
  kCTFramesetter,
  kCTGlyphInfo,
  kCTLine,
  kCTParagraphStyle,
  kCTRun,
  kCTTypesetter,
  kCTRunDelegate,
  kCount
};

// Every type uses this layout and reads only the fields it needs.
struct Object {
  CFRuntimeBase base;
  CFTypeRef held[3];        // references the object owns; released when it goes
  void (*dispose)(void *);  // a client's clean-up, called with `info` when it goes
  void *info;               // the client's pointer
  CGFloat numbers[5];       // colour components, sizes
  size_t count;             // how many of `numbers` are in use
};

// The type ID of the kind; all kinds are registered together on first use.
CFTypeID TypeIdOf(Kind kind);

// A new object of the kind with all fields zero and a retain count of 1, or NULL.
Object *NewObject(Kind kind);

// A new object of the kind holding one reference to `held`, or NULL when held
// is NULL.
Object *NewHolder(Kind kind, CFTypeRef held);

// The object behind `ref` when it is of the kind, else NULL.
Object *ObjectOf(CFTypeRef ref, Kind kind);

// Adds a reference to ref and returns it; NULL stays NULL.
template <typename Ref>
Ref RetainRef(Ref ref) {
  if (ref != nullptr) CFRetain(ref);
  return ref;
}

// Drops a reference to ref; NULL is ignored.
template <typename Ref>
void ReleaseRef(Ref ref) {
  if (ref != nullptr) CFRelease(ref);
}

// The object as a reference of the public type.
template <typename Ref>
Ref AsRef(Object *object) {
  return reinterpret_cast<Ref>(object);
}

// A held reference as the public type it was stored from.
template <typename Ref>
Ref HeldAs(CFTypeRef held) {
  return reinterpret_cast<Ref>(const_cast<void *>(held));
}

}  // namespace coregraphics

#endif  // COREGRAPHICS_CG_OBJECT_H_
