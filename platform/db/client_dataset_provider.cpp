// The provider side of TClientDataSet: fetching from an application
// server, applying the change log through it and reconciling its answer, and
// the master/detail link with its fetching of detail records on demand. The
// engine side (records, orders, the change log) is in the other
// client_dataset*.cpp files.
#include <algorithm>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_packet.h"
#include "platform/db/db_text.h"
#include "platform/db/remote_server.h"
#include "platform/db/row_values.h"
#include "platform/rtl/application.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbtext::Fmt;

namespace {

std::string_view PacketBytes(const OleVariant& data) {
  if (data.Type() != (varArray | varByte)) DatabaseError("Missing data provider or data packet");
  std::span<const std::uint8_t> bytes = VarArrayBytes(data);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TUpdateKind KindOf(TUpdateStatus status) {
  return status == usInserted ? ukInsert : status == usDeleted ? ukDelete : ukModify;
}

}  // namespace

// ---- the provider ----

void TClientDataSet::SetRemoteServer(TCustomRemoteServer* server) {
  if (server == provider_.remoteServer) return;
  if (provider_.remoteServer) provider_.remoteServer->UnRegisterClient(this);
  provider_.remoteServer = server;
  if (!provider_.appServerSet) provider_.appServer = nullptr;
  if (provider_.remoteServer) provider_.remoteServer->RegisterClient(this);
}

void TClientDataSet::SetProviderName(const String& name) {
  if (name == provider_.name) return;
  CheckInactive();
  provider_.name = name;
  if (!provider_.appServerSet) provider_.appServer = nullptr;
}

ComPtr<IAppServer> TClientDataSet::AppServer() {
  if (!provider_.appServer && provider_.remoteServer) provider_.appServer = provider_.remoteServer->GetServer();
  return provider_.appServer;
}

void TClientDataSet::SetAppServer(ComPtr<IAppServer> server) {
  provider_.appServer = std::move(server);
  provider_.appServerSet = static_cast<bool>(provider_.appServer);
}

void TClientDataSet::RemoteServerConnected(TCustomRemoteServer* server, bool connecting) {
  if (!connecting && server == provider_.remoteServer && !provider_.appServerSet) provider_.appServer = nullptr;
}

void TClientDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == provider_.remoteServer) {
    provider_.remoteServer = nullptr;
    if (!provider_.appServerSet) provider_.appServer = nullptr;
  }
}

void TClientDataSet::SetPacketRecords(int count) {
  if (count < -1) DatabaseError(Fmt("%d is not a valid value for PacketRecords", count), this);
  provider_.packetRecords = count;
}

void TClientDataSet::SetCommandText(const String& text) { provider_.commandText = text; }

ComPtr<IAppServer> TClientDataSet::CheckedAppServer() {
  ComPtr<IAppServer> server = provider_.name.empty() ? nullptr : AppServer();
  if (!server) DatabaseError("Missing data provider or data packet", this);
  return server;
}

OleVariant TClientDataSet::DoGetRecords(int Count, int& RecsOut, int Options, const WideString& CommandText,
                                        OleVariant& Params) {
  ComPtr<IAppServer> server = CheckedAppServer();
  OleVariant owner, result;
  std::int32_t recs = 0;
  CheckSafeCallResult(
      AppServerCall::GetRecords(server.get(), Utf8ToWide(provider_.name), Count, recs, Options, CommandText, Params,
                                owner, result));
  RecsOut = recs;
  return result;
}

