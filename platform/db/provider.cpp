#include "platform/db/provider.h"

#include <algorithm>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_packet.h"
#include "platform/db/db_text.h"
#include "platform/db/row_values.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbcore::RecordStore;
using dbcore::RowAccess;
using dbtext::Fmt;

namespace {

OleVariant Plain(const OleVariant& v) { return v.IsByRef() ? v.Deref() : v; }
bool IsAbsent(const OleVariant& v) { return v.IsNull() || v.IsEmpty(); }

std::int32_t ErrorCodeOf(const Exception& e) {
  if (auto* u = dynamic_cast<const EUpdateError*>(&e)) return u->ErrorCode();
  if (auto* c = dynamic_cast<const EDBClient*>(&e)) return c->ErrorCode();
  if (auto* o = dynamic_cast<const EOleSysError*>(&e)) return o->ErrorCode();
  if (auto* s = dynamic_cast<const EOSError*>(&e)) return s->ErrorCode();
  return 0;
}

std::string_view BytesOf(const OleVariant& v, const char* what) {
  if (v.Type() != (varArray | varByte)) throw EDatabaseError(Fmt("Invalid %s: not a byte array", what));
  std::span<const std::uint8_t> bytes = VarArrayBytes(v);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Drops the indexes a client could not keep: over a field the rows lack or a
// blob, or named as an earlier one is.
void KeepableIndexes(const TFieldDefs& fields, TIndexDefs& indexes) {
  for (int i = indexes.Count() - 1; i >= 0; --i) {
    const TIndexDef& def = indexes[i];
    std::vector<String> names = dbtext::SplitNames(def.Fields);
    bool keep = !def.Name.empty() && !names.empty() && indexes.IndexOf(def.Name) == i;
    for (const String& name : names) {
      const int f = fields.IndexOf(name);
      keep = keep && f >= 0 && !IsBlobType(fields[f].DataType);
    }
    if (!keep) indexes.Delete(i);
  }
}

// Whether a request is a read of its own beside the open one: all the rows
// that some parameters select, without a reset or a command (the key search
// of a client table, the records of a master record).
bool IsSideRead(std::int32_t count, std::int32_t options, const String& commandText, const OleVariant& params) {
  return count < 0 && !(options & grReset) && commandText.empty() && !IsAbsent(params);
}

}  // namespace

// ---- RowWriter ----

RowWriter::RowWriter(RecordStore& store, const TFieldDefs& defs) : store_(store), defs_(defs) {
  fields_.reserve(std::size_t(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) fields_.push_back(&defs[i]);
}

void RowWriter::Refuse(int field) const {
  if (!row_) throw EDatabaseError("No row is being written");
  throw EListError(Fmt("List index out of bounds (%d)", field));
}

void RowWriter::SetNull(int field) {
  std::uint8_t* row = Target(field);
  RowAccess::SetNull(row, std::size_t(field), store_.Layout()[std::size_t(field)], store_.Heap());
}

void RowWriter::SetInteger(int field, std::int64_t value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteInteger(store_, row, std::size_t(field), Def(field), value);
}

void RowWriter::SetFloat(int field, double value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteFloat(store_, row, std::size_t(field), Def(field), value);
}

void RowWriter::SetBoolean(int field, bool value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteValue(store_, row, std::size_t(field), Def(field), OleVariant(value));
}

void RowWriter::SetDateTime(int field, TDateTime value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteValue(store_, row, std::size_t(field), Def(field), OleVariant::FromDate(value));
}

void RowWriter::SetText(int field, std::string_view value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteText(store_, row, std::size_t(field), Def(field), value);
}

void RowWriter::SetValue(int field, const OleVariant& value) {
  std::uint8_t* row = Target(field);
  dbcore::WriteValue(store_, row, std::size_t(field), Def(field), value);
}

// ---- ChangeRecord ----

int ChangeRecord::FieldIndex(std::string_view name) const {
  for (int i = 0; i < defs_.Count(); ++i)
    if (SameText(defs_[i].Name, name)) return i;
  return -1;
}

void ChangeRecord::CheckField(int field) const {
  if (field < 0 || field >= defs_.Count()) throw EListError(Fmt("List index out of bounds (%d)", field));
}

OleVariant ChangeRecord::NewValue(int field) const {
  CheckField(field);
  return new_ ? dbcore::ReadValue(store_, new_, std::size_t(field), defs_[field]) : OleVariant::Null();
}

OleVariant ChangeRecord::OldValue(int field) const {
  CheckField(field);
  return old_ ? dbcore::ReadValue(store_, old_, std::size_t(field), defs_[field]) : OleVariant::Null();
}

dbcore::ValueView ChangeRecord::NewView(int field) const {
  CheckField(field);
  return new_ ? dbcore::ReadView(store_, new_, std::size_t(field), defs_[field]) : dbcore::ValueView{};
}

dbcore::ValueView ChangeRecord::OldView(int field) const {
  CheckField(field);
  return old_ ? dbcore::ReadView(store_, old_, std::size_t(field), defs_[field]) : dbcore::ValueView{};
}

bool ChangeRecord::NewIsNull(int field) const {
  CheckField(field);
  return !new_ || RowAccess::IsNull(new_, std::size_t(field));
}

bool ChangeRecord::OldIsNull(int field) const {
  CheckField(field);
  return !old_ || RowAccess::IsNull(old_, std::size_t(field));
}

bool ChangeRecord::Changed(int field) const {
  CheckField(field);
  if (!new_) return false;
  const std::size_t f = std::size_t(field);
  if (!old_) return !RowAccess::IsNull(new_, f);
  const bool newNull = RowAccess::IsNull(new_, f), oldNull = RowAccess::IsNull(old_, f);
  if (newNull || oldNull) return newNull != oldNull;
  const dbcore::Slot& s = store_.Layout()[f];
  if (dbcore::IsOutOfLineKind(s.kind))
    return RowAccess::Bytes(new_, s, store_.Heap()) != RowAccess::Bytes(old_, s, store_.Heap());
  const std::size_t width = (f + 1 < store_.Layout().Count() ? store_.Layout()[f + 1].offset
                                                               : store_.Layout().RowSize()) - s.offset;
  return std::memcmp(new_ + s.offset, old_ + s.offset, width) != 0;
}

// ---- RowSource ----

void RowSource::ApplyChanges(std::span<const ChangeRecord> changes, ChangeOutcomes& outcomes) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    std::vector<std::pair<String, OleVariant>> assigned;
    try {
      ApplyChange(changes[i]);
      if (changes[i].Kind() == ukInsert) assigned = AssignedValues();
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!outcomes.Refused(i, e)) return;
      continue;
    }
    outcomes.Accepted(i, std::move(assigned));
  }
}

