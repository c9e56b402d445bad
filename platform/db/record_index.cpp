#include "platform/db/record_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/db/key_sort.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

namespace dbcore {

namespace {

template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

int CompareBytes(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c) return c < 0 ? -1 : 1;
  return Cmp(a.size(), b.size());
}

}  // namespace

bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
  if (!ignoreCase) return text.substr(0, prefix.size()) == prefix;
  return StartsText(text, prefix);
}

int CompareSlot(const RecordStore& store, std::size_t field, const std::uint8_t* a, const std::uint8_t* b,
                bool caseInsensitive, bool partial) {
  bool na = RowAccess::IsNull(a, field), nb = RowAccess::IsNull(b, field);
  if (na || nb) return na == nb ? 0 : na ? -1 : 1;
  const Slot& s = store.Layout()[field];
  switch (s.kind) {
    case SlotKind::Int8: return Cmp(RowAccess::Load<std::int8_t>(a, s), RowAccess::Load<std::int8_t>(b, s));
    case SlotKind::UInt8:
    case SlotKind::Bool: return Cmp(RowAccess::Load<std::uint8_t>(a, s), RowAccess::Load<std::uint8_t>(b, s));
    case SlotKind::Int16: return Cmp(RowAccess::Load<std::int16_t>(a, s), RowAccess::Load<std::int16_t>(b, s));
    case SlotKind::UInt16: return Cmp(RowAccess::Load<std::uint16_t>(a, s), RowAccess::Load<std::uint16_t>(b, s));
    case SlotKind::Int32:
    case SlotKind::Date:
    case SlotKind::Time: return Cmp(RowAccess::Load<std::int32_t>(a, s), RowAccess::Load<std::int32_t>(b, s));
    case SlotKind::UInt32: return Cmp(RowAccess::Load<std::uint32_t>(a, s), RowAccess::Load<std::uint32_t>(b, s));
    case SlotKind::Int64: return Cmp(RowAccess::Load<std::int64_t>(a, s), RowAccess::Load<std::int64_t>(b, s));
    case SlotKind::Float32: return Cmp(RowAccess::Load<float>(a, s), RowAccess::Load<float>(b, s));
    case SlotKind::Float64: return Cmp(RowAccess::Load<double>(a, s), RowAccess::Load<double>(b, s));
    case SlotKind::Text:
    case SlotKind::Bytes:
    case SlotKind::Blob:
    case SlotKind::Variant: {
      std::string_view x = RowAccess::Bytes(a, s, store.Heap());
      std::string_view y = RowAccess::Bytes(b, s, store.Heap());
      if (partial && StartsWith(x, y, caseInsensitive)) return 0;
      if (caseInsensitive && s.kind == SlotKind::Text) return CompareText(x, y);
      return CompareBytes(x, y);
    }
  }
  return 0;
}

int KeySpec::Compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, bool partialLast) const {
  if (fields_.empty()) return Cmp(RowAccess::Seq(a), RowAccess::Seq(b));
  count = std::min(count, fields_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const KeyField& k = fields_[i];
    int c = CompareSlot(*store_, k.field, a, b, k.caseInsensitive, partialLast && i + 1 == count);
    if (c) return k.descending ? -c : c;
  }
  return 0;
}

LeadKeyReader::LeadKeyReader(const KeySpec& key) : store_(key.Store()) {
  if (key.FieldCount() == 0) return;
  const KeyField& k = key.Fields()[0];
  field_ = k.field;
  descending_ = k.descending;
  ignoreCase_ = k.caseInsensitive;
  slot_ = store_->Layout()[field_];
  usable_ = !IsOutOfLineKind(slot_.kind) || slot_.kind == SlotKind::Text;
}

