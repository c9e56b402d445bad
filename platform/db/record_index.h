// Orders of records: the structures behind a client table's indexes.
//
// RowOrder is a sequence of row ids kept in blocks of bounded size, so that
// inserting or erasing in the middle of a million-record order moves at most
// one block, while reading and stepping stay O(1) and finding the position of
// a key is a binary search over blocks and then within one block. An order
// whose key leads with a number or a text also keeps, for the last row of
// each block and for sampled rows within blocks, a number that stands for
// that first field (LeadKey: the number itself, or a text's first bytes), so
// that a search reads the rows of one short stretch only, instead of a row at
// every step.
//
// KeySpec compares two row images by a list of fields, each ascending or
// descending, texts with or without regard to letter case. Within one key
// records keep the order of insertion (their sequence numbers, which are
// unique), so every position is found by an exact search; a KeySpec without
// fields is the order of insertion itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/db/record_store.h"

namespace dbcore {

// True when `text` begins with `prefix`, ignoring letter case (as CompareText
// does) when asked.
bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase);

struct KeyField {
  std::uint32_t field;  // slot number in the layout
  bool descending = false;
  bool caseInsensitive = false;
};

class KeySpec {
 public:
  KeySpec() = default;
  KeySpec(const RecordStore* store, std::vector<KeyField> fields) : store_(store), fields_(std::move(fields)) {}

  std::size_t FieldCount() const { return fields_.size(); }
  const std::vector<KeyField>& Fields() const { return fields_; }
  const RecordStore* Store() const { return store_; }

  // Compares the first `count` key fields. With `partialLast`, a text in the
  // last compared field of `b` that is a prefix of `a`'s counts as equal.
  int Compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, bool partialLast = false) const;
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const { return Compare(a, b, fields_.size()); }
  // Full order including the insertion-order tie-break.
  bool Less(const std::uint8_t* a, const std::uint8_t* b) const {
    int c = Compare(a, b);
    return c < 0 || (c == 0 && RowAccess::Seq(a) < RowAccess::Seq(b));
  }

 private:
  const RecordStore* store_ = nullptr;
  std::vector<KeyField> fields_;
};

// Compares one slot of two rows (nulls first): <0, 0, >0.
int CompareSlot(const RecordStore& store, std::size_t field, const std::uint8_t* a, const std::uint8_t* b,
                bool caseInsensitive, bool partial);

// Checks, one row at a time, that rows come in the order of a key on one
// 32-bit integer field (with insertion order and row id breaking ties): the
// common primary key, checked without the general comparison.
class IntKeyOrderCheck {
 public:
  explicit IntKeyOrderCheck(const Slot& slot, std::size_t field, bool descending)
      : slot_(slot), field_(field), descending_(descending) {}
  void Add(const std::uint8_t* row, std::uint32_t id) {
    bool null = RowAccess::IsNull(row, field_);
    std::int32_t v = null ? 0 : RowAccess::Load<std::int32_t>(row, slot_);
    std::uint64_t seq = RowAccess::Seq(row);
    if (any_) {
      int c = prevNull_ != null ? (prevNull_ ? -1 : 1) : (prev_ < v ? -1 : prev_ > v ? 1 : 0);
      if (descending_) c = -c;
      if (c > 0 || (c == 0 && (prevSeq_ > seq || (prevSeq_ == seq && prevRow_ > id)))) sorted_ = false;
      if (c == 0) duplicates_ = true;
    }
    any_ = true;
    prevNull_ = null;
    prev_ = v;
    prevSeq_ = seq;
    prevRow_ = id;
  }
  bool Sorted() const { return sorted_; }
  // Whether two neighbours had equal keys (meaningful when Sorted).
  bool Duplicates() const { return duplicates_; }

 private:
  const Slot& slot_;
  std::size_t field_;
  bool descending_;
  bool any_ = false, sorted_ = true, duplicates_ = false, prevNull_ = false;
  std::int32_t prev_ = 0;
  std::uint64_t prevSeq_ = 0;
  std::uint32_t prevRow_ = 0;
};