// ---- RowProvider ----

RowProvider::RowProvider(String name, std::shared_ptr<RowSource> source)
    : name_(std::move(name)), source_(std::move(source)) {
  if (!source_) throw EDatabaseError(Fmt("Provider '%s' has no row source", name_.c_str()));
}

RowProvider::~RowProvider() = default;

OleVariant RowProvider::ReadPacket(RowCursor* cursor, std::int32_t count, std::int32_t& recsOut, bool& exhausted) {
  ObjectPtr<TClientDataSet> container = MakeObject<TClientDataSet>(nullptr);
  source_->GetFieldDefs(container->FieldDefs());
  if (container->FieldDefs().Count() == 0) throw EDatabaseError(Fmt("Provider '%s' has no fields", name_.c_str()));
  source_->GetIndexDefs(container->IndexDefs());
  KeepableIndexes(container->FieldDefs(), container->IndexDefs());
  RecordStore& store = dbcore::PacketCodec::PrepareRows(*container);
  RowWriter writer(store, container->FieldDefs());
  dbcore::PacketRowStream packet(*container, cursor ? count : 0);
  recsOut = 0;
  exhausted = false;
  while (cursor && (count < 0 || recsOut < count)) {
    const std::uint32_t id = store.NewRow();
    writer.row_ = store.Row(id);
    if (!cursor->Next(writer)) {
      store.FreeRow(id);
      exhausted = true;
      break;
    }
    // Spaced as the engine spaces them, so that records inserted between them later find room.
    RowAccess::SetSeq(store.Row(id), std::uint64_t(recsOut + 1) * dbcore::kSequenceGap);
    ++recsOut;
    // Into the packet at once, and the row given back: the store holds one at a time.
    packet.Add(store.Row(id));
    store.FreeRow(id);
  }
  writer.row_ = nullptr;
  return packet.Finish();
}

