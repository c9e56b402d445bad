// A client applies its change log to a server in its process in place
// (ILocalAppServer), or as a delta to one it reaches through a wrapper that
// answers IAppServer only. For every shape of the log, the source sees the
// same changes both ways, field by field, and the client gets the same
// answer and ends the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "platform/db/client_dataset.h"
#include "platform/db/memory_source.h"
#include "platform/db/provider.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "tests/support/forwarding_appserver.h"

namespace {

using Values = std::map<String, OleVariant>;

std::vector<TFieldDef> Fields() {
  return {TFieldDef("ID", ftInteger, 0, true), TFieldDef("I8", ftShortint, 0, false),
          TFieldDef("U8", ftByte, 0, false),   TFieldDef("I16", ftSmallint, 0, false),
          TFieldDef("W", ftWord, 0, false),    TFieldDef("LW", ftLongWord, 0, false),
          TFieldDef("I64", ftLargeint, 0, false), TFieldDef("B", ftBoolean, 0, false),
          TFieldDef("SG", ftSingle, 0, false), TFieldDef("F", ftFloat, 0, false),
          TFieldDef("C", ftCurrency, 0, false), TFieldDef("D", ftDate, 0, false),
          TFieldDef("T", ftTime, 0, false),    TFieldDef("DT", ftDateTime, 0, false),
          TFieldDef("S", ftString, 8, false),  TFieldDef("WS", ftWideString, 30, false),
          TFieldDef("BY", ftBytes, 4, false),  TFieldDef("VB", ftVarBytes, 6, false),
          TFieldDef("M", ftMemo, 0, false),    TFieldDef("WM", ftWideMemo, 0, false),
          TFieldDef("BL", ftBlob, 0, false),   TFieldDef("V", ftVariant, 0, false),
          TFieldDef("SERIAL", ftInteger, 0, false)};
}

OleVariant Bytes(std::initializer_list<std::uint8_t> bytes) {
  return VarArrayFromBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

OleVariant Blob(int id, int k) {
  // Longer than the heap's small values, with zero bytes inside.
  std::vector<std::uint8_t> bytes(5000 + std::size_t(k), 0);
  for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = std::uint8_t(id * 31 + k + int(i));
  return VarArrayFromBytes(bytes);
}

// Every field's value in version `k` of record `id`.
Values All(int id, int k) {
  const std::string n = std::to_string(id) + std::to_string(k);
  return {
      {"ID", OleVariant(std::int32_t(id))},
      {"I8", OleVariant(std::int8_t(-50 + id * 3 + k))},
      {"U8", OleVariant(std::uint8_t(100 + id + k * 50))},
      {"I16", OleVariant(std::int16_t(-100 * id - k))},
      {"W", OleVariant(std::int32_t(60000 + id + k))},
      {"LW", OleVariant(std::int64_t(4000000000LL + id + k))},
      {"I64", OleVariant((std::int64_t(1) << 40) + id * 7 + k)},
      {"B", OleVariant((id + k) % 2 == 0)},
      {"SG", OleVariant(0.5 * id + k)},
      {"F", OleVariant(id * 1.25 + k * 0.001)},
      {"C", OleVariant(Currency::FromScaled(123456 * id + k))},
      {"D", OleVariant::FromDate(EncodeDate(2024, 1, 1) + id + k)},
      {"T", OleVariant::FromDate(EncodeTime(1 + id, 2 * k, 3, 4))},
      {"DT", OleVariant::FromDate(EncodeDate(2023, 5, 6) + id + EncodeTime(7, k, 0, 0))},
      {"S", OleVariant(String("s" + n))},
      {"WS", OleVariant(String("Широкий текст " + n))},
      {"BY", Bytes({std::uint8_t(id), std::uint8_t(k), 0xFF, 0})},
      {"VB", Bytes({0, std::uint8_t(id + k)})},
      {"M", OleVariant(String(300, char('a' + id + k)) + n)},
      {"WM", OleVariant(String("Пояснения к позиции " + n))},
      {"BL", Blob(id, k)},
      {"V", k ? OleVariant(String("вариант " + n)) : VarArrayOf({OleVariant(std::int32_t(id)), OleVariant(2.5)})},
  };
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char b[3];
  for (std::uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

std::string Describe(const OleVariant& v) {
  std::string out = std::to_string(v.Type()) + ":";
  if (v.Type() == (varArray | varByte)) return out + Hex(VarArrayBytes(v));
  if (v.Type() & varArray) {
    for (std::int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i)
      out += "[" + Describe(v.GetElement(i)) + "]";
    return out;
  }
  if (v.Type() == varDouble || v.Type() == varDate || v.Type() == varSingle) return out + Number(v.AsDouble());
  return v.IsNull() || v.IsEmpty() ? out : out + VarToStr(v);
}

std::string Describe(const dbcore::ValueView& v) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.bytes.data());
  return std::to_string(int(v.kind)) + "/" + std::to_string(v.integer) + "/" + Number(v.number) + "/" +
         Hex(std::span<const std::uint8_t>(bytes, v.bytes.size()));
}

// Everything a change answers, one line per field.
std::string Describe(const ChangeRecord& c) {
  std::string out = "kind " + std::to_string(int(c.Kind())) + "\n";
  const TFieldDefs& defs = c.Fields();
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& d = defs[i];
    std::string attributes;
    for (int a = faHiddenCol; a <= faFixed; ++a) attributes += d.Attributes.Contains(TFieldAttribute(a)) ? '1' : '0';
    out += d.Name + " " + std::to_string(int(d.DataType)) + " " + std::to_string(d.Size) + " " +
           std::to_string(d.Precision) + " " + attributes + " " + std::to_string(d.FieldNo) + " at " +
           std::to_string(c.FieldIndex(d.Name)) + " new " + (c.NewIsNull(i) ? "null " : "set ") +
           Describe(c.NewValue(i)) + " " + Describe(c.NewView(i)) + " old " + (c.OldIsNull(i) ? "null " : "set ") +
           Describe(c.OldValue(i)) + " " + Describe(c.OldView(i)) + (c.Changed(i) ? " changed" : " same") + "\n";
  }
  return out;
}

// A table in memory that records every change it is handed, refuses those
// that set S to "refuse", and numbers SERIAL of each row it inserts; with
// `failCommit`, it cannot keep the changes of an apply.
class ChangeRecorder : public MemoryRowSource {
 public:
  ChangeRecorder() : MemoryRowSource(Fields(), "ID") {
    for (int id = 1; id <= 4; ++id) AddRow(RowOf(All(id, 0)));
    AddRow(RowOf({{"ID", OleVariant(std::int32_t(5))}}));
  }

