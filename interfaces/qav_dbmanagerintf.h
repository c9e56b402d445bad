// The host's database side and the descriptions it exchanges with modules.
//
// A module hands the host its tables (as IQAVDataset) and its database aliases
// (as IQAVAlias), writes database settings into the host, and reaches the
// host's database manager (IDBManager2) for SQL, table information, exchange
// tables and provider refreshes. The host in turn reads a table's fields,
// indexes and query parameters through the description interfaces below.
//
// Operation n of an interface is its n-th operation after IUnknown's; the
// order is binding. Interface arguments are borrowed for the call.
//
// Every interface here is declared for C and C++ at once
// (platform/oleaut/interface.h) and takes and gives C types only. Texts
// passed in are the caller's; texts and interfaces given back are the
// caller's to free. No operation lets an exception leave. The C++ face's
// conveniences for calling the database manager are in
// interfaces/qav_dbmanager.h.
#ifndef QAV_INTERFACES_QAV_DBMANAGERINTF_H
#define QAV_INTERFACES_QAV_DBMANAGERINTF_H

#include "platform/oleaut/istream.h"
#include "platform/oleaut/oleauto.h"

/* One query parameter, seen by the host while it runs a statement. Getters
 * answer their value; when one fails it answers 0, nil or VT_EMPTY. Setters
 * answer nothing: one that fails leaves the parameter as it was, with the
 * reason as the thread's error information (an ordinal outside its
 * enumeration, for instance).
 * 1, 2: the data type, as the ordinal of the field-type enumeration; setting
 *   it converts or clears the value.
 * 3, 4: the precision of a numeric value.
 * 5, 6: the digits after the decimal point of a numeric value.
 * 7, 8: the name the statement refers to it by.
 * 9, 10: the kind (input, output, ...), as the ordinal of the parameter kind.
 * 11, 12: the size of the value.
 * 13, 14: the value, a new VARIANT the caller clears; the one set is the
 *   caller's. A parameter without a data type takes the variant's. */
#define IQAVParam_SLOTS(M, M0, I)                 \
  M0(I, int32_t, get_DataType)                    \
  M(I, void, set_DataType, (int32_t Value))       \
  M0(I, int32_t, get_Precision)                   \
  M(I, void, set_Precision, (int32_t Value))      \
  M0(I, int32_t, get_NumericScale)                \
  M(I, void, set_NumericScale, (int32_t Value))   \
  M0(I, BSTR, get_Name)                           \
  M(I, void, set_Name, (BSTR Value))              \
  M0(I, int32_t, get_ParamType)                   \
  M(I, void, set_ParamType, (int32_t Value))      \
  M0(I, int32_t, get_Size)                        \
  M(I, void, set_Size, (int32_t Value))           \
  M0(I, VARIANT, get_Value)                       \
  M(I, void, set_Value, (VARIANT Value))
#define IQAVParam_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVParam_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVParam, IUnknown, 0x9DA5B6CE, 0x95ED, 0x484B, 0x98, 0x3E, 0xCE, 0x7B, 0x87, 0x87, 0x26, 0xD8)

/* The value of a parameter as raw bytes, for blobs: the stream holds the
 * bytes and nothing else (docs/blob-param-stream.md). Neither operation
 * answers a result; a failure is the reason as the thread's error
 * information.
 * 1: a new stream holding the value's bytes, positioned at its end, in
 *   `*Stream` (the caller's reference; nil when it fails).
 * 2: replaces the value with the stream's whole content, as a blob; the
 *   stream is borrowed and left at its end. */
#define IQAVBlobParam_SLOTS(M, M0, I)              \
  M(I, void, SaveToStream, (IStream * *Stream))    \
  M(I, void, LoadFromStream, (IStream * Stream))
#define IQAVBlobParam_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVBlobParam_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVBlobParam, IUnknown, 0x0F5DB2D3, 0xD669, 0x4FDF, 0xA9, 0xE2, 0xFA, 0xDB, 0x06, 0x60, 0xE0, 0x41)

/* The parameters of a statement, valid only during the call that passes
 * them.
 * 1: how many parameters there are; 0 when it fails.
 * 2: the parameter at `Index` (0-based), the caller's reference; nil outside
 *   the collection, with the list error's message as error information. */
#define IQAVParams_SLOTS(M, M0, I)       \
  M0(I, int32_t, get_param_count)        \
  M(I, IQAVParam*, get_param, (int32_t Index))
