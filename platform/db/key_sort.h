// Sorting rows by a key without reading two rows at every comparison.
//
// A comparison sort of row ids that reads both rows (and their out-of-line
// texts) at each step jumps about memory: on a table larger than the cache
// nearly every step misses it, and the cost per record grows with the table
// far beyond the logarithm of the sort. SortRows reads each row once, for a
// 64-bit image of its first key field that rises with the field's order (a
// number's bits, the first eight bytes of a text compared byte by byte),
// sorts the images with the row ids beside them, and compares rows only
// where two images are equal. The order is exactly that of `less`.
//
// The images are sorted by their bytes, the most significant first, into
// buckets of the same leading bytes until a bucket is small, rather than by
// comparisons: a comparison sort costs a logarithm of the table per record
// and, past the cache, a miss at most of its steps; splitting by bytes costs
// a pass per byte that the records differ in, each pass reading and writing
// in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/db/record_index.h"

namespace dbcore {

// The image of a row's first key field: rows compare as (tier, bits) do,
// where the images differ.
struct KeyImage {
  std::uint64_t bits;
  std::uint32_t row;
  std::uint8_t tier;  // nulls apart from values: first ascending, last descending
};

// The images of `rows` for `key`, in their order; false when the first key
// field has no image that keeps its order (a text compared without regard
// to case, a value that is not a number).
bool KeyImages(const KeySpec& key, const std::vector<std::uint32_t>& rows, std::vector<KeyImage>& images);

// Sorts images by (tier, bits); the order of equal images is left open.
void SortImages(std::vector<KeyImage>& images);

// Sorts `rows` into the order of `less`, which must order rows by `key`
// first (as an index's full order does, breaking ties after the key).
template <class Less>
void SortRows(const KeySpec& key, std::vector<std::uint32_t>& rows, Less less) {
  std::vector<KeyImage> images;
  if (!KeyImages(key, rows, images)) {
    std::sort(rows.begin(), rows.end(), less);
    return;
  }
  SortImages(images);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = images[i].row;
  // Rows whose images are equal: the rows decide.
  for (std::size_t i = 0; i < images.size();) {
    std::size_t j = i + 1;
    while (j < images.size() && images[j].tier == images[i].tier && images[j].bits == images[i].bits) ++j;
    if (j - i > 1) std::sort(rows.begin() + std::ptrdiff_t(i), rows.begin() + std::ptrdiff_t(j), less);
    i = j;
  }
}

}  // namespace dbcore
