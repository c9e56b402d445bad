// The version information of a library file: a block of text that the build
// embeds in the ELF section ".qav_version" (docs/version-block.md), read back
// from the file by path, as the module reports its own version.
//
// The block holds string tables per translation (a language and code page in
// eight hexadecimal digits, "041904E3" for Russian in windows-1251), each of
// Key=Value strings such as FileVersion. Files are read defensively: a file
// that is not ELF64, is cut short, has sizes or offsets that do not fit, or
// holds a malformed block gives no version information, never a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/text_types.h"

inline constexpr std::string_view kVersionSectionName = ".qav_version";

struct VersionTranslation {
  String Id;  // eight upper-case hexadecimal digits
  std::vector<std::pair<String, String>> Strings;  // Key, Value in block order
};

struct VersionInfo {
  std::vector<VersionTranslation> Translations;

  // The value of `key` in the string table of `translation`, both matched
  // ignoring letter case; nullptr when there is none.
  const String* Find(std::string_view translation, std::string_view key) const;
};

// Reads the block text (up to, not including, its terminating NUL).
bool ParseVersionBlock(std::string_view text, VersionInfo& out);

// The contents of the first section called `name` of an ELF64 image (either
// byte order); false when there is none or the image is malformed.
bool FindElfSection(std::span<const std::uint8_t> image, std::string_view name,
                    std::span<const std::uint8_t>& section);

// The version block of an ELF64 image in memory.
bool ReadVersionInfo(std::span<const std::uint8_t> image, VersionInfo& out);

// The version block of the file at `path`; false without one.
bool GetFileVersionInfo(const String& path, VersionInfo& out);

// One string of the file's version block; empty when absent.
String VersionInfoValue(const String& path, const String& translation, const String& key);
