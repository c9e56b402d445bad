// Builds small ELF64 images in memory for the version-block reader's tests:
// a file header, the sections' bytes, a section name table and the section
// header table, in either byte order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/text_types.h"

struct ElfSection {
  String name;
  String bytes;
  std::uint32_t type = 1;  // SHT_PROGBITS
};

class ElfImage {
 public:
  explicit ElfImage(std::vector<ElfSection> sections, bool bigEndian = false) : bigEndian_(bigEndian) {
    bytes_.assign(64, 0);
    String names(1, '\0');
    std::vector<std::uint64_t> offsets, nameOffsets;
    sections.push_back({".shstrtab", String(), 3});
    for (ElfSection& s : sections) {
      nameOffsets.push_back(names.size());
      names += s.name + '\0';
    }
    sections.back().bytes = names;
    for (const ElfSection& s : sections) {
      offsets.push_back(bytes_.size());
      bytes_.insert(bytes_.end(), s.bytes.begin(), s.bytes.end());
    }
    while (bytes_.size() % 8) bytes_.push_back(0);
    tableOffset_ = bytes_.size();
    bytes_.resize(bytes_.size() + 64 * (sections.size() + 1));
    for (std::size_t i = 0; i < sections.size(); ++i) {
      SetSection(i + 1, 0, 4, nameOffsets[i]);
      SetSection(i + 1, 4, 4, sections[i].type);
      SetSection(i + 1, 24, 8, offsets[i]);
      SetSection(i + 1, 32, 8, sections[i].bytes.size());
    }
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, static_cast<std::uint8_t>(bigEndian ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), bytes_.begin());
    Set(0x28, 8, tableOffset_);
    Set(0x3A, 2, 64);
    Set(0x3C, 2, sections.size() + 1);
    Set(0x3E, 2, sections.size());
  }

  // Writes a field of `width` bytes in the image's byte order.
  void Set(std::size_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t k = bigEndian_ ? width - 1 - i : i;
      bytes_[offset + k] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
  // A field of the header of section `index` (0 is the null section).
  void SetSection(std::size_t index, std::size_t field, std::size_t width, std::uint64_t value) {
    Set(tableOffset_ + 64 * index + field, width, value);
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::size_t tableOffset() const { return tableOffset_; }

 private:
  bool bigEndian_;
  std::vector<std::uint8_t> bytes_;
  std::size_t tableOffset_ = 0;
};