namespace {

// Signed values rise with their bits once the sign bit is flipped.
std::uint64_t SignedBits(std::int64_t v) { return std::uint64_t(v) ^ (std::uint64_t(1) << 63); }

// Floating point values rise with their bits once negative ones are
// inverted and positive ones have the sign bit set; -0 is 0 (they compare
// equal), and a value that is not a number has no place.
LeadKey FloatKey(double v) {
  if (std::isnan(v)) return LeadKey{0, LeadKey::kUnordered};
  if (v == 0) v = 0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  return LeadKey{bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63), LeadKey::kOrdered};
}

// The first eight bytes as a number that rises with them, missing ones
// counting as zero: where two texts' numbers differ, the texts compare as
// CompareBytes does, since no byte after those decides.
std::uint64_t BigEndian(const unsigned char (&bytes)[8]) {
  std::uint64_t bits = 0;
  for (unsigned char b : bytes) bits = bits << 8 | b;
  return bits;
}

// The text's first bytes, as BigEndian holds them.
std::uint64_t TextBits(std::string_view text) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
  return BigEndian(bytes);
}

// The first bytes of the text's code points folded as CompareText folds
// them, each written in UTF-8: UTF-8 keeps the order of code points, so
// where two texts' numbers differ the texts compare as CompareText does.
std::uint64_t FoldedTextBits(std::string_view text) {
  unsigned char bytes[8] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < sizeof bytes;) {
    const char32_t cp = FoldCase(NextCodePoint(text, i));
    // The lead byte carries the length; continuation bytes six bits each.
    const int tail = cp < 0x80 ? 0 : cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    bytes[n++] = static_cast<unsigned char>(kLead[tail] | cp >> (6 * tail));
    for (int k = tail - 1; k >= 0 && n < sizeof bytes; --k)
      bytes[n++] = static_cast<unsigned char>(0x80 | (cp >> (6 * k) & 0x3F));
  }
  return BigEndian(bytes);
}

}  // namespace

LeadKey LeadKeyReader::Read(const std::uint8_t* row) const {
  if (RowAccess::IsNull(row, field_)) return LeadKey{};
  auto number = [](std::uint64_t bits) { return LeadKey{bits, LeadKey::kOrdered}; };
  switch (slot_.kind) {
    case SlotKind::Int8: return number(SignedBits(RowAccess::Load<std::int8_t>(row, slot_)));
    case SlotKind::UInt8:
    case SlotKind::Bool: return number(RowAccess::Load<std::uint8_t>(row, slot_));
    case SlotKind::Int16: return number(SignedBits(RowAccess::Load<std::int16_t>(row, slot_)));
    case SlotKind::UInt16: return number(RowAccess::Load<std::uint16_t>(row, slot_));
    case SlotKind::Int32:
    case SlotKind::Date:
    case SlotKind::Time: return number(SignedBits(RowAccess::Load<std::int32_t>(row, slot_)));
    case SlotKind::UInt32: return number(RowAccess::Load<std::uint32_t>(row, slot_));
    case SlotKind::Int64: return number(SignedBits(RowAccess::Load<std::int64_t>(row, slot_)));
    case SlotKind::Float32: return FloatKey(RowAccess::Load<float>(row, slot_));
    case SlotKind::Float64: return FloatKey(RowAccess::Load<double>(row, slot_));
    case SlotKind::Text: {
      const std::string_view text = RowAccess::Bytes(row, slot_, store_->Heap());
      return LeadKey{ignoreCase_ ? FoldedTextBits(text) : TextBits(text), LeadKey::kOrdered};
    }
    default: return LeadKey{0, LeadKey::kUnordered};
  }
}

bool RowOrder::Prior(Pos& p) const {
  if (p.offset > 0 && p.block < blocks_.size()) {
    --p.offset;
    return true;
  }
  if (p.block == 0) return false;
  --p.block;
  p.offset = std::uint32_t(blocks_[p.block].size() - 1);
  return true;
}

