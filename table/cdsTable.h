// TcdsTable: the client table behind every table a data module declares.
//
// A TcdsTable is a TClientDataSet whose rows come from, and whose changes go
// back to, a database of the host through a remote-server connection (in
// practice an alias connection, TQAVAlias). On top of the client data set it
// carries:
//   - a table identity: physical table name, display name, database name and
//     update method;
//   - index strings (Indexes): options "/d", "/u", "/c", "/t" followed by a
//     ";"-separated field list. The host builds the physical indexes from
//     them; the first names the key (pk_fields) by which the table saves and
//     finds its current record (getkeyvalues, gotokeyvalues, pushb, popb);
//   - its self-description for the host: IQAVDataset (names, fields, index
//     descriptions, provider, update method) and the small IQAVUpdateType,
//     IQAVTableType and IQAVPdoxUpdateTable. None of them counts references:
//     the table's owner keeps its lifetime;
//   - binding to a table that the host describes (InitFromTableInfo,
//     CreateWithInfo), with a private alias when no connection is given;
//   - client-side ordering and key search: SetIndexString, MyFindKey (with a
//     fetch of missing records for a table that fetches nothing up front),
//     ranges, IndexValEx;
//   - write-through: every post and delete is applied to the server at once,
//     unless NoApply defers them or bulk mode (BeginUpdate, EndUpdate)
//     gathers them; duplicate keys raise EKeyViolation, changes the server
//     rejects reach the application's exception handler as EApplyError;
//   - SQL through the host's database manager (runSQL, DeleteX);
//   - detail tables that open and close with it (TableList), master/detail
//     fetching (SetMasterSource, ForceCheckDetailRecords) and refreshes that
//     come back to the current key;
//   - life-cycle hooks: temporary auto-increment numbers -1, -2, ... and new
//     GUIDs for new records, key defaults before a post;
//   - records as field-value lists (FieldName=Text lines) and back, records
//     located by such lists, fields filled from phrases (FraseList); copies
//     of field definitions and records between tables, loads from other
//     data sets and from table files, and saves that replace a file
//     atomically (cdsTable_values.cpp, cdsTable_copy.cpp).
//
// Lists of values (key values, range values) are open arrays of TVarRec
// items, written in C++ as braced lists of ordinary values: {"0101"}, {5, "A"}.
#pragma once

#include <cstdint>
#include <vector>

#include "data/QAVAlias.h"
#include "data/dbTools.h"
#include "data/qav_fields.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/com/var_rec.h"

// Binding to a table of another server than the connection's.
class EWrongServerGUID : public Exception {
 public:
  using Exception::Exception;
};
// A detail table without the master information it needs.
class EEmptyMasterInfo : public Exception {
 public:
  using Exception::Exception;
};
// A change the server rejected while the table applied its changes.
class EApplyError : public Exception {
 public:
  using Exception::Exception;
};

// What the host is told of one index string: its name, its field list (the
// string without its option prefix) and its option bits.
struct IndexStringInfo {
  String name;
  String fields;
  std::int32_t options = 0;
};

// The option bits of the host's index descriptions: 1 to 8 as the client
// data set's index options, 64 the "/t" flag that the host interprets.
inline constexpr std::int32_t kIndexOptionPrimary = 1;
inline constexpr std::int32_t kIndexOptionUnique = 2;
inline constexpr std::int32_t kIndexOptionDescending = 4;
inline constexpr std::int32_t kIndexOptionCaseInsensitive = 8;
inline constexpr std::int32_t kIndexOptionText = 64;

// The description of index string `number` of a table. An option counts
// wherever it occurs in the string, but the field list starts two
// characters (code points) per option found from the start, so options
// stand first.
IndexStringInfo DescribeIndexString(const String& indexString, int number, bool noPrimary);

// The name of an index over `fields`: "sIndex_<number>" when the list holds
// ";", the list trimmed of blanks otherwise. The number counts as a signed
// 8-bit value (128 gives sIndex_-128).
String IndexNameFor(int number, const String& fields);

// The duplicate-record message of a post into `DataSet`, naming its table
// (no name for a data set that is not a TcdsTable).
String KeyViolationMessage(TDataSet* DataSet);

