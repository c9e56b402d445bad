// Version blocks: parsing them and finding them in library files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "elf_image.h"
#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"
#include "platform/rtl/version_info.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::uint64_t kHuge = 0xFFFFFFFFFFFFFFF0u;  // an offset no file reaches

const String kBlock = String("QAVVERSION 1\n[041904E3]\nFileVersion=3.0.1.39\nProductName=Ворнель\n") + '\0';

// Sections: [1] .text, [2] .qav_version, [3] .shstrtab.
ElfImage ModuleImage(const String& block = kBlock, bool bigEndian = false) {
  return ElfImage({{".text", "\x90\x90\xC3"}, {".qav_version", block}}, bigEndian);
}

std::span<const std::uint8_t> Span(ElfImage& image) { return image.bytes(); }

String ValueOf(ElfImage& image, const char* translation, const char* key) {
  VersionInfo info;
  if (!ReadVersionInfo(Span(image), info)) return "<none>";
  const String* value = info.Find(translation, key);
  return value ? *value : "<absent>";
}

}  // namespace

TEST(VersionBlock, ReadsTranslationsAndStrings) {
  VersionInfo info;
  ASSERT_TRUE(ParseVersionBlock("QAVVERSION 1\r\n[041904e3]\r\n\r\nFileVersion=1.2\r\nEmpty=\r\nNote=a=b\n"
                                "[040904B0]\nFileVersion=9\n",
                                info));
  ASSERT_EQ(info.Translations.size(), 2u);
  EXPECT_EQ(info.Translations[0].Id, "041904E3");
  EXPECT_EQ(info.Translations[0].Strings,
            (std::vector<std::pair<String, String>>{{"FileVersion", "1.2"}, {"Empty", ""}, {"Note", "a=b"}}));
  EXPECT_EQ(*info.Find("041904E3", "fileversion"), "1.2");
  EXPECT_EQ(*info.Find("040904b0", "FileVersion"), "9");
  EXPECT_EQ(info.Find("041904E3", "ProductName"), nullptr);
  EXPECT_EQ(info.Find("04190000", "FileVersion"), nullptr);
  ASSERT_TRUE(ParseVersionBlock("QAVVERSION 1", info));
  EXPECT_TRUE(info.Translations.empty());
}

TEST(VersionBlock, MalformedBlocksAreRejected) {
  const String head = "QAVVERSION 1\n[041904E3]\n";
  const String cases[] = {"",
                          "QAVVERSION 2\n",
                          "qavversion 1\n",
                          " QAVVERSION 1\n",
                          "QAVVERSION 1\nA=1\n",
                          "QAVVERSION 1\n[04190E3]\n",
                          "QAVVERSION 1\n[041904G3]\n",
                          "QAVVERSION 1\n[041904E3] \n",
                          head + "=x\n",
                          head + "A B=1\n",
                          head + "no equals\n",
                          head + "A=1\na=2\n",
                          head + "[041904e3]\n",
                          head + "A=\xC3\x28\n",
                          head + "A=\xC0\xAF\n",
                          head + "A=\xED\xA0\x80\n",
                          head + "A=\xF4\x90\x80\x80\n"};
  for (const String& text : cases) {
    VersionInfo info;
    info.Translations.push_back({"KEEP", {}});
    EXPECT_FALSE(ParseVersionBlock(text, info)) << text;
    EXPECT_EQ(info.Translations.size(), 1u) << "output touched by " << text;
  }
}

TEST(VersionBlock, FoundInAnElfImageOfEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    ElfImage image = ModuleImage(kBlock, bigEndian);
    std::span<const std::uint8_t> section;
    ASSERT_TRUE(FindElfSection(Span(image), ".text", section));
    EXPECT_EQ(String(section.begin(), section.end()), "\x90\x90\xC3");
    EXPECT_EQ(ValueOf(image, "041904E3", "FileVersion"), "3.0.1.39");
    EXPECT_EQ(ValueOf(image, "041904E3", "ProductName"), "Ворнель");
    EXPECT_FALSE(FindElfSection(Span(image), ".qav_versio", section));
    EXPECT_FALSE(FindElfSection(Span(image), ".qav_version2", section));
  }
}

TEST(VersionBlock, ExtendedSectionNumbering) {
  ElfImage image = ModuleImage();
  image.Set(0x3C, 2, 0);       // the count stands in section 0's size
  image.Set(0x3E, 2, 0xFFFF);  // the name table's index in section 0's link
  image.SetSection(0, 32, 8, 4);
  image.SetSection(0, 40, 4, 3);
  EXPECT_EQ(ValueOf(image, "041904E3", "FileVersion"), "3.0.1.39");
}

