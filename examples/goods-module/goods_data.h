// Tdm_goods: the goods module's data module. Its form declares the
// database "Товары" (the SQLite file goods.db3 beside the module, unless
// the host's settings name another), its alias goods_conn and one writable
// table, goods: an auto-increment key ID, a NAME that no two goods share, a
// GUID that identifies a good wherever its row is copied, and a PRICE.
//
// Every post and delete on the table goes to the file at once
// (write-through); the module's own actions use that:
//   GOODSCOUNT   reports how many goods the catalogue holds;
//   GOODSSAMPLE  replaces the catalogue by a small sample, posting, editing
//                and deleting rows through the table.
#pragma once

#include "data/qav_datamodule.h"
#include "framework/qav_event.h"

class TcdsTable;
class TQAVAlias;
class TQAVAutoincField;
class TQAVGUIDFIeld;
class TStringField;
class TCurrencyField;

// The name under which the module declares its database to the host: the
// section of the host's settings that configures it.
inline constexpr char kGoodsDatabase[] = "Товары";
// The database's file, in the module folder, unless the settings say otherwise.
inline constexpr char kGoodsFileName[] = "goods.db3";

class Tdm_goods : public Tqavdm {
 public:
  // Reads the form, then declares the alias and the table to the host
  // (RegisterTables with GlobalServer; without a host nothing is declared).
  explicit Tdm_goods(TComponent* AOwner);

  // Points the database at goods.db3 in the module folder, writable, unless
  // the host's settings already name its file or its server: the catalogue
  // is the user's data, so a place the user chose stays.
  void set_default_dbconfig(IQAVServer* IServer) override;
  // The base's actions, then GOODSCOUNT and GOODSSAMPLE.
  void CreateEvents() override;

  // The number of goods in the catalogue.
  int CountGoods();
  // Deletes every good, posts the sample's goods, changes one's price and
  // deletes another, each change reaching the file as it is made. Raises
  // Exception when the database refused a change (a read-only catalogue);
  // other failures pass on.
  void WriteSample();

  // The components of the form.
  TQAVAlias* goods_conn = nullptr;
  TcdsTable* tgoods = nullptr;
  TQAVAutoincField* tgoodsID = nullptr;
  TStringField* tgoodsNAME = nullptr;
  TQAVGUIDFIeld* tgoodsGUID = nullptr;
  TCurrencyField* tgoodsPRICE = nullptr;

 private:
  // The actions' handlers.
  void CountAction(TObject* Sender);
  void SampleAction(TObject* Sender);

  // The host may fire an action after this data module is gone: the links
  // disarm the actions when it goes.
  EventLinks actions_;
};
