// ScopeGuard and ValueRestorer: clean-up that runs however a scope ends;
// FailureGuard: clean-up of a failure, until the normal path dismisses it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/scope_guard.h"

TEST(ScopeGuard, RunsOnEveryExitUnlessDismissed) {
  int runs = 0;
  { ScopeGuard guard([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        ScopeGuard guard([&] { ++runs; });
        throw std::runtime_error("fails");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2);
  {
    ScopeGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 2);
}

TEST(ScopeGuard, AFailingStepGivesWayToTheFailureUnderWay) {
  try {
    ScopeGuard guard([] { throw std::logic_error("clean-up"); });
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_THROW({ ScopeGuard guard([] { throw std::logic_error("clean-up"); }); }, std::logic_error);
}

TEST(FailureGuard, RunsWhenTheScopeIsLeftBeforeDismissAndGivesWayToTheFailure) {
  int runs = 0;
  {
    FailureGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 0);
  EXPECT_THROW(
      {
        FailureGuard guard([&] { ++runs; });
        throw std::runtime_error("fails");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 1);
  try {
    FailureGuard guard([] { throw std::logic_error("clean-up"); });
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(ValueRestorer, PutsTheOldValueBack) {
  int value = 1;
  try {
    ValueRestorer<int> restore(value, 2);
    EXPECT_EQ(value, 2);
    throw std::runtime_error("fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(value, 1);
}
