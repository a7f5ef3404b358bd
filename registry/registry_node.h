// The instance data of an IORegistryNodeQuor and the way nodes are made, shared
// by the node class (children, parents) and the registry module (roots,
// services).
#ifndef REGISTRY_REGISTRY_NODE_H_
#define REGISTRY_REGISTRY_NODE_H_

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKit.h>

#include <cstddef>
#include <cstdint>

#include "registry/host_api.h"

// A node's five words; the node holds one reference on every field that is set.
struct RegistryNodeData {
  DornObject children;         // 0: child array, nil until built
  DornObject parents;          // 4: parent array, nil until built
  CFDictionaryRef properties;  // 8: property snapshot, NULL until taken
  DornString plane;            // 12: plane name, or nil
  io_registry_entry_t entry;   // 16: I/O Kit handle; 0 means no entry
};
static_assert(sizeof(RegistryNodeData) == 20,
              "a node's instance data is five words");
static_assert(offsetof(RegistryNodeData, plane) == 12 &&
                  offsetof(RegistryNodeData, entry) == 16,
              "plane name at byte 12, registry entry at byte 16");

// The data of a node instance, found through the offset the host wrote into
// the node class's definition.
RegistryNodeData *NodeData(DornObject node);

// A new IORegistryNodeQuor over `entry` in `plane` (the caller's reference).
// The node takes over the caller's reference to `entry` and locks `plane` for
// itself. Nil when the host makes no node; `entry` is then released.
DornObject NewRegistryNode(io_registry_entry_t entry, DornString plane);

// Inserts `node` (nil allowed) at `index` of an object array through the host's
// insert procedure; nothing happens when the host offers none.
void InsertArrayObject(DornObject array, int32_t index, DornObject node);

// Appends to `array`, from index 0, one node per object that `iterator` gives
// (nil where no node could be made); every object goes to its node or is
// released. The iterator stays the caller's.
void FillNodeArray(DornObject array, io_iterator_t iterator, DornString plane);

#endif  // REGISTRY_REGISTRY_NODE_H_