  std::vector<std::string> seen;
  bool failCommit = false;

  void EndApply(bool commit) override {
    MemoryRowSource::EndApply(commit && !failCommit);
    if (commit && failCommit) throw EDatabaseError("The table could not keep the changes");
  }

  void ApplyChange(const ChangeRecord& change) override {
    seen.push_back(Describe(change));
    assigned_.clear();
    const int s = change.FieldIndex("S");
    if (!change.NewIsNull(s) && VarToStr(change.NewValue(s)) == "refuse")
      throw EUpdateError("The change of record " + VarToStr(change.OldValue(0)) + " is refused", 19);
    MemoryRowSource::ApplyChange(change);
    if (change.Kind() == ukInsert) assigned_.emplace_back("SERIAL", OleVariant(std::int32_t(1000 + ++inserted_)));
  }
  std::vector<std::pair<String, OleVariant>> AssignedValues() override { return std::move(assigned_); }

  std::vector<std::string> Content() const {
    std::vector<std::string> rows;
    for (const auto& row : Rows()) {
      std::string line;
      for (const OleVariant& v : row) line += Describe(v) + "|";
      rows.push_back(line);
    }
    return rows;
  }

 private:
  static std::vector<OleVariant> RowOf(const Values& values) {
    std::vector<OleVariant> row;
    for (const TFieldDef& f : Fields()) {
      auto it = values.find(f.Name);
      row.push_back(it == values.end() ? OleVariant::Null() : it->second);
    }
    return row;
  }

  std::vector<std::pair<String, OleVariant>> assigned_;
  int inserted_ = 0;
};

// A server with a recorder as its provider "items", reached through a
// wrapper that answers ILocalAppServer or not, and a client reading it.
struct Side {
  std::shared_ptr<ChangeRecorder> source = std::make_shared<ChangeRecorder>();
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> inner{server};
  ForwardingAppServer* wrapper;
  ComPtr<IAppServer> reached;
  ObjectPtr<TClientDataSet> client = MakeObject<TClientDataSet>(nullptr);
  std::vector<std::string> reconciled;

