// CreateGUID: version-four identifiers, a new one each call.
#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/guid_generation.h"
#include "platform/rtl/text_types.h"

TEST(CreateGUID, VersionFourWithTheStandardVariant) {
  for (int i = 0; i < 100; ++i) {
    const String text = GUIDToString(CreateGUID());
    // {xxxxxxxx-xxxx-4xxx-[89AB]xxx-xxxxxxxxxxxx}
    EXPECT_EQ(text[15], '4') << text;
    EXPECT_NE(String("89AB").find(text[20]), String::npos) << text;
  }
}

TEST(CreateGUID, EveryCallGivesANewIdentifier) {
  std::set<String> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(GUIDToString(CreateGUID()));
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(CreateGUID, RandomBitsVary) {
  // Each of the 122 random bits takes both values within a few hundred GUIDs.
  std::uint8_t ones[16] = {}, zeros[16] = {};
  for (int i = 0; i < 300; ++i) {
    const GUID g = CreateGUID();
    std::uint8_t b[16] = {static_cast<std::uint8_t>(g.Data1 >> 24), static_cast<std::uint8_t>(g.Data1 >> 16),
                          static_cast<std::uint8_t>(g.Data1 >> 8),  static_cast<std::uint8_t>(g.Data1),
                          static_cast<std::uint8_t>(g.Data2 >> 8),  static_cast<std::uint8_t>(g.Data2),
                          static_cast<std::uint8_t>(g.Data3 >> 8),  static_cast<std::uint8_t>(g.Data3)};
    for (int k = 0; k < 8; ++k) b[8 + k] = g.Data4[k];
    for (int k = 0; k < 16; ++k) {
      ones[k] |= b[k];
      zeros[k] |= static_cast<std::uint8_t>(~b[k]);
    }
  }
  const std::uint8_t fixedOnes[16] = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80};
  const std::uint8_t fixedZeros[16] = {0, 0, 0, 0, 0, 0, 0xB0, 0, 0x40};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(ones[k], static_cast<std::uint8_t>(~fixedZeros[k])) << k;
    EXPECT_EQ(zeros[k], static_cast<std::uint8_t>(~fixedOnes[k])) << k;
  }
}
