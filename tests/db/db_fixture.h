// Small tables shared by the data-set tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/client_dataset.h"

// An open client data set with ID (integer), NAME (wide string of 20) and
// AMOUNT (float), holding the given records.
struct Row {
  int id;
  const char* name;  // nullptr for null
  double amount;
};

inline ObjectPtr<TClientDataSet> MakeTable(const std::vector<Row>& rows = {}) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftWideString, 20);
  ds->FieldDefs().Add("AMOUNT", ftFloat);
  ds->CreateDataSet();
  for (const Row& r : rows) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(r.id);
    if (r.name) ds->FieldByName("NAME")->SetAsString(r.name);
    ds->FieldByName("AMOUNT")->SetAsFloat(r.amount);
    ds->Post();
  }
  return ds;
}

// The values of one field over the visible records, in the current order.
inline std::vector<std::string> Column(TDataSet& ds, const char* field) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(field)->AsString());
    ds.Next();
  }
  return out;
}

using Strings = std::vector<std::string>;