  explicit Side(bool local) : wrapper(NewObject<ForwardingAppServer>(inner, local)), reached(wrapper) {
    server->AddProvider("items", source);
    client->SetAppServer(reached);
    client->SetProviderName("items");
    client->Open();
    client->OnReconcileError = [this](TClientDataSet*, EReconcileError& e, TUpdateKind kind, TReconcileAction&) {
      reconciled.push_back(std::to_string(int(kind)) + " " + std::to_string(e.ErrorCode()) + " " + e.Message());
    };
  }
};

void Go(TClientDataSet& ds, int id) {
  ASSERT_TRUE(ds.Locate("ID", OleVariant(std::int32_t(id)), {})) << id;
}

// Byte fields have no field objects: their records keep the values read.
void Set(TClientDataSet& ds, const Values& values) {
  for (const auto& [name, value] : values)
    if (TField* f = ds.FindField(name)) f->SetAsVariant(value);
}

void Edit(TClientDataSet& ds, int id, const Values& values) {
  Go(ds, id);
  ds.Edit();
  Set(ds, values);
  ds.Post();
}

void Insert(TClientDataSet& ds, const Values& values) {
  ds.Append();
  Set(ds, values);
  ds.Post();
}

void Delete(TClientDataSet& ds, int id) {
  Go(ds, id);
  ds.Delete();
}

void Revert(TClientDataSet& ds, int id) {
  Go(ds, id);
  ds.RevertRecord();
}

Values Id(int id) { return {{"ID", OleVariant(std::int32_t(id))}}; }
const OleVariant kRefuse = OleVariant(String("refuse"));

struct LogCase {
  const char* name;
  int maxErrors;
  std::size_t changesSeen;
  std::function<void(TClientDataSet&)> steps;
};

std::vector<LogCase> Cases() {
  return {
      {"InsertsWithEveryFieldAndWithNone", -1, 2,
       [](TClientDataSet& ds) {
         Insert(ds, All(10, 0));
         Insert(ds, Id(11));
       }},
      {"FieldsSetToNullOrLeftAsTheyWere", -1, 2,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"I16", OleVariant::Null()}, {"M", OleVariant::Null()}, {"BL", OleVariant::Null()},
                      {"V", OleVariant::Null()}});
         Edit(ds, 2, {{"S", All(2, 0)["S"]}, {"BL", All(2, 0)["BL"]}, {"WS", OleVariant(String("другой"))}});
       }},
      {"EveryStoredTypeChanged", -1, 2,
       [](TClientDataSet& ds) {
         Edit(ds, 3, All(3, 1));
         Edit(ds, 5, All(5, 1));
       }},
      {"BlobsAndMemosChanged", -1, 1,
       [](TClientDataSet& ds) {
         Edit(ds, 4, {{"M", OleVariant(String(5000, 'z'))}, {"WM", OleVariant(String(""))}, {"BL", Bytes({})}});
       }},
      {"DeletesOfReadAndOfModifiedRecords", -1, 2,
       [](TClientDataSet& ds) {
         Delete(ds, 4);
         Edit(ds, 2, {{"F", OleVariant(-1.5)}});
         Delete(ds, 2);
       }},
      {"AnInsertThenModified", -1, 1,
       [](TClientDataSet& ds) {
         Insert(ds, All(12, 0));
         Edit(ds, 12, {{"S", OleVariant(String("later"))}, {"BL", Blob(12, 3)}, {"D", OleVariant::Null()}});
       }},
      {"AnInsertThenDeletedIsNoChange", -1, 1,
       [](TClientDataSet& ds) {
         Insert(ds, All(13, 0));
         Delete(ds, 13);
         Edit(ds, 1, {{"W", OleVariant(std::int32_t(7))}});
       }},
      {"RevertedRecordsAreNoChange", -1, 1,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"F", OleVariant(9.0)}});
         Revert(ds, 1);
         Insert(ds, All(14, 0));
         Revert(ds, 14);
         Edit(ds, 3, {{"D", OleVariant::FromDate(EncodeDate(2000, 2, 29))}});
       }},
      {"ARecordModifiedTwice", -1, 1,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"F", OleVariant(0.0)}});
         Edit(ds, 1, {{"I64", OleVariant(std::int64_t(-1))}, {"F", All(1, 0)["F"]}});
       }},
      {"ARefusedChangeAmongOthers", -1, 3,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"S", kRefuse}});
         Insert(ds, All(15, 0));
         Delete(ds, 4);
       }},
      {"MoreRefusalsThanMaxErrorsKeepNothing", 0, 1,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"S", kRefuse}});
         Insert(ds, All(16, 0));
         Edit(ds, 2, {{"S", kRefuse}});
       }},
      {"AsManyRefusalsAsMaxErrorsKeepTheRest", 2, 4,
       [](TClientDataSet& ds) {
         Edit(ds, 1, {{"S", kRefuse}});
         Insert(ds, All(17, 0));
         Edit(ds, 2, {{"S", kRefuse}});
         Insert(ds, Id(18));
       }},
  };
}

class LocalChangesTest : public testing::TestWithParam<LogCase> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Logs, LocalChangesTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST_P(LocalChangesTest, TheSourceSeesTheSameChangesAndTheClientTheSameAnswerAsThroughADelta) {
  const LogCase& c = GetParam();
  Side packet(false), direct(true);
  c.steps(*packet.client);
  c.steps(*direct.client);
  ASSERT_EQ(packet.client->SavePacket(), direct.client->SavePacket());
  const int pending = packet.client->ChangeCount();