#define IQAVParams_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVParams_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVParams, IUnknown, 0x159C4E14, 0x2FC2, 0x429B, 0x94, 0xD7, 0x2C, 0x30, 0xE6, 0x1D, 0x82, 0x1C)

/* One field of a table description. Texts answer nil, numbers 0 when they
 * fail.
 * 1: the field's name.
 * 2: the ordinal of its data type.
 * 3: its size (characters of a text field, 0 where the type has none).
 * 4: 1 when a value is required, otherwise 0.
 * 5: the ordinal of its kind (data, calculated, lookup, ...).
 * 6: the label shown for it; its name when it has none. */
#define IQAVField_SLOTS(M, M0, I)       \
  M0(I, BSTR, Get_FieldName)           \
  M0(I, int32_t, Get_DataType)          \
  M0(I, int32_t, Get_Size)              \
  M0(I, int32_t, Get_Required)          \
  M0(I, int32_t, Get_FieldKind)         \
  M0(I, BSTR, Get_DisplayLabel)
#define IQAVField_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVField_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVField, IUnknown, 0x97FD07FA, 0x0B4D, 0x417F, 0x88, 0x94, 0xEE, 0x8B, 0x9D, 0x25, 0x5C, 0x63)

/* A marker: a field description that answers it describes an
 * auto-increment key, whose values the module assigns itself. */
#define IQAVAutoincField_SLOTS(M, M0, I)
#define IQAVAutoincField_ALL(M, M0, I) IUnknown_ALL(M, M0, I)
QAV_INTERFACE(IQAVAutoincField, IUnknown, 0x7F98CF7B, 0x8E0E, 0x4A1F, 0x93, 0x25, 0xF9, 0x94, 0x9B, 0x0B, 0x89, 0xAA)

/* One index of a table description. Texts answer nil, numbers 0 when they
 * fail.
 * 1: the index's name.
 * 2: its fields, separated by ";".
 * 3: its option bits. */
#define IQAVIndex_SLOTS(M, M0, I)       \
  M0(I, BSTR, Get_IndexName)           \
  M0(I, BSTR, Get_IndexFields)         \
  M0(I, int32_t, Get_Options)
#define IQAVIndex_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVIndex_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVIndex, IUnknown, 0xFBB09B67, 0xC64C, 0x45E4, 0xA8, 0xB9, 0x21, 0xCA, 0x80, 0x72, 0x71, 0xBD)

/* The description of a whole table: names, fields, indexes, provider and
 * update method. Setters answer S_OK; texts answer nil, numbers 0, and
 * interfaces nil when they fail, with the reason as the thread's error
 * information.
 * 1, 2: the display name.
 * 3, 4: the physical table name in the database.
 * 5, 6: the fields; a position out of range answers nil, with a list
 *   error's message as error information.
 * 7, 8: the indexes, the first being the key; out of range as for fields.
 * 9, 10: the name of the provider that serves the table's rows.
 * 11: the ordinal of the update method (replace, append, ...). */
#define IQAVDataset_SLOTS(M, M0, I)                     \
  M0(I, BSTR, Get_FullName)                            \
  M(I, HRESULT, Set_FullName, (BSTR Value))             \
  M0(I, BSTR, Get_tablename)                           \
  M(I, HRESULT, Set_tablename, (BSTR Value))            \
  M0(I, int32_t, Get_FieldCount)                        \
  M(I, IQAVField*, Get_Field, (int32_t Index))         \
  M0(I, int32_t, Get_IndexCount)                        \
  M(I, IQAVIndex*, Get_Index, (int32_t Index))         \
  M0(I, BSTR, Get_ProviderName)                        \
  M(I, HRESULT, Set_ProviderName, (BSTR Value))         \
  M0(I, int32_t, AUpdateType)
#define IQAVDataset_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVDataset_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVDataset, IUnknown, 0x72AC2526, 0xCEF2, 0x404B, 0xAA, 0x07, 0x71, 0x08, 0x0C, 0x3A, 0xBA, 0xA6)

/* A database connection a module declares: the host reads its name and
 * driver type and may choose the server object that serves it. Setters
 * answer S_OK; texts answer nil when they fail.
 * 1, 2: the database's name, under which tables are registered.
 * 3, 4: a description of the database.
 * 5, 6: the braced class identifier of the server object that serves the
 *   database, nil when none is chosen; a malformed text answers a failure
 *   code with the conversion error's message as error information.
 * 7: the type name of the database's driver. */