std::ptrdiff_t RowOrder::Interpolate(std::ptrdiff_t from, LeadKey below, std::ptrdiff_t to, LeadKey above,
                                    LeadKey probe) {
  if (below.state != LeadKey::kOrdered || above.state != LeadKey::kOrdered || probe.state != LeadKey::kOrdered)
    return kNoGuess;
  // Keys rise or fall along the order, as it is ascending or descending.
  const std::uint64_t low = std::min(below.bits, above.bits), high = std::max(below.bits, above.bits);
  if (probe.bits < low || probe.bits > high || low == high) return kNoGuess;
  const std::uint64_t part = below.bits < above.bits ? probe.bits - below.bits : below.bits - probe.bits;
  const std::uint64_t places = std::uint64_t(to - from), span = high - low;
  // The product in 64 bits where it fits, as a block's count of rows times
  // a step between keys mostly does: one division.
  std::uint64_t scaled;
  if (!__builtin_mul_overflow(part, places, &scaled))
    return from + std::ptrdiff_t(scaled / span + (scaled % span != 0));
  const unsigned __int128 wide = static_cast<unsigned __int128>(part) * places;
  return from + std::ptrdiff_t(wide / span + (wide % span != 0));
}

RowOrder::Pos RowOrder::Last() const {
  if (blocks_.empty()) return End();
  return Pos{std::uint32_t(blocks_.size() - 1), std::uint32_t(blocks_.back().size() - 1)};
}

void RowOrder::UpdateStarts() const {
  if (startsValid_) return;
  starts_.resize(blocks_.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    starts_[i] = n;
    n += blocks_[i].size();
  }
  startsValid_ = true;
}

RowOrder::Pos RowOrder::AtOrdinal(std::size_t ordinal) const {
  if (ordinal >= size_) return End();
  UpdateStarts();
  auto it = std::upper_bound(starts_.begin(), starts_.end(), ordinal);
  std::size_t b = std::size_t(it - starts_.begin()) - 1;
  return Pos{std::uint32_t(b), std::uint32_t(ordinal - starts_[b])};
}

std::size_t RowOrder::OrdinalOf(Pos p) const {
  if (AtEnd(p)) return size_;
  UpdateStarts();
  return starts_[p.block] + p.offset;
}

void RowOrder::Normalize(Pos& p) const {
  if (p.block < blocks_.size() && p.offset >= blocks_[p.block].size()) {
    ++p.block;
    p.offset = 0;
  }
}

RowOrder::Pos RowOrder::Insert(Pos p, std::uint32_t row) {
  changes_.Bump();
  startsValid_ = false;
  ++size_;
  // Appending to a full last block starts a new one, so that orders built by
  // appending keep their blocks full.
  if (blocks_.empty() || (AtEnd(p) && blocks_.back().size() >= kMaxBlock)) {
    blocks_.emplace_back();
    blocks_.back().reserve(kMaxBlock);
    blocks_.back().push_back(row);
    if (KeepsKeys()) {
      lastKeys_.emplace_back();
      samples_.emplace_back();
      SampleBlock(blocks_.size() - 1);
    }
    return Pos{std::uint32_t(blocks_.size() - 1), 0};
  }
  if (AtEnd(p)) p = Pos{std::uint32_t(blocks_.size() - 1), std::uint32_t(blocks_.back().size())};
  std::vector<std::uint32_t>& b = blocks_[p.block];
  if (p.offset == b.size()) b.push_back(row);
  else b.insert(b.begin() + p.offset, row);
  if (b.size() <= kMaxBlock) {
    KeysAfterInsert(p.block, p.offset);
    return p;
  }
  // Split in halves; the new element lands in one of them.
  std::vector<std::uint32_t> tail(b.begin() + std::ptrdiff_t(kMaxBlock / 2), b.end());
  b.resize(kMaxBlock / 2);
  blocks_.insert(blocks_.begin() + p.block + 1, std::move(tail));
  if (KeepsKeys()) {
    lastKeys_.emplace(lastKeys_.begin() + p.block + 1);
    samples_.emplace(samples_.begin() + p.block + 1);
    SampleBlock(p.block);
    SampleBlock(p.block + 1);
  }
  if (p.offset >= kMaxBlock / 2) {
    ++p.block;
    p.offset -= std::uint32_t(kMaxBlock / 2);
  }
  return p;
}

