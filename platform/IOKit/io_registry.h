// The in-memory I/O Registry: entries with classes, names, locations and
// properties, linked in planes, and the walks that paths and matching need.
#ifndef IOKIT_IO_REGISTRY_H_
#define IOKIT_IO_REGISTRY_H_

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io_class_table.h"

namespace iokit {

inline constexpr int kServicePlane = 0;  // "IOService", always plane 0

struct Entry;

// An entry's place in one plane.
struct PlaneLink {
  bool present = false;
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
  std::vector<PlaneLink> planes;                // indexed by plane number
};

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

  // Adds an entry (not linked anywhere yet) with a slot for every plane.
  Entry* NewEntry();

  // The plane's number; -1 for an unknown plane.
  int PlaneIndex(std::string_view plane) const;
  // The plane's number, adding the plane (with the root in it) when new.
  int AddPlane(std::string_view plane);
  const std::vector<std::string>& planes() const { return planes_; }

  // Links child under parent in the plane. Fails (false) when the link would
  // make a cycle.
  bool Link(Entry* parent, Entry* child, int plane);

  // The entry's name and location in a plane, falling back to its own.
  const std::string& NameIn(const Entry& entry, int plane) const;
  const std::string* LocationIn(const Entry& entry, int plane) const;

  // "Plane:/name@location/..." for the entry, or false when it is not in the
  // plane.
  bool PathOf(const Entry& entry, int plane, std::string* path) const;

  // Where a path that names no entry stops: the last entry it reached, in the
  // path's plane, and the name of the child that entry lacks.
  struct PathStop {
    Entry* entry = nullptr;  // nullptr when the path's plane or form is wrong
    int plane = -1;
    std::string child;
  };

  // The entry at a path "Plane:/a/b@1", or nullptr (with *stop filled when
  // given).
  Entry* FromPath(std::string_view path, PathStop* stop = nullptr) const;

  // Every entry of the IOService plane whose class conforms to class_id, in
  // depth-first pre-order, each once. The services are indexed by class on
  // first use after the registry takes its shape, so a match costs what it
  // returns.
  const std::vector<Entry*>& MatchClass(int class_id) const;

  bool ConformsTo(const Entry& entry, int class_id) const {
    return classes_.ConformsTo(entry.class_id, class_id);
  }

 private:
  bool IsAncestor(const Entry* candidate, const Entry* entry, int plane) const;
  // The entry's first child in the plane, in registry order, with that name
  // there and, unless `location` is nullptr, that location; or nullptr.
  Entry* ChildAt(const Entry& entry, int plane, std::string_view name,
                 const std::string_view* location) const;
  // The first child of each name, and of each name and location, under one
  // entry in one plane.
  struct ChildIndex {
    std::unordered_map<std::string_view, Entry*> by_name;
    std::unordered_map<std::string, Entry*> by_name_and_location;  // name '\0' location
  };
  void IndexChild(ChildIndex& index, Entry* child, int plane) const;

  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::string> planes_;
  ClassTable classes_;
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
