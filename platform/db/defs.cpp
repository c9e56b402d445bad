#include "platform/db/defs.h"

#include "platform/db/dataset.h"
#include "platform/db/db_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbtext::Fmt;

namespace {

bool TakesSize(TFieldType t) {
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftWideMemo: return true;
    default: return false;
  }
}

[[noreturn]] void IndexError(int index) { throw EListError(Fmt("List index out of bounds (%d)", index)); }

}  // namespace

TField* TFieldDef::CreateField(TComponent* AOwner, TDataSet* DataSet) const {
  TFieldClass cls = DataSet->GetFieldClass(DataType);
  if (!cls) DatabaseError(Fmt("Field '%s' is of an unsupported type", Name.c_str()), DataSet);
  TField* f = cls(AOwner);
  ScopeGuard freeOnFailure([&] { f->Free(); });
  if (TakesSize(DataType) && f->Size() != Size) f->SetSize(Size);
  f->SetFieldName(Name);
  f->SetRequired(Required());
  f->SetReadOnly(Attributes.Contains(faReadonly));
  f->SetDataSet(DataSet);
  freeOnFailure.Dismiss();
  return f;
}

TFieldDef& TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return *items_[std::size_t(index)];
}

TFieldDef& TFieldDefs::Add(const String& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError("Field name missing", owner_);
  if (IndexOf(name) >= 0) DatabaseError(Fmt("Duplicate field name '%s'", name.c_str()), owner_);
  TFieldDef& def = AddFieldDef();
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.SetRequired(required);
  return def;
}

TFieldDef& TFieldDefs::AddFieldDef() {
  items_.push_back(std::make_unique<TFieldDef>());
  items_.back()->FieldNo = Count();
  return *items_.back();
}

int TFieldDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[std::size_t(i)]->Name, name)) return i;
  return -1;
}

TFieldDef& TFieldDefs::Find(const String& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(Fmt("Field '%s' not found", name.c_str()), owner_);
  return *items_[std::size_t(i)];
}

void TFieldDefs::Delete(int index) {
  Items(index);
  items_.erase(items_.begin() + index);
  for (int i = 0; i < Count(); ++i) items_[std::size_t(i)]->FieldNo = i + 1;
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
  if (&Source == this) return;
  std::vector<std::unique_ptr<TFieldDef>> copies;
  copies.reserve(Source.items_.size());
  for (const auto& def : Source.items_) {
    copies.push_back(std::make_unique<TFieldDef>(*def));
    copies.back()->FieldNo = int(copies.size());
  }
  items_ = std::move(copies);
}

void TFieldDefs::Update() { owner_->InitFieldDefs(); }

TIndexDef& TIndexDefs::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return *items_[std::size_t(index)];
}

TIndexDef& TIndexDefs::Add(const String& name, const String& fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) DatabaseError(Fmt("Duplicate index name '%s'", name.c_str()), owner_);
  TIndexDef& def = AddIndexDef();
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  return def;
}

TIndexDef& TIndexDefs::AddIndexDef() {
  items_.push_back(std::make_unique<TIndexDef>());
  return *items_.back();
}

int TIndexDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[std::size_t(i)]->Name, name)) return i;
  return -1;
}

TIndexDef& TIndexDefs::Find(const String& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(Fmt("Index '%s' not found", name.c_str()), owner_);
  return *items_[std::size_t(i)];
}

TIndexDef* TIndexDefs::GetIndexForFields(const String& fields, bool caseInsensitive) const {
  for (const auto& def : items_) {
    if (caseInsensitive != def->Options.Contains(ixCaseInsensitive)) continue;
    const String& f = def->Fields;
    if (f.size() >= fields.size() && SameText(f.substr(0, fields.size()), fields) &&
        (f.size() == fields.size() || f[fields.size()] == ';'))
      return def.get();
  }
  return nullptr;
}

void TIndexDefs::Delete(int index) {
  Items(index);
  items_.erase(items_.begin() + index);
}

void TIndexDefs::Update() { owner_->UpdateIndexDefs(); }
