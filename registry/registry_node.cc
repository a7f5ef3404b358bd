// IORegistryNodeQuor: one I/O Registry entry seen in one plane, with its names,
// counts, property snapshot and the node arrays of its children and parents.
#include "registry/registry_node.h"

#include <cstring>

#include "registry/cf_convert.h"
#include "registry/cf_wrapper.h"
#include "registry/definitions.h"
#include "registry/host_exception.h"
#include "registry/host_string.h"
#include "registry/members.h"

namespace {

constexpr int32_t kObjectArrayType = 4;

// Shared by the Name, Path and IOClass getters; the registry writes at most an
// io_string_t into it.
char buf[1024];

using IteratorFunction = kern_return_t (*)(io_registry_entry_t, const char *,
                                           io_iterator_t *);
using TextFunction = kern_return_t (*)(io_registry_entry_t, const char *,
                                       char *);

void RaiseNoService() {
  RaiseException("NilObjectException", "Service is nil.", kEncodingASCII, 0);
}

// The entry's text that `read` writes into buf, as an ASCII host string; nil
// when the registry refuses or the text is empty. Only Name and Path pass the
// node's plane; IOClass has none.
DornString EntryText(DornObject instance, bool in_plane, TextFunction read) {
  const RegistryNodeData *d = NodeData(instance);
  if (d->entry == 0) {
    RaiseNoService();
    return nullptr;
  }
  memset(buf, 0, sizeof(buf));
  dnText plane(in_plane ? d->plane : nullptr);
  if (read(d->entry, plane.GetUTF8(), buf) != KERN_SUCCESS) return nullptr;
  return DornBuildUnicodeString(
      buf, static_cast<int64_t>(strnlen(buf, sizeof(buf) - 1)), kEncodingASCII);
}

// The property snapshot, taken on first use and kept; NULL when the node has
// no entry or the registry refuses (the next use tries again).
CFDictionaryRef Snapshot(RegistryNodeData *d) {
  if (d->properties != nullptr || d->entry == 0) return d->properties;
  CFMutableDictionaryRef properties = nullptr;
  if (IORegistryEntryCreateCFProperties(
          d->entry, &properties, kCFAllocatorDefault, 0) != KERN_SUCCESS) {
    if (properties != nullptr) CFRelease(properties);
    return nullptr;
  }
  d->properties = properties;
  return d->properties;
}

// The child or parent array, built on first use from the entry's iterator in
// the node's plane; nil only when the host cannot make an array.
DornObject NodeArray(DornObject instance, DornObject RegistryNodeData::*field,
                     IteratorFunction open) {
  RegistryNodeData *d = NodeData(instance);
  if (d->*field != nullptr) return d->*field;
  DornObject array = DornCreateArray(kObjectArrayType, -1);
  if (array == nullptr) return nullptr;
  if (d->entry != 0) {
    dnText plane(d->plane);
    io_iterator_t iterator = 0;
    if (open(d->entry, plane.GetUTF8(), &iterator) == KERN_SUCCESS) {
      FillNodeArray(array, iterator, d->plane);
      IOObjectRelease(iterator);
    }
  }
  // Building makes other nodes, never this one, so `d` still points at our
  // data.
  d->*field = array;
  return array;
}

kern_return_t OpenChildren(io_registry_entry_t entry, const char *plane,
                           io_iterator_t *it) {
  return IORegistryEntryGetChildIterator(entry, plane, it);
}

kern_return_t OpenParents(io_registry_entry_t entry, const char *plane,
                          io_iterator_t *it) {
  return IORegistryEntryGetParentIterator(entry, plane, it);
}

DornObject ChildArray(DornObject instance) {
  return NodeArray(instance, &RegistryNodeData::children, &OpenChildren);
}

DornObject ParentArray(DornObject instance) {
  return NodeArray(instance, &RegistryNodeData::parents, &OpenParents);
}

int32_t ElementCount(DornObject array) {
  return array == nullptr ? 0 : DornGetArrayUBound(array) + 1;
}

DornObject Locked(DornObject object) {
  if (object != nullptr) DornLockObject(object);
  return object;
}

}  // namespace

RegistryNodeData *NodeData(DornObject node) {
  return static_cast<RegistryNodeData *>(
      InstanceData(node, &IORegistryNodeClass));
}

DornObject NewRegistryNode(io_registry_entry_t entry, DornString plane) {
  DornObject node = DornnewInstance("IORegistryNodeQuor");
  if (node == nullptr) {
    IOObjectRelease(entry);
    return nullptr;
  }
  RegistryNodeData *d = NodeData(node);
  d->entry = entry;
  d->plane = plane;
  if (plane != nullptr) DornLockString(plane);
  return node;
}

