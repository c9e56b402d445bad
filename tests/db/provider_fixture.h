// A small served table shared by the provider tests: an application server
// with one provider "items" over a table in memory of (ID integer key, NAME
// wide string of 20, QTY integer), a source that records what it is asked,
// and a connection that hands out that server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/db_fixture.h"
#include "platform/db/client_dataset.h"
#include "platform/db/memory_source.h"
#include "platform/db/provider.h"
#include "platform/db/remote_server.h"

// Records the parameters of every read it opens.
class RecordingSource : public MemoryRowSource {
 public:
  using MemoryRowSource::MemoryRowSource;

  struct Param {
    std::string name;
    OleVariant value;
    TFieldType type;
  };
  struct Read {
    std::vector<Param> params;
    std::string commandText;
  };
  std::vector<Read> reads;
  int applies = 0;

  std::unique_ptr<RowCursor> OpenRows(const TParams& params, const String& commandText) override {
    Read r;
    for (int i = 0; i < params.Count(); ++i)
      r.params.push_back({params[i]->Name(), params[i]->Value(), params[i]->DataType()});
    r.commandText = commandText;
    reads.push_back(r);
    if (commandText.empty()) return MemoryRowSource::OpenRows(params, commandText);
    // A command selects by QTY in this table: "QTY=<n>".
    TParams byQty;
    byQty.CreateParam(ftInteger, "QTY", ptInput)->SetValue(OleVariant(std::int32_t(std::stoi(commandText.substr(4)))));
    return MemoryRowSource::OpenRows(byQty, String());
  }
  void BeginApply() override {
    ++applies;
    MemoryRowSource::BeginApply();
  }
};

inline std::vector<TFieldDef> ItemFields() {
  return {TFieldDef("ID", ftInteger, 0, true), TFieldDef("NAME", ftWideString, 20, false),
          TFieldDef("QTY", ftInteger, 0, false)};
}

// Rows (ID, NAME, QTY) with IDs 1..count, names "item<ID>" and QTY = ID % 3.
inline std::shared_ptr<RecordingSource> MakeItems(int count) {
  auto source = std::make_shared<RecordingSource>(ItemFields(), "ID");
  for (int id = 1; id <= count; ++id)
    source->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("item" + std::to_string(id))),
                    OleVariant(std::int32_t(id % 3))});
  return source;
}

struct ServedTable {
  std::shared_ptr<RecordingSource> source;
  AppServerObject* server = nullptr;
  ComPtr<IAppServer> appServer;

  explicit ServedTable(int rows) : source(MakeItems(rows)), server(NewObject<AppServerObject>()), appServer(server) {
    server->AddProvider("items", source);
  }

  // A client data set (owned by the caller) reading "items" of this server.
  ObjectPtr<TClientDataSet> Client(int packetRecords = -1) const {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(appServer);
    ds->SetProviderName("items");
    ds->SetPacketRecords(packetRecords);
    return ds;
  }
};

// A connection whose connect step hands out a given server (or, without
// one, the server that `formTarget` names, for connections read from forms).
class TestConnection : public TCustomRemoteServer {
 public:
  using TCustomRemoteServer::TCustomRemoteServer;
  static inline ComPtr<IAppServer> formTarget;
  ComPtr<IAppServer> target;
  std::vector<std::string>* journal = nullptr;
  int connects = 0;

 protected:
  void DoConnect() override {
    ++connects;
    if (journal) journal->push_back("connect");
    SetAppServer(OleVariant(ComPtr<IDispatch>(target ? target.get() : formTarget.get())));
  }
  void DoDisconnect() override {
    if (journal) journal->push_back("disconnect");
    TCustomRemoteServer::DoDisconnect();
  }
};