#define IQAVAlias_SLOTS(M, M0, I)                   \
  M0(I, BSTR, Get_Name)                            \
  M(I, HRESULT, Set_Name, (BSTR Value))             \
  M0(I, BSTR, Get_Desc)                            \
  M(I, HRESULT, Set_Desc, (BSTR Value))             \
  M0(I, BSTR, Get_ServerGUID)                      \
  M(I, HRESULT, Set_ServerGUID, (BSTR Value))       \
  M0(I, BSTR, get_DriverType)
#define IQAVAlias_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVAlias_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVAlias, IUnknown, 0xC07AE3A4, 0x7BDF, 0x4B41, 0x9C, 0xFB, 0xC2, 0x04, 0xC7, 0x8D, 0xD6, 0x0F)

/* Maintenance requests of the host's update service. A table answers E_FAIL
 * to those it does not support. Out arguments may be nil; they are then left
 * alone. A text given back in `Msg` is the caller's to free (nil for the
 * empty text).
 * 1: brings the table's structure up to date; `Changed` says whether it did.
 * 2: loads update data of a method (`UpdateType`) from a folder.
 * 3: rebuilds the table's indexes.
 * 4: rereads the table's rows when it is open.
 * 5: tells the table that an update of its data is about to start.
 * 6: checks the table's values; `Msg` receives what is wrong, nil when nothing.
 * 7: checks whether the table is in use; `Msg` says by whom.
 * 8: packs the table's storage; `Msg` receives a report. */
#define IQAVPdoxUpdateTable_SLOTS(M, M0, I)                                                   \
  M(I, HRESULT, Pdox_UpdateTable, (VARIANT_BOOL * Changed))                                   \
  M(I, HRESULT, Pdox_UpdateData, (int32_t UpdateType, BSTR UpdatePath, VARIANT_BOOL * Changed)) \
  M0(I, HRESULT, Pdox_Reindex)                                                                \
  M0(I, HRESULT, Pdox_Refresh)                                                                \
  M0(I, HRESULT, Pdox_DoBeforeUpdate)                                                         \
  M(I, HRESULT, Pdox_DoValCheck, (BSTR * Msg))                                                \
  M(I, HRESULT, Pdox_DoCheckUse, (BSTR * Msg))                                                \
  M(I, HRESULT, Pdox_DoPackTable, (BSTR * Msg))
#define IQAVPdoxUpdateTable_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVPdoxUpdateTable_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVPdoxUpdateTable, IUnknown, 0x603BD9A5, 0xAFD6, 0x49EC, 0xBD, 0x47, 0x91, 0xF5, 0xD1, 0x84, 0x59, 0xAA)

/* The host's factory of server objects (the application servers that serve
 * a database's tables), asked of IQAVServer.
 * 1: whether the host creates server objects of this class.
 * 2: a new server object of this class; nil when the host has none, with
 *   the reason as the thread's error information. */
#define IQAVServer2_SLOTS(M, M0, I)                                \
  M(I, VARIANT_BOOL, HasServerObject, (REFGUID ClassID))           \
  M(I, IUnknown*, CreateServerObject, (REFGUID ClassID))
#define IQAVServer2_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVServer2_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVServer2, IUnknown, 0x364AB0D1, 0xA24C, 0x40B5, 0xA7, 0x35, 0x3D, 0x8D, 0x0F, 0xD0, 0x55, 0x03)

/* The host's list of tables that modules declare.
 * 1: takes a table of a database; 0 when the host has taken it, any other
 *   value when it refused (or failed). The host may set the table's
 *   provider name. */
#define IQAVTableList_SLOTS(M, M0, I) M(I, int32_t, RegisterTable, (BSTR DatabaseName, IQAVDataset * Dataset))
#define IQAVTableList_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVTableList_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVTableList, IUnknown, 0x09B8EAA1, 0x9027, 0x4CEA, 0x9B, 0x6D, 0x9A, 0x89, 0x09, 0xD1, 0x0E, 0xBF)

/* The host's list of database aliases that modules declare.
 * 1: takes an alias; 0 when taken, any other value when refused (or
 *   failed). The host may set its server GUID. */
