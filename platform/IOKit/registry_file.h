// Reads a registry from a property list in the shape `ioreg -a -l` prints.
//
// The top-level dictionary is the root entry. Every entry dictionary has
// "IOObjectClass" (optional for the root), "IORegistryEntryName" (default: the
// class name), "IORegistryEntryChildren" (an array of entry dictionaries: the
// IOService plane) and its properties under every other key. Keys `ioreg`
// writes about the object itself ("IORegistryEntryID", "IOObjectRetainCount",
// "IOServiceBusyState", "IOServiceBusyTime", "IOServiceState") are not
// properties. Additions, all optional:
//   "IOObjectSuperclasses"    array of class names, nearest first; otherwise
//                             the class table's rules place the class
//                             (io_class_table.h), with "IOMatchCategory" as a
//                             hint.
//   "IORegistryEntryLocation" the location, shown in paths as name@location.
//   "IORegistryEntryPlanes"   {plane: {"IORegistryEntryName": name,
//                              "IORegistryEntryLocation": location,
//                              "IORegistryEntryParents": [path, ...]}}: the
//                             entry's place in other planes, each parent given
//                             by its path in any plane ("IODeviceTree:/" is the
//                             root); under "IOService", extra parents.
//   {"IONumberBits": 32|64, "IONumberValue": n} in place of an integer gives
//                             its width; other integers are 32-bit when they
//                             fit, 64-bit otherwise.
// The root's "IORegistryPlanes" dictionary names planes too, and is rewritten
// to map every plane to its name. An entry without "IORegistryEntryID" has
// 0x100000100 plus its place in the file (the root first, then depth first). The file is read by the reader of its form
// (plist_reader.h) and is refused past its limits (files past
// kMaxRegistryFileBytes, values and entries past kMaxHeldBytes, nesting), for
// what the I/O Kit API cannot carry (U+0000 in keys, names, classes,
// locations and paths) and for one entry dictionary standing for two entries.
#ifndef IOKIT_REGISTRY_FILE_H_
#define IOKIT_REGISTRY_FILE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>

#include "io_registry.h"

namespace iokit {

// The largest registry file read; a larger one is refused before reading.
// Real dumps are a few MB.
inline constexpr uint64_t kMaxRegistryFileBytes = uint64_t{64} << 20;

// A registry built from property-list text (XML or binary), or nullptr with a
// short description of the first fault in *fault ("out of memory" when an
// allocation failed).
std::unique_ptr<Registry> ParseRegistry(std::string_view text,
                                        std::string* fault);

// A registry read from a file, or nullptr with *fault set ("cannot open: ...",
// "cannot read: ...", "too large: ..." or a fault of ParseRegistry).
std::unique_ptr<Registry> ReadRegistryFile(const std::string& path,
                                           std::string* fault);

}  // namespace iokit

#endif  // IOKIT_REGISTRY_FILE_H_