void TClientDataSet::OpenFromProvider() {
  OleVariant params = PackParams(params_);
  int recs = 0;
  const OleVariant data = DoGetRecords(provider_.packetRecords, recs, grMetaData | grReset, Utf8ToWide(provider_.commandText), params);
  MergeParams(params, params_);
  // The packet brings the source's indexes; the local ones of other names stay.
  std::vector<TIndexDef> local;
  for (int i = 0; i < indexDefs_.Count(); ++i) local.push_back(indexDefs_[i]);
  dbcore::MemorySource source(PacketBytes(data));
  dbcore::PacketCodec::Read(*this, source);
  if (log_.Count()) DatabaseError("Invalid data packet: a provider's packet holds no change log", this);
  for (const TIndexDef& d : local)
    if (indexDefs_.IndexOf(d.Name) < 0) indexDefs_.AddIndexDef() = d;
  haveData_ = true;
  provider_.eof = provider_.packetRecords < 0 || (provider_.packetRecords > 0 && recs < provider_.packetRecords);
  provider_.rowsBesideRead = false;
}

std::size_t TClientDataSet::FetchNextPacket() {
  if (provider_.eof || provider_.packetRecords == 0) return 0;
  OleVariant params = OleVariant::Null();
  int recs = 0;
  const OleVariant data = DoGetRecords(provider_.packetRecords, recs, 0, WideString(), params);
  provider_.eof = provider_.packetRecords < 0 || recs < provider_.packetRecords;
  return AppendRows(PacketBytes(data), provider_.rowsBesideRead);
}

bool TClientDataSet::CanFetchOnDemand() const {
  return provider_.fetchOnDemand && !provider_.eof && provider_.packetRecords > 0 && CanFetch() && State() == dsBrowse;
}

std::size_t TClientDataSet::FetchRestOnDemand() {
  std::size_t total = 0;
  while (CanFetchOnDemand()) {
    const std::size_t n = FetchNextPacket();
    if (n == 0) break;
    total += n;
  }
  return total;
}

void TClientDataSet::FetchRestForSearch() {
  if (FetchRestOnDemand()) ShowAddedRecords();
}

int TClientDataSet::GetNextPacket() {
  CheckActive();
  CheckBrowseMode();
  if (provider_.eof || !CanFetch()) return 0;
  const std::size_t n = FetchNextPacket();
  ShowAddedRecords();
  return int(n);
}

void TClientDataSet::RefreshFromProvider() {
  ClearRecords();
  provider_.rowsBesideRead = false;
  if (link_.active && provider_.packetRecords != -1) {
    provider_.eof = false;
    CheckDetailRecords();
    return;
  }
  OleVariant params = PackParams(params_);
  int recs = 0;
  const OleVariant data = DoGetRecords(provider_.packetRecords, recs, grMetaData | grReset, Utf8ToWide(provider_.commandText), params);
  MergeParams(params, params_);
  provider_.eof = provider_.packetRecords < 0 || (provider_.packetRecords > 0 && recs < provider_.packetRecords);
  AppendRows(PacketBytes(data));
}

void TClientDataSet::FetchParams() {
  ComPtr<IAppServer> server = CheckedAppServer();
  OleVariant owner, result;
  CheckSafeCallResult(AppServerCall::GetParams(server.get(), Utf8ToWide(provider_.name), owner, result));
  UnpackParams(result, params_);
}

void TClientDataSet::Execute() {
  ComPtr<IAppServer> server = CheckedAppServer();
  OleVariant params = PackParams(params_), owner;
  CheckSafeCallResult(AppServerCall::Execute(server.get(), Utf8ToWide(provider_.name),
                                             Utf8ToWide(provider_.commandText), params, owner));
  MergeParams(params, params_);
}

OleVariant TClientDataSet::DataRequest(const OleVariant& data) {
  ComPtr<IAppServer> server = CheckedAppServer();
  OleVariant result;
  CheckSafeCallResult(AppServerCall::DataRequest(server.get(), Utf8ToWide(provider_.name), data, result));
  return result;
}

// ---- applying and reconciling ----