// A number that stands for the first key field of a row in a search: where
// two of them differ, the fields compare as they do, so a kept key can be
// compared with a probe's without reading the row it came from. A number
// field's key is its value, and equal keys mean equal fields; a text's key is
// its first eight bytes (of its folded code points in UTF-8, when the key
// ignores case), so equal keys leave the order to the rows. `state` says
// whether the value is null (nulls come first), ordered by `bits`, or one
// that has no place in the order (not a number), which only the row can
// compare.
struct LeadKey {
  enum State : std::uint8_t { kNull, kOrdered, kUnordered };
  std::uint64_t bits = 0;  // rises with the value
  State state = kNull;
};

// Reads the first key field of rows as LeadKeys, for keys whose first field
// is held as a number (integers, Booleans, dates, times, floating point) or
// is a text, compared with or without regard to letter case as the key says.
class LeadKeyReader {
 public:
  LeadKeyReader() = default;
  // A reader for `key`, or one that is not Usable when its first field is
  // neither a number nor a text.
  explicit LeadKeyReader(const KeySpec& key);
  bool Usable() const { return usable_; }
  // Whether equal keys of two ordered values mean equal fields (numbers);
  // a text's key holds its first bytes only.
  bool Exact() const { return usable_ && slot_.kind != SlotKind::Text; }
  LeadKey Read(const std::uint8_t* row) const;
  LeadKey ReadRow(std::uint32_t row) const { return Read(store_->Row(row)); }
  // How a row whose first key field reads `row` compares with the probe's
  // `probe` in the key's order: <0 or >0, or 0 when only the rows can tell
  // (or, where the reader is Exact and neither is unordered, when they are equal).
  int Compare(LeadKey row, LeadKey probe) const {
    if (row.state == LeadKey::kUnordered || probe.state == LeadKey::kUnordered) return 0;
    int c = row.state != probe.state ? (row.state == LeadKey::kNull ? -1 : 1)
            : row.bits < probe.bits  ? -1
            : row.bits > probe.bits  ? 1
                                     : 0;
    return descending_ ? -c : c;
  }

 private:
  const RecordStore* store_ = nullptr;
  bool usable_ = false;
  bool descending_ = false;
  bool ignoreCase_ = false;
  std::size_t field_ = 0;
  Slot slot_{};
};

// How many times an order's rows changed, so that a cursor stepping through
// a block of it can tell whether the block still stands as it saw it.
// Taking over another order's rows counts as a change of both histories: the
// count then differs from any either had shown before.
class ChangeCount {
 public:
  ChangeCount() = default;
  ChangeCount(const ChangeCount& other) : n_(other.n_ + 1) {}
  ChangeCount& operator=(const ChangeCount& other) {
    n_ = std::max(n_, other.n_) + 1;
    return *this;
  }
  void Bump() { ++n_; }
  const std::uint64_t& Value() const { return n_; }

 private:
  std::uint64_t n_ = 0;
};

class RowOrder {
 public:
  struct Pos {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
  };

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  Pos Begin() const { return Pos{0, 0}; }
  Pos End() const { return Pos{std::uint32_t(blocks_.size()), 0}; }
  bool AtEnd(Pos p) const { return p.block >= blocks_.size(); }
  // Whether `p` names an element (positions go stale when the order changes).
  bool IsValid(Pos p) const { return p.block < blocks_.size() && p.offset < blocks_[p.block].size(); }
  std::uint32_t RowAt(Pos p) const { return blocks_[p.block][p.offset]; }
  // Steps forward; past the last element gives End().
  void Next(Pos& p) const {
    if (++p.offset >= blocks_[p.block].size()) {
      ++p.block;
      p.offset = 0;
    }
  }
  // The rows after `p` in its block, which a cursor may step through without
  // searching while Changes() stands.
  std::span<const std::uint32_t> RowsAfter(Pos p) const {
    const std::vector<std::uint32_t>& b = blocks_[p.block];
    return std::span<const std::uint32_t>(b.data() + p.offset + 1, b.size() - p.offset - 1);
  }
  // Counts every change of the rows or their places.
  const ChangeCount& Changes() const { return changes_; }
  // Steps back; returns false (p unchanged) at the first element.
  bool Prior(Pos& p) const;
  Pos Last() const;
  // Position of the element with this ordinal (0-based); End() past the end.
  Pos AtOrdinal(std::size_t ordinal) const;
  std::size_t OrdinalOf(Pos p) const;

