// The application server of named providers over row sources: packets of
// records by count, reads by parameters, deltas applied change by change,
// refusals in the errors packet, and the seven operations early- and
// late-bound in the COM error convention.
#include <gtest/gtest.h>

#include "platform/com/error_info.h"
#include "platform/db/data_packet.h"
#include "platform/rtl/text.h"
#include "provider_fixture.h"

namespace {

// The records of a packet, as a client opened on it sees them.
ObjectPtr<TClientDataSet> Opened(const OleVariant& packet) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetData(packet);
  return ds;
}

OleVariant GetRecords(ServedTable& t, int count, int options, int& recsOut, OleVariant params = OleVariant::Null(),
                      const char16_t* command = u"") {
  OleVariant owner, result;
  std::int32_t recs = -7;
  EXPECT_EQ(AppServerCall::GetRecords(t.appServer.get(), u"items", count, recs, options, command, params, owner, result), S_OK);
  recsOut = recs;
  return result;
}

}  // namespace

TEST(AppServer, AnswersPacketsOfTheRequestedSizeUntilTheRowsRunOut) {
  ServedTable t(5);
  struct Case {
    int count, options;
    int recsOut;
    Strings ids;
  };
  // One read: a reset with 2, then the next 2, then what remains, then nothing.
  const Case cases[] = {
      {2, grReset, 2, {"1", "2"}}, {2, 0, 2, {"3", "4"}}, {2, 0, 1, {"5"}}, {2, 0, 0, {}},
      {-1, grReset, 5, {"1", "2", "3", "4", "5"}},        {0, grReset, 0, {}},
  };
  for (const Case& c : cases) {
    int recs = 0;
    ObjectPtr<TClientDataSet> ds = Opened(GetRecords(t, c.count, c.options, recs));
    EXPECT_EQ(recs, c.recsOut) << c.count << "/" << c.options;
    EXPECT_EQ(Column(*ds, "ID"), c.ids) << c.count << "/" << c.options;
    EXPECT_EQ(ds->FieldDefs().Count(), 3);
  }
}

TEST(AppServer, ReadsTheRowsThatTheParametersSelect) {
  ServedTable t(9);
  TParams params;
  params.CreateParam(ftInteger, "QTY", ptInput)->SetValue(OleVariant(std::int32_t(2)));
  int recs = 0;
  ObjectPtr<TClientDataSet> ds = Opened(GetRecords(t, -1, grReset, recs, PackParams(params)));
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "5", "8"}));
  ASSERT_EQ(t.source->reads.size(), 1u);
  EXPECT_EQ(t.source->reads[0].params.at(0).name, "QTY");

  // A command text goes to the source in place of the table's own read.
  ds = Opened(GetRecords(t, -1, 0, recs, OleVariant::Null(), u"QTY=0"));
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"3", "6", "9"}));
  EXPECT_EQ(t.source->reads.back().commandText, "QTY=0");
}

TEST(AppServer, AppliesADeltaAndReportsEachRefusedChangeWithItsMessageAndCode) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> client = t.Client();
  client->Open();
  client->Locate("ID", OleVariant(std::int32_t(2)), {});
  client->Edit();
  client->FieldByName("QTY")->SetAsInteger(20);
  client->Post();
  client->Append();
  client->FieldByName("ID")->SetAsInteger(1);  // a duplicate key
  client->Post();
  client->Append();
  client->FieldByName("ID")->SetAsInteger(4);
  client->FieldByName("NAME")->SetAsString("new");
  client->Post();
  client->First();
  client->Delete();

  OleVariant owner, errors;
  std::int32_t errorCount = -1;
  ASSERT_EQ(AppServerCall::ApplyUpdates(t.appServer.get(), u"items", client->Delta(), -1, errorCount, owner, errors), S_OK);
  EXPECT_EQ(errorCount, 1);
  const std::vector<RejectedChange> rejected = ReadErrorsPacket(errors, 4, errorCount);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].change, 1);  // the second change of the log
  EXPECT_EQ(rejected[0].message, "Key violation.");
  EXPECT_EQ(rejected[0].errorCode, kKeyViolationCode);

  // The accepted changes are in the table: 2 changed, 4 added, 1 gone.
  EXPECT_EQ(t.source->Find({OleVariant(std::int32_t(2))}).at(2), OleVariant(std::int32_t(20)));
  EXPECT_EQ(t.source->Find({OleVariant(std::int32_t(4))}).at(1).AsString(), "new");
  EXPECT_TRUE(t.source->Find({OleVariant(std::int32_t(1))}).empty());
  EXPECT_EQ(t.source->RowCount(), 3u);
}