OleVariant RowProvider::GetRecords(std::int32_t count, std::int32_t& recsOut, std::int32_t options,
                                    const String& commandText, const OleVariant& paramsIn) {
  const OleVariant params = Plain(paramsIn);
  if (IsSideRead(count, options, commandText, params)) {
    TParams sideParams;
    UnpackParams(params, sideParams);
    std::unique_ptr<RowCursor> cursor = source_->OpenRows(sideParams, commandText);
    bool exhausted = false;
    return ReadPacket(cursor.get(), -1, recsOut, exhausted);
  }
  if ((options & grReset) || !IsAbsent(params) || !commandText.empty() || !readOpened_) {
    UnpackParams(params, readParams_);
    readCommand_ = commandText;
    cursor_.reset();
    readOpened_ = true;
    readDone_ = false;
  }
  // A read that fails, or that reaches the end, is over.
  bool read = false, exhausted = false;
  ScopeGuard endRead([&] {
    if (read && !exhausted) return;
    cursor_.reset();
    readDone_ = true;
  });
  if (count != 0 && !cursor_ && !readDone_) cursor_ = source_->OpenRows(readParams_, readCommand_);
  OleVariant packet = ReadPacket(count != 0 ? cursor_.get() : nullptr, count, recsOut, exhausted);
  read = true;
  return packet;
}

OleVariant RowProvider::ApplyUpdates(const OleVariant& deltaIn, std::int32_t maxErrors, std::int32_t& errorCount,
                                     OleVariant& assigned) {
  errorCount = 0;
  // Read where it is: a delta may hold megabytes.
  const OleVariant derefed = deltaIn.IsByRef() ? deltaIn.Deref() : OleVariant();
  const OleVariant& delta = deltaIn.IsByRef() ? derefed : deltaIn;
  if (IsAbsent(delta)) return OleVariant::Null();
  ObjectPtr<TClientDataSet> holder = MakeObject<TClientDataSet>(nullptr);
  dbcore::MemorySource bytes(BytesOf(delta, "delta"));
  dbcore::PacketCodec::Read(*holder, bytes);
  const std::vector<dbcore::PacketCodec::Change> changes = dbcore::PacketCodec::Changes(*holder);
  return ApplyChanges(*holder->Store(), holder->FieldDefs(), changes, maxErrors, errorCount, assigned);
}

