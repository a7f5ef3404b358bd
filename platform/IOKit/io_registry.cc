// Planes, paths and class matching over the in-memory registry.
#include "io_registry.h"

#include <algorithm>

namespace iokit {

Registry::Registry() {
  planes_.push_back("IOService");
  Entry* root = NewEntry();
  root->name = "Root";
  root->class_id = classes_.Intern("IORegistryEntry");
  root->properties = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  root->planes[kServicePlane].present = true;
  std::string unused;
  classes_.Resolve(&unused);
}

Registry::~Registry() {
  for (auto& entry : entries_) {
    if (entry->properties) CFRelease(entry->properties);
  }
}

Entry* Registry::NewEntry() {
  auto entry = std::make_unique<Entry>();
  entry->index = entries_.size();
  entry->planes.resize(planes_.size());
  entries_.push_back(std::move(entry));
  services_listed_ = false;
  return entries_.back().get();
}

int Registry::PlaneIndex(std::string_view plane) const {
  for (size_t i = 0; i < planes_.size(); ++i) {
    if (planes_[i] == plane) return static_cast<int>(i);
  }
  return -1;
}

int Registry::AddPlane(std::string_view plane) {
  int index = PlaneIndex(plane);
  if (index >= 0) return index;
  planes_.emplace_back(plane);
  for (auto& entry : entries_) entry->planes.resize(planes_.size());
  // The root is in every plane.
  root()->planes.back().present = true;
  return static_cast<int>(planes_.size()) - 1;
}

bool Registry::IsAncestor(const Entry* candidate, const Entry* entry, int plane) const {
  std::vector<const Entry*> pending{entry};
  std::vector<bool> seen(entries_.size());
  while (!pending.empty()) {
    const Entry* current = pending.back();
    pending.pop_back();
    if (current == candidate) return true;
    if (seen[current->index]) continue;
    seen[current->index] = true;
    for (const Entry* parent : current->planes[plane].parents) {
      pending.push_back(parent);
    }
  }
  return false;
}

bool Registry::Link(Entry* parent, Entry* child, int plane) {
  PlaneLink& link = child->planes[plane];
  if (std::find(link.parents.begin(), link.parents.end(), parent) != link.parents.end()) {
    return true;
  }
  // A child with a place in the plane already could be an ancestor.
  if (link.present && IsAncestor(child, parent, plane)) return false;
  link.present = true;
  link.parents.push_back(parent);
  parent->planes[plane].children.push_back(child);
  if (auto index = children_by_name_.find({parent->index, plane});
      index != children_by_name_.end()) {
    IndexChild(index->second, child, plane);
  }
  if (plane == kServicePlane) services_listed_ = false;
  return true;
}

void Registry::IndexChild(ChildIndex& index, Entry* child, int plane) const {
  const std::string& name = NameIn(*child, plane);
  index.by_name.try_emplace(name, child);
  if (const std::string* location = LocationIn(*child, plane)) {
    index.by_name_and_location.try_emplace(std::string(name).append(1, '\0').append(*location),
                                           child);
  }
}

Entry* Registry::ChildAt(const Entry& entry, int plane, std::string_view name,
                         const std::string_view* location) const {
  auto [index, made] = children_by_name_.try_emplace({entry.index, plane});
  if (made) {
    for (Entry* child : entry.planes[plane].children) IndexChild(index->second, child, plane);
  }
  if (!location) {
    auto found = index->second.by_name.find(name);
    return found == index->second.by_name.end() ? nullptr : found->second;
  }
  auto found =
      index->second.by_name_and_location.find(std::string(name).append(1, '\0').append(*location));
  return found == index->second.by_name_and_location.end() ? nullptr : found->second;
}

const std::string& Registry::NameIn(const Entry& entry, int plane) const {
  if (plane >= 0 && entry.planes[plane].has_name) {
    return entry.planes[plane].name;
  }
  return entry.name;
}

const std::string* Registry::LocationIn(const Entry& entry, int plane) const {
  if (plane >= 0 && entry.planes[plane].has_location) {
    return &entry.planes[plane].location;
  }
  return entry.has_location ? &entry.location : nullptr;
}

bool Registry::PathOf(const Entry& entry, int plane, std::string* path) const {
  if (plane < 0 || !entry.planes[plane].present) return false;
  std::vector<const Entry*> chain;
  for (const Entry* current = &entry; current != entries_.front().get();) {
    chain.push_back(current);
    const std::vector<Entry*>& parents = current->planes[plane].parents;
    if (parents.empty()) return false;
    current = parents.front();
  }
  *path = planes_[plane] + ":";
  if (chain.empty()) {
    *path += "/";
    return true;
  }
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

Entry* Registry::FromPath(std::string_view path, PathStop* stop) const {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos) return nullptr;
  int plane = PlaneIndex(path.substr(0, colon));
  if (plane < 0) return nullptr;
  std::string_view rest = path.substr(colon + 1);
  if (rest.empty() || rest.front() != '/') return nullptr;
  Entry* current = entries_.front().get();
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty()) continue;
    size_t at = component.find('@');
    std::string_view name = component.substr(0, at);
    const std::string_view location =
        at == std::string_view::npos ? std::string_view() : component.substr(at + 1);
    Entry* found =
        ChildAt(*current, plane, name, at == std::string_view::npos ? nullptr : &location);
    if (!found) {
      if (stop) *stop = PathStop{current, plane, std::string(name)};
      return nullptr;
    }
    current = found;
  }
  return current;
}

const std::vector<Entry*>& Registry::MatchClass(int class_id) const {
  static const std::vector<Entry*> kNone;
  if (!services_listed_) {
    services_.clear();
    services_by_class_.clear();
    // Only services match, so the root (an IORegistryEntry) never does.
    int service = classes_.Find("IOService");
    std::vector<bool> seen(entries_.size());
    std::vector<Entry*> pending{entries_.front().get()};
    while (service >= 0 && !pending.empty()) {
      Entry* entry = pending.back();
      pending.pop_back();
      if (seen[entry->index]) continue;  // an entry with several parents
      seen[entry->index] = true;
      if (ConformsTo(*entry, service)) services_.push_back(entry);
      const std::vector<Entry*>& children = entry->planes[kServicePlane].children;
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    services_listed_ = true;
  }
  if (class_id < 0) return kNone;
  auto [found, added] = services_by_class_.try_emplace(class_id);
  if (added) {
    for (Entry* entry : services_) {
      if (ConformsTo(*entry, class_id)) found->second.push_back(entry);
    }
  }
  return found->second;
}

CFTypeRef FrozenPropertyValue(CFTypeRef value) {
  CFTypeID type = CFGetTypeID(value);
  if (type == CFDictionaryGetTypeID()) {
    CFDictionaryRef source = static_cast<CFDictionaryRef>(value);
    CFIndex count = CFDictionaryGetCount(source);
    std::vector<const void*> keys(count), values(count);
    CFDictionaryGetKeysAndValues(source, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
      keys[i] = FrozenPropertyValue(keys[i]);
      values[i] = FrozenPropertyValue(values[i]);
    }
    CFDictionaryRef copy =
        CFDictionaryCreate(kCFAllocatorDefault, keys.data(), values.data(), count,
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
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
  return CFRetain(value);
}

std::string StringFromCF(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  CFStringRef string = static_cast<CFStringRef>(value);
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
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

}  // namespace iokit
