// The library's two ways of raising one of the framework's exceptions.
#ifndef REGISTRY_HOST_EXCEPTION_H_
#define REGISTRY_HOST_EXCEPTION_H_

#include <cstdint>

// Raises an exception of the named class (RuntimeException when that class
// cannot be made) with a message and an error number. The host raises it when
// the plug-in call returns.
void RaiseException(const char *class_name, const char *message, uint32_t encoding,
                    int32_t error_number);
// Raises OutOfBoundsException with the range message for `value` outside
// lowest .. end-1; either name may be null.
void RaiseOutOfBoundsException(int64_t value, int64_t lowest, int64_t end,
                               const char *parameter_name, const char *method_name);

#endif  // REGISTRY_HOST_EXCEPTION_H_
