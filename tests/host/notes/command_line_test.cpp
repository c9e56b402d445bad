// qavhost's command line as a shell hands it over: "--" ends the options,
// and a code is one line of digits (a line break parts two codes).
#include <gtest/gtest.h>

#include <filesystem>

#include "host/notes/notes_text.h"
#include "tests/host/notes/run_host.h"


TEST(NotesCodes, ALineBreakMakesNoCode) {
  for (const char* code : {"0101\n0102", "0101\n", "\n0101", "0101\r\n", "01\r01", "01\v01", "01\f01"})
    EXPECT_FALSE(NormalizeCode(code)) << code;
  EXPECT_EQ(NormalizeCode("0101 21"), std::optional<std::string>("010121"));
  EXPECT_EQ(NormalizeCode("0101\t21"), std::optional<std::string>("010121"));
}

TEST(CommandLine, TwoDashesEndTheOptions) {
  const RunResult text = RunQavhost({"show", "--text", "--", "0101"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.rfind("Товарная позиция 0101. ", 0), 0u) << text.out;

  // After "--" an option's name is an argument like any other: here a code
  // that is not one.
  ScratchDir pages;
  const RunResult page = RunQavhost({"show", "--out", pages.Path().string(), "--", "0101", "--text"});
  EXPECT_EQ(page.exitCode, 3) << page.err;
  EXPECT_EQ(page.out, (pages.Path() / "tnved-0101.html").string() + "\n");
  EXPECT_EQ(page.err, "qavhost: '--text' is not a commodity code (2, 4 or 6 to 10 digits)\n");

  const RunResult bare = RunQavhost({"--"});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.err.find("no command given"), std::string::npos) << bare.err;
  EXPECT_NE(RunQavhost({"--help"}).out.find("  --  "), std::string::npos);
}

TEST(CommandLine, ACodeHoldingALineBreakIsNotACode) {
  const RunResult run = RunQavhost({"show", "--text", "0101\n0102"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "qavhost: '0101?0102' is not a commodity code (2, 4 or 6 to 10 digits)\n");
}
