// Puts fixed format settings in place of the process-wide ones for a test,
// so that results do not depend on the locale the tests run under.
#pragma once

#include <gtest/gtest.h>

#include "platform/rtl/format_settings.h"

class FixedFormatSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = TFormatSettings();
  }
  void TearDown() override { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};