TEST(VersionBlock, AnotherTranslationGivesNoRussianStrings) {
  ElfImage image = ModuleImage(String("QAVVERSION 1\n[040904B0]\nFileVersion=7.7.7.7\n") + '\0');
  EXPECT_EQ(ValueOf(image, "041904E3", "FileVersion"), "<absent>");
  EXPECT_EQ(ValueOf(image, "040904B0", "FileVersion"), "7.7.7.7");
}

TEST(VersionBlock, MalformedImagesGiveNoVersionInformation) {
  const std::function<void(ElfImage&)> damages[] = {
      [](ElfImage& e) { e.bytes().resize(63); },
      [](ElfImage& e) { e.bytes()[1] = 'X'; },
      [](ElfImage& e) { e.bytes()[4] = 1; },  // 32-bit class
      [](ElfImage& e) { e.bytes()[5] = 3; },
      [](ElfImage& e) { e.Set(0x28, 8, 0); },
      [](ElfImage& e) { e.Set(0x28, 8, e.bytes().size()); },
      [](ElfImage& e) { e.Set(0x28, 8, kHuge); },
      [](ElfImage& e) { e.Set(0x3A, 2, 40); },
      [](ElfImage& e) { e.Set(0x3C, 2, 1000); },
      [](ElfImage& e) { e.Set(0x3E, 2, 5); },
      [](ElfImage& e) { e.Set(0x3E, 2, 1); },  // names read from .text
      [](ElfImage& e) { e.SetSection(2, 24, 8, kHuge); },
      [](ElfImage& e) { e.SetSection(2, 32, 8, e.bytes().size()); },
      [](ElfImage& e) { e.SetSection(2, 4, 4, 8); },  // no bits in the file
      [](ElfImage& e) { e.SetSection(2, 0, 4, 1000); },
      [](ElfImage& e) { e.SetSection(3, 32, 8, 10); },  // the name table ends inside the name
      [](ElfImage& e) { e.SetSection(3, 24, 8, kHuge); },
      [](ElfImage& e) { e.bytes().resize(e.tableOffset() + 100); },
      [](ElfImage& e) { e.SetSection(2, 32, 8, kBlock.size() - 1); },  // the block loses its NUL
      [](ElfImage& e) { e.Set(0x3C, 2, 0); },  // extended count of 0
  };
  for (std::size_t i = 0; i < std::size(damages); ++i) {
    ElfImage image = ModuleImage();
    damages[i](image);
    EXPECT_EQ(ValueOf(image, "041904E3", "FileVersion"), "<none>") << "damage " << i;
  }
}

namespace {

class VersionFiles : public ::testing::Test {
 protected:
  String Write(const char* name, ElfImage& image) {
    const String path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
    return path;
  }
  ScratchDir dir_;
};

}  // namespace

TEST_F(VersionFiles, ReadByPath) {
  ElfImage image = ModuleImage(String("QAVVERSION 1\n[040904B0]\nFileVersion=7.7.7.7\n") + '\0');
  const String path = Write("other.so", image);
  ASSERT_EQ(symlink(path.c_str(), (dir_ / "link.so").c_str()), 0);
  EXPECT_EQ(VersionInfoValue(path, "040904B0", "FileVersion"), "7.7.7.7");
  EXPECT_EQ(VersionInfoValue(dir_ / "link.so", "040904B0", "FileVersion"), "7.7.7.7");
  EXPECT_EQ(VersionInfoValue(path, "041904E3", "FileVersion"), "");
  EXPECT_EQ(VersionInfoValue(dir_ / "missing.so", "040904B0", "FileVersion"), "");
  EXPECT_EQ(VersionInfoValue(dir_.Name(), "040904B0", "FileVersion"), "");
  VersionInfo info;
  EXPECT_FALSE(GetFileVersionInfo(HostProgramPath(), info));
}

TEST(VersionModule, TheBuiltModuleCarriesItsVersion) {
  const String module = String(QAV_MODULE_DIR) + "/VornTNVED.so";
  ASSERT_TRUE(FileExists(module)) << module;
  VersionInfo info;
  ASSERT_TRUE(GetFileVersionInfo(module, info));
  ASSERT_EQ(info.Translations.size(), 1u);
  EXPECT_EQ(info.Translations[0].Id, "041904E3");
  const String version = VersionInfoValue(module, "041904E3", "FileVersion");
  int parts[4];
  char end;
  EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &end), 4)
      << version;
  EXPECT_EQ(VersionInfoValue(module, "041904E3", "ProductVersion"), version);
  EXPECT_EQ(VersionInfoValue(module, "041904E3", "ProductName"), "Ворнель");
  EXPECT_EQ(VersionInfoValue(module, "041904E3", "OriginalFilename"), "VornTNVED.so");
}
