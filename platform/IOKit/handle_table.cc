// Handle names and their reference counts.
#include "handle_table.h"

namespace iokit {

// Names are taken from the counter and it advances by 0x100 before the checks, so from the
// starting 0x1003 the names run 0x1003, 0x1103, 0x1203 and so on; a name still in objects_ is
// skipped and the loop tries the next step.
uint32_t HandleTable::Add(Object object) {
  // Names step like Mach port names and skip 0 and live names on wrap-around.
  uint32_t name;
  do {
    name = next_name_;
    next_name_ += 0x100;
  } while (name == 0 || objects_.count(name) != 0);
  objects_.emplace(name, std::move(object));
  return name;
}

// The entry_names_ lookup comes first, so repeated calls for one Entry return the same name and
// only raise its count. A new Object starts with refs at 1, so the first call needs no increment.
uint32_t HandleTable::RefEntry(const std::shared_ptr<Registry>& registry,
                               Entry* entry) {
  auto it = entry_names_.find(entry);
  if (it != entry_names_.end()) {
    ++objects_.at(it->second).refs;
    return it->second;
  }
  Object object;
  object.registry = registry;
  object.entry = entry;
  uint32_t name = Add(std::move(object));
  entry_names_.emplace(entry, name);
  return name;
}

uint32_t HandleTable::NewIterator(const std::shared_ptr<Registry>& registry,
                                  std::vector<Entry*> items) {
  Object object;
  object.kind = Object::Kind::kIterator;
  object.registry = registry;
  object.items = std::move(items);
  return Add(std::move(object));
}

Object* HandleTable::Find(uint32_t name) {
  auto it = objects_.find(name);
  return it == objects_.end() ? nullptr : &it->second;
}

bool HandleTable::Retain(uint32_t name) {
  Object* object = Find(name);
  if (!object) return false;
  ++object->refs;
  return true;
}

// At zero the entry's entry_names_ mapping is erased along with the object, so a later RefEntry
// for that Entry makes a fresh name instead of finding a dead one. Iterators have a null entry and
// skip that step.
bool HandleTable::Release(uint32_t name) {
  auto it = objects_.find(name);
  if (it == objects_.end()) return false;
  if (--it->second.refs > 0) return true;
  if (it->second.entry) entry_names_.erase(it->second.entry);
  objects_.erase(it);
  return true;
}

}  // namespace iokit