  // Inserts before `p` and returns the position of the new element.
  Pos Insert(Pos p, std::uint32_t row);
  // Inserts at the end; `key` is the row's lead key when the order keeps keys.
  Pos Append(std::uint32_t row, LeadKey key);
  Pos Append(std::uint32_t row) { return Append(row, KeepsKeys() ? keyReader_.ReadRow(row) : LeadKey{}); }
  // Erases the element at `p`; returns the position of the element after it.
  Pos Erase(Pos p);
  // Linear search for a row; End() when absent.
  Pos Find(std::uint32_t row) const;

  // The first position whose row is not less than the probe; `less(row)`
  // answers "row sorts before the probe".
  template <class RowLess>
  Pos LowerBound(RowLess less) const {
    return Search(less, nullptr);
  }
  // The same, where `probe` is the probe's lead key as KeyReader() reads it:
  // an order that keeps keys then reads rows only between two samples of one
  // block, or where the keys cannot decide; and it looks first where the
  // keys around the probe put it, as if values lay evenly between them, so
  // that in an order of consecutive numbers two neighbouring rows answer.
  template <class RowLess>
  Pos LowerBound(RowLess less, LeadKey probe) const {
    return Search(less, KeepsKeys() ? &probe : nullptr);
  }

  // Replaces the content with rows already in order.
  void Assign(const std::vector<std::uint32_t>& rows);
  std::vector<std::uint32_t> ToVector() const;
  void Clear();
  std::size_t MemoryBytes() const;
  // From now on keeps, read by a Usable `reader`, the lead key of each
  // block's last row and of sampled rows within each block, so that a search
  // reads few rows. The rows' key fields must not change while they are in
  // the order, as for any order.
  void KeepKeys(const LeadKeyReader& reader);
  // The reader of the kept keys (not Usable when none are kept).
  const LeadKeyReader& KeyReader() const { return keyReader_; }
  // The kept lead key of the last row (while keys are kept and the order is not empty).
  LeadKey LastKey() const { return lastKeys_.back(); }