#define IQAVAliasList_SLOTS(M, M0, I) M(I, int32_t, RegisterAlias, (IQAVAlias * Alias))
#define IQAVAliasList_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVAliasList_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVAliasList, IUnknown, 0xAA8D8F6B, 0x4CAF, 0x404D, 0xA7, 0xF2, 0xE8, 0x92, 0xD0, 0xF8, 0x02, 0xE1)

/* The host's database settings: one section per database, text values by key.
 * 1, 2: the sections, in the order they were created; 0 and nil when they
 *   fail, nil out of range.
 * 3, 4: whether a section, or a key of a section, exists; VARIANT_FALSE
 *   when it fails.
 * 5: removes a key; S_FALSE when there was none.
 * 6: removes a section with all its keys; S_FALSE when there was none.
 * 7: the value of a key; nil (the empty text) when it has none or fails.
 * 8: stores the value of a key, creating the section when needed; a failure
 *   code when it cannot be kept. */
#define IQAVDBConfig_SLOTS(M, M0, I)                                  \
  M0(I, int32_t, Get_SectionCount)                                    \
  M(I, BSTR, Get_SectionName, (int32_t Index))                        \
  M(I, VARIANT_BOOL, SectionExists, (BSTR Section))                   \
  M(I, VARIANT_BOOL, ValueExists, (BSTR Section, BSTR Key))           \
  M(I, HRESULT, DeleteValue, (BSTR Section, BSTR Key))                \
  M(I, HRESULT, EraseSection, (BSTR Section))                         \
  M(I, BSTR, ReadValue, (BSTR Section, BSTR Key))                     \
  M(I, HRESULT, WriteValue, (BSTR Section, BSTR Key, BSTR Value))
#define IQAVDBConfig_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVDBConfig_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVDBConfig, IUnknown, 0x5107686D, 0x1372, 0x45D4, 0xBC, 0xC5, 0x63, 0xD7, 0xB7, 0x0F, 0xFE, 0x7F)

/* What the host knows of one of its tables: where it lives and which
 * provider serves it. Each answers nil (VARIANT_FALSE) when it fails.
 * 1: the name of the database that holds the table.
 * 2: the class identifier, braced, of the server object that serves the
 *   database; nil when there is none.
 * 3: the name under which that server's provider serves the table.
 * 4: the table's display name.
 * 5: VARIANT_TRUE when the provider applies no changes.
 * 6: the physical table name. */
#define IQAVTableinfo_SLOTS(M, M0, I)     \
  M0(I, BSTR, Get_Databasename)           \
  M0(I, BSTR, Get_ServerGUID)             \
  M0(I, BSTR, Get_ProviderName)           \
  M0(I, BSTR, Get_FullName)               \
  M0(I, VARIANT_BOOL, Get_ReadOnly)       \
  M0(I, BSTR, Get_TableName)
#define IQAVTableinfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVTableinfo_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVTableinfo, IUnknown, 0x47616D1E, 0xF451, 0x4C2B, 0x8F, 0xF7, 0x46, 0x3E, 0xB0, 0x71, 0x2D, 0x84)

/* The update method of a table, as its ordinal.
 * 1, 2: reads and stores the ordinal; set_UpdateType has no result. */
#define IQAVUpdateType_SLOTS(M, M0, I)      \
  M0(I, int32_t, get_UpdateType)            \
  M(I, void, set_UpdateType, (int32_t Value))
#define IQAVUpdateType_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVUpdateType_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVUpdateType, IUnknown, 0xEE624287, 0x1AE4, 0x48D7, 0xAB, 0xF9, 0x0A, 0xC7, 0x53, 0xB5, 0xB6, 0x80)

/* The storage type of a table; -1 when it has none of the host's types.
 * 1: the type code. */
#define IQAVTableType_SLOTS(M, M0, I) M0(I, int32_t, ATableType)
#define IQAVTableType_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVTableType_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVTableType, IUnknown, 0x57A2B59E, 0x7106, 0x4E74, 0xB3, 0xEF, 0xCF, 0x53, 0xD3, 0x1E, 0xC0, 0xBD)

/* The database driver behind an application server.
 * 1: the driver's type name ("BDE", "SQLITE", ...); nil when it fails. */
