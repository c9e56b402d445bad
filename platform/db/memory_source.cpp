#include "platform/db/memory_source.h"

#include <algorithm>

#include "platform/db/client_dataset.h"
#include "platform/db/db_text.h"
#include "platform/db/row_values.h"
#include "platform/rtl/text.h"

using dbtext::Fmt;

namespace {

const char* const kChangedByOthers = "Record not found or changed by another user";

bool Same(const OleVariant& a, const OleVariant& b) { return VarCompare(a, b) == 0; }

dbcore::RecordLayout LayoutOf(const std::vector<TFieldDef>& fields) {
  dbcore::RecordLayout layout;
  for (const TFieldDef& f : fields) {
    dbcore::SlotKind kind;
    std::uint32_t capacity;
    if (!dbcore::SlotFor(f.DataType, std::uint32_t(std::max(f.Size, 0)), kind, capacity))
      throw EDatabaseError(Fmt("Field '%s' is of an unsupported type", f.Name.c_str()));
    layout.Add(kind, capacity);
  }
  return layout;
}

}  // namespace

class MemoryRowSource::Cursor : public RowCursor {
 public:
  Cursor(const MemoryRowSource& source, std::vector<std::pair<int, OleVariant>> filter)
      : source_(source), filter_(std::move(filter)) {}

  bool Next(RowWriter& row) override {
    for (; next_ < source_.slots_.size(); ++next_) {
      const Slot& s = source_.slots_[next_];
      if (!s.live || !Matches(s)) continue;
      for (std::size_t f = 0; f < s.values.size(); ++f)
        if (!s.values[f].IsNull()) row.SetValue(int(f), s.values[f]);
      ++next_;
      return true;
    }
    return false;
  }

 private:
  bool Matches(const Slot& s) const {
    for (const auto& [field, value] : filter_)
      if (!Same(s.values[std::size_t(field)], value)) return false;
    return true;
  }

  const MemoryRowSource& source_;
  std::vector<std::pair<int, OleVariant>> filter_;
  std::size_t next_ = 0;
};

MemoryRowSource::MemoryRowSource(const std::vector<TFieldDef>& fields, const String& keyFields)
    : fields_(fields), scratch_(LayoutOf(fields)), scratchRow_(scratch_), keyFields_(keyFields) {
  std::size_t start = 0;
  while (start <= keyFields.size()) {
    std::size_t end = keyFields.find(';', start);
    if (end == String::npos) end = keyFields.size();
    const String name = Trim(std::string_view(keyFields).substr(start, end - start));
    if (!name.empty()) keyPositions_.push_back(FieldNumber(name));
    start = end + 1;
  }
}

int MemoryRowSource::FieldNumber(const String& name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (SameText(fields_[i].Name, name)) return int(i);
  throw EDatabaseError(Fmt("Field '%s' not found", name.c_str()));
}

OleVariant MemoryRowSource::Normalized(std::size_t field, const OleVariant& value) {
  dbcore::WriteValue(scratch_, scratchRow_.Data(), field, fields_[field], value);
  OleVariant normal = dbcore::ReadValue(scratch_, scratchRow_.Data(), field, fields_[field]);
  dbcore::RowAccess::SetNull(scratchRow_.Data(), field, scratch_.Layout()[field], scratch_.Heap());
  return normal;
}

MemoryRowSource::Key MemoryRowSource::KeyOf(const std::vector<OleVariant>& values) const {
  Key key;
  key.reserve(keyPositions_.size());
  for (int p : keyPositions_) key.push_back(values[std::size_t(p)]);
  return key;
}

std::size_t MemoryRowSource::SlotOf(const Key& key) const {
  auto it = index_.find(key);
  if (it == index_.end()) throw EUpdateError(kChangedByOthers, 0);
  return it->second;
}

void MemoryRowSource::AddRow(std::vector<OleVariant> values) {
  if (values.size() != fields_.size())
    throw EDatabaseError(Fmt("A row of %d values for %d fields", int(values.size()), int(fields_.size())));
  for (std::size_t f = 0; f < values.size(); ++f) values[f] = Normalized(f, values[f]);
  Key key = KeyOf(values);
  if (!index_.emplace(std::move(key), slots_.size()).second) throw EUpdateError("Key violation.", kKeyViolationCode);
  slots_.push_back(Slot{std::move(values), true});
  ++live_;
}

std::vector<std::vector<OleVariant>> MemoryRowSource::Rows() const {
  std::vector<std::vector<OleVariant>> out;
  for (const Slot& s : slots_)
    if (s.live) out.push_back(s.values);
  return out;
}

std::vector<OleVariant> MemoryRowSource::Find(const std::vector<OleVariant>& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? std::vector<OleVariant>() : slots_[it->second].values;
}