TEST(AppServer, KeepsNoChangeOnceRefusalsExceedMaxErrors) {
  struct Case {
    int maxErrors;
    bool kept;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{-1, true}}) {
    ServedTable t(2);
    ObjectPtr<TClientDataSet> client = t.Client();
    client->Open();
    client->Append();
    client->FieldByName("ID")->SetAsInteger(7);
    client->Post();
    client->Append();
    client->FieldByName("ID")->SetAsInteger(2);  // refused
    client->Post();
    OleVariant owner, errors;
    std::int32_t errorCount = 0;
    ASSERT_EQ(AppServerCall::ApplyUpdates(t.appServer.get(), u"items", client->Delta(), c.maxErrors, errorCount, owner, errors), S_OK);
    EXPECT_EQ(errorCount, 1) << c.maxErrors;
    EXPECT_EQ(!t.source->Find({OleVariant(std::int32_t(7))}).empty(), c.kept) << c.maxErrors;
  }
}

TEST(AppServer, FailsInTheComErrorConventionWithTheMessageAsErrorInformation) {
  ServedTable t(1);
  OleVariant owner, params;
  OwnedVariant ownerIn, paramsIn;
  VARIANT result;
  result.vt = VT_R8;
  result.dblVal = 1.5;
  std::int32_t recs = 0;
  const BStr nothing(WideString(u"nothing"));
  EXPECT_EQ(t.appServer->AS_GetRecords(nothing.get(), -1, &recs, 0, nullptr, paramsIn.inout(), ownerIn.inout(), &result),
            E_UNEXPECTED);
  EXPECT_EQ(result.vt, VT_EMPTY);  // cleared before the call
  EXPECT_EQ(TakeErrorMessage(), "Provider 'nothing' not found");
  // A nil out-argument is refused, with the reason.
  EXPECT_EQ(t.appServer->AS_GetProviderNames(nullptr), E_POINTER);
  EXPECT_FALSE(TakeErrorMessage().empty());

  ComPtr<ISupportErrorInfo> support = t.appServer.Query<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IAppServer::IID), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::IID), S_FALSE);

  // A source that gives up silently is the silent abort.
  t.server->ProviderByName("items").OnExecute = [](const String&, TParams&) { throw EAbort(); };
  EXPECT_EQ(AppServerCall::Execute(t.appServer.get(), u"items", u"x", params, owner), SAFECALL_E_ABORT);
}

TEST(AppServer, LateBoundCallsGiveWhatEarlyBoundOnesGive) {
  ServedTable t(4);
  IAppServerDisp disp(ComPtr<IDispatch>(t.appServer.get()));
  OleVariant owner = OleVariant(String("mine")), params = OleVariant::Null();
  std::int32_t recs = 0;
  ObjectPtr<TClientDataSet> ds = Opened(disp.AS_GetRecords(u"items", 3, recs, grReset, u"", params, owner));
  EXPECT_EQ(recs, 3);
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3"}));
  EXPECT_EQ(owner.AsString(), "mine");

  const OleVariant names = disp.AS_GetProviderNames();
  EXPECT_EQ(VarArrayHighBound(names, 1), 0);
  EXPECT_EQ(names.GetElement(0).AsString(), "items");

  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("late");
  ds->Post();
  std::int32_t errorCount = -1;
  EXPECT_TRUE(disp.AS_ApplyUpdates(u"items", ds->Delta(), -1, errorCount, owner).IsNull());
  EXPECT_EQ(errorCount, 0);
  EXPECT_EQ(t.source->Find({OleVariant(std::int32_t(1))}).at(1).AsString(), "late");

  try {
    disp.AS_GetParams(u"missing", owner);
    FAIL() << "an unknown provider must fail";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Provider 'missing' not found");
  }
}

