// Raising the framework's exceptions: an object of the named class made by the
// host, its Message and ErrorNumber set, handed to the host to raise when the
// plug-in call returns.
#include "registry/host_exception.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "registry/allocation.h"
#include "registry/host_api.h"
#include "registry/host_string.h"

namespace {

// The message string, or nil for an absent or empty message. A build that runs
// out of memory raises OutOfMemoryException first (the host keeps that one);
// only the message of OutOfMemoryException itself is built without raising
// again, so that lasting exhaustion cannot recurse.
DornString BuildMessage(const char *class_name, const char *message, uint32_t encoding) {
  if (message == nullptr || message[0] == '\0') return nullptr;
  const int64_t length = static_cast<int64_t>(strlen(message));
  if (class_name == nullptr || strcmp(class_name, "OutOfMemoryException") != 0) {
    return DornBuildUnicodeString(message, length, encoding);
  }
  try {
    return BuildUnicodeStringOrThrow(message, length, encoding);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

void RaiseException(const char *class_name, const char *message, uint32_t encoding,
                    int32_t error_number) {
  const ScopedDornString text(BuildMessage(class_name, message, encoding));
  DornObject made = class_name != nullptr ? DornnewInstance(class_name) : nullptr;
  if (made == nullptr) made = DornnewInstance("RuntimeException");
  const ScopedDornObject exception(made);  // dropped before the message string
  if (exception.get() == nullptr) return;
  DornSetPropValueString(exception.get(), "Message", text.get());
  DornSetPropValueInteger(exception.get(), "ErrorNumber", error_number);
  // The host keeps its own reference to the pending exception.
  DornRaiseException(exception.get());
}

void RaiseOutOfBoundsException(int64_t value, int64_t lowest, int64_t end,
                               const char *parameter_name, const char *method_name) {
  const char *parameter = parameter_name != nullptr ? parameter_name : "?";
  const char *method = method_name != nullptr ? method_name : "";
  // 200 spare bytes hold the fixed text and three 64-bit numbers.
  const int64_t size =
      static_cast<int64_t>(strlen(parameter)) + static_cast<int64_t>(strlen(method)) + 200;
  const HeapBlock<char> buffer(static_cast<char *>(AllocateZeroed(size)));
  if (buffer == nullptr) {
    RaiseException("OutOfBoundsException", "Out of Bounds", kEncodingASCII, 0);
    return;
  }
  const char *connector = method[0] != '\0' ? "to method " : "";
  // The highest valid value, end - 1, without signed overflow.
  const int64_t highest = static_cast<int64_t>(static_cast<uint64_t>(end) - 1);
  snprintf(buffer.get(), static_cast<size_t>(size),
           value < lowest
               ? "Parameter %s %s%s is too small. Range is %lld to %lld, but value is %lld."
               : "Parameter %s %s%s is too big. Range is %lld to %lld, but value is %lld.",
           parameter, connector, method, static_cast<long long>(lowest),
           static_cast<long long>(highest), static_cast<long long>(value));
  RaiseException("OutOfBoundsException", buffer.get(), kEncodingASCII, 0);
}
