// A table of goods served from memory for the table component's tests: an
// application server with one provider "goods" over (ID integer key, CODE
// text of 6, NAME text of 40), and TcdsTable objects reading it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/db/memory_source.h"
#include "platform/db/provider.h"
#include "table/cdsTable.h"

namespace table_test {

using Strings = std::vector<String>;

struct Goods {
  std::shared_ptr<MemoryRowSource> source;
  ComPtr<IAppServer> appServer;

  // Rows with IDs 1..count, CODE "C<ID>" and NAME "Товар <ID>".
  explicit Goods(int count)
      : source(std::make_shared<MemoryRowSource>(
            std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("CODE", ftString, 6, false),
                                   TFieldDef("NAME", ftString, 40, false)},
            "ID")) {
    for (int id = 1; id <= count; ++id)
      source->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("C" + std::to_string(id))),
                      OleVariant(String("Товар " + std::to_string(id)))});
    AppServerObject* server = NewObject<AppServerObject>();
    appServer = ComPtr<IAppServer>(server);
    server->AddProvider("goods", source);
  }

  // A closed table of the provider, with the index strings "ID", "CODE".
  ObjectPtr<TcdsTable> Table(int packetRecords = -1) const {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->SetAppServer(appServer);
    table->SetProviderName("goods");
    table->SetPacketRecords(packetRecords);
    table->Indexes()->Add("ID");
    table->Indexes()->Add("CODE");
    return table;
  }
};

// The values of a field over the visible records, in the current order.
inline Strings Column(TDataSet& ds, const String& field) {
  Strings out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(field)->AsString());
    ds.Next();
  }
  return out;
}

}  // namespace table_test
