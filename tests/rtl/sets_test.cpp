// Sets of enumeration values.
#include <gtest/gtest.h>

#include "platform/rtl/sets.h"

namespace {

enum Color { Red, Green, Blue, Last = 63 };
using Colors = Set<Color>;

}  // namespace

TEST(Sets, MembersAndOperators) {
  Colors a{Red, Last};
  const Colors b{Green, Last};
  EXPECT_TRUE(a.Contains(Last));
  EXPECT_FALSE(a.Contains(Green));
  EXPECT_EQ(a + b, (Colors{Red, Green, Last}));
  EXPECT_EQ(a - b, (Colors{Red}));
  EXPECT_EQ(a * b, (Colors{Last}));
  a.Include(Blue).Exclude(Red).Exclude(Red);
  EXPECT_EQ(a, (Colors{Blue, Last}));
  EXPECT_TRUE((a - a).Empty());
}