void MemoryRowSource::SetValue(const std::vector<OleVariant>& key, const String& field, const OleVariant& value) {
  const std::size_t slot = SlotOf(key);
  const std::size_t f = std::size_t(FieldNumber(field));
  std::vector<OleVariant> values = slots_[slot].values;
  values[f] = Normalized(f, value);
  Key newKey = KeyOf(values);
  if (newKey != key) {
    if (index_.count(newKey)) throw EUpdateError("Key violation.", kKeyViolationCode);
    index_.erase(key);
    index_.emplace(std::move(newKey), slot);
  }
  slots_[slot].values = std::move(values);
}

void MemoryRowSource::GetFieldDefs(TFieldDefs& defs) {
  defs.Clear();
  for (const TFieldDef& f : fields_) {
    TFieldDef& d = defs.AddFieldDef();
    const int number = d.FieldNo;
    d = f;
    d.FieldNo = number;
  }
}

std::unique_ptr<RowCursor> MemoryRowSource::OpenRows(const TParams& params, const String& commandText) {
  if (!commandText.empty()) throw EDatabaseError("A table in memory runs no commands");
  std::vector<std::pair<int, OleVariant>> filter;
  for (int i = 0; i < params.Count(); ++i) {
    const int field = FieldNumber(params[i]->Name());
    const OleVariant value = params[i]->IsNull() ? OleVariant::Null() : params[i]->Value();
    filter.emplace_back(field, Normalized(std::size_t(field), value));
  }
  return std::make_unique<Cursor>(*this, std::move(filter));
}

void MemoryRowSource::BeginApply() {
  applying_ = true;
  undo_.clear();
  slotsBefore_ = slots_.size();
}

void MemoryRowSource::Remember(std::size_t slot) {
  if (applying_ && slot < slotsBefore_) undo_.push_back(Undo{slot, slots_[slot]});
}

void MemoryRowSource::ApplyChange(const ChangeRecord& change) {
  // The change's values by this table's fields; fields the client does not
  // have stay as they are (or null, for an insert).
  std::vector<int> column(fields_.size());
  for (std::size_t f = 0; f < fields_.size(); ++f) column[f] = change.FieldIndex(fields_[f].Name);
  auto oldKey = [&] {
    Key key;
    for (int p : keyPositions_) {
      const String& name = fields_[std::size_t(p)].Name;
      if (column[std::size_t(p)] < 0) throw EUpdateError(Fmt("The change has no key field '%s'", name.c_str()), 0);
      key.push_back(Normalized(std::size_t(p), change.OldValue(column[std::size_t(p)])));
    }
    return key;
  };

  if (change.Kind() == ukInsert) {
    std::vector<OleVariant> values(fields_.size(), OleVariant::Null());
    for (std::size_t f = 0; f < fields_.size(); ++f)
      if (column[f] >= 0) values[f] = Normalized(f, change.NewValue(column[f]));
    Key key = KeyOf(values);
    if (index_.count(key)) throw EUpdateError("Key violation.", kKeyViolationCode);
    index_.emplace(std::move(key), slots_.size());
    slots_.push_back(Slot{std::move(values), true});
    ++live_;
    return;
  }

  const Key key = oldKey();
  const std::size_t slot = SlotOf(key);
  if (change.Kind() == ukDelete) {
    Remember(slot);
    slots_[slot].live = false;
    index_.erase(key);
    --live_;
    return;
  }

  std::vector<OleVariant> values = slots_[slot].values;
  for (std::size_t f = 0; f < fields_.size(); ++f) {
    if (column[f] < 0 || !change.Changed(column[f])) continue;
    if (!Same(values[f], Normalized(f, change.OldValue(column[f])))) throw EUpdateError(kChangedByOthers, 0);
    values[f] = Normalized(f, change.NewValue(column[f]));
  }
  Key newKey = KeyOf(values);
  const bool moved = newKey != key;
  if (moved && index_.count(newKey)) throw EUpdateError("Key violation.", kKeyViolationCode);
  Remember(slot);
  slots_[slot].values = std::move(values);
  if (moved) {
    index_.erase(key);
    index_.emplace(std::move(newKey), slot);
  }
}

void MemoryRowSource::EndApply(bool commit) {
  applying_ = false;
  if (!commit) {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) slots_[it->slot] = std::move(it->before);
    slots_.resize(slotsBefore_);
    RebuildIndex();
  }
  undo_.clear();
}

void MemoryRowSource::RebuildIndex() {
  index_.clear();
  live_ = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].live) continue;
    index_.emplace(KeyOf(slots_[i].values), i);
    ++live_;
  }
}
