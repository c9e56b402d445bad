// The million records that the client table's benchmarks measure on, made
// once: IDs 1..N, codes of 10 characters, names of 30 to 60, dates spread
// over some years; and their payload, every record's values back to back,
// which the references of the file benchmarks write and read; and the empty
// table that holds such records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/client_dataset.h"

namespace million_records {

// An open, empty table of (ID integer, CODE string of 10, NAME string of 60,
// D date-time) with a unique primary index PK on ID.
inline ObjectPtr<TClientDataSet> NewTable() {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("CODE", ftString, 10);
  ds->FieldDefs().Add("NAME", ftString, 60);
  ds->FieldDefs().Add("D", ftDateTime);
  ds->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
  ds->CreateDataSet();
  return ds;
}

constexpr int kRecords = 1'000'000;

struct Record {
  std::int32_t id;
  std::string code;
  std::string name;
  double d;
};

inline const std::vector<Record>& Records() {
  static const std::vector<Record> records = [] {
    std::vector<Record> r;
    r.reserve(kRecords);
    std::mt19937 rng(42);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
    for (int i = 0; i < kRecords; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "C%09d", i + 1);
      std::string name(30 + rng() % 31, ' ');
      for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
      r.push_back(Record{i + 1, code, std::move(name), 40000.0 + (rng() % 5000) + (rng() % 86400) / 86400.0});
    }
    return r;
  }();
  return records;
}

inline std::size_t PayloadBytes() {
  std::size_t n = 0;
  for (const Record& r : Records()) n += sizeof r.id + r.code.size() + r.name.size() + sizeof r.d;
  return n;
}

// The payload: every record's values, back to back.
inline const std::string& PayloadBuffer() {
  static const std::string buffer = [] {
    std::string b;
    b.reserve(PayloadBytes());
    for (const Record& r : Records()) {
      b.append(reinterpret_cast<const char*>(&r.id), sizeof r.id);
      b.append(r.code);
      b.append(r.name);
      b.append(reinterpret_cast<const char*>(&r.d), sizeof r.d);
    }
    return b;
  }();
  return buffer;
}

}  // namespace million_records