// The text MyFindKey compares with a field's text: integers in decimal,
// Booleans as "False"/"True", characters and strings as themselves, floats
// and currency by their default text, a variant by its text, an object or a
// class by its class name, anything else "".
String KeyValueText(const TVarRec& value);

class TcdsTable
    : public Implements<TClientDataSet, IQAVPdoxUpdateTable, IQAVUpdateType, IQAVTableType, IQAVDataset> {
 public:
  explicit TcdsTable(TComponent* AOwner);
  ~TcdsTable() override;
  // Refreshes the source of a clone that applied changes (while the whole
  // table still stands); a failure goes to the application's exception
  // handler, so that destruction always completes.
  void BeforeDestruction() override;

  // A table without owner that reads the provider of `tbl`: its remote
  // server, provider name and table name; open when `tbl` is open.
  static ObjectPtr<TcdsTable> CreateWithTable(TcdsTable* tbl);
  // A table without owner bound to the host's table `tinfo`
  // (InitFromTableInfo); a table without field objects then takes its fields
  // and index strings from `IDataset`, when given.
  static ObjectPtr<TcdsTable> CreateWithInfo(IQAVTableinfo* tinfo, TQAVDCOMConnection* qavalias,
                                              IQAVServer2* Server2, IQAVDataset* IDataset);

  // Binds the table to the host's table `tinfo`: through `qavalias` when
  // given (whose server GUID must equal the table's, exactly, else
  // EWrongServerGUID), else through a private alias on `Server2` (neither:
  // Exception "Не задана база данных!"); then takes the provider and table
  // name and keeps `tinfo` as CloneTableInfo. A connection the table owned
  // is freed first, unless it is `qavalias` itself, which the table keeps. A
  // private alias is named after the database of `tinfo` (the table's own
  // Databasename stays as it was).
  void InitFromTableInfo(IQAVTableinfo* tinfo, TQAVDCOMConnection* qavalias, IQAVServer2* Server2);
  // Disconnects and frees the private alias, if the table has one (also
  // when another connection has been made its remote server since).
  void FreeOwnedServer();

  // The alias connection's host server and database manager; nil without
  // an alias connection.
  ComPtr<IQAVServer2> Server() const;
  ComPtr<IDBManager2> DbManager() const;

  // Auto-increment: a client auto-increment field or a TQAVAutoincField.
  static bool IsAutoInc(const TField* Field);
  // A data field that is neither a GUID nor auto-increment.
  static bool IsCopyable(const TField* Field);

  // --- Index strings and order ---
  TStrings* Indexes() const { return FIndexes.get(); }
  // Assigns the contents; pk_fields follows.
  void SetIndexes(const TStrings* Value);
  // The key's field names: the first index string split at ";".
  const TStringList& pk_fields() const { return *Fpk_fields; }
  // The current order: (False, IndexFieldNames) when that is set, else
  // (True, IndexName).
  TIndexData getIndexstring() const;
  // Selects an order: an index by name, or the first local index over the
  // field list (ignoring letter case), creating a case-insensitive one when
  // there is none. A field list other than the current IndexFieldNames
  // cancels the range.
  void SetIndexString(const TIndexData& indexdata);
  void SetIndexString(const String& indexfieldnames);
  // SetIndexString without the shortcut and the cancelled range, matching
  // field lists with exact case.
  void SetIndexStringX(const TIndexData& indexdata);
  // The current index's field names joined with ";".
  String get_indexfieldnames() const;
  // The first index string that begins with `Part` (exact case); `Part`
  // when none does.
  String GetFullIndex(const String& Part) const;

  // --- Key search ---
  using TClientDataSet::FindKey;
  bool FindKey(const TArrayOfConst& KeyValues);
  // True at once when the current record's index fields already show the
  // values' texts; otherwise searches (FindKey2 when PacketRecords is 0,
  // FindKey else) and then runs AfterScroll whether or not it found one.
  bool MyFindKey(const TArrayOfConst& KeyValues);
  // FindKey; when the record is not in the client data, asks the provider
  // for the records of that key (one parameter per index field a value is
  // given for: name, value, data type) and searches again.
  bool FindKey2(const TArrayOfConst& KeyValues);
  void SetRangeX(const TArrayOfConst& Values);
  void SetRangeD(const TArrayOfConst& StartValues, const TArrayOfConst& EndValues);
  // The text of FieldName in the record whose IndexFields equal KeyValues,
  // or Default; the order is restored afterwards, also on failure.
  String IndexValEx(const String& FieldName, const String& IndexFields, const TArrayOfConst& KeyValues,
                    const String& Default);

  // --- Key values: a variant array of the pk_fields values, or Null ---
  OleVariant getkeyvalues() const;
  // Locates the key values (exact); False without moving for empty or Null.
  bool gotokeyvalues(const OleVariant& keyvalues);
  void pushb();
  void popb();

  // --- Identity and carried properties ---
  const String& TableName() const { return FTableName; }
  void SetTableName(const String& Value) { FTableName = Value; }
  const String& Databasename() const { return FDatabasename; }
  void SetDatabasename(const String& Value) { FDatabasename = Value; }
  const String& Fullname() const { return FFullName; }
  void SetFullname(const String& Value) { FFullName = Value; }
  // A form omits umNone, the property's declared default, and stores
  // umReplace, with which a new table starts.
  TUpdateMethod UpdateType() const { return FupdateMethod; }
  void SetUpdateType(TUpdateMethod Value) { FupdateMethod = Value; }
  bool AutoCreate() const { return FAutoCreate; }
  void SetAutoCreate(bool Value) { FAutoCreate = Value; }
  bool FromModule() const { return FFromModule; }
  void SetFromModule(bool Value) { FFromModule = Value; }
  bool ForceCheck() const { return FForceCheck; }
  void SetForceCheck(bool Value) { FForceCheck = Value; }
  const String& HiddenName() const { return FHiddenName; }
  void SetHiddenName(const String& Value) { FHiddenName = Value; }
  bool NoPrimary() const { return FNoPrimary; }
  void SetNoPrimary(bool Value) { FNoPrimary = Value; }
  TStrings* UserFields() const { return FUserFields.get(); }
  void SetUserFields(const TStrings* Value) { FUserFields->Assign(const_cast<TStrings*>(Value)); }
  TStrings* FraseList() const { return fFraseList.get(); }
  void SetFraseList(const TStrings* Value) { fFraseList->Assign(const_cast<TStrings*>(Value)); }
  TStrings* SelectedValues() const { return FValues.get(); }
  TStrings* SV() const { return FValues.get(); }
  TDataSet* UpdateMaster() const { return fUpdateTable; }
  void SetUpdateMaster(TDataSet* Value);
  // Detail tables opened and closed with this one; a table that is
  // destroyed leaves the list.
  const std::vector<TcdsTable*>& TableList() const { return FTableList; }
  void SetTableList(const std::vector<TcdsTable*>* Value);
  IQAVTableinfo* CloneTableInfo() const { return FCloneTableInfo.get(); }
  void SetCloneTableInfo(IQAVTableinfo* Value) { FCloneTableInfo = Value; }
  // The table this one was cloned from; nil once that table is destroyed.
  TcdsTable* CloneSource() const { return FCloneSource; }
  void SetCloneSource(TcdsTable* Value);
  bool NoApply() const { return FNoApply; }
  // True also makes a read-only table writable; False leaves it writable.
  void SetNoApply(bool Value);
  // The changes the server accepted since the table was made or since the
  // last BeginUpdate; a change it rejected is not counted.
  std::int32_t AppliedRecords() const { return FAppliedRecords; }
  bool InBulk() const { return FInBulk; }
  // The driver type of the connection ("" without an alias and a driver),
  // read when the table opens.
  const String& DriverType() const { return FDriverType; }
  bool ModifySQL() const { return FModifySQL; }
  void SetModifySQL(bool Value) { FModifySQL = Value; }
  bool FillDefaultValues() const { return FFillDefaultValues; }
  void SetFillDefaultValues(bool Value) { FFillDefaultValues = Value; }
  bool LocateAfterRefresh() const { return FLocateAfterRefresh; }
  void SetLocateAfterRefresh(bool Value) { FLocateAfterRefresh = Value; }
  bool isOpenDetailTables() const { return FOpenDetailTables; }
  void SetisOpenDetailTables(bool Value) { FOpenDetailTables = Value; }
  TcdsTable* SelfRef() { return this; }

  // --- Posting and applying ---
  // The data set's post, then the write-through rule (WriteThrough), then
  // DoAfterApplyPost and DoAutoIncRefresh.
  void Post() override;
  // Sends the change log, a pending edit posted first, unless NoApply is
  // set, the table is closed or has no server, or the log is empty;
  // AppliedRecords grows by the changes the server accepted.
  void ApplyIfChanged(int MaxErrors);
  // Bulk mode: posts and deletes apply only every 200 changes on a "BDE"
  // connection, not at all otherwise. BeginUpdate resets AppliedRecords.
  void BeginUpdate();
  // Posts a pending edit, leaves bulk mode, applies; returns AppliedRecords,
  // the changes the server accepted during the bulk (rejected ones stay in
  // the log and are not counted).
  int EndUpdate();
  // Deletes every record in one bulk (EndUpdate runs also when a delete
  // fails); refreshes, without returning to the key, when something was
  // applied and `aRefresh` is set. Returns what EndUpdate returned.
  int DeleteAllRecords(bool aRefresh);
  // Edit unless editing or inserting already.
  void CheckEditState();
  // Post or Cancel when editing or inserting.
  void CheckPostState();
  void CheckCancelState();
  // Cancels an inserted record nobody has touched; else CheckPostState.
  void CheckPostStateModified();
  // The table's OnPostError: a key violation raises EKeyViolation with
  // KeyViolationMessage; every other post error ends in the silent abort.
  void PostErrorHandler(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  // The table's OnReconcileError: raises EApplyError "<TableName> <message>",
  // which the reconciliation hands to the application's exception handler.
  void ReconcileErrorHandler(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                             TReconcileAction& Action);

  // --- SQL through the host's database manager (the alias connection's) ---
  // live: the query's rows as a new open table without owner (the caller
  // frees it), nil when the manager gives no table and no reason; a query
  // the manager reports failed raises EDatabaseError with its reason, as
  // the statement would. Otherwise runs the
  // statement, refreshes the host's provider when it changed something and
  // this table when `_refresh` is set; returns nil.
  ObjectPtr<TcdsTable> runSQL(const WideString& SQL, bool live, bool _refresh, int APacketRecords);
  // Deletes on the server the rows whose key fields equal the values, one
  // per field, bound as parameters; FullRefresh when rows went and
  // `aRefresh` is set. Returns the count of rows deleted. `KeyFields` is
  // read as a string list's delimited text with ";" (blanks outside quotes
  // separate names too: "ID; CODE" is ID and CODE). The field names must be
  // plain identifiers (letters of any script, digits, "_", not starting with
  // a digit), the table name such identifiers joined by dots (main.t): any
  // other name is refused before the database sees anything.
  int DeleteX(const String& KeyFields, const TArrayOfConst& KeyValues, bool aRefresh);

  // --- Detail tables, master/detail and refresh ---
  // The tables in the detail tree below this one. A table met twice on one
  // path (a cycle) raises, as the open and close cascades do.
  int getTableCount() const;
  // Opens the detail tables in list order (unless isOpenDetailTables is
  // false); a detail failing with anything but EOpenError raises EOpenError
  // naming it.
  void OpenDetailTables();
  using TClientDataSet::SetMasterSource;
  // Changes the link of a linked table (else EEmptyMasterInfo): to another
  // master fetched on demand (PacketRecords 0), or to none (all records,
  // PacketRecords -1, without the link's null parameter); refreshes an open
  // table when `refreshdata` is set.
  void SetMasterSource(TDataSource* AMasterSource, const String& AMasterFields, bool refreshdata);
  // Fetches the records of the master's current record anew; they replace
  // those held for it (refused while changes are pending, as a refresh is).
  void ForceCheckDetailRecords();
  // Refresh with LocateAfterRefresh set to `LocateAfter` for its duration.
  void CustomRefresh(bool LocateAfter);
  // Cancels the range, then CustomRefresh(false).
  void RefreshDetail();
  // Has the host refresh the provider, then refreshes an open table.
  void FullRefresh();
  // DisableControls, returning the current key values; EnableControlsEx
  // goes back to them and enables the controls again, also on failure.
  OleVariant DisableControlsEx();
  void EnableControlsEx(const OleVariant& Key);

  // --- Clones and exchange tables (table/cdsTable_clone.cpp) ---
  // Each first posts this table's pending edit or insert when it is open.
  // Without a database manager, or when the host refuses, the cloning
  // operations answer nil (CloneX(Dest, ...) changes nothing) and raise
  // nothing.
  //
  // A new table without owner (the caller frees it) that reads this table's
  // host table through a view the host makes for it (OpenTableView with
  // TableName, KeyFields and KeyValues): the rows whose KeyFields equal the
  // values, ordered on KeyFields. It takes this table's RemoteServer,
  // ReadOnly, TableName, Fullname, Indexes and FraseList, the view's
  // provider, KeyFields as IndexFieldNames, one input parameter per value
  // (named by KeyFields in order; a value without a name raises the string
  // list's index error) and APacketRecords; it keeps the host's description
  // as CloneTableInfo and is opened. With CopyFieldProps and this table
  // open, its fields then take visibility, labels, float display formats and
  // provider flags of this table's namesakes (CopyEvents: also their change,
  // text and validate handlers).
  ObjectPtr<TcdsTable> CloneV(const String& KeyFields, OpenArray<OleVariant> KeyValues, bool CopyFieldProps,
                              bool CopyEvents, int APacketRecords);
  // CloneV with values of any simple type, that remembers this table as its
  // CloneSource when SetCloneSource is set (it refreshes this table, when
  // open, as it is destroyed after having applied changes) and is opened
  // only when OpenTable is set. The field properties are copied whether or
  // not this table is open, the provider flags alone without CopyFieldProps;
  // only fields the clone has by then receive them, so a clone left closed
  // receives nothing.
  ObjectPtr<TcdsTable> CloneX(const String& KeyFields, const TArrayOfConst& KeyValues, bool CopyFieldProps,
                              bool CopyEvents, int APacketRecords, bool SetCloneSource, bool OpenTable);
  // Binds Dest to a new view of this table's host table in the order of this
  // table's IndexName, of all its rows: Dest takes the view's provider
  // (first, so that an open Dest, which refuses another provider, stays as
  // it was), the description as CloneTableInfo, this table's RemoteServer,
  // TableName and Fullname, and keeps its parameters; it is opened when
  // OpenTable is set.
  void CloneX(TcdsTable* Dest, bool OpenTable);
  // Binds this table to SourceTable's provider (its ProviderName, first,
  // RemoteServer, Fullname and TableName), opens it and moves to the first
  // record. Reset switches the filter off and clears the order; otherwise
  // the table takes SourceTable's IndexName, or else its IndexFieldNames
  // (keeping its own order when SourceTable has neither), then its filter
  // text, OnFilterRecord and Filtered.
  void InitFromTable(TcdsTable* SourceTable, bool Reset);
  // Asks the host (through this table's database manager) for an exchange
  // table on alias's database with this table's description
  // (CreateExchangeTable; `update` is the host's to interpret) and answers a
  // new closed table without owner bound to it through alias, with a copy
  // of this table's field definitions; nil without a database manager or
  // when the host creates none. Raises EWrongServerGUID when the host's
  // table is of another server than alias, and Exception "Не задана база
  // данных!" for a nil alias.
  ObjectPtr<TcdsTable> create_exchange_dataset(TQAVAlias* alias, bool update);
  // --- Field-value lists and phrase lists ---
  // A field-value list holds one line FieldName=Text per field, in field
  // order, each carrying its field as its object (meaningful while the
  // table's fields exist). Nothing is quoted or escaped: the name ends at the
  // first "=", and the rest of the line, further "=" and line breaks
  // included, is the value. A null field gives "FieldName=", except that a
  // null date-time gives an empty line (no name, no "=") that still carries
  // its field; a date-time that is not null is written as its date number in
  // float text (15 significant digits, the process's decimal separator), not
  // as a date text. `FieldObj` changes nothing: every line carries its field.
  ObjectPtr<TStringList> GetFieldValues(bool FieldObj);
  // The same without the fields named in ExceptFields (exact letter case).
  ObjectPtr<TStringList> GetFieldValues(OpenArray<String> ExceptFields, bool FieldObj);
  // Writes a list into the current record, which it edits unless it is
  // edited or inserted already (also for an empty list), and does not post.
  // A line counts when its name is that of a copyable field (IsCopyable)
  // and, unless AllFields, of a null one; it sets the value of the first line
  // of that name with SetFieldString (by AsString) or, for a date-time, read as float text,
  // with SetFieldDate (an empty text leaves a date-time alone). Other lines
  // are ignored. A date-time text that is no number raises EConvertError,
  // the fields before it keeping their new values.
  void SetFieldValues(TStrings* List, bool AllFields);
  // Replaces List's lines and objects by GetFieldValues(true).
  void getFieldValuesX(TStrings* List);
  // Merges the record into List under upper-case names: a line of the name
  // gets the value, a missing one is added, and an empty value removes the
  // line (so null fields and empty texts leave none). A line without an
  // object receives the field. Lines of other names stay.
  void GetFieldValuesEx(TStrings* List);
  // Adds GetFieldValues(ExceptFields) of every record, from the first, to
  // List; the cursor is left at the end.
  void GetValuesList(std::vector<ObjectPtr<TStringList>>& List, OpenArray<String> ExceptFields, bool FieldObj);
  // Locates the first record whose fields named by the lines hold the
  // lines' values (Locate: exact, case-sensitive) and makes it current; so a
  // list from GetFieldValues finds its record. Lines without a name (a null
  // date-time's) are left out. For a date-time field a float text, as
  // GetFieldValues writes it, is the date number, matched as it reads or,
  // failing that, to the millisecond (the precision the text keeps); any
  // other text is a date text. When that finds nothing and a line names a
  // float or currency field, whose text keeps 15 digits, the first record
  // in the current order whose named fields give the lines' texts (as
  // GetFieldValues writes them) is made current. False, without moving, for
  // a list without named lines or when no record matches.
  bool LocateValues(TStrings* Values);
  // Fills SelectedValues with Name=Text of every field of `cds`, or of this
  // table when nil: the edit text (OnGetText honoured); an empty text leaves
  // no line.
  void appendValues(TcdsTable* cds);
  // Fills fields from phrases (List: PhraseName=Text lines) through
  // FraseList (FieldName=PhraseName lines): each field whose phrase List
  // holds gets the phrase's text as its string value, or read as float text
  // for a date-time, also when it is equal or empty; only data fields that
  // are not auto-increment, and with AllFields false only null ones. Edits
  // the record unless it is edited or inserted already; does not post. A
  // FraseList name that is no field raises as FieldByName does, a date-time
  // phrase that is no number (the empty one too) EConvertError.
  void setFrases(TStrings* List, bool AllFields);

  // --- Copying, loading and saving ---
  // Record copies write only copyable fields of the receiving table. Those
  // that go through field-value lists (CopyRecord, CopyRecord1, CopyData,
  // CopyFrom) give a field of the source's own type the value itself, so
  // that floats and date-times keep the digits their texts drop, and leave
  // a field that holds it already unchanged; other fields get the list's
  // text. Where
  // an operation takes Fields and Values (parallel lists), each named field
  // of this table (FieldByName: a missing one raises) then gets the text at
  // the same position through SetFieldString (by AsString); Values must hold at least as
  // many texts as Fields, else the operation raises before it changes
  // anything. Table files are the platform's own binary data-packet format
  // (docs/data-packet-format.md).
  //
  // Adds the definitions of Source's fields that this table lacks (names
  // ignoring letter case), with their name, type, size and required flag:
  // not those named in ExceptFields (ignoring case), those without a data
  // field in Source, nor client auto-increment fields (a TQAVAutoincField
  // and a GUID field are added). Existing definitions stay.
  void CopyFieldDefs(TDataSet* Source, OpenArray<String> ExceptFields);
  // The display label of this table's field of that name; none: nothing.
  void SetFieldDisplayLabels(const String& FieldName, const String& DisplayLabel);
  // The display labels of Source's fields, by name.
  void CopyDisplayLabels(TcdsTable* Source);
  // Visible and the display label of each of cds's fields, by position: a
  // position this table lacks raises the list-index error, the fields
  // before it keeping their new settings.
  void initFrom(TcdsTable* cds);
  // Writes the current record into Dest's current record (editing it unless
  // it is edited, inserted or in set-key state) and posts it: every field of
  // Dest that is copyable and not read-only gets its namesake's value.
  void CopyTo(TDataSet* Dest);
  // Writes the current record into ToTable's, without posting: copyable
  // namesakes, only null ones unless AllFields; a date-time by value, other
  // fields by text, a null source clearing the target.
  void CopyFieldsTo(TDataSet* ToTable, bool AllFields);
  // Appends a record to ToTable and CopyFieldsTo into it; not posted.
  void CopyRecordTo(TDataSet* ToTable, bool AllFields);
  // Posts a pending edit, then appends to this table a copy of FromTable's
  // current record (this table's when nil) through GetFieldValues and
  // SetFieldValues; not posted. With AllFields false only fields still null
  // in the new record are filled, so new-record values stay.
  void CopyRecord(bool AllFields, TcdsTable* FromTable);
  // CopyRecord(true, FromTable), then the overrides of Fields and Values.
  void CopyRecord1(OpenArray<String> Fields, OpenArray<String> Values, TcdsTable* FromTable);
  // Fills the null fields of the current record from Source's current
  // record, then the overrides; nothing is appended or posted.
  void CopyData(TcdsTable* Source, OpenArray<String> Fields, OpenArray<String> Values);
  // Appends every record of Source in one bulk (BeginUpdate, then the table
  // opens; EndUpdate applies, also after a failure): a copy of each record,
  // the overrides, MapProc when given, the post. After a failure the pending
  // record is posted, or cancelled when its post fails too, so that the bulk
  // always ends and what was copied before is applied. With
  // FreeSource the table takes Source, which must have no other owner, and
  // frees it at the end, also after a failure.
  void CopyFrom(TcdsTable* Source, OpenArray<String> Fields, OpenArray<String> Values, bool FreeSource,
                const TMapProc& MapProc);
  // Appends and posts records of Source by field name and returns how many:
  // at most RecordCount from Source's current record on (RecordCount > 0),
  // all from its first (0), or all from its current record (< 0); 0 at once
  // for Source being this table. A field of the same type gets the value,
  // another its namesake's text; Source's auto-increment and GUID fields are
  // not copied. Switches this table's filter off; a closed Source is opened
  // and closed again; the controls of both are enabled again in every case,
  // and this table ends browsing its first record (a record whose post
  // failed is cancelled).
  int LoadFromDataSet(TDataSet* Source, int RecordCount);
  // Nothing for a missing file. Without CheckFields the file's structure
  // and records replace the table's, and it opens. With CheckFields the
  // file's records are appended by field name (values as they are) and
  // posted, each that LoadProc takes (all without one), MapProc called
  // before each post; NoApply is switched on and stays on, so the records
  // are not applied. A file that does not read raises EDatabaseError naming
  // it and leaves the table as it was; so does, without CheckFields, a file
  // whose fields do not fit the table's persistent fields (one it lacks or
  // holds with a type the field cannot take), the message naming that field.
  void LoadFromFileName(const String& FileName, bool CheckFields, const TLoadProc& LoadProc, const TMapProc& MapProc);
  // Writes the whole table beside the file, flushes it and renames it over
  // FileName, so that a save that fails leaves the previous file whole; a
  // table in edit or insert state, or closed, raises before any file is
  // touched.
  void SaveToFileName(const String& FileName);

  void Loaded() override;
  // Does nothing: tables have no browser of their own here.
  void Browse(const String& Title);

  TDataSetNotifyEvent OnValCheck, BeforeUpdate, BeforeDataUpdate, SecondAfterPost;
  TDataSetNotifyEvent AfterApplyPost, AfterApplyPost2;

  // --- IQAVDataset ---
  BSTR Get_FullName() override;
  HRESULT Set_FullName(BSTR Value) override;
  BSTR Get_tablename() override;
  HRESULT Set_tablename(BSTR Value) override;
  std::int32_t Get_FieldCount() override;
  IQAVField* Get_Field(std::int32_t Index) override;
  std::int32_t Get_IndexCount() override;
  IQAVIndex* Get_Index(std::int32_t Index) override;
  BSTR Get_ProviderName() override;
  HRESULT Set_ProviderName(BSTR Value) override;
  std::int32_t AUpdateType() override;

  // --- IQAVUpdateType, IQAVTableType ---
  std::int32_t get_UpdateType() override;
  void set_UpdateType(std::int32_t Value) override;
  // Always -1: the table has none of the host's storage types.
  std::int32_t ATableType() override;

  // --- IQAVPdoxUpdateTable: refresh, the two events, and E_FAIL for the rest ---
  HRESULT Pdox_UpdateTable(VARIANT_BOOL* Changed) override;
  HRESULT Pdox_UpdateData(std::int32_t UpdateType, BSTR UpdatePath, VARIANT_BOOL* Changed) override;
  HRESULT Pdox_Reindex() override;
  HRESULT Pdox_Refresh() override;
  HRESULT Pdox_DoBeforeUpdate() override;
  HRESULT Pdox_DoValCheck(BSTR* Msg) override;
  HRESULT Pdox_DoCheckUse(BSTR* Msg) override;
  HRESULT Pdox_DoPackTable(BSTR* Msg) override;

 protected:
  TFieldClass GetFieldClass(TFieldType type) const override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoOnNewRecord() override;
  void DoBeforePost() override;
  void DoAfterDelete() override;
  void DoBeforeRefresh() override;
  void DoAfterRefresh() override;
  void DoBeforeClose() override;
  void DoAfterClose() override;
  // After an auto-increment insert on a "BDE" connection: CustomRefresh(false).
  virtual void DoAutoIncRefresh();
  // Fires AfterApplyPost, then AfterApplyPost2.
  virtual void DoAfterApplyPost();

 private:
  // The tables on the path of an open, close or count cascade, root first.
  using Cascade = std::vector<const TcdsTable*>;
  // After a post or delete: apply now, at a bulk interval, or not at all.
  void WriteThrough();
  bool BulkApplyDue() const;
  // The alias connection and its database manager that SQL needs; raises
  // when the table has none.
  TQAVAlias& ManagedAlias() const;
  int CountDetails(const Cascade& path) const;
  // The path through this table, refusing a table already on it.
  Cascade PathThrough() const;
  // Refills pk_fields from the first index string.
  void IndexesChanged();
  // The shared steps of SetIndexString and SetIndexStringX from the walk
  // over the index definitions on.
  void SelectIndexForFields(const String& fields, bool ignoreCase);
  void RefreshCloneSource();

  ObjectPtr<TStringList> FIndexes;
  String FDatabasename;
  String FFullName;
  TUpdateMethod FupdateMethod = umReplace;
  ObjectPtr<TStringList> FValues;
  String FTableName;
  bool FNoApply = false;
  bool FInBulk = false;
  std::int32_t FAppliedRecords = 0;
  OleVariant Fb;
  bool FAutoCreate = false;
  ObjectPtr<TStringList> FUserFields;
  bool FFromModule = false;
  String FHiddenName;
  TDataSet* fUpdateTable = nullptr;
  bool FForceCheck = false;
  ObjectPtr<TStringList> fFraseList;
  std::vector<TcdsTable*> FTableList;
  // The private alias the table created and frees; nil when it has none.
  TQAVAlias* FOwnedRemoteServer = nullptr;
  ComPtr<IQAVTableinfo> FCloneTableInfo;
  TcdsTable* FCloneSource = nullptr;
  std::int32_t Finc = -1;
  TField* FIncField = nullptr;
  TQAVGUIDFIeld* FGUIDField = nullptr;
  bool FAutoIncRefresh = false;
  bool FOpenDetailTables = true;
  OleVariant FKeyValues;
  ObjectPtr<TStringList> Fpk_fields;
  bool FModifySQL = true;
  bool FLocateAfterRefresh = true;
  String FDriverType;
  String FIndexFieldNames;
  bool FNullMasterValues = true;
  bool FFillDefaultValues = true;
  bool FNoPrimary = false;
  // While a master opens or closes this table: the path of its cascade.
  const Cascade* FCascade = nullptr;
};