OleVariant RowProvider::ApplyChanges(const dbcore::RecordStore& store, const TFieldDefs& defs,
                                     std::span<const dbcore::PacketCodec::Change> changes, std::int32_t maxErrors,
                                     std::int32_t& errorCount, OleVariant& assigned) {
  errorCount = 0;
  std::vector<ChangeRecord> records;
  records.reserve(changes.size());
  for (const dbcore::PacketCodec::Change& c : changes) {
    const std::uint8_t* row = store.Row(c.row);
    const std::uint8_t* original = c.original == dbcore::PacketCodec::kNoRow ? nullptr : store.Row(c.original);
    // A deleted record that was not changed before has no original row:
    // its values are those it was read with.
    records.push_back(c.kind == usInserted  ? ChangeRecord(store, defs, ukInsert, row, nullptr)
                      : c.kind == usDeleted ? ChangeRecord(store, defs, ukDelete, nullptr, original ? original : row)
                                            : ChangeRecord(store, defs, ukModify, row, original));
  }

  // The outcomes the source reports, kept for the errors packet and the
  // values given to inserted rows.
  class Outcomes : public ChangeOutcomes {
   public:
    Outcomes(std::span<const ChangeRecord> records, std::int32_t maxErrors) : records_(records), maxErrors_(maxErrors) {}
    void Accepted(std::size_t index, std::vector<std::pair<String, OleVariant>> values) override {
      if (records_[index].Kind() != ukInsert) return;
      for (auto& [name, value] : values)
        given.push_back(VarArrayOf({OleVariant(std::int32_t(index)), OleVariant(Utf8ToWide(name)), std::move(value)}));
    }
    bool Refused(std::size_t index, const std::exception& failure) override {
      if (const auto* e = dynamic_cast<const Exception*>(&failure))
        rejected.push_back(RejectedChange{std::int32_t(index), e->Message(), ErrorCodeOf(*e)});
      else
        rejected.push_back(RejectedChange{std::int32_t(index), failure.what(), 0});
      return !TooMany();
    }
    bool TooMany() const { return maxErrors_ >= 0 && rejected.size() > std::size_t(maxErrors_); }

    std::vector<RejectedChange> rejected;
    std::vector<OleVariant> given;

   private:
    std::span<const ChangeRecord> records_;
    std::int32_t maxErrors_;
  } outcomes(records, maxErrors);

  source_->BeginApply();
  {
    // A failure that stops the batch (EAbort, say) undoes what it applied.
    ScopeGuard undo([&] { source_->EndApply(false); });
    source_->ApplyChanges(records, outcomes);
    undo.Dismiss();
  }
  const bool kept = !outcomes.TooMany();
  source_->EndApply(kept);
  errorCount = std::int32_t(outcomes.rejected.size());
  if (kept && !outcomes.given.empty()) assigned = VarArrayOf(std::move(outcomes.given));
  return WriteErrorsPacket(outcomes.rejected);
}

OleVariant RowProvider::DataRequest(const OleVariant& data) {
  return OnDataRequest ? OnDataRequest(Plain(data)) : OleVariant::Null();
}

OleVariant RowProvider::GetParams() const { return PackParams(params_); }

OleVariant RowProvider::RowRequest(const OleVariant& row, std::int32_t) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetData(Plain(row));
  if (!ds->Active() || ds->IsEmpty()) throw EDatabaseError("A row request names no record");
  ds->First();
  TParams keys;
  for (const String& name : dbtext::SplitNames(source_->KeyFields())) {
    TField* f = ds->FieldByName(name);
    keys.CreateParam(f->DataType(), f->FieldName(), ptInput)->SetValue(f->AsVariant());
  }
  if (keys.Count() == 0) throw EDatabaseError(Fmt("Provider '%s' has no key fields", name_.c_str()));
  std::unique_ptr<RowCursor> cursor = source_->OpenRows(keys, String());
  std::int32_t count = 0;
  bool exhausted = false;
  return ReadPacket(cursor.get(), -1, count, exhausted);
}

void RowProvider::Execute(const String& commandText, OleVariant& params) {
  if (!OnExecute) throw EDatabaseError(Fmt("Provider '%s' cannot execute commands", name_.c_str()));
  TParams p;
  UnpackParams(params, p);
  OnExecute(commandText, p);
  params = PackParams(p);
}

// ---- AppServerObject ----

AppServerObject::AppServerObject() { AddLateBoundMembers(); }

RowProvider& AppServerObject::AddProvider(const String& name, std::shared_ptr<RowSource> source) {
  if (name.empty()) throw EDatabaseError("A provider needs a name");
  if (FindProvider(name)) throw EDatabaseError(Fmt("Provider '%s' already exists", name.c_str()));
  providers_.push_back(std::make_unique<RowProvider>(name, std::move(source)));
  return *providers_.back();
}

RowProvider* AppServerObject::FindProvider(std::string_view name) const {
  for (const auto& p : providers_)
    if (SameText(p->Name(), name)) return p.get();
  return nullptr;
}

RowProvider& AppServerObject::ProviderByName(std::string_view name) const {
  RowProvider* p = FindProvider(name);
  if (!p) throw EDatabaseError(Fmt("Provider '%s' not found", String(name).c_str()));
  return *p;
}

