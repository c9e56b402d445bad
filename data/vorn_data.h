// Tdm_vorn: the notes module's data module. It declares the notes database
// "Пояснения" (the SQLite file vorn.db3 beside the module, read-only) to the
// host: its alias vorn_conn and its tables vorn_text (the notes) and
// vorn_images (their pictures). Nothing in the module opens the tables; the
// declarations let the host create, update and serve them.
#pragma once

#include "data/qav_datamodule.h"

class TcdsTable;
class TQAVAlias;
class TIntegerField;
class TStringField;
class TBlobField;
class TMemoField;

class Tdm_vorn : public Tqavdm {
 public:
  // Reads the form dm_vorn, then declares its alias and tables to the host
  // (RegisterTables with GlobalServer, which may be nil).
  explicit Tdm_vorn(TComponent* AOwner);

  // Writes the database's settings into the host under the alias's
  // Databasename: removes "SQLITE_ENCRYPT", then sets "sqlite.file" to the
  // module's vorn.db3 and "readonly" to "Да". Without the host's IQAVConfig
  // and IQAVDBConfig, or without a module folder, nothing is written.
  void set_default_dbconfig(IQAVServer* IServer) override;

  // The components of the form.
  TcdsTable* tvorn_text = nullptr;
  TQAVAlias* vorn_conn = nullptr;
  TIntegerField* tvorn_textID = nullptr;
  TStringField* tvorn_textS = nullptr;
  TStringField* tvorn_textG = nullptr;
  TStringField* tvorn_textP = nullptr;
  TStringField* tvorn_textCODE = nullptr;
  TStringField* tvorn_textNAME = nullptr;
  TcdsTable* tvorn_images = nullptr;
  TIntegerField* tvorn_imagesID = nullptr;
  TStringField* tvorn_imagesCODE = nullptr;
  TBlobField* tvorn_imagesPICTURE = nullptr;
  TMemoField* tvorn_textTEXT = nullptr;
};
