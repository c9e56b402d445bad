#include "platform/db/key_sort.h"

#include <array>
#include <cstring>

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

namespace {

// Byte `digit` of an image's sort key, the tier first, then the bits from
// the most significant byte.
constexpr int kDigits = 9;
inline std::uint8_t Digit(const KeyImage& image, int digit) {
  return digit == 0 ? image.tier : std::uint8_t(image.bits >> (8 * (kDigits - 1 - digit)));
}

// Below this many images a bucket is sorted by comparisons.
constexpr std::size_t kSmallBucket = 48;

void SortByComparison(KeyImage* first, KeyImage* last) {
  std::sort(first, last, [](const KeyImage& a, const KeyImage& b) {
    return a.tier != b.tier ? a.tier < b.tier : a.bits < b.bits;
  });
}

// Sorts [first, first + n) by the digits from `digit` on, the ones before
// being equal; `spare` has room for n images.
void SortByDigits(KeyImage* first, std::size_t n, KeyImage* spare, int digit) {
  for (; digit < kDigits; ++digit) {
    if (n < kSmallBucket) break;
    std::array<std::size_t, 256> count{};
    for (std::size_t i = 0; i < n; ++i) ++count[Digit(first[i], digit)];
    // Every image in one bucket: the next digit decides.
    if (count[Digit(first[0], digit)] == n) continue;
    std::array<std::size_t, 256> at;
    std::size_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      at[b] = sum;
      sum += count[b];
    }
    for (std::size_t i = 0; i < n; ++i) spare[at[Digit(first[i], digit)]++] = first[i];
    std::memcpy(static_cast<void*>(first), spare, n * sizeof(KeyImage));
    if (digit + 1 == kDigits) return;  // each bucket holds equal images
    std::size_t start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      if (count[b] > 1) SortByDigits(first + start, count[b], spare + start, digit + 1);
      start += count[b];
    }
    return;
  }
  if (digit < kDigits) SortByComparison(first, first + n);
}

}  // namespace

void SortImages(std::vector<KeyImage>& images) {
  if (images.size() < kSmallBucket) {
    SortByComparison(images.data(), images.data() + images.size());
    return;
  }
  std::vector<KeyImage> spare(images.size());
  SortByDigits(images.data(), images.size(), spare.data(), 0);
}

}  // namespace dbcore
