// Planes, paths and class matching over the in-memory registry.
#include "io_registry.h"

#include <algorithm>

namespace iokit {

// planes is kept sorted by plane number, so a binary search gives the slot of the plane's record
// or the slot where it would go. With records for planes 0 and 2, Slot(1) and Slot(2) are both 1,
// and Slot(3) is 2.
size_t Entry::Slot(int plane) const {
  auto it = std::lower_bound(planes.begin(), planes.end(), plane,
                             [](const auto& record, int number) { return record.first < number; });
  return static_cast<size_t>(it - planes.begin());
}

const PlaneLink* Entry::In(int plane) const {
  const size_t slot = Slot(plane);
  // Null when the entry has no record in that plane.
  return slot < planes.size() && planes[slot].first == plane ? &planes[slot].second : nullptr;
}

PlaneLink& Entry::Record(int plane) {
  const size_t slot = Slot(plane);
  if (slot == planes.size() || planes[slot].first != plane) {
    // Inserting at the searched slot keeps planes sorted. The returned reference lasts only until
    // the next insertion into this entry's planes.
    planes.emplace(planes.begin() + static_cast<std::ptrdiff_t>(slot), plane, PlaneLink());
  }
  return planes[slot].second;
}

Registry::Registry() {
  // Created first, the root gets index 0, and the code below reaches it as entries_.front().
  Entry* root = NewEntry();
  root->name = "Root";
  root->class_id = classes_.Intern("IORegistryEntry");
  root->properties = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // IOService is the first plane added, so its number is 0.
  AddPlane("IOService");
  std::string unused;
  classes_.Resolve(&unused);
}

Registry::~Registry() {
  for (auto& entry : entries_) {
    // Each entry's properties dictionary is owned by the registry and released here.
    if (entry->properties) CFRelease(entry->properties);
  }
}

Entry* Registry::NewEntry() {
  auto entry = std::make_unique<Entry>();
  entry->index = entries_.size();
  entries_.push_back(std::move(entry));
  // Any new entry makes the cached service list stale.
  services_listed_ = false;
  return entries_.back().get();
}

int Registry::PlaneIndex(std::string_view plane) const {
  auto found = plane_numbers_.find(plane);
  return found == plane_numbers_.end() ? -1 : found->second;
}

int Registry::AddPlane(std::string_view plane) {
  int index = PlaneIndex(plane);
  // Adding a known plane again returns its existing number and changes nothing.
  if (index >= 0) return index;
  index = static_cast<int>(planes_.size());
  planes_.emplace_back(plane);
  plane_numbers_.emplace(plane, index);
  // The root is in every plane.
  root()->Record(index).present = true;
  return index;
}

void Registry::Link(Entry* parent, Entry* child, int plane) {
  // Creates the child's record if needed. The parent must already be in the plane, since its
  // record is reached through In.
  PlaneLink& link = child->Record(plane);
  link.present = true;
  link.parents.push_back(parent);
  parent->In(plane)->children.push_back(child);
  // The name index for this parent is extended only if ChildAt has already built it; otherwise
  // ChildAt builds it complete on the first lookup.
  if (auto index = children_by_name_.find({parent->index, plane});
      index != children_by_name_.end()) {
    IndexChild(index->second, child, plane);
  }
  // Only service-plane links change what MatchClass lists.
  if (plane == kServicePlane) services_listed_ = false;
}

// Passes every record whose parents have all been passed, from the records
// without parents down; records left over lie on or below a cycle, and going
// up from one through parents left over comes back to a record on it.
std::vector<Registry::CycleLink> Registry::FindCycle() const {
  // Each record's number: the entry's first number plus its slot.
  std::vector<size_t> first(entries_.size() + 1);
  // first[i] counts the records held by entries before entry i. Entries holding 2, 1 and 3 records
  // give first = {0, 2, 3, 6}, so the second entry's only record is number 2.
  for (size_t i = 0; i < entries_.size(); ++i) {
    first[i + 1] = first[i] + entries_[i]->planes.size();
  }
  auto number = [&](const Entry& entry, int plane) { return first[entry.index] + entry.Slot(plane); };
  std::vector<size_t> left(first.back());
  std::vector<std::pair<const Entry*, const std::pair<int, PlaneLink>*>> ready;
  for (const auto& entry : entries_) {
    for (const auto& record : entry->planes) {
      // left starts at each record's parent count; records with no parents are ready at once.
      left[number(*entry, record.first)] = record.second.parents.size();
      if (record.second.parents.empty()) ready.emplace_back(entry.get(), &record);
    }
  }
  while (!ready.empty()) {
    auto [entry, record] = ready.back();
    ready.pop_back();
    for (const Entry* child : record->second.children) {
      const size_t at = number(*child, record->first);
      // A child's record becomes ready when the last of its parents in that plane has been passed.
      if (--left[at] == 0) {
        // at minus the child's first number is the record's slot in child->planes.
        ready.emplace_back(child, &child->planes[at - first[child->index]]);
      }
    }
  }
  for (const auto& entry : entries_) {
    for (const auto& record : entry->planes) {
      const int plane = record.first;
      if (left[number(*entry, plane)] == 0) continue;
      // Up through parents left over until a record comes again.
      std::vector<bool> met(left.size());
      std::vector<CycleLink> path;
      const Entry* current = entry.get();
      // met marks the records already seen on the way up; the first record met twice lies on the
      // cycle.
      while (!met[number(*current, plane)]) {
        met[number(*current, plane)] = true;
        const std::vector<Entry*>& parents = current->In(plane)->parents;
        // Only a parent still left over is followed, so the walk stays among records that were
        // never passed.
        auto up = std::find_if(parents.begin(), parents.end(),
                               [&](const Entry* parent) { return left[number(*parent, plane)]; });
        if (up == parents.end()) return {};  // cannot happen: a record left has a parent left
        path.push_back({current, *up, plane});
        current = *up;
      }
      // The cycle is the part of the way up from the record met twice.
      auto start = std::find_if(path.begin(), path.end(),
                                [&](const CycleLink& link) { return link.child == current; });
      // Each link runs from child to parent, in the order the walk went up.
      return std::vector<CycleLink>(start, path.end());
    }
  }
  // Empty when every record was passed, meaning no plane has a cycle.
  return {};
}

void Registry::IndexChild(ChildIndex& index, Entry* child, int plane) const {
  const std::string& name = NameIn(*child, plane);
  // try_emplace keeps the first child with a given name; later children with that name are
  // reachable only through a location that differs.
  index.by_name.try_emplace(name, child);
  if (const std::string* location = LocationIn(*child, plane)) {
    // The NUL between name and location keeps apart keys that would otherwise join into the same
    // text: name "ab" at "c" and name "a" at "bc" would both give "abc" without it.
    index.by_name_and_location.try_emplace(std::string(name).append(1, '\0').append(*location),
                                           child);
  }
}

Entry* Registry::ChildAt(const Entry& entry, int plane, const Component& component) const {
  // The index for this parent and plane is built on its first lookup, and Link extends it
  // afterwards.
  auto [index, made] = children_by_name_.try_emplace({entry.index, plane});
  if (made) {
    if (const PlaneLink* link = entry.In(plane)) {
      for (Entry* child : link->children) IndexChild(index->second, child, plane);
    }
  }
  // Without an @, only the name is compared, so a child that has a location is still found by its
  // name alone.
  if (!component.has_location) {
    auto found = index->second.by_name.find(component.name);
    return found == index->second.by_name.end() ? nullptr : found->second;
  }
  auto found = index->second.by_name_and_location.find(
      std::string(component.name).append(1, '\0').append(component.location));
  return found == index->second.by_name_and_location.end() ? nullptr : found->second;
}

const std::string& Registry::NameIn(const Entry& entry, int plane) const {
  const PlaneLink* link = plane >= 0 ? entry.In(plane) : nullptr;
  // A name set for this plane overrides the entry's own name; a negative plane always gives the
  // entry's name.
  return link && link->has_name ? link->name : entry.name;
}

const std::string* Registry::LocationIn(const Entry& entry, int plane) const {
  const PlaneLink* link = plane >= 0 ? entry.In(plane) : nullptr;
  if (link && link->has_location) return &link->location;
  // Null when neither the plane record nor the entry has a location.
  return entry.has_location ? &entry.location : nullptr;
}

bool Registry::PathOf(const Entry& entry, int plane, std::string* path) const {
  if (plane < 0 || !entry.IsIn(plane)) return false;
  std::vector<const Entry*> chain;
  // Goes up through the first parent only, until the root; a break in the chain means the entry
  // has no path.
  for (const Entry* current = &entry; current != entries_.front().get();) {
    chain.push_back(current);
    const std::vector<Entry*>& parents = current->In(plane)->parents;
    if (parents.empty()) return false;
    current = parents.front();
  }
  *path = planes_[plane] + ":";
  // The root alone gives "IOService:/" in the service plane.
  if (chain.empty()) {
    *path += "/";
    return true;
  }
  // The path is built from the root down: dev3 at 3 under PCI1 at 1 gives
  // IOService:/PCI1@1/dev3@3.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    *path += "/";
    *path += NameIn(**it, plane);
    if (const std::string* location = LocationIn(**it, plane)) {
      *path += "@";
      *path += *location;
    }
  }
  return true;
}

