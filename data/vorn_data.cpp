#include "data/vorn_data.h"

#include "data/QAVAlias.h"
#include "framework/qavcom.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "notes/vorn_func.h"
#include "platform/db/fields.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

namespace {

const FormResource dm_vornForm("Tdm_vorn", R"(
inherited dm_vorn: Tdm_vorn
  OldCreateOrder = False
  object tvorn_text: TcdsTable
    TableName = 'vorn_text'
    Databasename = 'Пояснения'
    Fullname = 'Пояснения. Текст'
    RemoteServer = vorn_conn
    Indexes = ('ID' 'CODE' '/tTEXT')
    IndexName = 'ID'
    UpdateType = umReplace
    AutoCreate = True
    FromModule = False
    ForceCheck = False
    object tvorn_textID: TIntegerField
      FieldName = 'ID'
    end
    object tvorn_textS: TStringField
      FieldName = 'S'
      Size = 2
    end
    object tvorn_textG: TStringField
      FieldName = 'G'
      Size = 2
    end
    object tvorn_textP: TStringField
      FieldName = 'P'
      Size = 2
    end
    object tvorn_textCODE: TStringField
      FieldName = 'CODE'
      Size = 6
    end
    object tvorn_textNAME: TStringField
      FieldName = 'NAME'
      Size = 255
    end
    object tvorn_textTEXT: TMemoField
      FieldName = 'TEXT'
      Size = 1
    end
  end
  object vorn_conn: TQAVAlias
    LoadFromFile = True
    Databasename = 'Пояснения'
  end
  object tvorn_images: TcdsTable
    TableName = 'vorn_images'
    Databasename = 'Пояснения'
    Fullname = 'Пояснения. Картинки'
    RemoteServer = vorn_conn
    Indexes = ('ID' 'CODE')
    IndexFieldNames = 'ID'
    UpdateType = umReplace
    AutoCreate = True
    FromModule = False
    ForceCheck = False
    object tvorn_imagesID: TIntegerField
      FieldName = 'ID'
    end
    object tvorn_imagesCODE: TStringField
      FieldName = 'CODE'
      Size = 255
    end
    object tvorn_imagesPICTURE: TBlobField
      FieldName = 'PICTURE'
      Size = 1
    end
  end
end
)");

}  // namespace

Tdm_vorn::Tdm_vorn(TComponent* AOwner) : Tqavdm(AOwner) {
  InitForm("Tdm_vorn");
  RegisterTables(GlobalServer().get());
}

void Tdm_vorn::set_default_dbconfig(IQAVServer* IServer) {
  Tqavdm::set_default_dbconfig(IServer);
  ComPtr<IQAVConfig> config;
  if (!Supports(IServer, config)) return;
  ComPtr<IQAVDBConfig> dbConfig;
  if (!Supports(IServer, dbConfig)) return;
  String path;
  if (!GetDatabasePath(path)) return;
  const BStr section(Utf8ToWide(vorn_conn->Databasename()));
  dbConfig->DeleteValue(section.get(), BStr(u"SQLITE_ENCRYPT").get());
  dbConfig->WriteValue(section.get(), BStr(u"sqlite.file").get(), BStr(Utf8ToWide(path)).get());
  dbConfig->WriteValue(section.get(), BStr(u"readonly").get(), BStr(u"Да").get());
}

namespace {

const RegisteredClass dm_vornClass = ClassBuilder<Tdm_vorn>("Tdm_vorn", "Tqavdm")
                                         .Component("tvorn_text", &Tdm_vorn::tvorn_text)
                                         .Component("vorn_conn", &Tdm_vorn::vorn_conn)
                                         .Component("tvorn_textID", &Tdm_vorn::tvorn_textID)
                                         .Component("tvorn_textS", &Tdm_vorn::tvorn_textS)
                                         .Component("tvorn_textG", &Tdm_vorn::tvorn_textG)
                                         .Component("tvorn_textP", &Tdm_vorn::tvorn_textP)
                                         .Component("tvorn_textCODE", &Tdm_vorn::tvorn_textCODE)
                                         .Component("tvorn_textNAME", &Tdm_vorn::tvorn_textNAME)
                                         .Component("tvorn_images", &Tdm_vorn::tvorn_images)
                                         .Component("tvorn_imagesID", &Tdm_vorn::tvorn_imagesID)
                                         .Component("tvorn_imagesCODE", &Tdm_vorn::tvorn_imagesCODE)
                                         .Component("tvorn_imagesPICTURE", &Tdm_vorn::tvorn_imagesPICTURE)
                                         .Component("tvorn_textTEXT", &Tdm_vorn::tvorn_textTEXT)
                                         .Register();

}  // namespace
