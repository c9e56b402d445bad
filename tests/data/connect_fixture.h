// What the connection tests share: the reference host serving a copy of the
// notes database with its vorn_text table registered as the data module
// registers it, servers that answer only late binding, and a scope that
// enters a class into the registry stand-in for one test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "host/db/host_appserver.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/registry.h"
#include "tests/host/module_side.h"
#include "tests/support/forwarding_dispatch.h"
#include "tests/support/text_arg.h"

namespace connect_test {

using namespace hostdb_test;
using Strings = std::vector<String>;

inline const WideString kNotes = u"Пояснения";
inline const String kNotesProvider = "prv_vorn_text";

// Each row of vorn_text as "ID|CODE|NAME", in ID order.
inline Strings NotesRows(TClientDataSet& ds) {
  Strings rows;
  for (ds.First(); !ds.Eof(); ds.Next())
    rows.push_back(ds.FieldByName("ID")->AsString() + "|" + ds.FieldByName("CODE")->AsString() + "|" +
                   ds.FieldByName("NAME")->AsString());
  return rows;
}

inline Strings NotesRows(const String& file) {
  RawDatabase raw(file, SQLITE_OPEN_READONLY);
  Strings rows;
  for (const auto& r : raw.Rows("SELECT ID, ifnull(CODE, ''), ifnull(NAME, '') FROM vorn_text ORDER BY ID"))
    rows.push_back(r[0] + "|" + r[1] + "|" + r[2]);
  return rows;
}

// A client data set of the notes provider over `server`.
inline ObjectPtr<TClientDataSet> NotesClient(TCustomRemoteServer* server) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetRemoteServer(server);
  ds->SetProviderName(kNotesProvider);
  return ds;
}

// The host with the notes database declared read-only over a copy of the
// module's vorn.db3, and vorn_text registered, as the notes data module does
// it: settings first, then the alias (given by the test), then the table.
class NotesOverHost {
 public:
  NotesOverHost() {
    fs::copy_file(QAV_MODULE_DIR "/vorn.db3", file_);
    original_ = ReadWholeFile(file_);
    ComPtr<IQAVDBConfig> config = host_.Ask<IQAVDBConfig>();
    config->WriteValue(test_text::Arg(kNotes), test_text::Arg(u"sqlite.file"), test_text::Arg(Utf8ToWide(file_)));
    config->WriteValue(test_text::Arg(kNotes), test_text::Arg(u"readonly"), test_text::Arg(u"Да"));
  }

  // Hands the host the alias; the notes table follows.
  void Declare(IQAVAlias* alias) {
    ASSERT_EQ(host_.Ask<IQAVAliasList>()->RegisterAlias(alias), 0);
    ComPtr<TestDataset> text = NotesTextDescription();
    ASSERT_EQ(host_.Register(kNotes, text.get()), 0);
    ASSERT_EQ(WideToUtf8(BStr::Take(text->Get_ProviderName())), kNotesProvider);
  }

  HostFixture& Host() { return host_; }
  ComPtr<IQAVServer2> Server2() { return host_.Ask<IQAVServer2>(); }
  const String& File() const { return file_; }
  bool FileUnchanged() const { return ReadWholeFile(file_) == original_; }

  // A new application server of the database whose server GUID is `guid`.
  ComPtr<IUnknown> NewAppServer(const GUID& guid) { return Adopt(Server2()->CreateServerObject(guid)); }

 private:
  ScratchDir dir_;
  String file_ = dir_ / "vorn.db3";
  String original_;
  HostFixture host_;
};

// A server that offers nothing but IDispatch: each call goes to the
// dispatch interface of the server it stands for.
class LateBoundServer : public ForwardingDispatch<Implements<TInterfacedObject, IDispatch>> {
 public:
  explicit LateBoundServer(ComPtr<IDispatch> inner) : inner_(std::move(inner)) {}

 private:
  IDispatch* DispatchTarget() const override { return inner_.get(); }
  ComPtr<IDispatch> inner_;
};

inline ComPtr<IUnknown> LateBoundOnly(const ComPtr<IUnknown>& server) {
  ComPtr<IDispatch> dispatch;
  EXPECT_TRUE(Supports(server, dispatch));
  return ComPtr<IUnknown>(static_cast<IDispatch*>(NewObject<LateBoundServer>(dispatch)));
}

// A class object whose objects are made by a function.
class FunctionFactory : public Implements<TInterfacedObject, IClassFactory> {
 public:
  using Make = std::function<ComPtr<IUnknown>()>;
  explicit FunctionFactory(Make make) : make_(std::move(make)) {}
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** obj) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    const ComPtr<IUnknown> made = make_();
    return made ? made->QueryInterface(iid, obj) : E_FAIL;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  Make make_;
};

// A class registered in process (with a ProgID when one is given) for the
// life of the scope.
class ClassRegistration {
 public:
  ClassRegistration(const CLSID& clsid, FunctionFactory::Make make, String progID = {})
      : clsid_(clsid), progID_(std::move(progID)) {
    RegisterClassObject(clsid_, CLSCTX_INPROC_SERVER, [make](const CLSID&, const GUID& iid, void** obj) {
      ComPtr<IClassFactory> factory(NewObject<FunctionFactory>(make));
      return factory->QueryInterface(iid, obj);
    });
    if (!progID_.empty()) RegisterProgID(progID_, clsid_);
  }
  ~ClassRegistration() {
    if (!progID_.empty()) UnregisterProgID(progID_);
    UnregisterClassObject(clsid_, CLSCTX_INPROC_SERVER);
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  CLSID clsid_;
  String progID_;
};

// A plain dispatch object, for connections that only need something to hold.
inline ComPtr<IUnknown> PlainDispatch() {
  return ComPtr<IUnknown>(static_cast<IDispatch*>(NewObject<DispatchObject<TInterfacedObject>>()));
}

// The message of the exception of class E that `f` raises.
template <class E, class F>
String MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no exception)";
}

// The description of the calling thread's error information, and the
// interface it names.
struct RecordedError {
  String description;
  GUID iid;
};

inline RecordedError TakeRecordedError() {
  ComPtr<IErrorInfo> info;
  RecordedError recorded{"(none)", GUID{}};
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return recorded;
  BStr description;
  info->GetDescription(description.put());
  recorded.description = WideToUtf8(description.Wide());
  info->GetGUID(&recorded.iid);
  return recorded;
}

}  // namespace connect_test