TEST(AppServer, RowRequestsParametersDataRequestsAndCommandsReachTheProvider) {
  ServedTable t(3);
  RowProvider& p = t.server->ProviderByName("ITEMS");  // names ignore letter case
  p.Params().CreateParam(ftString, "MODE", ptInput)->SetValue(OleVariant("fast"));
  p.OnDataRequest = [](const OleVariant& data) { return OleVariant(data.AsInteger() * 2); };
  p.OnExecute = [](const String& command, TParams& params) {
    params.ParamByName("OUT")->SetValue(OleVariant(String("ran " + command)));
  };

  OleVariant owner, result;
  ASSERT_EQ(AppServerCall::GetParams(t.appServer.get(), u"items", owner, result), S_OK);
  TParams got;
  UnpackParams(result, got);
  EXPECT_EQ(got.ParamByName("MODE")->AsString(), "fast");

  ASSERT_EQ(AppServerCall::DataRequest(t.appServer.get(), u"items", OleVariant(std::int32_t(21)), result), S_OK);
  EXPECT_EQ(result.AsInteger(), 42);

  TParams io;
  io.CreateParam(ftString, "OUT", ptOutput);
  OleVariant packed = PackParams(io);
  ASSERT_EQ(AppServerCall::Execute(t.appServer.get(), u"items", u"job", packed, owner), S_OK);
  MergeParams(packed, io);
  EXPECT_EQ(io.ParamByName("OUT")->AsString(), "ran job");

  // A row request names a record by its key and gets it as the source has it now.
  t.source->SetValue({OleVariant(std::int32_t(2))}, "NAME", OleVariant(String("fresh")));
  ObjectPtr<TClientDataSet> row = t.Client();
  row->Open();
  row->Locate("ID", OleVariant(std::int32_t(2)), {});
  ObjectPtr<TClientDataSet> one = MakeObject<TClientDataSet>(nullptr);
  for (int i = 0; i < 3; ++i) one->FieldDefs().AddFieldDef() = row->FieldDefs()[i];
  one->CreateDataSet();
  one->Append();
  one->FieldByName("ID")->SetAsInteger(2);
  one->Post();
  ASSERT_EQ(AppServerCall::RowRequest(t.appServer.get(), u"items", one->Data(), 1, owner, result), S_OK);
  EXPECT_EQ(Column(*Opened(result), "NAME"), (Strings{"fresh"}));
}

TEST(AppServer, EachChangeGivesTheSourceItsKindAndTheValuesOfItsSides) {
  struct Seen {
    TUpdateKind kind;
    std::vector<std::string> newValues, oldValues;  // "null" for a null side
    std::vector<bool> changed;
  };
  class Watching : public MemoryRowSource {
   public:
    using MemoryRowSource::MemoryRowSource;
    std::vector<Seen> seen;
    void ApplyChange(const ChangeRecord& c) override {
      Seen s{c.Kind(), {}, {}, {}};
      for (const char* name : {"ID", "NAME", "QTY"}) {
        const int f = c.FieldIndex(name);
        s.newValues.push_back(c.NewIsNull(f) ? "null" : c.NewValue(f).AsString());
        s.oldValues.push_back(c.OldIsNull(f) ? "null" : c.OldValue(f).AsString());
        s.changed.push_back(c.Changed(f));
      }
      EXPECT_EQ(c.FieldIndex("nothing"), -1);
      seen.push_back(s);
      MemoryRowSource::ApplyChange(c);
    }
  };
  auto source = std::make_shared<Watching>(ItemFields(), "ID");
  for (int id = 1; id <= 2; ++id)
    source->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("item" + std::to_string(id))),
                    OleVariant(std::int32_t(id))});
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> ref(server);
  server->AddProvider("items", source);
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(ref);
  ds->SetProviderName("items");
  ds->Open();
  ds->First();
  ds->Edit();
  ds->FieldByName("QTY")->SetAsInteger(10);
  ds->Post();
  ds->Next();
  ds->Edit();
  ds->FieldByName("NAME")->Clear();
  ds->Post();
  ds->Delete();  // a record changed, then deleted: the source sees the values it gave
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);

  ASSERT_EQ(source->seen.size(), 3u);
  const Seen& modify = source->seen[0];
  EXPECT_EQ(modify.kind, ukModify);
  EXPECT_EQ(modify.newValues, (Strings{"1", "item1", "10"}));
  EXPECT_EQ(modify.oldValues, (Strings{"1", "item1", "1"}));
  EXPECT_EQ(modify.changed, (std::vector<bool>{false, false, true}));
  const Seen& remove = source->seen[1];
  EXPECT_EQ(remove.kind, ukDelete);
  EXPECT_EQ(remove.newValues, (Strings{"null", "null", "null"}));
  EXPECT_EQ(remove.oldValues, (Strings{"2", "item2", "2"}));
  EXPECT_EQ(remove.changed, (std::vector<bool>{false, false, false}));
  const Seen& insert = source->seen[2];
  EXPECT_EQ(insert.kind, ukInsert);
  EXPECT_EQ(insert.newValues, (Strings{"3", "null", "null"}));
  EXPECT_EQ(insert.oldValues, (Strings{"null", "null", "null"}));
  EXPECT_EQ(insert.changed, (std::vector<bool>{true, false, false}));
}