void InsertArrayObject(DornObject array, int32_t index, DornObject node) {
  if (DornArrayInsertProc insert = DornInsertArrayValueObject(array)) {
    insert(array, index, node);
  }
}

void FillNodeArray(DornObject array, io_iterator_t iterator, DornString plane) {
  int32_t index = 0;
  for (io_object_t object; (object = IOIteratorNext(iterator)) != 0; ++index) {
    DornObject node = NewRegistryNode(object, plane);
    InsertArrayObject(array, index, node);
    // The array holds the node's only reference from here on.
    if (node != nullptr) DornUnlockObject(node);
  }
}

DornString GetName(DornObject instance, int32_t) {
  return EntryText(instance, true,
                   [](io_registry_entry_t e, const char *plane, char *out) {
                     return IORegistryEntryGetNameInPlane(e, plane, out);
                   });
}

DornString dnGetPath(DornObject instance, int32_t) {
  return EntryText(instance, true,
                   [](io_registry_entry_t e, const char *plane, char *out) {
                     return IORegistryEntryGetPath(e, plane, out);
                   });
}

DornString GetClass(DornObject instance, int32_t) {
  return EntryText(instance, false,
                   [](io_registry_entry_t e, const char *, char *out) {
                     return IOObjectGetClass(e, out);
                   });
}

int32_t GetRetainCount(DornObject instance, int32_t) {
  const RegistryNodeData *d = NodeData(instance);
  if (d->entry == 0) {
    RaiseNoService();
    return 0;
  }
  return static_cast<int32_t>(IOObjectGetRetainCount(d->entry));
}

int32_t GetBusyState(DornObject instance, int32_t) {
  const RegistryNodeData *d = NodeData(instance);
  if (d->entry == 0) {
    RaiseNoService();
    return 0;
  }
  // A refused call leaves the state at its start value, 0.
  uint32_t state = 0;
  IOServiceGetBusyState(d->entry, &state);
  return static_cast<int32_t>(state);
}

int32_t GetDataCount(DornObject instance, int32_t) {
  CFDictionaryRef snapshot = Snapshot(NodeData(instance));
  return snapshot == nullptr
             ? -1
             : static_cast<int32_t>(CFDictionaryGetCount(snapshot));
}

int32_t GetNodeCount(DornObject instance, int32_t) {
  return ElementCount(ChildArray(instance));
}

int32_t GetParentCount(DornObject instance, int32_t) {
  return ElementCount(ParentArray(instance));
}

// Every child that ChildCount counts is reachable: there is no fixed upper bound.
// A negative index is refused by the same check as one past the last child, with
// method "Child" and the real range, so the child array is built first.
DornObject NodeNode(DornObject instance, int32_t index) {
  DornObject array = ChildArray(instance);
  const int32_t ub = array == nullptr ? -1 : DornGetArrayUBound(array);
  if (index < 0 || index > ub) {
    RaiseOutOfBoundsException(index, 0, static_cast<int64_t>(ub) + 1, "index",
                              "Child");
    return nullptr;
  }
  if (DornObject *store = ElementStore(array)) return Locked(store[index]);
  DornArrayGetProc get = DornGetArrayValueObject(array);
  return get == nullptr ? nullptr : get(array, index);
}

DornObject GetProperties(DornObject instance) {
  CFDictionaryRef snapshot = Snapshot(NodeData(instance));
  return snapshot == nullptr ? nullptr : FillDictionary(snapshot);
}

DornObject GetCFProperties(DornObject instance) {
  CFDictionaryRef snapshot = Snapshot(NodeData(instance));
  return snapshot == nullptr ? nullptr
                             : NewCFWrapper("CFDictionaryQuor", snapshot);
}

DornObject GetChildren(DornObject instance) {
  return Locked(ChildArray(instance));
}

DornObject GetParents(DornObject instance) {
  return Locked(ParentArray(instance));
}

void IORegistryNodeDestructor(DornObject instance) {
  RegistryNodeData *d = NodeData(instance);
  if (d->plane != nullptr) DornUnlockString(d->plane);
  d->plane = nullptr;
  if (d->children != nullptr) DornUnlockObject(d->children);
  d->children = nullptr;
  if (d->parents != nullptr) DornUnlockObject(d->parents);
  d->parents = nullptr;
  if (d->entry != 0) IOObjectRelease(d->entry);
  d->entry = 0;
  if (d->properties != nullptr) CFRelease(d->properties);
  d->properties = nullptr;
}