int TClientDataSet::ApplyUpdates(int MaxErrors) {
  CheckActive();
  CheckBrowseMode();
  if (ChangeCount() == 0) return 0;
  ComPtr<IAppServer> server = CheckedAppServer();
  const std::vector<std::uint32_t> changes = log_.LiveEntries();
  OleVariant owner, errors;
  std::int32_t errorCount = 0;
  // A server in this process and of this build takes the log where it is;
  // any other gets it as a delta.
  if (ComPtr<ILocalAppServer> local = server.Query<ILocalAppServer>(); IsSameBuild(local.get())) {
    const std::vector<dbcore::ChangeLog::Entry> entries = dbcore::PacketCodec::Changes(*this);
    TFieldDefs fields(nullptr);
    dbcore::PacketCodec::CarriedFieldDefs(*this, fields);
    const BStr name(Utf8ToWide(provider_.name));
    OwnedVariant ownerData;
    OwnedVariant answer;
    CheckSafeCallResult(local->AS_ApplyChanges(name.get(), LocalChanges{*store_, fields, entries}, MaxErrors,
                                               &errorCount, ownerData.inout(), answer.put()));
    owner = ownerData.TakeValue();
    errors = answer.TakeValue();
  } else {
    CheckSafeCallResult(AppServerCall::ApplyUpdates(server.get(), Utf8ToWide(provider_.name), Delta(), MaxErrors,
                                                    errorCount, owner, errors));
  }
  TakeAssignedValues(owner, changes);
  return Reconcile(errors, errorCount, MaxErrors, changes);
}

int TClientDataSet::Reconcile(const OleVariant& errors, int errorCount, int maxErrors,
                              const std::vector<std::uint32_t>& changes) {
  std::vector<RejectedChange> rejected = ReadErrorsPacket(errors, int(changes.size()), errorCount);
  std::sort(rejected.begin(), rejected.end(),
            [](const RejectedChange& a, const RejectedChange& b) { return a.change < b.change; });
  // Past MaxErrors the server kept none of the changes.
  if (maxErrors < 0 || errorCount <= maxErrors) {
    std::vector<bool> refused(changes.size(), false);
    for (const RejectedChange& r : rejected) refused[std::size_t(r.change)] = true;
    for (std::size_t i = 0; i < changes.size(); ++i)
      if (!refused[i]) log_.Merge(*store_, changes[i]);
  }

  struct Pending {
    std::uint32_t at, row;
    TUpdateStatus kind;
  };
  std::vector<Pending> pending;
  for (const RejectedChange& r : rejected) {
    const dbcore::ChangeLog::Entry& e = log_.At(changes[std::size_t(r.change)]);
    pending.push_back(Pending{changes[std::size_t(r.change)], e.row, e.kind});
  }
  // However the handlers end, the view shows the log as they left it.
  ScopeGuard finish([this] {
    if (log_.Count() == 0) log_.MergeAll(*store_);  // releases the dead entries
    CursorResync();
    SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
    DataEvent(deDataSetChange);
  });
  for (std::size_t i = 0; i < pending.size() && OnReconcileError; ++i) {
    const Pending& p = pending[i];
    EReconcileError error(rejected[i].message, rejected[i].errorCode);
    TReconcileAction action = raSkip;
    try {
      OnReconcileError(this, error, KindOf(p.kind), action);
    } catch (Exception& e) {
      Application().HandleException(e, this);
      break;
    }
    if (action == raAbort) break;
    // The handler may have changed the log; act only on the change as it was.
    const auto& entries = log_.Entries();
    const bool stillLogged = p.at < entries.size() && entries[p.at].row == p.row && entries[p.at].kind == p.kind;
    if (!stillLogged) continue;
    if (action == raMerge) log_.Merge(*store_, p.at);
    else if (action == raCancel || action == raRefresh) RevertLogEntry(p.at);
  }
  return errorCount;
}

// ---- master/detail ----

void TClientDataSet::MasterLink::ActiveChanged() { detail_.UpdateMasterLink(true); }
void TClientDataSet::MasterLink::DataSetChanged() { detail_.UpdateMasterLink(true); }
void TClientDataSet::MasterLink::DataSetScrolled() { detail_.UpdateMasterLink(true); }