std::vector<String> AppServerObject::ProviderNames() const {
  std::vector<String> names;
  for (const auto& p : providers_) names.push_back(p->Name());
  return names;
}

OleVariant AppServerObject::ProviderNamesArray() const {
  std::vector<OleVariant> names;
  for (const String& n : ProviderNames()) names.push_back(OleVariant(Utf8ToWide(n)));
  return VarArrayOf(std::move(names));
}

HRESULT AppServerObject::Guard(const GUID& iid, const std::function<void()>& request) {
  return SafeCall(iid, {}, E_UNEXPECTED, request);
}

namespace {

// The steps every early-bound operation shares: its out-arguments start
// empty whatever comes; a nil out or in-out pointer fails with E_POINTER;
// answers are converted to VARIANTs before any is handed over, so that a
// failure leaves the in-out arguments as they came.
void StartOut(VARIANT* result, std::int32_t* count = nullptr) {
  if (result) VariantInit(result);
  if (count) *count = 0;
}
void Require(std::initializer_list<const void*> pointers) {
  for (const void* p : pointers)
    if (!p) OleError(E_POINTER);
}
String NameOf(BSTR name) { return WideToUtf8(BStr::Wide(name)); }
OwnedVariant Made(OleVariant&& value) { return OwnedVariant::Attach(ToVARIANT(std::move(value))); }
void HandOver(VARIANT& slot, OwnedVariant&& made) {
  VariantClear(&slot);
  slot = made.Detach();
}

// The steps of an apply, either way the changes come: `apply(errors,
// owner)` answers the errors packet.
template <class Apply>
void AnswerApply(std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result, Apply apply) {
  Require({ErrorCount, OwnerData, Result});
  OleVariant owner = FromVARIANT(*OwnerData);
  std::int32_t errors = 0;
  OwnedVariant answer = Made(apply(errors, owner));
  HandOver(*OwnerData, Made(std::move(owner)));
  *ErrorCount = errors;
  *Result = answer.Detach();
}

}  // namespace

HRESULT AppServerObject::AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors,
                                         std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) {
  StartOut(Result, ErrorCount);
  return Guard(IAppServer::IID, [&] {
    AnswerApply(ErrorCount, OwnerData, Result, [&](std::int32_t& errors, OleVariant& owner) {
      return ProviderByName(NameOf(ProviderName)).ApplyUpdates(FromVARIANT(Delta), MaxErrors, errors, owner);
    });
  });
}

HRESULT AppServerObject::AS_ApplyChanges(BSTR ProviderName, const LocalChanges& Changes, std::int32_t MaxErrors,
                                         std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) {
  StartOut(Result, ErrorCount);
  return Guard(ILocalAppServer::IID, [&] {
    AnswerApply(ErrorCount, OwnerData, Result, [&](std::int32_t& errors, OleVariant& owner) {
      return ProviderByName(NameOf(ProviderName))
          .ApplyChanges(Changes.store, Changes.fields, Changes.changes, MaxErrors, errors, owner);
    });
  });
}

HRESULT AppServerObject::AS_GetRecords(BSTR ProviderName, std::int32_t Count, std::int32_t* RecsOut,
                                       std::int32_t Options, BSTR CommandText, VARIANT* Params, VARIANT* OwnerData,
                                       VARIANT* Result) {
  StartOut(Result, RecsOut);
  return Guard(IAppServer::IID, [&] {
    Require({RecsOut, Params, OwnerData, Result});
    OleVariant params = FromVARIANT(*Params);
    std::int32_t recs = 0;
    OwnedVariant packet = Made(ProviderByName(NameOf(ProviderName))
                                   .GetRecords(Count, recs, Options, NameOf(CommandText), params));
    HandOver(*Params, Made(std::move(params)));
    *RecsOut = recs;
    *Result = packet.Detach();
  });
}

HRESULT AppServerObject::AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) {
  StartOut(Result);
  return Guard(IAppServer::IID, [&] {
    Require({Result});
    *Result = ToVARIANT(ProviderByName(NameOf(ProviderName)).DataRequest(FromVARIANT(Data)));
  });
}