bool Registry::StartWalk(std::string_view path, PathWalk* walk) const {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos) return false;
  walk->plane = PlaneIndex(path.substr(0, colon));
  // The plane must be known and followed by '/', so "IOService:" alone is refused. The walk starts
  // at the root, with next on that slash.
  if (walk->plane < 0 || colon + 1 >= path.size() || path[colon + 1] != '/') return false;
  walk->at = entries_.front().get();
  walk->next = colon + 1;
  return true;
}

bool Registry::WalkOn(std::string_view path, PathWalk* walk, Component* missing) const {
  while (walk->next < path.size()) {
    std::string_view rest = path.substr(walk->next);
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    const size_t next = slash == std::string_view::npos ? path.size() : walk->next + slash + 1;
    // Empty components, from "//" or a trailing slash, are skipped.
    if (component.empty()) {
      walk->next = next;
      continue;
    }
    const size_t at = component.find('@');
    // The component is split at its first '@': "PCI1@1" gives name PCI1 and location 1, and
    // "PCI1@" asks for an empty location.
    Component step{component.substr(0, at), std::string_view(), at != std::string_view::npos};
    if (step.has_location) step.location = component.substr(at + 1);
    Entry* found = ChildAt(*walk->at, walk->plane, step);
    // On failure, walk->at stays on the last entry found and missing holds the step that failed,
    // so a caller can see how far the path resolved.
    if (!found) {
      *missing = step;
      return false;
    }
    walk->at = found;
    walk->next = next;
  }
  return true;
}

