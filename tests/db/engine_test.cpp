// The storage and ordering structures under the client table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/db/record_index.h"
#include "platform/rtl/text.h"

using namespace dbcore;

namespace {

RecordLayout IdNameLayout() {
  RecordLayout layout;
  layout.Add(SlotKind::Int32, 0);
  layout.Add(SlotKind::Text, 8);
  return layout;
}

std::uint32_t AddRow(RecordStore& store, std::int32_t id, std::string_view name) {
  std::uint32_t r = store.NewRow();
  std::uint8_t* row = store.Row(r);
  RowAccess::StoreRaw(row, store.Layout()[0], id);
  RowAccess::SetNullBit(row, 0, false);
  RowAccess::SetBytes(row, 1, store.Layout()[1], store.Heap(), name);
  return r;
}

}  // namespace

TEST(RecordStore, TextsLongerThanTheSlotGoOutOfLineAndAreReleased) {
  RecordStore store(IdNameLayout());
  std::uint32_t shortRow = AddRow(store, 1, "short");
  std::uint32_t longRow = AddRow(store, 2, "a text longer than eight bytes");
  const Slot& s = store.Layout()[1];
  EXPECT_EQ(RowAccess::Bytes(store.Row(shortRow), s, store.Heap()), "short");
  EXPECT_EQ(RowAccess::Bytes(store.Row(longRow), s, store.Heap()), "a text longer than eight bytes");
  EXPECT_EQ(store.Heap().LiveCount(), 1u);

  std::uint32_t copy = store.CopyRow(longRow);  // shares the value
  store.FreeRow(longRow);
  EXPECT_EQ(store.Heap().LiveCount(), 1u);
  EXPECT_EQ(RowAccess::Bytes(store.Row(copy), s, store.Heap()), "a text longer than eight bytes");
  RowAccess::SetNull(store.Row(copy), 1, s, store.Heap());
  EXPECT_EQ(store.Heap().LiveCount(), 0u);
  EXPECT_TRUE(RowAccess::IsNull(store.Row(copy), 1));
}

TEST(RecordStore, BuffersHoldTheirOwnReferences) {
  RecordStore store(IdNameLayout());
  std::uint32_t r = AddRow(store, 1, "a text longer than eight bytes");
  {
    RowBuffer buffer(store);
    buffer.LoadFrom(r);
    RowAccess::SetBytes(buffer.Data(), 1, store.Layout()[1], store.Heap(), "another long text value");
    EXPECT_EQ(store.Heap().LiveCount(), 2u);
    store.WriteRow(r, buffer.Data());
    EXPECT_EQ(store.Heap().LiveCount(), 1u);
  }
  EXPECT_EQ(RowAccess::Bytes(store.Row(r), store.Layout()[1], store.Heap()), "another long text value");
  EXPECT_EQ(store.Heap().LiveCount(), 1u);
}

// Values of each length class of the heap (arena entries with a one- and a
// two-byte length, values kept one by one), many enough to fill several
// arena chunks, keep their bytes while shared, freed and stored again; space
// freed is taken again by values of the same size; a cleared heap starts over.
TEST(ValueHeap, ValuesKeepTheirBytesThroughSharingReleaseAndReuse) {
  ValueHeap heap;
  const std::size_t sizes[] = {0, 1, 127, 128, 1000, ValueHeap::kSmallValue, ValueHeap::kSmallValue + 1};
  auto valueOf = [](std::size_t size, std::size_t n) {
    std::string v(size, '\0');
    for (std::size_t i = 0; i < size; ++i) v[i] = char('a' + (i * 7 + n) % 26);
    return v;
  };
  std::vector<Handle> handles;
  std::vector<std::string> values;
  for (std::size_t n = 0; n <= 3000; ++n) {
    values.push_back(valueOf(n == 3000 ? std::size_t(1) << 20 : sizes[n % std::size(sizes)], n));
    handles.push_back(heap.Store(values.back()));
    ASSERT_NE(handles.back(), 0u);
  }
  EXPECT_EQ(heap.LiveCount(), values.size());
  for (std::size_t n = 0; n < values.size(); ++n) ASSERT_EQ(heap.Get(handles[n]), values[n]) << n;

  // Shared values stay until their last reference goes.
  for (std::size_t n = 0; n < values.size(); n += 2) heap.AddRef(handles[n]);
  for (Handle h : handles) heap.Release(h);
  EXPECT_EQ(heap.LiveCount(), (values.size() + 1) / 2);
  for (std::size_t n = 0; n < values.size(); n += 2) ASSERT_EQ(heap.Get(handles[n]), values[n]) << n;

  // The freed half is stored again in the space it left: only the values
  // kept one by one take new memory.
  const std::size_t bytes = heap.MemoryBytes();
  std::size_t large = 0;
  for (std::size_t n = 1; n < values.size(); n += 2) {
    values[n] = valueOf(values[n].size(), n + 1);
    handles[n] = heap.Store(values[n]);
    if (values[n].size() > ValueHeap::kSmallValue) large += values[n].size() + 1;
  }
  for (std::size_t n = 0; n < values.size(); ++n) ASSERT_EQ(heap.Get(handles[n]), values[n]) << n;
  EXPECT_LE(heap.MemoryBytes(), bytes + large + 4096);
  for (Handle h : handles) heap.Release(h);
  EXPECT_EQ(heap.LiveCount(), 0u);
  EXPECT_EQ(heap.Get(0), "");

  // A cleared heap gives its chunks back and makes them anew.
  heap.Clear();
  EXPECT_LT(heap.MemoryBytes(), bytes / 10);
  const Handle again = heap.Store(values[1000]);
  EXPECT_EQ(heap.Get(again), values[1000]);
}

