#include "goods_data.h"

#include "data/QAVAlias.h"
#include "data/qav_fields.h"
#include "framework/qavcom.h"
#include "goods_info.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/bstr.h"
#include "platform/db/fields.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

namespace {

// The form: what the data module holds, as the host is told of it. The
// first index string names the table's key (the host makes ID the row id,
// numbered by the database since it is a TQAVAutoincField); "/u" makes the
// host build a unique index over NAME. Tqavdm's own form is read first, so
// this one is "inherited".
const FormResource dm_goodsForm("Tdm_goods", R"(
inherited dm_goods: Tdm_goods
  OldCreateOrder = False
  object goods_conn: TQAVAlias
    LoadFromFile = True
    Databasename = 'Товары'
  end
  object tgoods: TcdsTable
    TableName = 'goods'
    Databasename = 'Товары'
    Fullname = 'Товары. Каталог'
    RemoteServer = goods_conn
    Indexes = ('ID' '/uNAME')
    IndexFieldNames = 'ID'
    UpdateType = umReplace
    AutoCreate = True
    object tgoodsID: TQAVAutoincField
      FieldName = 'ID'
    end
    object tgoodsNAME: TStringField
      FieldName = 'NAME'
      Size = 80
      Required = True
    end
    object tgoodsGUID: TQAVGUIDFIeld
      FieldName = 'GUID'
    end
    object tgoodsPRICE: TCurrencyField
      FieldName = 'PRICE'
    end
  end
end
)");

// Tells the user, through the host's report, what an action found.
void ReportToHost(const String& message) {
  ComPtr<IErrorReport> report;
  if (Supports(GlobalServer(), report)) report->ReportMessage(BStr(Utf8ToWide(message)).get());
}

struct SampleGood {
  const char* name;
  double price;
};

const SampleGood kSample[] = {{"Гвозди, 1 кг", 120.50}, {"Шурупы, 1 кг", 180.00}, {"Гайки М8, 100 шт.", 95.00}};

}  // namespace

Tdm_goods::Tdm_goods(TComponent* AOwner) : Tqavdm(AOwner) {
  InitForm("Tdm_goods");
  RegisterTables(GlobalServer().get());
}

void Tdm_goods::set_default_dbconfig(IQAVServer* IServer) {
  Tqavdm::set_default_dbconfig(IServer);
  ComPtr<IQAVDBConfig> config;
  const String folder = GoodsFolder();
  if (!Supports(IServer, config) || folder.empty()) return;
  const BStr section(Utf8ToWide(kGoodsDatabase));
  for (const char16_t* placed : {u"sqlite.file", u"postgresql.conninfo"})
    if (config->ValueExists(section.get(), BStr(placed).get())) return;
  config->WriteValue(section.get(), BStr(u"sqlite.file").get(), BStr(Utf8ToWide(folder + "/" + kGoodsFileName)).get());
  config->WriteValue(section.get(), BStr(u"readonly").get(), BStr(u"Нет").get());
}

void Tdm_goods::CreateEvents() {
  Tqavdm::CreateEvents();
  actions_.Add(TQAVEvent::CreateEvent("GOODSCOUNT", [this](TObject* Sender) { CountAction(Sender); }));
  actions_.Add(TQAVEvent::CreateEvent("GOODSSAMPLE", [this](TObject* Sender) { SampleAction(Sender); }));
}

int Tdm_goods::CountGoods() {
  // The table reads the rows when it opens; closing it lets go of them.
  tgoods->Open();
  const ScopeGuard close([this] { tgoods->Close(); });
  return tgoods->RecordCount();
}

void Tdm_goods::WriteSample() {
  tgoods->Open();
  const ScopeGuard close([this] { tgoods->Close(); });
  // In one bulk: the deletes go to the database together, at its end.
  tgoods->DeleteAllRecords(false);
  // A new record's ID is -1, -2, ... until its post, when the table takes
  // the number the database gave the row; its GUID is made at Append.
  for (const SampleGood& good : kSample) {
    tgoods->Append();
    tgoodsNAME->SetAsString(good.name);
    tgoodsPRICE->SetAsFloat(good.price);
    tgoods->Post();
  }
  // Since each posted record holds its row's number, edits and deletes
  // find their rows at once.
  if (tgoods->Locate("NAME", OleVariant(kSample[1].name), {})) {
    tgoods->Edit();
    tgoodsPRICE->SetAsFloat(175.00);
    tgoods->Post();
  }
  if (tgoods->Locate("NAME", OleVariant(kSample[2].name), {})) tgoods->Delete();
  // A change the database refuses does not raise from Post or Delete: the
  // application's exception handler shows it, and the change stays in the
  // table's change log. So a writer that must know asks the log.
  if (tgoods->ChangeCount() != 0)
    throw Exception(Format("Каталог не записан: база данных не приняла изменений: %d", tgoods->ChangeCount()));
}

// A handler's exception is the action's failure: TQAVEvent hands its message
// to the host's error report.
void Tdm_goods::CountAction(TObject*) { ReportToHost(Format("Товаров в каталоге: %d", CountGoods())); }

void Tdm_goods::SampleAction(TObject*) {
  WriteSample();
  ReportToHost(Format("Каталог заполнен образцом: товаров %d", CountGoods()));
}

namespace {

// The class as forms know it: its name, its nearest registered ancestor,
// and the published fields the reader fills with the form's components.
const RegisteredClass dm_goodsClass = ClassBuilder<Tdm_goods>("Tdm_goods", "Tqavdm")
                                          .Component("goods_conn", &Tdm_goods::goods_conn)
                                          .Component("tgoods", &Tdm_goods::tgoods)
                                          .Component("tgoodsID", &Tdm_goods::tgoodsID)
                                          .Component("tgoodsNAME", &Tdm_goods::tgoodsNAME)
                                          .Component("tgoodsGUID", &Tdm_goods::tgoodsGUID)
                                          .Component("tgoodsPRICE", &Tdm_goods::tgoodsPRICE)
                                          .Register();

}  // namespace
