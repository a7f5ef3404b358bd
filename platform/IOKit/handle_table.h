// Object handles: 32-bit names for registry entries and iterators, each with
// its own reference count, like a task's Mach port names.
#ifndef IOKIT_HANDLE_TABLE_H_
#define IOKIT_HANDLE_TABLE_H_

#include <stdint.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "io_registry.h"

namespace iokit {

struct Object {
  enum class Kind { kEntry, kIterator };
  Kind kind = Kind::kEntry;
  uint32_t refs = 1;
  std::shared_ptr<Registry> registry;  // keeps the entries alive
  Entry* entry = nullptr;              // kEntry
  std::vector<Entry*> items;           // kIterator: what it hands out
  size_t next = 0;                     // kIterator: the next item
};

class HandleTable {
 public:
  // One more reference to the entry's handle, made on first use: an entry
  // keeps one name while any reference to it is out.
  uint32_t RefEntry(const std::shared_ptr<Registry>& registry, Entry* entry);

  // A new iterator handle over `items`, with one reference.
  uint32_t NewIterator(const std::shared_ptr<Registry>& registry,
                       std::vector<Entry*> items);

  // The live object under the name, or nullptr.
  Object* Find(uint32_t name);

  // Add or drop a reference; false for a dead name. The last release frees
  // the name (and maybe the registry behind it).
  bool Retain(uint32_t name);
  bool Release(uint32_t name);

  int live_count() const { return static_cast<int>(objects_.size()); }

 private:
  uint32_t Add(Object object);

  std::unordered_map<uint32_t, Object> objects_;
  std::unordered_map<const Entry*, uint32_t> entry_names_;
  uint32_t next_name_ = 0x1003;
};

}  // namespace iokit

#endif  // IOKIT_HANDLE_TABLE_H_