// A long text slot holds a reference: rows are as wide as the reference, a
// value of any length takes the heap's space, and a posted buffer hands its
// references over to the row.
TEST(RecordStore, LongTextSlotsHoldReferences) {
  RecordLayout layout;
  layout.Add(SlotKind::Text, 60);
  layout.Add(SlotKind::Text, kInPlaceLimit);
  ASSERT_TRUE(layout[0].byReference);
  ASSERT_FALSE(layout[1].byReference);
  EXPECT_EQ(SlotWidth(layout[0]), 4u);
  EXPECT_EQ(SlotWidth(layout[1]), 1 + kInPlaceLimit);
  RecordStore store(std::move(layout));
  const Slot& s = store.Layout()[0];
  const std::uint32_t r = store.NewRow();
  const std::vector<std::string> texts = {"", "grows", std::string(60, 'g'), std::string(5000, 'h'), "shrinks"};
  for (const std::string& text : texts) {
    RowAccess::SetBytes(store.Row(r), 0, s, store.Heap(), text);
    EXPECT_FALSE(RowAccess::IsNull(store.Row(r), 0));
    EXPECT_EQ(RowAccess::Bytes(store.Row(r), s, store.Heap()), text);
    EXPECT_EQ(store.Heap().LiveCount(), text.empty() ? 0u : 1u);
  }
  {
    RowBuffer buffer(store);
    buffer.LoadFrom(r);
    RowAccess::SetBytes(buffer.Data(), 0, s, store.Heap(), "posted");
    EXPECT_EQ(store.Heap().LiveCount(), 2u);
    store.MoveRow(r, buffer.Data());
    EXPECT_EQ(store.Heap().LiveCount(), 1u);
    EXPECT_TRUE(RowAccess::IsNull(buffer.Data(), 0));
  }
  EXPECT_EQ(RowAccess::Bytes(store.Row(r), s, store.Heap()), "posted");
  EXPECT_EQ(store.Heap().LiveCount(), 1u);
  RowAccess::SetNull(store.Row(r), 0, s, store.Heap());
  EXPECT_EQ(store.Heap().LiveCount(), 0u);
}

TEST(RowOrder, KeepsOrderAndOrdinalsThroughManySplitsAndErases) {
  RowOrder order;
  std::vector<std::uint32_t> mirror;
  std::mt19937 rng(7);
  for (std::uint32_t i = 0; i < 20000; ++i) {
    std::size_t at = mirror.empty() ? 0 : rng() % (mirror.size() + 1);
    order.Insert(order.AtOrdinal(at), i);
    mirror.insert(mirror.begin() + std::ptrdiff_t(at), i);
  }
  for (int i = 0; i < 5000; ++i) {
    std::size_t at = rng() % mirror.size();
    order.Erase(order.AtOrdinal(at));
    mirror.erase(mirror.begin() + std::ptrdiff_t(at));
  }
  ASSERT_EQ(order.ToVector(), mirror);
  std::size_t n = 0;
  for (RowOrder::Pos p = order.Begin(); !order.AtEnd(p); order.Next(p), ++n) {
    ASSERT_EQ(order.OrdinalOf(p), n);
    ASSERT_EQ(order.RowAt(p), mirror[n]);
  }
  RowOrder::Pos last = order.Last();
  EXPECT_EQ(order.RowAt(last), mirror.back());
  EXPECT_EQ(order.RowAt(order.Find(mirror[1234])), mirror[1234]);
}

