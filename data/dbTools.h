// Tools of the table component around fields and orders, and the
// descriptions through which a table shows its fields and indexes to the host.
//
// The exceptions of posting and opening, the order record TIndexData, field
// setters that start editing only when a value really changes, copying of
// field attributes between tables, and the conversion of open arrays into
// variant arrays. TQAVField, TQAVAutoIncrementField and TQAVIndex answer the
// host's description interfaces over a table's fields and index strings;
// CreateFieldFromInfo and InitFieldsFromDataset go the other way and build a
// table's fields from a description the host supplies.
#pragma once

#include <cstdint>
#include <functional>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/var_rec.h"

class TStrings;

// How a table's rows are sent to the host when its data is updated, passed
// as the ordinal.
enum TUpdateMethod : std::uint8_t { umReplace, umAppend, umAppendAndReplace, umDelete, umNone, umBySecodIndex };

// Called by a table's load for each record it reads, with the data set that
// reads the file: true takes the record, false skips it; setting StopLoad
// (false on entry) ends the load after this record.
using TLoadProc = std::function<bool(TDataSet* Dataset, bool& StopLoad)>;
// Called by a table's copy or load with the receiving table for each new
// record, once its values are copied and before it is posted.
using TMapProc = std::function<void(TDataSet* Dataset)>;

// A post that failed; `Dataset` is the data set whose post it was (not owned).
class EPostError : public Exception {
 public:
  EPostError(TDataSet* Dataset, String mes) : Exception(std::move(mes)), fDataset(Dataset) {}
  TDataSet* Dataset() const { return fDataset; }

 private:
  TDataSet* fDataset;
};

// A post that broke a unique key.
class EKeyViolation : public EPostError {
  using EPostError::EPostError;
};

// A detail table that failed to open.
class EOpenError : public Exception {
  using Exception::Exception;
};

// An order of a table: a local index by name, or a ";"-separated field list.
struct TIndexData {
  bool IsIndexName = false;
  String IndexName;
  bool Descending = false;
};

TIndexData MakeIndexData(bool IsIndexName, const String& IndexName);

// Puts the data set into edit state unless it is editing or inserting already.
void StartEditing(TDataSet* DataSet);

// When `Field` is given and its text differs from `Value`: puts its data set
// into edit state (unless editing or inserting already), then sets the text,
// or clears the field for an empty `Value`. An equal text changes nothing.
void SetFieldText(TField* Field, const String& Value);
// The same for a date-time value, 0 clearing the field (a null field reads as 0).
void SetFieldDate(TDateTimeField* Field, TDateTime Value);
// SetFieldText by the field's string value (AsString) instead of its edit
// text: what the field-value lists and the overrides of record copies
// compare and assign, so that an edit format or an OnSetText handler does
// not make a value its own list gives back a change.
void SetFieldString(TField* Field, const String& Value);

// For each field of `Source` with a namesake in `Dest` (ignoring letter
// case): visibility, the label shown, the display format of float fields,
// the provider flags and, with `CopyEvents`, the change, get-text, set-text
// and validate handlers.
void CopyFieldAttributes(TDataSet* Source, TDataSet* Dest, bool CopyEvents);
// The provider flags alone.
void CopyProviderFlags(TDataSet* Source, TDataSet* Dest);

// An item as a variant: texts of 8-bit characters as 8-bit strings, wide
// characters and native strings as native strings, wide strings as OLE
// strings, floats and currency as doubles, an object reference as its
// address in a 64-bit integer, pointers, classes and interfaces as Null.
OleVariant VarRecToVariant(const TVarRec& Item);
// A one-dimensional variant array, bounds 0 to count - 1 (empty for no items).
OleVariant VarArrayOfConst(TArrayOfConst Items);
OleVariant VarArrayOfVariants(OpenArray<OleVariant> Items);

// The description of one field of a table, for the host; the field is not owned.
class TQAVField : public Implements<TInterfacedObject, IQAVField> {
 public:
  explicit TQAVField(TField* Field) : FField(Field) {}

  BSTR Get_FieldName() override;
  std::int32_t Get_DataType() override;
  std::int32_t Get_Size() override;
  std::int32_t Get_Required() override;
  std::int32_t Get_FieldKind() override;
  BSTR Get_DisplayLabel() override;

 protected:
  TField* FField;
};

// The description of an auto-increment key (a TQAVAutoincField).
class TQAVAutoIncrementField : public Implements<TQAVField, IQAVAutoincField> {
 public:
  using Implements::Implements;
};

// The description of one index: its name, its ";"-separated fields and its
// option bits.
class TQAVIndex : public Implements<TInterfacedObject, IQAVIndex> {
 public:
  TQAVIndex(String IndexName, String IndexFields, std::int32_t Options)
      : FIndexName(std::move(IndexName)), FIndexFields(std::move(IndexFields)), FOptions(Options) {}

  BSTR Get_IndexName() override;
  BSTR Get_IndexFields() override;
  std::int32_t Get_Options() override;

 private:
  String FIndexName;
  String FIndexFields;
  std::int32_t FOptions;
};

// Whether the description is of an auto-increment key (answers IQAVAutoincField).
bool IsAutoincInfo(IQAVField* Info);

// A new field of `Table` (its owner and data set) after a description, or
// nil for a non-data field without `IncludeNonData`, and for a type without
// a field class. An auto-increment key becomes a TQAVAutoincField with
// `OwnAutoinc`, else a TAutoIncField; a GUID a TQAVGUIDFIeld; `FieldClass`
// serves only descriptions of type ftAutoInc. Auto-increment fields lose
// pfInUpdate. A size the class refuses raises "Invalid field size", the
// field then already belonging to `Table`; an unknown field kind raises
// EConvertError before any field is made.
TField* CreateFieldFromInfo(TDataSet* Table, IQAVField* Info, bool OwnAutoinc, TFieldClass FieldClass,
                            bool IncludeNonData);

// Replaces the fields of the (closed) `Table` by fields after `Source`'s
// descriptions, and fills `Indexes` (when given) with the field lists of its
// indexes, only the first with `FirstIndexOnly`. The fields of the first
// index get pfInKey. The result is `Table`.
TDataSet* InitFieldsFromDataset(TDataSet* Table, TStrings* Indexes, IQAVDataset* Source, bool FirstIndexOnly,
                                bool OwnAutoinc, TFieldClass FieldClass, bool IncludeNonData);
