// A platform program for the benchmarks: writes a registry file many times
// the size of a given one. The root's children are repeated; the graphics
// accelerators stay in one copy only, the first or the last, so that a large
// registry still has one place where they sit.
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsAccelerator(plist_t entry) {
  plist_t cls = plist_dict_get_item(entry, "IOObjectClass");
  if (cls == nullptr || plist_get_node_type(cls) != PLIST_STRING) return false;
  char *name = nullptr;
  plist_get_string_val(cls, &name);
  bool accelerator = name != nullptr && strstr(name, "Accelerator") != nullptr;
  free(name);
  return accelerator;
}

// Drops the accelerators (with what hangs below them) from the entry's tree and
// moves every registry entry ID by `id_offset`, so that copies keep IDs apart.
void Adjust(plist_t entry, bool drop_accelerators, uint64_t id_offset) {
  if (plist_t id = plist_dict_get_item(entry, "IORegistryEntryID");
      id != nullptr && plist_get_node_type(id) == PLIST_UINT) {
    uint64_t value = 0;
    plist_get_uint_val(id, &value);
    plist_set_uint_val(id, value + id_offset);
  }
  plist_t children = plist_dict_get_item(entry, "IORegistryEntryChildren");
  if (children == nullptr || plist_get_node_type(children) != PLIST_ARRAY) return;
  for (uint32_t i = plist_array_get_size(children); i-- > 0;) {
    plist_t child = plist_array_get_item(children, i);
    if (plist_get_node_type(child) != PLIST_DICT) continue;
    if (drop_accelerators && IsAccelerator(child)) {
      plist_array_remove_item(children, i);
    } else {
      Adjust(child, drop_accelerators, id_offset);
    }
  }
}

bool ReadFile(const char *path, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, got);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5 || atoi(argv[3]) < 1 ||
      (strcmp(argv[4], "first") != 0 && strcmp(argv[4], "last") != 0)) {
    fprintf(stderr, "usage: registry_scale IN.plist OUT.plist COPIES first|last\n");
    return 2;
  }
  const int copies = atoi(argv[3]);
  const int keeper = strcmp(argv[4], "first") == 0 ? 0 : copies - 1;
  std::string text;
  if (!ReadFile(argv[1], &text)) {
    fprintf(stderr, "registry_scale: cannot read %s\n", argv[1]);
    return 1;
  }
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  plist_t children = root && plist_get_node_type(root) == PLIST_DICT
                         ? plist_dict_get_item(root, "IORegistryEntryChildren")
                         : nullptr;
  if (children == nullptr || plist_get_node_type(children) != PLIST_ARRAY) {
    fprintf(stderr, "registry_scale: %s is no registry with children\n", argv[1]);
    plist_free(root);
    return 1;
  }
  plist_t scaled = plist_new_array();
  const uint32_t count = plist_array_get_size(children);
  for (int copy = 0; copy < copies; ++copy) {
    for (uint32_t i = 0; i < count; ++i) {
      plist_t child = plist_copy(plist_array_get_item(children, i));
      if (plist_get_node_type(child) == PLIST_DICT) {
        Adjust(child, copy != keeper, static_cast<uint64_t>(copy) << 32);
      }
      plist_array_append_item(scaled, child);
    }
  }
  plist_dict_set_item(root, "IORegistryEntryChildren", scaled);
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  plist_free(root);
  FILE *out = fopen(argv[2], "wb");
  bool ok = xml != nullptr && out != nullptr && fwrite(xml, 1, length, out) == length;
  if (out != nullptr && fclose(out) != 0) ok = false;
  plist_to_xml_free(xml);
  if (!ok) {
    fprintf(stderr, "registry_scale: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
