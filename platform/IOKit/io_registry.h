// The in-memory I/O Registry: entries with classes, names, locations and
// properties, linked in planes, and the walks that paths and matching need.
#ifndef IOKIT_IO_REGISTRY_H_
#define IOKIT_IO_REGISTRY_H_

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io_class_table.h"
#include "keyed_hash.h"

namespace iokit {

inline constexpr int kServicePlane = 0;  // "IOService", always plane 0

struct Entry;

// An entry's place in one plane.
struct PlaneLink {
  bool present = false;       // linked in the plane (the root always is)
  bool has_name = false;      // otherwise the entry's own name
  bool has_location = false;  // otherwise the entry's own location
  std::string name;
  std::string location;
  std::vector<Entry*> parents;   // the first one gives the path
  std::vector<Entry*> children;  // in registry order
};

struct Entry {
  size_t index = 0;  // position in Registry::entries()
  std::string name;
  std::string location;
  bool has_location = false;
  int class_id = 0;
  uint32_t busy_state = 0;
  uint32_t retain_count = 1;
  uint64_t id = 0;
  CFMutableDictionaryRef properties = nullptr;  // owned
  // A record for each plane the entry has a place or a name in, by plane
  // number, in increasing order (IOService first): an entry is in a few.
  std::vector<std::pair<int, PlaneLink>> planes;

  // Where the plane's record is or would go in `planes`.
  size_t Slot(int plane) const;
  // The record of a plane, or nullptr.
  const PlaneLink* In(int plane) const;
  PlaneLink* In(int plane) {
    return const_cast<PlaneLink*>(static_cast<const Entry*>(this)->In(plane));
  }
  bool IsIn(int plane) const {
    const PlaneLink* link = In(plane);
    return link && link->present;
  }
  // The record of a plane, made (not present) when missing; made in
  // increasing plane order it costs no move.
  PlaneLink& Record(int plane);
};

// A hash table keyed by text, under a hash that the file cannot aim.
template <typename Value>
using TextMap =
    std::unordered_map<std::string, Value, platform_hash::KeyedTextHash, std::equal_to<>>;

// A whole registry. Immutable once loaded, except for the properties that the
// test controls change; handles keep a registry alive after a reload.
class Registry {
 public:
  // An empty registry: only the root, in plane "IOService".
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  Entry* root() { return entries_.front().get(); }
  const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }
  ClassTable& classes() { return classes_; }
  const ClassTable& classes() const { return classes_; }

  // Adds an entry, in no plane yet.
  Entry* NewEntry();

  // The plane's number; -1 for an unknown plane.
  int PlaneIndex(std::string_view plane) const;
  // The plane's number, adding the plane (with the root in it) when new.
  int AddPlane(std::string_view plane);
  const std::vector<std::string>& planes() const { return planes_; }

  // Links child under parent, which is in the plane, as its last child. Links
  // are not checked as they are made: FindCycle checks them all at once.
  void Link(Entry* parent, Entry* child, int plane);

  // One link of a cycle of links.
  struct CycleLink {
    const Entry* child = nullptr;
    const Entry* parent = nullptr;
    int plane = -1;
  };
  // The links of one cycle in some plane, or none: one pass over every link.
  std::vector<CycleLink> FindCycle() const;

  // The entry's name and location in a plane, falling back to its own.
  const std::string& NameIn(const Entry& entry, int plane) const;
  const std::string* LocationIn(const Entry& entry, int plane) const;

  // "Plane:/name@location/..." for the entry, or false when it is not in the
  // plane.
  bool PathOf(const Entry& entry, int plane, std::string* path) const;

  // A walk along a path "Plane:/a/b@1" that can stop where a child is
  // missing and go on from there once it is linked.
  struct PathWalk {
    Entry* at = nullptr;  // where the walk stands
    int plane = -1;
    size_t next = 0;  // where the rest of the path starts
  };
  // One step of a path: a name, with or without a location.
  struct Component {
    std::string_view name;
    std::string_view location;
    bool has_location = false;
  };
  // Starts a walk at the root; false for a path of the wrong form or plane.
  bool StartWalk(std::string_view path, PathWalk* walk) const;
  // Walks on: true at the path's end (walk->at is its entry), false at a
  // child that walk->at lacks, which *missing describes.
  bool WalkOn(std::string_view path, PathWalk* walk, Component* missing) const;

  // The entry at a path "Plane:/a/b@1", or nullptr.
  Entry* FromPath(std::string_view path) const;

  // Every entry of the IOService plane whose class conforms to class_id, in
  // depth-first pre-order, each once. The services are indexed by class on
  // first use after the registry takes its shape, so a match costs what it
  // returns.
  const std::vector<Entry*>& MatchClass(int class_id) const;

  bool ConformsTo(const Entry& entry, int class_id) const {
    return classes_.ConformsTo(entry.class_id, class_id);
  }

  // What loading the registry was charged, in bytes (0 for one not loaded).
  uint64_t held_bytes() const { return held_bytes_; }
  void set_held_bytes(uint64_t bytes) { held_bytes_ = bytes; }

 private:
  // The entry's first child in the plane, in registry order, with that name
  // and, when the component has one, that location; or nullptr.
  Entry* ChildAt(const Entry& entry, int plane, const Component& component) const;

 public:
  // The first child of each name, and of each name and location, under one
  // entry in one plane. The keys are copies, which nothing added later moves.
  struct ChildIndex {
    TextMap<Entry*> by_name;
    TextMap<Entry*> by_name_and_location;  // name '\0' location
  };

 private:
  void IndexChild(ChildIndex& index, Entry* child, int plane) const;

  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::string> planes_;
  TextMap<int> plane_numbers_;
  ClassTable classes_;
  uint64_t held_bytes_ = 0;
  // Children by name for each entry and plane that a path walked: made there
  // on first use, and kept up as the entry gains children in the plane, so
  // that linking many children under one parent by their paths stays linear.
  // Names and locations are final before any path is walked, and every use of
  // a registry holds the state's lock.
  mutable std::map<std::pair<size_t, int>, ChildIndex> children_by_name_;
  // The services of the IOService plane in depth-first pre-order, and those of
  // each class matched so far; dropped when an entry or link is added.
  mutable bool services_listed_ = false;
  mutable std::vector<Entry*> services_;
  mutable std::unordered_map<int, std::vector<Entry*>> services_by_class_;
};

// A property value as the registry keeps it: dictionaries, arrays, strings
// and data become immutable copies, all the way down, so that every caller can
// share it. Returns a new reference.
CFTypeRef FrozenPropertyValue(CFTypeRef value);

// A CFString's text as UTF-8; empty for NULL or a non-string.
std::string StringFromCF(CFTypeRef value);

// A new CFString from UTF-8 text.
CFStringRef CFStringFromText(std::string_view text);

}  // namespace iokit

#endif  // IOKIT_IO_REGISTRY_H_
