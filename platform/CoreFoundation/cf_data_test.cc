// Tests of CFData: bytes are copied, and empty data has no bytes.
#include <cstring>

#include "cf_test_fixture.h"

namespace {

using DataTest = CFLiveCountTest;

TEST_F(DataTest, CreateCopiesTheBytes) {
  UInt8 bytes[] = {0x41, 0x42, 0x80};
  Owned data(CFDataCreate(nullptr, bytes, sizeof(bytes)));
  // Changing the source after creation must not change the object, which shows that the bytes were
  // copied.
  bytes[0] = 0;
  ASSERT_EQ(CFDataGetLength(data), 3);
  EXPECT_EQ(CFDataGetBytePtr(data)[0], 0x41);
  EXPECT_EQ(CFDataGetBytePtr(data)[2], 0x80);
  UInt8 middle[2] = {};
  CFDataGetBytes(data, CFRangeMake(1, 2), middle);
  EXPECT_EQ(middle[0], 0x42);
  // The same bytes from another buffer give an equal object with an equal hash.
  Owned same(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("AB\x80"), 3));
  EXPECT_TRUE(CFEqual(data, same));
  EXPECT_EQ(CFHash(data), CFHash(same));
}

TEST_F(DataTest, EmptyDataHasNoBytes) {
  // A null pointer with zero length still gives an object, with no bytes.
  Owned empty(CFDataCreate(nullptr, nullptr, 0));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(CFDataGetLength(empty), 0);
  EXPECT_EQ(CFDataGetBytePtr(empty), nullptr);
  // A null pointer with a positive length, and any negative length, give no object.
  EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
  EXPECT_EQ(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("x"), -1),
            nullptr);
}

}  // namespace