Entry* Registry::FromPath(std::string_view path) const {
  PathWalk walk;
  Component missing;
  // Null on a bad prefix or any unresolved component; "IOService:/" itself yields the root.
  return StartWalk(path, &walk) && WalkOn(path, &walk, &missing) ? walk.at : nullptr;
}

const std::vector<Entry*>& Registry::MatchClass(int class_id) const {
  static const std::vector<Entry*> kNone;
  // The service list is rebuilt only after an entry or a service-plane link has been added, and
  // the per-class lists are dropped along with it.
  if (!services_listed_) {
    services_.clear();
    services_by_class_.clear();
    // Only services match, so the root (an IORegistryEntry) never does.
    int service = classes_.Find("IOService");
    std::vector<bool> seen(entries_.size());
    std::vector<Entry*> pending{entries_.front().get()};
    // If no IOService class is known, no entry is listed as a service.
    while (service >= 0 && !pending.empty()) {
      Entry* entry = pending.back();
      pending.pop_back();
      if (seen[entry->index]) continue;  // an entry with several parents
      seen[entry->index] = true;
      if (ConformsTo(*entry, service)) services_.push_back(entry);
      if (const PlaneLink* link = entry->In(kServicePlane)) {
        // Children are pushed in reverse so they are popped, and listed, in their own order, depth
        // first from the root.
        pending.insert(pending.end(), link->children.rbegin(), link->children.rend());
      }
    }
    services_listed_ = true;
  }
  // A negative class never matches, and the static empty list is returned.
  if (class_id < 0) return kNone;
  auto [found, added] = services_by_class_.try_emplace(class_id);
  // Each class's list is filtered from services_ once and reused until the next rebuild, which
  // also ends the validity of the returned reference.
  if (added) {
    for (Entry* entry : services_) {
      if (ConformsTo(*entry, class_id)) found->second.push_back(entry);
    }
  }
  return found->second;
}

