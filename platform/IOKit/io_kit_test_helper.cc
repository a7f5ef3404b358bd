// Test-only controls: registry source, live handle count, property changes and
// fault injection.
#include <IOKit/IOKitTestHelper.h>

#include <algorithm>
#include <string>

#include "registry_state.h"

using namespace iokit;

namespace {

using Lock = std::lock_guard<std::mutex>;

// Shared by set and remove, where a null value removes the key. The whole change runs under the
// state mutex against the current registry, and a missing path is reported before the key is
// converted.
IOReturn ChangeProperty(const char* path, const char* key, CFTypeRef value) {
  if (!path || !key) return kIOReturnBadArgument;
  RegistryState& state = State();
  Lock lock(state.mutex);
  std::shared_ptr<Registry> registry = CurrentRegistry(state);
  Entry* entry = registry->FromPath(path);
  if (!entry) return kIOReturnNotFound;
  // CFStringCreateWithBytes gives null when the key is not valid UTF-8.
  CFStringRef cf_key = CFStringFromText(key);
  if (!cf_key) return kIOReturnBadArgument;
  if (value) {
    // The value is deep-copied: dictionaries, arrays, strings and data are copied, so later edits
    // the caller makes to a mutable value do not reach the registry. The dictionary takes its own
    // reference, so ours is released.
    CFTypeRef frozen = FrozenPropertyValue(value);
    CFDictionarySetValue(entry->properties, cf_key, frozen);
    CFRelease(frozen);
  } else {
    CFDictionaryRemoveValue(entry->properties, cf_key);
  }
  CFRelease(cf_key);
  return kIOReturnSuccess;
}

}  // namespace

IOKIT_EXPORT Boolean IOTestLoadRegistryFile(const char* path) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  state.source = RegistryState::Source::kTestFile;
  state.test_path = path ? path : "";
  // Dropping current first leaves CurrentRegistry no held registry to return. The call's result is
  // ignored, and loaded_cleanly is what reports the load.
  state.current.reset();
  CurrentRegistry(state);
  return state.loaded_cleanly;
}

IOKIT_EXPORT Boolean IOTestLoadRegistryXML(const char* xml) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  // A null pointer is taken as empty text.
  UseRegistryText(state, xml ? xml : "", "(text given by the test)");
  return state.loaded_cleanly;
}

IOKIT_EXPORT void IOTestUseDefaultRegistry(void) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  state.source = RegistryState::Source::kDefault;
  state.test_path.clear();
  // Only the source and paths are reset and the held registry is dropped; nothing is loaded here.
  state.loaded_path.clear();
  state.current.reset();
}

IOKIT_EXPORT uint64_t IOTestRegistryHeldBytes(void) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  return CurrentRegistry(state)->held_bytes();
}

IOKIT_EXPORT int IOTestLiveHandleCount(void) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  return state.handles.live_count();
}

IOKIT_EXPORT IOReturn IOTestSetProperty(const char* path, const char* key,
                                        CFTypeRef value) {
  // Null is refused here because ChangeProperty reads a null value as removal.
  if (!value) return kIOReturnBadArgument;
  return ChangeProperty(path, key, value);
}

IOKIT_EXPORT IOReturn IOTestRemoveProperty(const char* path, const char* key) {
  return ChangeProperty(path, key, nullptr);
}

IOKIT_EXPORT void IOTestFailCreateCFProperties(const char* entry,
                                               IOReturn error) {
  if (!entry) return;
  RegistryState& state = State();
  Lock lock(state.mutex);
  auto& faults = state.property_faults;
  // Any earlier fault for the same entry is dropped first, so each entry keeps at most one.
  // Passing kIOReturnSuccess only clears it.
  std::erase_if(faults,
                [&](const auto& fault) { return fault.first == entry; });
  if (error != kIOReturnSuccess) faults.emplace_back(entry, error);
}

IOKIT_EXPORT void IOTestFailMatchingServices(IOReturn error) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  state.matching_fault = error;
}

IOKIT_EXPORT void IOTestFailBusyState(IOReturn error) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  state.busy_state_fault = error;
}

// Only the three fault kinds are reset; the loaded registry and any property changes stay.
IOKIT_EXPORT void IOTestClearFaults(void) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  state.property_faults.clear();
  state.matching_fault = kIOReturnSuccess;
  state.busy_state_fault = kIOReturnSuccess;
}