HRESULT AppServerObject::AS_GetProviderNames(VARIANT* Result) {
  StartOut(Result);
  return Guard(IAppServer::IID, [&] {
    Require({Result});
    *Result = ToVARIANT(ProviderNamesArray());
  });
}

HRESULT AppServerObject::AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) {
  StartOut(Result);
  return Guard(IAppServer::IID, [&] {
    Require({OwnerData, Result});
    *Result = ToVARIANT(ProviderByName(NameOf(ProviderName)).GetParams());
  });
}

HRESULT AppServerObject::AS_RowRequest(BSTR ProviderName, VARIANT Row, std::int32_t RequestType, VARIANT* OwnerData,
                                       VARIANT* Result) {
  StartOut(Result);
  return Guard(IAppServer::IID, [&] {
    Require({OwnerData, Result});
    *Result = ToVARIANT(ProviderByName(NameOf(ProviderName)).RowRequest(FromVARIANT(Row), RequestType));
  });
}

HRESULT AppServerObject::AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params, VARIANT* OwnerData) {
  return Guard(IAppServer::IID, [&] {
    Require({Params, OwnerData});
    OleVariant params = FromVARIANT(*Params);
    ProviderByName(NameOf(ProviderName)).Execute(NameOf(CommandText), params);
    HandOver(*Params, Made(std::move(params)));
  });
}

HRESULT AppServerObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IAppServer::IID || iid == ILocalAppServer::IID ? S_OK : S_FALSE;
}

void AppServerObject::AddLateBoundMembers() {
  // Late-bound calls pass out and in-out arguments by reference; OwnerData
  // comes back as it went, but for the values an apply gave inserted rows.
  auto provider = [this](const OleVariant& name) -> RowProvider& {
    return ProviderByName(WideToUtf8(Plain(name).AsWideString()));
  };
  AddMember(DISPID_AS_ApplyUpdates, u"AS_ApplyUpdates", DISPATCH_METHOD, 5, [provider](std::span<OleVariant> a) {
    std::int32_t errors = 0;
    OleVariant assigned = Plain(a[4]);
    OleVariant result = provider(a[0]).ApplyUpdates(a[1], Plain(a[2]).AsInteger(), errors, assigned);
    a[3].AssignThroughRef(OleVariant(errors));
    a[4].AssignThroughRef(assigned);
    return result;
  });
  AddMember(DISPID_AS_GetRecords, u"AS_GetRecords", DISPATCH_METHOD, 7, [provider](std::span<OleVariant> a) {
    std::int32_t recsOut = 0;
    OleVariant result = provider(a[0]).GetRecords(Plain(a[1]).AsInteger(), recsOut, Plain(a[3]).AsInteger(),
                                                  Plain(a[4]).AsString(), a[5]);
    a[2].AssignThroughRef(OleVariant(recsOut));
    return result;
  });
  AddMember(DISPID_AS_DataRequest, u"AS_DataRequest", DISPATCH_METHOD, 2,
            [provider](std::span<OleVariant> a) { return provider(a[0]).DataRequest(a[1]); });
  AddMember(DISPID_AS_GetProviderNames, u"AS_GetProviderNames", DISPATCH_METHOD, 0,
            [this](std::span<OleVariant>) { return ProviderNamesArray(); });
  AddMember(DISPID_AS_GetParams, u"AS_GetParams", DISPATCH_METHOD, 2,
            [provider](std::span<OleVariant> a) { return provider(a[0]).GetParams(); });
  AddMember(DISPID_AS_RowRequest, u"AS_RowRequest", DISPATCH_METHOD, 4, [provider](std::span<OleVariant> a) {
    return provider(a[0]).RowRequest(a[1], Plain(a[2]).AsInteger());
  });
  AddMember(DISPID_AS_Execute, u"AS_Execute", DISPATCH_METHOD, 4, [provider](std::span<OleVariant> a) {
    OleVariant params = Plain(a[2]);
    provider(a[0]).Execute(Plain(a[1]).AsString(), params);
    a[2].AssignThroughRef(params);
    return OleVariant();
  });
}