RowOrder::Pos RowOrder::Append(std::uint32_t row, LeadKey key) {
  if (blocks_.empty() || blocks_.back().size() >= kMaxBlock) return Insert(End(), row);
  // The blocks' first ordinals stay as they were.
  changes_.Bump();
  ++size_;
  std::vector<std::uint32_t>& b = blocks_.back();
  b.push_back(row);
  if (KeepsKeys()) KeysAfterAppend(blocks_.size() - 1, key);
  return Pos{std::uint32_t(blocks_.size() - 1), std::uint32_t(b.size() - 1)};
}

RowOrder::Pos RowOrder::Erase(Pos p) {
  changes_.Bump();
  startsValid_ = false;
  --size_;
  std::vector<std::uint32_t>& b = blocks_[p.block];
  b.erase(b.begin() + p.offset);
  if (b.empty()) {
    blocks_.erase(blocks_.begin() + p.block);
    if (KeepsKeys()) {
      lastKeys_.erase(lastKeys_.begin() + p.block);
      samples_.erase(samples_.begin() + p.block);
    }
    p.offset = 0;
    return p;
  }
  KeysAfterErase(p.block, p.offset);
  Normalize(p);
  return p;
}

RowOrder::Pos RowOrder::Find(std::uint32_t row) const {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    auto it = std::find(blocks_[i].begin(), blocks_[i].end(), row);
    if (it != blocks_[i].end()) return Pos{std::uint32_t(i), std::uint32_t(it - blocks_[i].begin())};
  }
  return End();
}

void RowOrder::Assign(const std::vector<std::uint32_t>& rows) {
  Clear();
  const std::size_t chunk = kMaxBlock * 3 / 4;
  for (std::size_t i = 0; i < rows.size(); i += chunk) {
    std::size_t n = std::min(chunk, rows.size() - i);
    blocks_.emplace_back(rows.begin() + std::ptrdiff_t(i), rows.begin() + std::ptrdiff_t(i + n));
  }
  if (KeepsKeys()) KeepKeys(keyReader_);
  size_ = rows.size();
  startsValid_ = false;
}

std::vector<std::uint32_t> RowOrder::ToVector() const {
  std::vector<std::uint32_t> out;
  out.reserve(size_);
  for (const auto& b : blocks_) out.insert(out.end(), b.begin(), b.end());
  return out;
}

void RowOrder::Clear() {
  changes_.Bump();
  blocks_.clear();
  lastKeys_.clear();
  samples_.clear();
  starts_.clear();
  startsValid_ = true;
  size_ = 0;
}

std::size_t RowOrder::MemoryBytes() const {
  std::size_t total = blocks_.capacity() * sizeof(blocks_[0]) + starts_.capacity() * sizeof(std::size_t) +
                      lastKeys_.capacity() * sizeof(LeadKey) + samples_.capacity() * sizeof(samples_[0]);
  for (const auto& b : blocks_) total += b.capacity() * sizeof(std::uint32_t);
  for (const auto& s : samples_) total += s.capacity() * sizeof(Sample);
  return total;
}

void RowOrder::KeepKeys(const LeadKeyReader& reader) {
  keyReader_ = reader;
  lastKeys_.assign(blocks_.size(), LeadKey{});
  samples_.assign(blocks_.size(), {});
  for (std::size_t b = 0; b < blocks_.size(); ++b) SampleBlock(b);
}