CFTypeRef FrozenPropertyValue(CFTypeRef value) {
  // Always returns a reference the caller must release: either a new object from a create or copy
  // call, or the value retained.
  CFTypeID type = CFGetTypeID(value);
  if (type == CFDictionaryGetTypeID()) {
    CFDictionaryRef source = static_cast<CFDictionaryRef>(value);
    CFIndex count = CFDictionaryGetCount(source);
    std::vector<const void*> keys(count), values(count);
    CFDictionaryGetKeysAndValues(source, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
      // Keys and values are frozen too, so nested dictionaries and arrays are copied all the way
      // down.
      keys[i] = FrozenPropertyValue(keys[i]);
      values[i] = FrozenPropertyValue(values[i]);
    }
    CFDictionaryRef copy =
        CFDictionaryCreate(kCFAllocatorDefault, keys.data(), values.data(), count,
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // CFDictionaryCreate retained each frozen key and value, so the references returned by the
    // recursion are dropped.
    for (CFIndex i = 0; i < count; ++i) {
      CFRelease(keys[i]);
      CFRelease(values[i]);
    }
    return copy;
  }
  if (type == CFArrayGetTypeID()) {
    CFArrayRef source = static_cast<CFArrayRef>(value);
    CFIndex count = CFArrayGetCount(source);
    std::vector<const void*> values(count);
    for (CFIndex i = 0; i < count; ++i) {
      values[i] = FrozenPropertyValue(CFArrayGetValueAtIndex(source, i));
    }
    CFArrayRef copy =
        CFArrayCreate(kCFAllocatorDefault, values.data(), count, &kCFTypeArrayCallBacks);
    for (const void* element : values) CFRelease(element);
    return copy;
  }
  if (type == CFStringGetTypeID()) {
    return CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(value));
  }
  if (type == CFDataGetTypeID()) {
    CFDataRef data = static_cast<CFDataRef>(value);
    return CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(data), CFDataGetLength(data));
  }
  // Other types, such as numbers and booleans, are shared by retaining rather than copied.
  return CFRetain(value);
}

std::string StringFromCF(CFTypeRef value) {
  // Null, non-string and unconvertible values all give empty text, the same result as an empty
  // string.
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  CFStringRef string = static_cast<CFStringRef>(value);
  // The buffer is the maximum UTF-8 size plus one for the terminator; the text is then cut at the
  // first NUL written.
  CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string text(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8)) {
    return {};
  }
  text.resize(text.find('\0'));
  return text;
}

CFStringRef CFStringFromText(std::string_view text) {
  // The caller owns the result, which is null when the bytes are not valid UTF-8; false means the
  // bytes carry no byte order mark.
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

}  // namespace iokit
