// Test-only controls of the I/O Kit stand-in: which registry is loaded, live
// handle counts, property changes and fault injection. Programs never
// include this header.
#ifndef IOKIT_IOKITTESTHELPER_H_
#define IOKIT_IOKITTESTHELPER_H_

#include <IOKit/IOKit.h>

#ifdef __cplusplus
extern "C" {
#endif

// Uses the registry file at `path` (re-read when it changes, like the file
// that PLATFORM_IOREGISTRY_FILE names) until IOTestUseDefaultRegistry. Loads
// it now. Returns true when it loaded cleanly; otherwise one line went to
// stderr and the registry is empty.
Boolean IOTestLoadRegistryFile(const char *path);

// Uses a registry parsed from property-list text until
// IOTestUseDefaultRegistry. Results as IOTestLoadRegistryFile.
Boolean IOTestLoadRegistryXML(const char *xml);

// Goes back to the file that PLATFORM_IOREGISTRY_FILE names, or the sample
// registry, and drops the loaded registry (handles still out keep theirs); the
// next call loads it again.
void IOTestUseDefaultRegistry(void);

// What loading the current registry was charged against the loader's limit,
// in bytes; 0 for the empty registry of a refused file.
uint64_t IOTestRegistryHeldBytes(void);

// The number of live handles (entries and iterators).
int IOTestLiveHandleCount(void);

// Sets (retaining `value`) or removes a property of the current registry's
// entry at `path` ("IOService:/a/b@1"). Copies taken before are not changed.
// Return kIOReturnSuccess, or kIOReturnNotFound when no entry has the path.
IOReturn IOTestSetProperty(const char *path, const char *key, CFTypeRef value);
IOReturn IOTestRemoveProperty(const char *path, const char *key);

// Makes IORegistryEntryCreateCFProperties return `error` for the entry that
// `entry` names: a path ("IOService:/a/b") or else an entry name. An error of
// kIOReturnSuccess removes the rule. Rules outlive reloads.
void IOTestFailCreateCFProperties(const char *entry, IOReturn error);

// Makes IOServiceGetMatchingServices (and IOServiceGetMatchingService) fail
// with `error`, still consuming the matching dictionary; kIOReturnSuccess
// ends it.
void IOTestFailMatchingServices(IOReturn error);

// Makes IOServiceGetBusyState fail with `error`, leaving the state unwritten;
// kIOReturnSuccess ends it.
void IOTestFailBusyState(IOReturn error);

// Ends every fault of the three calls above.
void IOTestClearFaults(void);

#ifdef __cplusplus
}
#endif

#endif  // IOKIT_IOKITTESTHELPER_H_