#define IDBDriver2_SLOTS(M, M0, I) M0(I, BSTR, DriverTypeName)
#define IDBDriver2_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IDBDriver2_SLOTS(M, M0, I)
QAV_INTERFACE(IDBDriver2, IUnknown, 0x0FBB945A, 0x984F, 0x4078, 0xB0, 0x4B, 0xF9, 0xAD, 0xC3, 0x86, 0x0A, 0x2F)

/* The host's database manager: its databases, their tables, SQL and views.
 * Databases are named by the names under which modules declared them.
 *
 * One failure policy for every operation: a failure is answered in the
 * result, with the reason as the thread's error information: nil for an
 * interface or a text, 0 for a count, -1 from ExecSQL, VARIANT_FALSE from
 * InTransaction, and E_FAIL for a result code unless the operation names
 * another. An out-argument is set to nil first. A caller that must not go on
 * raises the reason itself.
 * 1: how many databases the manager knows; 0 when it fails.
 * 2: the name of the database at `Index` (0-based, in the order they were
 *   declared); nil out of range.
 * 3: how many tables a database has; 0 for a database it does not know.
 * 4: the table info of the table at `Index` of a database (in the order they
 *   were registered); nil out of range or for an unknown database.
 * 5: the driver of a database; nil when the database is unknown.
 * 6: runs a query; its rows are served by a new provider, whose table info
 *   comes back (nil when there is no result or it fails). `*Dataset`
 *   receives the description of the result's columns (the caller's
 *   reference), nil when no table info comes back; a nil `Dataset` asks
 *   for none. At most
 *   `MaxRecords` rows after the first `SkipRecords` are served; 0 and 0
 *   serve all of them. `ModifySQL` lets the manager adapt the text to the
 *   database's dialect.
 * 7: runs a statement with its parameters (nil for none); the count of rows
 *   it changed, above 0 when it changed something; -1 when it fails.
 * 8: the table info of a physical table name; nil when the table is unknown.
 * 9: creates a permanent table of a database after a description and serves
 *   it; nil when the database is unknown or the table cannot be made.
 * 10: creates an exchange table with the structure of a description;
 *   `Update` marks it as carrying updates for the described table. Nil when
 *   the manager refuses.
 * 11: drops a physical table of a database and its provider; S_FALSE when
 *   there is no such table.
 * 12 to 15: a transaction on a database's connection; InTransaction answers
 *   VARIANT_TRUE while one is open.
 * 16: closes a database's connection; providers reopen it when next used.
 *   S_FALSE when it was not open.
 * 17: a new provider over the rows of a table whose `KeyFields` (separated
 *   by ";") equal `KeyValues` (a variant array, one element per field,
 *   borrowed; nil, an empty variant or an empty array selects every row),
 *   ordered by those fields. S_OK with its table info in `*TableInfo` (the
 *   caller's reference); a failure code with nil otherwise (E_INVALIDARG
 *   for an unknown table or field, E_POINTER for a nil `TableInfo`).
 * 18: makes a provider drop what it cached, so that the next fetch reads
 *   the database anew; E_INVALIDARG for a provider the database lacks. */
#define IDBManager2_SLOTS(M, M0, I)                                                                                   \
  M0(I, int32_t, Get_DatabaseCount)                                                                                   \
  M(I, BSTR, Get_DatabaseName, (int32_t Index))                                                                       \
  M(I, int32_t, Get_TableCount, (BSTR DatabaseName))                                                                  \
  M(I, IQAVTableinfo*, Get_Table, (BSTR DatabaseName, int32_t Index))                                                 \
  M(I, IDBDriver2*, GetDriver, (BSTR DatabaseName))                                                                   \
  M(I, IQAVTableinfo*, OpenSQL,                                                                                       \
    (BSTR DatabaseName, BSTR SQL, int32_t SkipRecords, int32_t MaxRecords, VARIANT_BOOL ModifySQL,                    \
     IQAVDataset * *Dataset))                                                                                         \
  M(I, int32_t, ExecSQL, (BSTR DatabaseName, BSTR SQL, IQAVParams * Params, VARIANT_BOOL ModifySQL))                  \
  M(I, IQAVTableinfo*, GetTableInfo, (BSTR TableName))                                                                \
  M(I, IQAVTableinfo*, CreateTable, (BSTR DatabaseName, IQAVDataset * Dataset))                                       \
  M(I, IQAVTableinfo*, CreateExchangeTable, (BSTR DatabaseName, IQAVDataset * Dataset, VARIANT_BOOL Update))          \
  M(I, HRESULT, DropTable, (BSTR DatabaseName, BSTR TableName))                                                       \
  M(I, HRESULT, StartTransaction, (BSTR DatabaseName))                                                                \
  M(I, HRESULT, Commit, (BSTR DatabaseName))                                                                          \
  M(I, HRESULT, Rollback, (BSTR DatabaseName))                                                                        \
  M(I, VARIANT_BOOL, InTransaction, (BSTR DatabaseName))                                                              \
  M(I, HRESULT, CloseDatabase, (BSTR DatabaseName))                                                                   \
  M(I, HRESULT, OpenTableView, (BSTR TableName, BSTR KeyFields, const VARIANT* KeyValues, IQAVTableinfo** TableInfo)) \
  M(I, HRESULT, RefreshProvider, (BSTR DatabaseName, BSTR ProviderName))