void RowOrder::SampleBlock(std::size_t b) {
  const std::vector<std::uint32_t>& rows = blocks_[b];
  lastKeys_[b] = keyReader_.ReadRow(rows.back());
  std::vector<Sample>& samples = samples_[b];
  samples.clear();
  for (std::size_t at = kSampleGap - 1; at < rows.size(); at += kSampleGap) {
    const LeadKey k = keyReader_.ReadRow(rows[at]);
    samples.push_back(Sample{k.bits, k.state, std::uint16_t(at)});
  }
}

void RowOrder::KeysAfterInsert(std::size_t b, std::size_t offset) {
  if (!KeepsKeys()) return;
  std::vector<Sample>& samples = samples_[b];
  // Samples lie in the order of their offsets: only those from `offset` on move.
  for (auto s = samples.rbegin(); s != samples.rend() && s->offset >= offset; ++s) ++s->offset;
  const std::vector<std::uint32_t>& rows = blocks_[b];
  if (offset + 1 == rows.size()) KeysAfterAppend(b, keyReader_.ReadRow(rows.back()));
}

void RowOrder::KeysAfterAppend(std::size_t b, LeadKey key) {
  // The row is the block's last, and may be due for a sample.
  lastKeys_[b] = key;
  const std::size_t offset = blocks_[b].size() - 1;
  if (Sampled(offset)) samples_[b].push_back(Sample{key.bits, key.state, std::uint16_t(offset)});
}

void RowOrder::KeysAfterErase(std::size_t b, std::size_t offset) {
  if (!KeepsKeys()) return;
  std::vector<Sample>& samples = samples_[b];
  std::erase_if(samples, [&](const Sample& s) { return s.offset == offset; });
  for (Sample& s : samples)
    if (s.offset > offset) --s.offset;
  if (offset == blocks_[b].size()) lastKeys_[b] = keyReader_.ReadRow(blocks_[b].back());
}

RecordIndex::RecordIndex(KeySpec key, bool unique) : key_(std::move(key)), unique_(unique) {
  const LeadKeyReader reader(key_);
  if (reader.Usable()) order_.KeepKeys(reader);
}

bool RecordIndex::Before(std::uint32_t a, std::uint32_t b) const {
  const RecordStore& store = *key_.Store();
  const std::uint8_t* ia = store.Row(a);
  const std::uint8_t* ib = store.Row(b);
  int c = key_.Compare(ia, ib);
  if (c) return c < 0;
  std::uint64_t sa = RowAccess::Seq(ia), sb = RowAccess::Seq(ib);
  if (sa != sb) return sa < sb;
  return a < b;
}

RowOrder::Pos RecordIndex::PlaceOf(std::uint32_t row) const {
  const LeadKeyReader& lead = order_.KeyReader();
  return PlaceOf(row, lead.Usable() ? lead.ReadRow(row) : LeadKey{});
}

RowOrder::Pos RecordIndex::PlaceOf(std::uint32_t row, LeadKey probe) const {
  return order_.LowerBound([&](std::uint32_t r) { return Before(r, row); }, probe);
}

RowOrder::Pos RecordIndex::InsertRow(std::uint32_t row) {
  if (order_.Empty()) return AppendRow(row);
  // Appending in key order is the common case: skip the search, and where
  // the kept key of the last row decides, reading that row too.
  const LeadKeyReader& lead = order_.KeyReader();
  if (lead.Usable()) {
    const LeadKey probe = lead.ReadRow(row);
    const int c = lead.Compare(order_.LastKey(), probe);
    if (c < 0) return order_.Append(row, probe);
    if (c > 0) return order_.Insert(PlaceOf(row, probe), row);
  }
  if (Before(order_.RowAt(order_.Last()), row)) return AppendRow(row);
  return order_.Insert(PlaceOf(row), row);
}

RowOrder::Pos RecordIndex::FindRow(std::uint32_t row) const {
  RowOrder::Pos p = PlaceOf(row);
  if (order_.AtEnd(p) || order_.RowAt(p) != row) return order_.End();
  return p;
}