void TClientDataSet::MasterLink::RecordChanged(TField* field) {
  if (field) {
    std::vector<TField*> masterFields, detailFields;
    detail_.GetDetailLinkFields(masterFields, detailFields);
    if (std::find(masterFields.begin(), masterFields.end(), field) == masterFields.end()) return;
  }
  detail_.UpdateMasterLink(true);
}

void TClientDataSet::SetMasterSource(TDataSource* source) {
  if (source && source->DataSet() == this) DatabaseError("Circular datalinks are not allowed", this);
  masterLink_.SetDataSource(source);
  UpdateMasterLink(true);
}

void TClientDataSet::SetMasterFields(const String& fields) {
  masterFields_ = fields;
  UpdateMasterLink(true);
}

bool TClientDataSet::Linked() const { return masterLink_.DataSet() && !masterFields_.empty(); }

void TClientDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  if (!Linked()) return;
  masterLink_.DataSet()->GetFieldList(MasterFields, masterFields_);
  for (std::size_t i = 0; i < MasterFields.size(); ++i) DetailFields.push_back(IndexFields(int(i)));
}

void TClientDataSet::UpdateMasterLink(bool notify) {
  if (notify && (!Active() || ComponentState().Contains(csDestroying))) return;
  if (!store_) return;
  if (notify) CheckBrowseMode();
  std::vector<TField*> masterFields, detailFields;
  if (Linked() && masterLink_.DataSet()->Active()) GetDetailLinkFields(masterFields, detailFields);
  for (std::size_t i = 0; i < detailFields.size(); ++i)
    if (i >= currentFields_.size() || detailFields[i] != currentFields_[i])
      DatabaseError("The detail fields of a master/detail link must lead the current index", this);

  dbcore::RowBuffer key(*store_);
  for (std::size_t i = 0; i < detailFields.size(); ++i) {
    const std::size_t slot = std::size_t(detailFields[i]->Slot());
    dbcore::WriteValue(*store_, key.Data(), slot, FieldDefs()[int(slot)], masterFields[i]->AsVariant());
  }
  const bool active = !detailFields.empty();
  const bool changed = active != link_.active ||
                       (active && (detailFields.size() != link_.count ||
                                   current_->Key().Compare(key.Data(), link_.key.Data(), link_.count) != 0));
  link_.active = active;
  link_.count = detailFields.size();
  link_.key.LoadFrom(key.Data());
  if (!notify || !changed) return;
  CheckDetailRecords();
  First();
}

void TClientDataSet::CheckDetailRecords() {
  if (!link_.active || !provider_.fetchOnDemand || provider_.packetRecords != 0 || provider_.eof || !HasAppServer()) return;
  TDataSet* master = masterLink_.DataSet();
  if (master->State() == dsInsert || master->IsEmpty()) return;
  if (!(RangeBegin() == RangeEnd())) return;  // it holds records of this master already
  std::vector<TField*> masterFields, detailFields;
  GetDetailLinkFields(masterFields, detailFields);
  std::vector<OleVariant> values;
  for (std::size_t i = 0; i < detailFields.size(); ++i)
    values.push_back(VarArrayOf({OleVariant(Utf8ToWide(detailFields[i]->FieldName())), masterFields[i]->AsVariant(),
                                 OleVariant(std::uint8_t(detailFields[i]->DataType()))}));
  OleVariant params = VarArrayOf(std::move(values));
  int recs = 0;
  const OleVariant data = DoGetRecords(-1, recs, 0, WideString(), params);
  AppendRows(PacketBytes(data));
}

void TClientDataSet::FillLinkFields() {
  if (!link_.active) return;
  for (std::size_t i = 0; i < link_.count; ++i) {
    const std::size_t slot = std::size_t(currentFields_[i]->Slot());
    const TFieldDef& def = FieldDefs()[int(slot)];
    dbcore::WriteValue(*store_, edit_.Data(), slot, def, dbcore::ReadValue(*store_, link_.key.Data(), slot, def));
  }
}