#define IDBManager2_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IDBManager2_SLOTS(M, M0, I)
QAV_INTERFACE(IDBManager2, IUnknown, 0x4B83D772, 0xAA33, 0x476A, 0x89, 0xA3, 0x95, 0x6F, 0x60, 0x2F, 0xEF, 0x98)

/* A message dialog of the host, made by IQAVDialogs and shown once. A
 * failure answers -1 from ShowMessage, 0 from the other numbers, nil from
 * Get_Caption, VARIANT_FALSE from Get_CheckBoxChecked and a failure code from
 * the rest, with the reason as the thread's error information.
 * 1: shows `Text` and waits for the user; 0 when it was shown. `Kind`
 *   selects the dialog (1: a message), `Flags` its buttons; `Extra` is an
 *   object shown beside the text, may be nil.
 * 2, 3: the window caption; the host's title when empty.
 * 4 to 6: buttons of the dialog's own, each with the answer it gives; with
 *   none, `Flags` chooses them.
 * 7, 8: the position of the button that Enter chooses; E_INVALIDARG for a
 *   position without a button.
 * 9, 10: a check box under the text ("do not show again"), and its state
 *   after the dialog closed; no box when the text is empty.
 * 11: closes the dialog by itself after so many seconds; 0 never.
 * 12, 13: the help topic offered with the dialog; 0 for none.
 * 14: the answer the user gave, valid after ShowMessage. */
#define IQAVDialog_SLOTS(M, M0, I)                                                          \
  M(I, int32_t, ShowMessage, (IUnknown * Extra, BSTR Text, int32_t Kind, int32_t Flags))    \
  M(I, HRESULT, Set_Caption, (BSTR Value))                                                  \
  M0(I, BSTR, Get_Caption)                                                                  \
  M(I, HRESULT, AddButton, (BSTR Caption, int32_t Answer))                                  \
  M0(I, HRESULT, ClearButtons)                                                              \
  M0(I, int32_t, Get_ButtonCount)                                                           \
  M(I, HRESULT, Set_DefaultButton, (int32_t Index))                                         \
  M0(I, int32_t, Get_DefaultButton)                                                         \
  M(I, HRESULT, Set_CheckBoxText, (BSTR Value))                                             \
  M0(I, VARIANT_BOOL, Get_CheckBoxChecked)                                                  \
  M(I, HRESULT, Set_Timeout, (int32_t Seconds))                                             \
  M(I, HRESULT, Set_HelpContext, (int32_t Value))                                           \
  M0(I, int32_t, Get_HelpContext)                                                           \
  M0(I, int32_t, Get_Answer)
#define IQAVDialog_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVDialog_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVDialog, IUnknown, 0xCE001B8A, 0x51BC, 0x4B7C, 0xA1, 0xE8, 0xC5, 0x7D, 0x30, 0x37, 0x2A, 0xEB)

/* The host's dialog service.
 * 1: a new dialog object in `Dialog` (the caller's reference); 0 on success,
 *   any other value with nil when it fails. */
#define IQAVDialogs_SLOTS(M, M0, I) M(I, int32_t, CreateDialog, (IQAVDialog * *Dialog))
#define IQAVDialogs_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVDialogs_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVDialogs, IUnknown, 0x2267CCA5, 0x57C2, 0x40B0, 0xAC, 0x4E, 0x44, 0x48, 0x7F, 0x29, 0x21, 0x56)

#endif