TEST(RowOrder, LowerBoundFindsEachPlaceThroughSplitsAndErases) {
  // The rows stand for their own keys: the order is kept sorted by placing
  // each row where LowerBound says.
  RowOrder order;
  std::vector<std::uint32_t> mirror;
  std::mt19937 rng(11);
  auto place = [&](std::uint32_t row) { return order.LowerBound([&](std::uint32_t r) { return r < row; }); };
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t row = rng() % 100000;
    order.Insert(place(row), row);
    mirror.insert(std::lower_bound(mirror.begin(), mirror.end(), row), row);
    if (i % 3 == 0) {
      std::uint32_t gone = mirror[rng() % mirror.size()];
      RowOrder::Pos at = place(gone);
      ASSERT_TRUE(order.IsValid(at));
      ASSERT_EQ(order.RowAt(at), gone);
      order.Erase(at);
      mirror.erase(std::lower_bound(mirror.begin(), mirror.end(), gone));
    }
    if (i % 7 == 0 && !order.Empty()) {  // the last row goes: a search for it ends past every row
      std::uint32_t last = order.RowAt(order.Last());
      order.Erase(order.Last());
      mirror.pop_back();
      RowOrder::Pos p = place(last);
      ASSERT_TRUE(order.IsValid(p) || order.AtEnd(p));
    }
  }
  ASSERT_EQ(order.ToVector(), mirror);
  for (std::uint32_t probe : {0u, mirror.front(), mirror[mirror.size() / 2], mirror.back(), 100000u}) {
    RowOrder::Pos p = place(probe);
    EXPECT_TRUE(order.IsValid(p) || order.AtEnd(p)) << probe;
    std::size_t expected = std::size_t(std::lower_bound(mirror.begin(), mirror.end(), probe) - mirror.begin());
    EXPECT_EQ(order.OrdinalOf(p), expected) << probe;
  }
}

TEST(RecordIndex, OrdersByEachOptionAndFindsEveryRow) {
  struct Case {
    bool descending, caseInsensitive;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {false, false, {"Alpha", "Beta", "alpha", "beta", "Ёж", "ёж"}},
      {true, false, {"ёж", "Ёж", "beta", "alpha", "Beta", "Alpha"}},
      {false, true, {"Alpha", "alpha", "beta", "Beta", "Ёж", "ёж"}},  // equal keys keep insertion order
  };
  for (const Case& c : cases) {
    RecordStore store(IdNameLayout());
    RecordIndex index(KeySpec(&store, {KeyField{1, c.descending, c.caseInsensitive}}));
    for (const char* name : {"beta", "Ёж", "Alpha", "alpha", "ёж", "Beta"}) index.InsertRow(AddRow(store, 0, name));
    std::vector<std::string> got;
    for (RowOrder::Pos p = index.Order().Begin(); !index.Order().AtEnd(p); index.Order().Next(p)) {
      std::uint32_t r = index.Order().RowAt(p);
      got.emplace_back(RowAccess::Bytes(store.Row(r), store.Layout()[1], store.Heap()));
      EXPECT_EQ(index.FindRow(r), p);
    }
    EXPECT_EQ(got, c.expected) << c.descending << c.caseInsensitive;
  }
}

TEST(RecordIndex, UniqueCheckAndSeekByPartialKey) {
  RecordStore store(IdNameLayout());
  RecordIndex index(KeySpec(&store, {KeyField{0}, KeyField{1}}), true);
  std::vector<std::uint32_t> rows;
  for (int id : {3, 1, 2}) rows.push_back(AddRow(store, id, "x"));
  for (auto r : rows) index.InsertRow(r);
  RowBuffer probe(store);
  RowAccess::StoreRaw(probe.Data(), store.Layout()[0], std::int32_t(2));
  RowAccess::SetNullBit(probe.Data(), 0, false);
  RowOrder::Pos p = index.Seek(probe.Data(), 1);
  EXPECT_EQ(index.Order().RowAt(p), rows[2]);
  RowAccess::SetBytes(probe.Data(), 1, store.Layout()[1], store.Heap(), "x");
  EXPECT_TRUE(index.HasDuplicate(probe.Data(), 0xFFFFFFFFu));
  EXPECT_FALSE(index.HasDuplicate(store.Row(rows[2]), rows[2]));
  RowAccess::SetBytes(probe.Data(), 1, store.Layout()[1], store.Heap(), "y");
  EXPECT_FALSE(index.HasDuplicate(probe.Data(), 0xFFFFFFFFu));
}

TEST(CaseFolding, IgnoresCaseOfCyrillicAndLatin) {
  EXPECT_EQ(CompareText("ПРИВЕТ world", "привет WORLD"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(StartsWith("Москва", "мос", true));
  EXPECT_FALSE(StartsWith("Москва", "мос", false));
}
