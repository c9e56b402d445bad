// What forms may create and set of the data-set layer: data sets, client data
// sets, data sources and the field classes (written inside their data set).
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/db/remote_server.h"
#include "platform/forms/class_registry.h"

namespace {

const EnumNames<TProviderFlag> kProviderFlagNames{"pfInUpdate", "pfInWhere", "pfInKey", "pfHidden"};
const EnumNames<TFieldKind> kFieldKindNames{"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"};

const RegisteredClass dataSetClass = ClassBuilder<TDataSet>("TDataSet", "TComponent")
                                         .Property("Active", &TDataSet::SetActive)
                                         .Property("Filter", &TDataSet::SetFilter)
                                         .Property("Filtered", &TDataSet::SetFiltered)
                                         .Register();

const RegisteredClass clientDataSetClass =
    ClassBuilder<TClientDataSet>("TClientDataSet", "TDataSet")
        .Property("ReadOnly", &TClientDataSet::SetReadOnly)
        .Property("LogChanges", &TClientDataSet::SetLogChanges)
        .Property("IndexName", &TClientDataSet::SetIndexName)
        .Property("IndexFieldNames", &TClientDataSet::SetIndexFieldNames)
        .Property("RemoteServer", &TClientDataSet::SetRemoteServer)
        .Property("ProviderName", &TClientDataSet::SetProviderName)
        .Property("PacketRecords", &TClientDataSet::SetPacketRecords)
        .Property("FetchOnDemand", &TClientDataSet::SetFetchOnDemand)
        .Property("CommandText", &TClientDataSet::SetCommandText)
        .Property("MasterSource", &TClientDataSet::SetMasterSource)
        .Property("MasterFields", &TClientDataSet::SetMasterFields)
        .Register();

const RegisteredClass dataSourceClass = ClassBuilder<TDataSource>("TDataSource", "TComponent")
                                            .Property("DataSet", &TDataSource::SetDataSet)
                                            .Property("Enabled", &TDataSource::SetEnabled)
                                            .Property("AutoEdit", &TDataSource::SetAutoEdit)
                                            .Register();

const RegisteredClass fieldClass = ClassBuilder<TField>("TField", "TComponent")
                                       .NestsIn(&TField::SetDataSet)
                                       .Property("FieldName", &TField::SetFieldName)
                                       .Property("Size", &TField::SetSize)
                                       .Property("Required", &TField::SetRequired)
                                       .Property("FieldKind", &TField::SetFieldKind, kFieldKindNames)
                                       .Property("DisplayLabel", &TField::SetDisplayLabel)
                                       .Property("DisplayWidth", &TField::SetDisplayWidth)
                                       .Property("Visible", &TField::SetVisible)
                                       .Property("ReadOnly", &TField::SetReadOnly)
                                       .Property("ProviderFlags", &TField::SetProviderFlags, kProviderFlagNames)
                                       .Register();

const RegisteredClass numericFieldClass = ClassBuilder<TNumericField>("TNumericField", "TField")
                                              .Property("DisplayFormat", &TNumericField::SetDisplayFormat)
                                              .Property("EditFormat", &TNumericField::SetEditFormat)
                                              .Register();

const RegisteredClass dateTimeFieldClass = ClassBuilder<TDateTimeField>("TDateTimeField", "TField")
                                               .Property("DisplayFormat", &TDateTimeField::SetDisplayFormat)
                                               .Register();

// The other field classes add nothing that forms set.
template <class T>
RegisteredClass FieldClass(const char* name, const char* parent) {
  return ClassBuilder<T>(name, parent).Register();
}

const RegisteredClass fieldClasses[] = {
    FieldClass<TStringField>("TStringField", "TField"),
    FieldClass<TWideStringField>("TWideStringField", "TStringField"),
    FieldClass<TGuidField>("TGuidField", "TStringField"),
    FieldClass<TIntegerField>("TIntegerField", "TNumericField"),
    FieldClass<TSmallintField>("TSmallintField", "TIntegerField"),
    FieldClass<TWordField>("TWordField", "TIntegerField"),
    FieldClass<TShortintField>("TShortintField", "TIntegerField"),
    FieldClass<TByteField>("TByteField", "TIntegerField"),
    FieldClass<TLongWordField>("TLongWordField", "TIntegerField"),
    FieldClass<TAutoIncField>("TAutoIncField", "TIntegerField"),
    FieldClass<TLargeintField>("TLargeintField", "TNumericField"),
    FieldClass<TFloatField>("TFloatField", "TNumericField"),
    FieldClass<TCurrencyField>("TCurrencyField", "TFloatField"),
    FieldClass<TBooleanField>("TBooleanField", "TField"),
    FieldClass<TDateField>("TDateField", "TDateTimeField"),
    FieldClass<TTimeField>("TTimeField", "TDateTimeField"),
    FieldClass<TBlobField>("TBlobField", "TField"),
    FieldClass<TMemoField>("TMemoField", "TBlobField"),
    FieldClass<TWideMemoField>("TWideMemoField", "TMemoField"),
    FieldClass<TGraphicField>("TGraphicField", "TBlobField"),
    FieldClass<TVariantField>("TVariantField", "TField"),
};

}  // namespace