 private:
  static constexpr std::size_t kMaxBlock = 1024;
  // The lead key of the row at `offset` in its block.
  struct Sample {
    std::uint64_t bits;
    LeadKey::State state;
    std::uint16_t offset;
    LeadKey Key() const { return LeadKey{bits, state}; }
  };
  // Rows at these intervals in a block are sampled when the block is built,
  // split or appended to; a row inserted in the middle shifts the samples
  // after it, and an erased one takes its sample with it.
  static constexpr std::size_t kSampleGap = 32;
  static bool Sampled(std::size_t offset) { return (offset + 1) % kSampleGap == 0; }
  // Narrows [l, h] of a block to where the probe's place is, by its samples:
  // each one before the probe bounds it from below, each after from above
  // (a sample that only a row can compare bounds nothing); `below` and
  // `above` become the keys of the bounds that samples give.
  static void Narrow(const std::vector<Sample>& samples, const LeadKeyReader& reader, LeadKey probe, std::size_t& l,
                     std::size_t& h, LeadKey& below, LeadKey& above) {
    std::size_t a = 0, z = samples.size();
    while (a < z) {
      std::size_t mid = (a + z) / 2;
      if (reader.Compare(samples[mid].Key(), probe) < 0) a = mid + 1;
      else z = mid;
    }
    if (a > 0 && samples[a - 1].offset + 1u > l) {
      l = samples[a - 1].offset + 1u;
      below = samples[a - 1].Key();
    }
    for (; a < samples.size(); ++a)
      if (reader.Compare(samples[a].Key(), probe) > 0) {
        if (samples[a].offset < h) {
          h = samples[a].offset;
          above = samples[a].Key();
        }
        return;
      }
  }
  static constexpr std::ptrdiff_t kNoGuess = PTRDIFF_MIN;
  // Where the probe's place would be if keys lay evenly between `below`, the
  // key at place `from`, and `above`, at place `to`: the first place whose
  // key would not be less than the probe's. kNoGuess when the probe does not
  // lie between them, or one of them is null or unordered.
  static std::ptrdiff_t Interpolate(std::ptrdiff_t from, LeadKey below, std::ptrdiff_t to, LeadKey above,
                                    LeadKey probe);
  // The searches below look for the first place in [lo, hi) where
  // `before(place)` is false (hi if none), for a `before` that is true up to
  // some place and false after it.
  //
  // Looks at `guess` and its neighbour, narrowing [lo, hi]; true when that
  // found the place (lo == hi).
  template <class Before>
  static bool Bracket(std::size_t& lo, std::size_t& hi, std::ptrdiff_t guess, Before before) {
    if (guess == kNoGuess || lo >= hi) return lo >= hi;
    const std::size_t g = std::size_t(std::clamp(guess, std::ptrdiff_t(lo), std::ptrdiff_t(hi - 1)));
    if (before(g)) {
      lo = g + 1;
      if (lo < hi && !before(lo)) hi = lo;
      else lo += lo < hi;
    } else {
      hi = g;
      if (lo < hi && before(hi - 1)) lo = hi;
      else hi -= lo < hi;
    }
    return lo >= hi;
  }
  template <class Before>
  static std::size_t FirstNotBefore(std::size_t lo, std::size_t hi, std::ptrdiff_t guess, Before before) {
    if (Bracket(lo, hi, guess, before)) return lo;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (before(mid)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // LowerBound, by the kept keys where `probe` is given.
  template <class RowLess>
  Pos Search(RowLess less, const LeadKey* probe) const {
    const std::size_t n = blocks_.size();
    if (n == 0) return End();
    const LeadKeyReader& reader = keyReader_;
    // A text's key holds its first bytes only: where texts lie is no line.
    const bool guesses = probe && reader.Exact();
    const std::size_t lo = FirstNotBefore(
        0, n, guesses ? Interpolate(0, lastKeys_[0], std::ptrdiff_t(n - 1), lastKeys_[n - 1], *probe) : kNoGuess,
        [&](std::size_t i) {  // whether block i's last row is before the probe
          const int c = probe ? reader.Compare(lastKeys_[i], *probe) : 0;
          return c < 0 || (c == 0 && less(blocks_[i].back()));
        });
    if (lo == n) return End();
    const std::vector<std::uint32_t>& b = blocks_[lo];
    auto at = [&](std::size_t place) { return Pos{std::uint32_t(lo), std::uint32_t(place)}; };
    auto before = [&](std::size_t i) { return less(b[i]); };
    // The block's last row is not before the probe; the one before's is.
    std::size_t l = 0, h = b.size() - 1;
    if (!probe) return at(FirstNotBefore(l, h, kNoGuess, before));
    LeadKey below = lo > 0 ? lastKeys_[lo - 1] : LeadKey{0, LeadKey::kUnordered}, above = lastKeys_[lo];
    // Where the block's own bounds put the probe, two neighbouring rows
    // mostly answer, and the samples need no reading.
    const std::ptrdiff_t early = guesses ? Interpolate(-1, below, std::ptrdiff_t(h), above, *probe) : kNoGuess;
    if (Bracket(l, h, early, before)) return at(l);
    Narrow(samples_[lo], reader, *probe, l, h, below, above);
    // Where that guess failed, the keys do not lie evenly: the rest is halved.
    const std::ptrdiff_t guess =
        guesses && early == kNoGuess ? Interpolate(std::ptrdiff_t(l) - 1, below, std::ptrdiff_t(h), above, *probe)
                                     : kNoGuess;
    return at(FirstNotBefore(l, h, guess, before));
  }
  void Normalize(Pos& p) const;
  void UpdateStarts() const;
  bool KeepsKeys() const { return keyReader_.Usable(); }
  // Reads the last key and the samples of block `b` afresh.
  void SampleBlock(std::size_t b);
  // Keeps the keys of block `b` after a row was inserted at (or erased from) `offset`.
  void KeysAfterInsert(std::size_t b, std::size_t offset);
  // The same for a row of lead key `key` appended to block `b`.
  void KeysAfterAppend(std::size_t b, LeadKey key);
  void KeysAfterErase(std::size_t b, std::size_t offset);

  std::vector<std::vector<std::uint32_t>> blocks_;
  ChangeCount changes_;
  // While the order keeps keys: one last key and one list of samples per block.
  LeadKeyReader keyReader_;
  std::vector<LeadKey> lastKeys_;
  std::vector<std::vector<Sample>> samples_;
  std::size_t size_ = 0;
  mutable std::vector<std::size_t> starts_;  // ordinal of each block's first element
  mutable bool startsValid_ = true;
};

// A maintained order of a table by a key (or, without key fields, the order
// of insertion).
class RecordIndex {
 public:
  RecordIndex() = default;
  // An index whose key leads with a number or a text keeps lead keys in its
  // order, so that a search reads few rows.
  explicit RecordIndex(KeySpec key, bool unique = false);

  const KeySpec& Key() const { return key_; }
  bool Unique() const { return unique_; }
  RowOrder& Order() { return order_; }
  const RowOrder& Order() const { return order_; }

  // Where a row goes, and where it is.
  RowOrder::Pos InsertRow(std::uint32_t row);
  // Places a row that the caller knows to sort after every row of the order.
  RowOrder::Pos AppendRow(std::uint32_t row) { return order_.Append(row); }
  RowOrder::Pos FindRow(std::uint32_t row) const;
  void EraseRow(std::uint32_t row);
  // First position whose key is not less than `probe` on the first `count`
  // fields (with `after`: greater than it); with `partialLast`, a key whose
  // last compared text begins with the probe's counts as equal.
  RowOrder::Pos Seek(const std::uint8_t* probe, std::size_t count, bool after = false, bool partialLast = false) const;
  // Whether the first `count` key fields of a row equal those of `probe`
  // (Key().Compare(row, probe, count) == 0), by the lead keys where they tell.
  bool Matches(const std::uint8_t* row, const std::uint8_t* probe, std::size_t count) const;
  // Whether the full key of a row differs from that of an image.
  bool KeyChanged(std::uint32_t row, const std::uint8_t* image) const {
    return key_.Compare(key_.Store()->Row(row), image) != 0;
  }
  // Another row with the same full key as `image` (other than `self`), if any.
  bool HasDuplicate(const std::uint8_t* image, std::uint32_t self) const;
  // Whether the key of `image` is greater than that of every row (true for
  // an empty order): the common case of records added in key order, which
  // needs no search.
  bool KeyPastLast(const std::uint8_t* image) const;
  // Rebuilds the order from scratch over the given rows; `knownSorted` says
  // that a caller has checked them to be in this order already.
  void Build(const std::vector<std::uint32_t>& rows, bool knownSorted = false);

 private:
  // The full order: key, then insertion, then row id.
  bool Before(std::uint32_t a, std::uint32_t b) const;
  // The first position whose row is not before `row` in the full order;
  // `probe` is the row's lead key when the order keeps keys.
  RowOrder::Pos PlaceOf(std::uint32_t row) const;
  RowOrder::Pos PlaceOf(std::uint32_t row, LeadKey probe) const;
  KeySpec key_;
  bool unique_ = false;
  RowOrder order_;
};

}  // namespace dbcore
