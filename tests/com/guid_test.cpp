// GUIDs as text: the braced upper-case form and the texts that are not GUIDs.
#include <gtest/gtest.h>

#include "platform/com/guid.h"
#include "platform/rtl/exceptions.h"

TEST(Guid, RoundTripsBracedUpperCase) {
  const GUID g = StringToGUID("{16d4f613-1053-4553-8c29-fa9d53eb139c}");
  EXPECT_EQ(GUIDToString(g), "{16D4F613-1053-4553-8C29-FA9D53EB139C}");
  EXPECT_EQ(g, GUID::Literal("{16D4F613-1053-4553-8C29-FA9D53EB139C}"));
}

TEST(Guid, MalformedTextsFailWithTheirText) {
  for (const char* text : {"", "16D4F613-1053-4553-8C29-FA9D53EB139C",
                           "{16D4F613-1053-4553-8C29-FA9D53EB139}", "{16D4F613-1053-4553-8C29+FA9D53EB139C}",
                           "{16D4F613-1053-4553-8C29-FA9D53EB139G}", " {16D4F613-1053-4553-8C29-FA9D53EB139C}"}) {
    try {
      StringToGUID(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid GUID value");
    }
  }
}
