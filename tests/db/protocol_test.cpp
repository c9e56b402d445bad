// What client and provider agree on: parameters as they travel, and the
// errors packet, which a client refuses with a clear error unless it is
// exactly the answer to the delta it sent.
#include <gtest/gtest.h>

#include <climits>

#include "provider_fixture.h"
#include "tests/support/answering_server.h"

namespace {

OleVariant Bytes(const std::string& s) {
  return VarArrayFromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::string BytesOf(const OleVariant& v) {
  std::span<const std::uint8_t> b = VarArrayBytes(v);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

constexpr int kNoNumber = INT32_MIN;

// A packet of records (CHANGE, MESSAGE, ERRORCODE) with the given change
// numbers (null for kNoNumber), in a structure that the caller may alter.
OleVariant ErrorsLike(const std::vector<int>& changes, TFieldType changeType = ftInteger,
                      const char* messageName = "MESSAGE") {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->FieldDefs().Add("CHANGE", changeType);
  ds->FieldDefs().Add(messageName, ftWideMemo);
  ds->FieldDefs().Add("ERRORCODE", ftInteger);
  ds->SetLogChanges(false);
  ds->CreateDataSet();
  for (int c : changes) {
    ds->Append();
    if (c != kNoNumber) ds->FieldByName("CHANGE")->SetAsInteger(c);
    ds->FieldByName(messageName)->SetAsString("refused");
    ds->Post();
  }
  return ds->Data();
}

}  // namespace

TEST(Protocol, ParametersTravelWithTheirNamesValuesTypesAndKinds) {
  TParams params;
  params.CreateParam(ftInteger, "ID", ptInput)->SetValue(OleVariant(std::int32_t(5)));
  params.CreateParam(ftWideString, "NAME", ptInputOutput)->SetValue(OleVariant(String("Пояснения")));
  params.CreateParam(ftDateTime, "WHEN", ptOutput);
  TParams back;
  UnpackParams(PackParams(params), back);
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i]->Name(), params[i]->Name());
    EXPECT_EQ(back[i]->DataType(), params[i]->DataType());
    EXPECT_EQ(back[i]->ParamType(), params[i]->ParamType());
    EXPECT_EQ(back[i]->IsNull(), params[i]->IsNull());
  }
  EXPECT_EQ(back.ParamByName("NAME")->AsString(), "Пояснения");
  EXPECT_TRUE(PackParams(TParams()).IsNull());

  // The three-part form of a detail fetch: name, value and type only.
  UnpackParams(VarArrayOf({VarArrayOf({OleVariant(u"ORDER_ID"), OleVariant(std::int32_t(2)),
                                       OleVariant(std::uint8_t(ftInteger))})}),
               back);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0]->DataType(), ftInteger);
  EXPECT_EQ(back[0]->AsInteger(), 2);
}

TEST(Protocol, MalformedParametersAreRefusedWithTheReason) {
  const OleVariant cases[] = {
      OleVariant(std::int32_t(1)),
      VarArrayOf({OleVariant(u"not an array")}),
      VarArrayOf({VarArrayOf({OleVariant(u"ONLY")})}),
      VarArrayOf({VarArrayOf({OleVariant(std::int32_t(1)), OleVariant(std::int32_t(1))})}),
      VarArrayOf({VarArrayOf({OleVariant(u"T"), OleVariant(std::int32_t(1)), OleVariant(std::int32_t(200))})}),
      VarArrayOf({VarArrayOf({OleVariant(u"K"), OleVariant(std::int32_t(1)), OleVariant(std::int32_t(3)),
                              OleVariant(std::int32_t(9))})}),
  };
  for (const OleVariant& packed : cases) {
    TParams params;
    try {
      UnpackParams(packed, params);
      ADD_FAILURE() << "accepted a malformed parameter list";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message().rfind("Invalid parameters: ", 0), 0u) << e.Message();
    }
  }
}