  const int packetErrors = packet.client->ApplyUpdates(c.maxErrors);
  const int directErrors = direct.client->ApplyUpdates(c.maxErrors);

  EXPECT_EQ(packet.wrapper->deltas, 1);
  EXPECT_EQ(packet.wrapper->changes, 0);
  EXPECT_EQ(direct.wrapper->deltas, 0);
  EXPECT_EQ(direct.wrapper->changes, 1);
  ASSERT_EQ(packet.source->seen.size(), c.changesSeen);
  EXPECT_EQ(packet.source->seen, direct.source->seen);

  EXPECT_EQ(packet.wrapper->result, S_OK);
  EXPECT_EQ(direct.wrapper->result, S_OK);
  EXPECT_EQ(packet.wrapper->errorCount, direct.wrapper->errorCount);
  EXPECT_EQ(Describe(packet.wrapper->errors), Describe(direct.wrapper->errors));
  EXPECT_EQ(Describe(packet.wrapper->ownerData), Describe(direct.wrapper->ownerData));
  EXPECT_EQ(packetErrors, directErrors);
  EXPECT_EQ(packet.reconciled, direct.reconciled);
  EXPECT_EQ(packet.reconciled.size(), std::size_t(packetErrors));
  EXPECT_EQ(packet.source->Content(), direct.source->Content());
  EXPECT_EQ(packet.client->SavePacket(), direct.client->SavePacket());
  // Past MaxErrors nothing was kept; otherwise the refused changes stay.
  const bool kept = c.maxErrors < 0 || packetErrors <= c.maxErrors;
  EXPECT_EQ(direct.client->ChangeCount(), kept ? packetErrors : pending);
}

TEST(LocalChanges, AnApplyThatFailsReachesTheClientAsThroughADelta) {
  Side packet(false), direct(true);
  std::string failures[2];
  Side* sides[] = {&packet, &direct};
  for (int i = 0; i < 2; ++i) {
    Side& side = *sides[i];
    const std::vector<std::string> before = side.source->Content();
    side.source->failCommit = true;
    Edit(*side.client, 1, {{"F", OleVariant(4.5)}});
    Insert(*side.client, All(20, 0));
    try {
      side.client->ApplyUpdates(-1);
      ADD_FAILURE() << "an apply whose commit failed succeeded";
    } catch (const EOleException& e) {
      failures[i] = std::to_string(e.ErrorCode()) + " " + e.Message();
    }
    EXPECT_EQ(side.source->seen.size(), 2u);
    EXPECT_EQ(side.source->Content(), before);
    EXPECT_EQ(side.client->ChangeCount(), 2);
  }
  EXPECT_EQ(packet.wrapper->deltas + direct.wrapper->changes, 2);
  EXPECT_NE(failures[0].find("The table could not keep the changes"), std::string::npos) << failures[0];
  EXPECT_EQ(failures[0], failures[1]);
  EXPECT_EQ(packet.source->seen, direct.source->seen);
  EXPECT_EQ(packet.client->SavePacket(), direct.client->SavePacket());
}

TEST(LocalChanges, AServerOfAnotherBuildGetsADelta) {
  struct Case {
    const char* identity;
    int deltas;
    int changes;
  };
  const std::string other = std::string(PlatformBuildIdentity()) + " (another build)";
  const Case cases[] = {{PlatformBuildIdentity(), 0, 1}, {other.c_str(), 1, 0}, {nullptr, 1, 0}};
  for (const Case& c : cases) {
    Side side(true);
    side.wrapper->identity = c.identity;
    Edit(*side.client, 1, {{"F", OleVariant(4.5)}});
    EXPECT_EQ(side.client->ApplyUpdates(-1), 0) << (c.identity ? c.identity : "nil");
    EXPECT_EQ(side.wrapper->deltas, c.deltas) << (c.identity ? c.identity : "nil");
    EXPECT_EQ(side.wrapper->changes, c.changes) << (c.identity ? c.identity : "nil");
    EXPECT_EQ(side.source->seen.size(), 1u);
    EXPECT_EQ(side.client->ChangeCount(), 0);
  }
}

TEST(LocalChanges, TheBuildIdentityNamesTheCompilerAndTheCxxLibrary) {
  const std::string identity = PlatformBuildIdentity();
  EXPECT_NE(identity.find(__VERSION__), std::string::npos) << identity;
#if defined(_LIBCPP_VERSION)
  EXPECT_NE(identity.find("libc++"), std::string::npos) << identity;
#else
  EXPECT_NE(identity.find("libstdc++"), std::string::npos) << identity;
#endif
  EXPECT_NE(identity.find(std::string("VornTNVED ") + QAV_PROJECT_VERSION), std::string::npos) << identity;
}
