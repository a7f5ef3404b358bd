// Tests of the binary property-list reader.
#include <CoreFoundation/cf_test_fixture.h>

#include "plist_reader.h"

namespace {

using BinaryPlistReaderTest = CFLiveCountTest;

}  // namespace
