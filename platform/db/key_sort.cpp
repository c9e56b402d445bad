#include "platform/db/key_sort.h"

#include <array>
#include <utility>

namespace dbcore {

bool KeyImages(const KeySpec& key, const std::vector<std::uint32_t>& rows, std::vector<KeyImage>& images) {
  if (key.FieldCount() == 0) return false;
  const KeyField& k = key.Fields()[0];
  const RecordStore& store = *key.Store();
  const Slot& slot = store.Layout()[k.field];
  const bool bytes = IsOutOfLineKind(slot.kind);
  // Texts compared without regard to case follow the letters, not the bytes.
  if (bytes && k.caseInsensitive && slot.kind == SlotKind::Text) return false;
  const LeadKeyReader numbers = bytes ? LeadKeyReader() : LeadKeyReader(key);
  if (!bytes && !numbers.Usable()) return false;
  images.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint8_t* row = store.Row(rows[i]);
    KeyImage& image = images[i];
    image.row = rows[i];
    image.bits = 0;
    image.tier = RowAccess::IsNull(row, k.field) ? 0 : 1;
    if (image.tier && bytes) {
      // The first eight bytes, the first the most significant, zeros past
      // the end: a text that is a prefix of another never images above it.
      const std::string_view v = RowAccess::Bytes(row, slot, store.Heap());
      for (std::size_t b = 0; b < 8; ++b)
        image.bits = image.bits << 8 | (b < v.size() ? std::uint8_t(v[b]) : 0u);
    } else if (image.tier) {
      const LeadKey lead = numbers.Read(row);
      if (lead.state == LeadKey::kUnordered) return false;
      image.bits = lead.bits;
    }
    if (k.descending) {
      image.tier = std::uint8_t(1 - image.tier);
      image.bits = ~image.bits;
    }
  }
  return true;
}

void SortImages(std::vector<KeyImage>& images) {
  const std::size_t n = images.size();
  if (n < 2) return;
  // The counts of every byte of the bits, and of the tiers, in one pass.
  std::vector<std::array<std::size_t, 256>> counts(9);
  for (auto& c : counts) c.fill(0);
  for (const KeyImage& image : images) {
    for (std::size_t b = 0; b < 8; ++b) ++counts[b][(image.bits >> (8 * b)) & 0xFF];
    ++counts[8][image.tier];
  }
  // A stable pass per byte, least significant first, the tier last; a byte
  // that every image shares orders nothing and is passed over.
  std::vector<KeyImage> scratch(n);
  for (std::size_t b = 0; b < 9; ++b) {
    std::array<std::size_t, 256>& c = counts[b];
    if (std::find(c.begin(), c.end(), n) != c.end()) continue;
    std::size_t at = 0;
    for (std::size_t& k : c) at += std::exchange(k, at);
    for (const KeyImage& image : images) {
      const std::size_t digit = b < 8 ? (image.bits >> (8 * b)) & 0xFF : image.tier;
      scratch[c[digit]++] = image;
    }
    images.swap(scratch);
  }
}

}  // namespace dbcore
