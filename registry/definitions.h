// The definition records handed to the host at registration. Every field is
// a 32-bit word; the new layout (control versions 10 to 13) is declared here,
// the old one (version 9) is built from it at registration.
#ifndef REGISTRY_DEFINITIONS_H_
#define REGISTRY_DEFINITIONS_H_

#include <cstddef>
#include <cstdint>

#include "registry/host_api.h"

struct Dornproperty {      // 48 bytes; the old layout is the first 40
  uint32_t reserved0;      // 0: 0
  const char *name;        // 4: property name
  const char *type;        // 8: type name, "String" or "Integer"
  uint32_t flags;          // 12: property flags
  uintptr_t getter;        // 16: f(instance, param); kStandardAccessor
  uintptr_t setter;        // 20: 0 read-only; kStandardAccessor
  int32_t param;           // 24: handed to the getter; data offset of a standard accessor
  uint32_t reserved1[3];   // 28, 32, 36
  uint32_t reserved2[2];   // 40, 44: new layout only
};
static_assert(sizeof(Dornproperty) == 48);
static_assert(offsetof(Dornproperty, getter) == 16 && offsetof(Dornproperty, param) == 24);

struct Dornmethod {          // 24 bytes; the old layout is the first 16
  void *function;            // 0
  void *second_function;     // 4: 0
  const char *declaration;   // 8
  uint32_t flags;            // 12: 4 class methods, 0 module methods
  uint32_t reserved[2];      // 16, 20: new layout only
};
static_assert(sizeof(Dornmethod) == 24);

// Entries of the tables this system leaves empty, by their sizes.
struct DornEntry16 { uint32_t w[4]; };  // old layout: 8 bytes
struct DornEntry20 { uint32_t w[5]; };  // old layout: 12 bytes
struct DornEntry28 { uint32_t w[7]; };  // old layout: 20 bytes

constexpr uintptr_t kStandardAccessor = 0xFFFFFFFFu;

struct DornclassDefinition {               // 116 bytes; old layout 100
  int32_t control_version;                 // 0
  const char *name;                        // 4
  const char *second_name;                 // 8
  uint32_t data_size;                      // 12: rounded to a multiple of 16
  uint32_t data_offset;                    // 16: written by the host
  void (*constructor)(DornObject);         // 20
  void (*destructor)(DornObject);          // 24
  Dornproperty *properties;                // 28
  uint32_t property_count;                 // 32
  Dornmethod *methods;                     // 36
  uint32_t method_count;                   // 40
  DornEntry16 *entries16;                  // 44
  uint32_t entries16_count;                // 48
  uint32_t words52[3];                     // 52, 56, 60
  uint32_t words64[2];                     // 64, 68: 0 in the old layout
  DornEntry20 *entries20;                  // 72
  uint32_t entries20_count;                // 76
  uint32_t flags;                          // 80
  Dornproperty *shared_properties;         // 84
  uint32_t shared_property_count;          // 88
  Dornmethod *shared_methods;              // 92
  uint32_t shared_method_count;            // 96
  uint32_t trailing[4];                    // 100-112: new layout only
};
static_assert(sizeof(DornclassDefinition) == 116);
static_assert(offsetof(DornclassDefinition, entries20) == 72);
static_assert(offsetof(DornclassDefinition, flags) == 80);
static_assert(offsetof(DornclassDefinition, trailing) == 100);

struct DornmoduleDefinition {              // 96 bytes; old layout 48
  int32_t control_version;                 // 0
  const char *name;                        // 4
  Dornmethod *methods;                     // 8
  uint32_t method_count;                   // 12
  DornEntry20 *entries20;                  // 16
  uint32_t entries20_count;                // 20
  Dornproperty *properties;                // 24
  uint32_t property_count;                 // 28
  Dornmethod *entries24;                   // 32: 24-byte entries
  uint32_t entries24_count;                // 36
  DornEntry28 *entries28;                  // 40
  uint32_t entries28_count;                // 44
  uint32_t trailing[12];                   // 48-92: new layout only
};
static_assert(sizeof(DornmoduleDefinition) == 96);
static_assert(offsetof(DornmoduleDefinition, entries28_count) == 44);

constexpr size_t kOldClassDefinitionSize = 100;
constexpr size_t kOldModuleDefinitionSize = 48;

// The three definitions that DornPluginMain registers.
extern DornclassDefinition IORegistryNodeClass;
extern DornmoduleDefinition IORegistryModule;
extern DornclassDefinition DarwinDriveStatisticsClass;

// Registers one class in the layout of the current control version. The
// record may be rewritten, so it must be writable and live for the process.
void MyDornRegisterClass(DornclassDefinition *definition);
// A new table of `count` 40-byte entries (the first 40 bytes of each 48-byte
// entry), or null for a null table or a count of 0. The caller owns it.
void *FixProperties(const Dornproperty *properties, uint32_t count);

#endif  // REGISTRY_DEFINITIONS_H_
