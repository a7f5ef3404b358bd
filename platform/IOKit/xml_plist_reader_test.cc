// Tests of the xml property-list reader.
#include <CoreFoundation/cf_test_fixture.h>

#include "plist_reader.h"

namespace {

using XmlPlistReaderTest = CFLiveCountTest;

}  // namespace
