#include "platform/db/key_sort.h"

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

}  // namespace dbcore
