// An index built over rows at once sorts them by images of their first key
// field and compares rows only where images tie: the order it builds is the
// order that placing the rows one at a time gives, for every kind of first
// field, in either direction, with nulls, duplicates, texts that share their
// first eight bytes or are prefixes of one another, and bytes above 0x7F;
// texts compared without regard to case, which have no image, sort as before;
// and a table large enough to be split by the images' bytes, bucket within
// bucket, holds that order too.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/db/key_sort.h"

using namespace dbcore;

namespace {

struct Case {
  const char* what;
  SlotKind kind;
  std::uint32_t capacity;
  bool descending;
  bool caseInsensitive;
};

const Case kCases[] = {
    {"integer", SlotKind::Int32, 0, false, false},
    {"integer descending", SlotKind::Int32, 0, true, false},
    {"float with -0 and 0", SlotKind::Float64, 0, false, false},
    {"float descending", SlotKind::Float64, 0, true, false},
    {"text in place", SlotKind::Text, 12, false, false},
    {"text in place descending", SlotKind::Text, 12, true, false},
    {"text by reference", SlotKind::Text, 60, false, false},
    {"text ignoring case", SlotKind::Text, 60, false, true},
    {"bytes", SlotKind::Bytes, 16, false, false},
};

const char* const kTexts[] = {"", "a", "ab", "abcdefgh", "abcdefghi", "abcdefghij", "abcdefgh\x01", "ABCDEFGHIJ",
                              "Ёлка", "ёлка", "ёлки-палки", "z", "\xFF\xFE", "abcdefgi"};

// A row of a two-field layout: the field under test, then an integer that
// the key compares second.
void FillRow(RecordStore& store, std::uint32_t r, const Case& c, std::mt19937& rng) {
  std::uint8_t* row = store.Row(r);
  const Slot& s = store.Layout()[0];
  if (rng() % 8 == 0) {
    // null
  } else if (c.kind == SlotKind::Int32) {
    RowAccess::StoreRaw(row, s, std::int32_t(rng() % 50) - 25);
    RowAccess::SetNullBit(row, 0, false);
  } else if (c.kind == SlotKind::Float64) {
    // Not NaN: it compares equal to every number, so no order holds it.
    const double values[] = {-0.0, 0.0, 1.5, -1.5, 1e300, -1e-300, -1e300};
    RowAccess::StoreRaw(row, s, values[rng() % std::size(values)]);
    RowAccess::SetNullBit(row, 0, false);
  } else {
    std::string text = kTexts[rng() % std::size(kTexts)];
    if (c.kind == SlotKind::Bytes && rng() % 3 == 0) text += '\0';  // "ab" and "ab\0" differ
    RowAccess::SetBytes(row, 0, s, store.Heap(), text);
  }
  RowAccess::StoreRaw(row, store.Layout()[1], std::int32_t(rng() % 3));
  RowAccess::SetNullBit(row, 1, false);
  // Insertion order unlike the row numbers, so that ties show which breaks them.
  RowAccess::SetSeq(row, (1 + rng() % 1000) * kSequenceGap);
}

std::vector<std::uint32_t> Rows(const RecordIndex& index) {
  std::vector<std::uint32_t> out;
  for (RowOrder::Pos p = index.Order().Begin(); !index.Order().AtEnd(p); index.Order().Next(p))
    out.push_back(index.Order().RowAt(p));
  return out;
}

}  // namespace

TEST(KeySort, ABuiltIndexHoldsTheOrderThatPlacingEachRowGives) {
  for (const Case& c : kCases) {
    for (int table = 0; table < 2; ++table) {
      RecordLayout layout;
      layout.Add(c.kind, c.capacity);
      layout.Add(SlotKind::Int32, 0);
      RecordStore store(std::move(layout));
      std::mt19937 rng(11 + table);
      std::vector<std::uint32_t> rows;
      for (int i = 0; i < 3000; ++i) {
        rows.push_back(store.NewRow());
        FillRow(store, rows.back(), c, rng);
      }
      const KeySpec key(&store, {KeyField{0, c.descending, c.caseInsensitive}, KeyField{1}});
      RecordIndex placed(key), built(key);
      for (std::uint32_t r : rows) placed.InsertRow(r);
      built.Build(rows);
      EXPECT_EQ(Rows(built), Rows(placed)) << c.what << ", table " << table;
    }
  }
}