TEST(Protocol, TheErrorsPacketCarriesEachRejectedChange) {
  const std::vector<RejectedChange> rejected = {{0, "first", 7}, {3, "Пояснения", -2}};
  const std::vector<RejectedChange> back = ReadErrorsPacket(WriteErrorsPacket(rejected), 4, 2);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].change, rejected[i].change);
    EXPECT_EQ(back[i].message, rejected[i].message);
    EXPECT_EQ(back[i].errorCode, rejected[i].errorCode);
  }
  EXPECT_TRUE(WriteErrorsPacket({}).IsNull());
  EXPECT_TRUE(ReadErrorsPacket(OleVariant::Null(), 4, 0).empty());
}

TEST(Protocol, AnErrorsPacketThatIsNotTheAnswerToTheDeltaIsRefused) {
  const std::string good = BytesOf(ErrorsLike({1}));
  struct Case {
    const char* what;
    OleVariant packet;
    int errorCount;
  };
  const Case cases[] = {
      {"no packet for an error", OleVariant::Null(), 1},
      {"not bytes", OleVariant(String("oops")), 1},
      {"not a packet", Bytes("garbage bytes"), 1},
      {"cut short", Bytes(good.substr(0, good.size() / 2)), 1},
      {"trailing bytes", Bytes(good + "x"), 1},
      {"other fields", ErrorsLike({1}, ftInteger, "TEXT"), 1},
      {"a change number of another type", ErrorsLike({1}, ftString), 1},
      {"fewer errors than counted", ErrorsLike({1}), 2},
      {"a change beyond the delta", ErrorsLike({5}), 1},
      {"a negative change", ErrorsLike({-3}), 1},
      {"a change without its number", ErrorsLike({kNoNumber}), 1},
      {"a change twice", ErrorsLike({2, 2}), 2},
  };
  for (const Case& c : cases) {
    try {
      ReadErrorsPacket(c.packet, 3, c.errorCount);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message().rfind("Invalid errors packet: ", 0), 0u) << c.what << ": " << e.Message();
    }
  }
}

TEST(Protocol, AMalformedErrorsPacketFromAServerFailsTheApplyAndKeepsTheLog) {
  auto* server = NewObject<AnsweringServer>();
  ComPtr<IAppServer> ref(server);
  server->AddProvider("items", MakeItems(2));
  server->answer = Bytes("not an errors packet");
  server->errorCount = 1;
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(ref);
  ds->SetProviderName("items");
  ds->Open();
  ds->Edit();
  ds->FieldByName("QTY")->SetAsInteger(5);
  ds->Post();
  try {
    ds->ApplyUpdates(-1);
    FAIL() << "a malformed errors packet must fail the apply";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid errors packet: Invalid data packet: not a data packet");
  }
  EXPECT_EQ(ds->ChangeCount(), 1);
}

TEST(Protocol, APacketOfRecordsFromAServerHoldsNoChangeLog) {
  class LoggingServer : public AppServerObject {
   public:
    OleVariant packet;
    HRESULT AS_GetRecords(BSTR, std::int32_t, std::int32_t* RecsOut, std::int32_t, BSTR, VARIANT*, VARIANT*,
                          VARIANT* Result) override {
      VariantInit(Result);
      return Guard(IAppServer::IID, [&] {
        *Result = ToVARIANT(packet);
        *RecsOut = 1;
      });
    }
  };
  ObjectPtr<TClientDataSet> changed = MakeObject<TClientDataSet>(nullptr);
  changed->FieldDefs().Add("ID", ftInteger);
  changed->CreateDataSet();
  changed->Append();
  changed->FieldByName("ID")->SetAsInteger(1);
  changed->Post();  // logged as an insert

  auto* server = NewObject<LoggingServer>();
  ComPtr<IAppServer> ref(server);
  server->packet = changed->Data();
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(ref);
  ds->SetProviderName("any");
  try {
    ds->Open();
    FAIL() << "a packet with a change log must be refused";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("holds no change log"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->ChangeCount(), 0);
}