void RecordIndex::EraseRow(std::uint32_t row) {
  RowOrder::Pos p = FindRow(row);
  if (!order_.AtEnd(p)) order_.Erase(p);
}

RowOrder::Pos RecordIndex::Seek(const std::uint8_t* probe, std::size_t count, bool after, bool partialLast) const {
  const RecordStore& store = *key_.Store();
  const LeadKeyReader& lead = order_.KeyReader();
  // Without compared fields every row compares equal: only the rows can say.
  // A text that only begins with the probe's counts as equal to it in a
  // partial search, though its key may be greater: there too.
  const bool leads = lead.Usable() && count > 0 && !(partialLast && count == 1 && !lead.Exact());
  const LeadKey key = leads ? lead.Read(probe) : LeadKey{};
  // Exact keys of one compared field answer for the rows too.
  const bool byKeys = leads && count == 1 && lead.Exact() && key.state != LeadKey::kUnordered;
  auto less = [&](std::uint32_t r) {
    const std::uint8_t* row = store.Row(r);
    const LeadKey k = byKeys ? lead.Read(row) : LeadKey{0, LeadKey::kUnordered};
    const int c = k.state != LeadKey::kUnordered ? lead.Compare(k, key) : key_.Compare(row, probe, count, partialLast);
    return after ? c <= 0 : c < 0;
  };
  return leads ? order_.LowerBound(less, key) : order_.LowerBound(less);
}

bool RecordIndex::Matches(const std::uint8_t* row, const std::uint8_t* probe, std::size_t count) const {
  const LeadKeyReader& lead = order_.KeyReader();
  if (count == 1 && lead.Exact()) {
    const LeadKey a = lead.Read(row), b = lead.Read(probe);
    if (a.state != LeadKey::kUnordered && b.state != LeadKey::kUnordered) return lead.Compare(a, b) == 0;
  }
  return key_.Compare(row, probe, count) == 0;
}

bool RecordIndex::HasDuplicate(const std::uint8_t* image, std::uint32_t self) const {
  const RecordStore& store = *key_.Store();
  for (RowOrder::Pos p = Seek(image, key_.FieldCount()); !order_.AtEnd(p); order_.Next(p)) {
    std::uint32_t r = order_.RowAt(p);
    if (key_.Compare(store.Row(r), image) != 0) return false;
    if (r != self) return true;
  }
  return false;
}

bool RecordIndex::KeyPastLast(const std::uint8_t* image) const {
  if (order_.Empty()) return true;
  const LeadKeyReader& lead = order_.KeyReader();
  if (lead.Usable()) {
    const int c = lead.Compare(order_.LastKey(), lead.Read(image));
    if (c) return c < 0;
  }
  return key_.Compare(image, key_.Store()->Row(order_.RowAt(order_.Last()))) > 0;
}

void RecordIndex::Build(const std::vector<std::uint32_t>& rows, bool knownSorted) {
  auto less = [&](std::uint32_t a, std::uint32_t b) { return Before(a, b); };
  // Data loaded from a packet often comes in key order already.
  bool sorted = knownSorted;
  const auto& fields = key_.Fields();
  const RecordStore& store = *key_.Store();
  if (!sorted && fields.size() == 1 && store.Layout()[fields[0].field].kind == SlotKind::Int32) {
    IntKeyOrderCheck check(store.Layout()[fields[0].field], fields[0].field, fields[0].descending);
    for (std::uint32_t r : rows) check.Add(store.Row(r), r);
    sorted = check.Sorted();
  } else if (!sorted) {
    sorted = std::is_sorted(rows.begin(), rows.end(), less);
  }
  if (sorted) {
    order_.Assign(rows);
    return;
  }
  std::vector<std::uint32_t> ordered(rows);
  SortRows(key_, ordered, less);
  order_.Assign(ordered);
}

}  // namespace dbcore