TEST(KeySort, ImagesRiseWithTheFieldsOrder) {
  RecordLayout layout;
  layout.Add(SlotKind::Text, 60);
  RecordStore store(std::move(layout));
  std::vector<std::uint32_t> rows;
  for (const char* t : {"abcdefgh", "abcdefgi", "ab", "\xD0\x81", "b"}) {
    rows.push_back(store.NewRow());
    RowAccess::SetBytes(store.Row(rows.back()), 0, store.Layout()[0], store.Heap(), t);
  }
  rows.push_back(store.NewRow());  // null
  std::vector<KeyImage> images;
  ASSERT_TRUE(KeyImages(KeySpec(&store, {KeyField{0}}), rows, images));
  ASSERT_EQ(images.size(), rows.size());
  auto image = [&](std::size_t i) { return std::pair(images[i].tier, images[i].bits); };
  EXPECT_LT(image(0), image(1));  // they differ in the eighth byte
  EXPECT_LT(image(2), image(0));  // a prefix images below what it begins
  EXPECT_LT(image(4), image(3));  // bytes above 0x7F come after the letters
  EXPECT_LT(image(5), image(2));  // null first
  EXPECT_FALSE(KeyImages(KeySpec(&store, {KeyField{0, false, true}}), rows, images));  // ignoring case
}

TEST(KeySort, ALargeTableSplitByItsImagesBytesHoldsThePlacedOrder) {
  // Texts of a few shared beginnings and random tails, so that buckets split
  // again at several bytes, images tie past the eighth byte, and some rows
  // are null; numbers that differ in every byte of their image.
  const Case cases[] = {
      {"text by reference", SlotKind::Text, 60, false, false},
      {"text by reference descending", SlotKind::Text, 60, true, false},
      {"float", SlotKind::Float64, 0, false, false},
      {"float descending", SlotKind::Float64, 0, true, false},
  };
  const char* const beginnings[] = {"", "ab", "abcdefgh", "\xD0\x81\xD0\xBB", "z"};
  for (const Case& c : cases) {
    RecordLayout layout;
    layout.Add(c.kind, c.capacity);
    layout.Add(SlotKind::Int32, 0);
    RecordStore store(std::move(layout));
    std::mt19937 rng(5);
    std::vector<std::uint32_t> rows;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t r = store.NewRow();
      rows.push_back(r);
      std::uint8_t* row = store.Row(r);
      const Slot& s = store.Layout()[0];
      if (rng() % 50 == 0) {
        // null
      } else if (c.kind == SlotKind::Float64) {
        RowAccess::StoreRaw(row, s, std::ldexp(double(std::int32_t(rng())), int(rng() % 200) - 100));
        RowAccess::SetNullBit(row, 0, false);
      } else {
        std::string text = beginnings[rng() % std::size(beginnings)];
        for (std::size_t n = rng() % 5; n; --n) text += char("aAbz\x01\xFF"[rng() % 6]);
        RowAccess::SetBytes(row, 0, s, store.Heap(), text);
      }
      RowAccess::StoreRaw(row, store.Layout()[1], std::int32_t(rng() % 3));
      RowAccess::SetNullBit(row, 1, false);
      RowAccess::SetSeq(row, (1 + rng() % 100000) * kSequenceGap);
    }
    const KeySpec key(&store, {KeyField{0, c.descending, false}, KeyField{1}});
    RecordIndex placed(key), built(key);
    for (std::uint32_t r : rows) placed.InsertRow(r);
    built.Build(rows);
    EXPECT_EQ(Rows(built), Rows(placed)) << c.what;
  }
}
