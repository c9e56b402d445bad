/* The C host's server object: one object, one reference count, one
 * interface table per host interface it answers. Each interface's slots get
 * the address of that interface's member of the HostServer and step back to
 * the whole object (SERVER_OF). */
#include "host.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Texts ---------------------------------------------------------------- */

BSTR NewText(const char* utf8) {
  if (!utf8) return NULL;
  const size_t length = strlen(utf8);
  OLECHAR* units = malloc((length + 1) * sizeof *units);
  if (!units) return NULL;
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    const unsigned char c = (unsigned char)utf8[i];
    unsigned long code;
    size_t extra;
    if (c < 0x80) {
      code = c, extra = 0;
    } else if (c >= 0xF0) {
      code = c & 0x07, extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0F, extra = 2;
    } else {
      code = c & 0x1F, extra = 1;
    }
    ++i;
    for (; extra && i < length; --extra, ++i) code = (code << 6) | ((unsigned char)utf8[i] & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      units[n++] = (OLECHAR)(0xD800 + (code >> 10));
      units[n++] = (OLECHAR)(0xDC00 + (code & 0x3FF));
    } else {
      units[n++] = (OLECHAR)code;
    }
  }
  BSTR text = SysAllocStringLen(units, (UINT)n);
  free(units);
  return text;
}

char* Utf8Of(BSTR text) {
  const UINT units = SysStringLen(text);
  char* utf8 = malloc((size_t)units * 3 + 1);
  if (!utf8) return NULL;
  size_t n = 0;
  for (UINT i = 0; i < units; ++i) {
    unsigned long c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    if (c < 0x80) {
      utf8[n++] = (char)c;
    } else if (c < 0x800) {
      utf8[n++] = (char)(0xC0 | (c >> 6));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8[n++] = (char)(0xE0 | (c >> 12));
      utf8[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      utf8[n++] = (char)(0xF0 | (c >> 18));
      utf8[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
      utf8[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  utf8[n] = '\0';
  return utf8;
}

/* The UTF-8 text of a BSTR a slot gave back, which is freed. */
static char* TakeUtf8(BSTR text) {
  char* utf8 = Utf8Of(text);
  SysFreeString(text);
  return utf8;
}

/* A growing list of owned UTF-8 lines. */
typedef struct Lines {
  char** items;
  size_t count, capacity;
} Lines;

static void AddLine(Lines* lines, char* line) {
  if (!line) return;
  if (lines->count == lines->capacity) {
    const size_t capacity = lines->capacity ? lines->capacity * 2 : 16;
    char** grown = realloc(lines->items, capacity * sizeof *grown);
    if (!grown) {
      free(line);
      return;
    }
    lines->items = grown;
    lines->capacity = capacity;
  }
  lines->items[lines->count++] = line;
}

static char* Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(NULL, 0, format, args);
  va_end(args);
  char* line = length < 0 ? NULL : malloc((size_t)length + 1);
  if (line) {
    va_start(args, format);
    vsnprintf(line, (size_t)length + 1, format, args);
    va_end(args);
  }
  return line;
}

static void FreeLines(Lines* lines) {
  for (size_t i = 0; i < lines->count; ++i) free(lines->items[i]);
  free(lines->items);
  memset(lines, 0, sizeof *lines);
}

/* ---- Settings: section, key, value ---------------------------------------- */

typedef struct Setting {
  char* section;
  char* key;
  char* value;
} Setting;

typedef struct Settings {
  Setting* items;
  size_t count, capacity;
} Settings;

static Setting* FindSetting(Settings* settings, const char* section, const char* key) {
  for (size_t i = 0; i < settings->count; ++i)
    if (strcmp(settings->items[i].section, section) == 0 && (!key || strcmp(settings->items[i].key, key) == 0))
      return &settings->items[i];
  return NULL;
}

static HRESULT StoreSetting(Settings* settings, BSTR section, BSTR key, BSTR value) {
  char* s = Utf8Of(section);
  char* k = Utf8Of(key);
  char* v = Utf8Of(value);
  if (!s || !k || !v) {
    free(s), free(k), free(v);
    return E_OUTOFMEMORY;
  }
  Setting* found = FindSetting(settings, s, k);
  if (found) {
    free(found->value);
    found->value = v;
    free(s), free(k);
    return S_OK;
  }
  if (settings->count == settings->capacity) {
    const size_t capacity = settings->capacity ? settings->capacity * 2 : 8;
    Setting* grown = realloc(settings->items, capacity * sizeof *grown);
    if (!grown) {
      free(s), free(k), free(v);
      return E_OUTOFMEMORY;
    }
    settings->items = grown;
    settings->capacity = capacity;
  }
  settings->items[settings->count++] = (Setting){s, k, v};
  return S_OK;
}

/* Removes the key of a section, or every key of it when `key` is nil;
 * S_FALSE when there was none. */
static HRESULT RemoveSettings(Settings* settings, const char* section, const char* key) {
  HRESULT result = S_FALSE;
  for (size_t i = 0; i < settings->count;) {
    Setting* s = &settings->items[i];
    if (strcmp(s->section, section) == 0 && (!key || strcmp(s->key, key) == 0)) {
      free(s->section), free(s->key), free(s->value);
      settings->items[i] = settings->items[--settings->count];
      result = S_OK;
    } else {
      ++i;
    }
  }
  return result;
}

static void FreeSettings(Settings* settings) {
  for (size_t i = 0; i < settings->count; ++i)
    free(settings->items[i].section), free(settings->items[i].key), free(settings->items[i].value);
  free(settings->items);
  memset(settings, 0, sizeof *settings);
}

/* ---- The server object ---------------------------------------------------- */

typedef struct Registration {
  char* name;
  IQAVAction* action;
} Registration;

struct HostServer {
  IQAVServer server;
  IQAVConfig config;
  IQAVDBConfig dbConfig;
  IQAVTableList tables;
  IQAVAliasList aliases;
  IQAVServer2 server2;
  IErrorReport errors;
  IModuleRegistry registry;
  IModuleList modules;
  ULONG count;

  Lines journal;
  Lines reported;
  Settings settings;
  Settings dbSettings;
  Registration* actions;
  size_t actionCount, actionCapacity;
  IModuleInfo* infos[8];
  size_t infoCount;
  IModuleInfo* listed[8];
  size_t listedCount;
  IQAVAlias* alias;
};

#define SERVER_OF(member, p) ((HostServer*)((char*)(p) - offsetof(HostServer, member)))

static int SameGuid(REFGUID a, const GUID* b) { return memcmp(a, b, sizeof *b) == 0; }

static HRESULT ServerQuery(HostServer* s, REFIID iid, void** obj) {
  if (!obj) return E_POINTER;
  void* facet = NULL;
  if (SameGuid(iid, &IID_IUnknown) || SameGuid(iid, &IID_IQAVServer)) facet = &s->server;
  else if (SameGuid(iid, &IID_IQAVConfig)) facet = &s->config;
  else if (SameGuid(iid, &IID_IQAVDBConfig)) facet = &s->dbConfig;
  else if (SameGuid(iid, &IID_IQAVTableList)) facet = &s->tables;
  else if (SameGuid(iid, &IID_IQAVAliasList)) facet = &s->aliases;
  else if (SameGuid(iid, &IID_IQAVServer2)) facet = &s->server2;
  else if (SameGuid(iid, &IID_IErrorReport)) facet = &s->errors;
  else if (SameGuid(iid, &IID_IModuleRegistry)) facet = &s->registry;
  else if (SameGuid(iid, &IID_IModuleList)) facet = &s->modules;
  *obj = facet;
  if (!facet) return E_NOINTERFACE;
  ++s->count;
  return S_OK;
}

static ULONG ServerAddRef(HostServer* s) { return ++s->count; }

static ULONG ServerRelease(HostServer* s) {
  const ULONG left = --s->count;
  if (left == 0) {
    HostServerShutdown(s);
    FreeLines(&s->journal);
    FreeLines(&s->reported);
    free(s);
  }
  return left;
}

/* The three slots of IUnknown of one interface member, forwarded. */
#define FACET_UNKNOWN(I, member)                                                                     \
  static HRESULT member##_QueryInterface(I* This, REFIID iid, void** obj) {                          \
    return ServerQuery(SERVER_OF(member, This), iid, obj);                                           \
  }                                                                                                  \
  static ULONG member##_AddRef(I* This) { return ServerAddRef(SERVER_OF(member, This)); }            \
  static ULONG member##_Release(I* This) { return ServerRelease(SERVER_OF(member, This)); }
#define FACET_SLOTS(member) \
  .QueryInterface = member##_QueryInterface, .AddRef = member##_AddRef, .Release = member##_Release

/* IQAVServer: the module list is this host's one manager; actions are kept
 * by name. */
FACET_UNKNOWN(IQAVServer, server)
static BSTR server_GetAppFolder(IQAVServer* This) { return (void)This, NewText("."); }
static BSTR server_GetAppTitle(IQAVServer* This) { return (void)This, NewText("c_host"); }
static int32_t server_GetModuleCount(IQAVServer* This) { return (void)This, 0; }
static IUnknown* server_GetModule(IQAVServer* This, int32_t Index) { return (void)This, (void)Index, NULL; }
static IUnknown* server_FindModule(IQAVServer* This, GUID CLSID) { return (void)This, (void)CLSID, NULL; }
/* This host creates its module itself and loads none on request. */
static IUnknown* server_LoadModule(IQAVServer* This, GUID CLSID) { return (void)This, (void)CLSID, NULL; }
static HRESULT server_UnloadModule(IQAVServer* This, GUID CLSID) { return (void)This, (void)CLSID, S_FALSE; }

static HRESULT server_FireAction(IQAVServer* This, BSTR Name, IUnknown* P) {
  HostServer* s = SERVER_OF(server, This);
  char* name = Utf8Of(Name);
  HRESULT result = S_OK;
  for (size_t i = 0; name && i < s->actionCount; ++i) {
    if (strcmp(s->actions[i].name, name) != 0) continue;
    const HRESULT hr = s->actions[i].action->lpVtbl->DoAction(s->actions[i].action, P);
    if (FAILED(hr)) result = hr;
  }
  free(name);
  return result;
}

static int32_t server_GetActionCount(IQAVServer* This, BSTR Name) {
  HostServer* s = SERVER_OF(server, This);
  char* name = Utf8Of(Name);
  int32_t n = 0;
  for (size_t i = 0; name && i < s->actionCount; ++i) n += strcmp(s->actions[i].name, name) == 0;
  free(name);
  return n;
}

static HRESULT server_UnregisterAction(IQAVServer* This, BSTR Name, IQAVAction* Action) {
  HostServer* s = SERVER_OF(server, This);
  char* name = Utf8Of(Name);
  HRESULT result = S_FALSE;
  for (size_t i = 0; name && i < s->actionCount; ++i) {
    if (s->actions[i].action != Action || strcmp(s->actions[i].name, name) != 0) continue;
    s->actions[i].action->lpVtbl->Release(s->actions[i].action);
    free(s->actions[i].name);
    memmove(&s->actions[i], &s->actions[i + 1], (s->actionCount - i - 1) * sizeof *s->actions);
    --s->actionCount;
    result = S_OK;
    break;
  }
  free(name);
  return result;
}

static HRESULT server_RegisterAction(IQAVServer* This, BSTR Name, IQAVAction* Action) {
  HostServer* s = SERVER_OF(server, This);
  if (!Action) return E_POINTER;
  if (s->actionCount == s->actionCapacity) {
    const size_t capacity = s->actionCapacity ? s->actionCapacity * 2 : 8;
    Registration* grown = realloc(s->actions, capacity * sizeof *grown);
    if (!grown) return E_OUTOFMEMORY;
    s->actions = grown;
    s->actionCapacity = capacity;
  }
  char* name = Utf8Of(Name);
  if (!name) return E_OUTOFMEMORY;
  Action->lpVtbl->AddRef(Action);
  s->actions[s->actionCount++] = (Registration){name, Action};
  AddLine(&s->journal, Format("action %s", name));
  return S_OK;
}

static const IQAVServerVtbl kServerVtbl = {
    FACET_SLOTS(server),
    .GetAppFolder = server_GetAppFolder,
    .GetAppTitle = server_GetAppTitle,
    .GetModuleCount = server_GetModuleCount,
    .GetModule = server_GetModule,
    .FindModule = server_FindModule,
    .LoadModule = server_LoadModule,
    .UnloadModule = server_UnloadModule,
    .FireAction = server_FireAction,
    .GetActionCount = server_GetActionCount,
    .UnregisterAction = server_UnregisterAction,
    .RegisterAction = server_RegisterAction,
};

/* IQAVConfig: the host's settings, kept in memory. */
FACET_UNKNOWN(IQAVConfig, config)
static BSTR config_ReadSetting(IQAVConfig* This, BSTR Section, BSTR Key, BSTR Default) {
  HostServer* s = SERVER_OF(config, This);
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  const Setting* found = section && key ? FindSetting(&s->settings, section, key) : NULL;
  BSTR value = found ? NewText(found->value) : SysAllocStringLen(Default, SysStringLen(Default));
  free(section), free(key);
  return value;
}
static HRESULT config_WriteSetting(IQAVConfig* This, BSTR Section, BSTR Key, BSTR Value) {
  return StoreSetting(&SERVER_OF(config, This)->settings, Section, Key, Value);
}
static HRESULT config_DeleteSetting(IQAVConfig* This, BSTR Section, BSTR Key) {
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  const HRESULT hr = section && key ? RemoveSettings(&SERVER_OF(config, This)->settings, section, key) : E_OUTOFMEMORY;
  free(section), free(key);
  return hr;
}
static const IQAVConfigVtbl kConfigVtbl = {
    FACET_SLOTS(config),
    .ReadSetting = config_ReadSetting,
    .WriteSetting = config_WriteSetting,
    .DeleteSetting = config_DeleteSetting,
};

/* IQAVDBConfig: the databases' settings, journalled as they change. */
FACET_UNKNOWN(IQAVDBConfig, dbConfig)
static int32_t dbConfig_Get_SectionCount(IQAVDBConfig* This) {
  HostServer* s = SERVER_OF(dbConfig, This);
  int32_t n = 0;
  for (size_t i = 0; i < s->dbSettings.count; ++i) {
    size_t j = 0;
    while (j < i && strcmp(s->dbSettings.items[j].section, s->dbSettings.items[i].section) != 0) ++j;
    n += j == i;
  }
  return n;
}
static BSTR dbConfig_Get_SectionName(IQAVDBConfig* This, int32_t Index) {
  HostServer* s = SERVER_OF(dbConfig, This);
  int32_t n = 0;
  for (size_t i = 0; i < s->dbSettings.count; ++i) {
    size_t j = 0;
    while (j < i && strcmp(s->dbSettings.items[j].section, s->dbSettings.items[i].section) != 0) ++j;
    if (j == i && n++ == Index) return NewText(s->dbSettings.items[i].section);
  }
  return NULL;
}
static VARIANT_BOOL dbConfig_SectionExists(IQAVDBConfig* This, BSTR Section) {
  char* section = Utf8Of(Section);
  const int found = section && FindSetting(&SERVER_OF(dbConfig, This)->dbSettings, section, NULL);
  free(section);
  return found ? VARIANT_TRUE : VARIANT_FALSE;
}
static VARIANT_BOOL dbConfig_ValueExists(IQAVDBConfig* This, BSTR Section, BSTR Key) {
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  const int found = section && key && FindSetting(&SERVER_OF(dbConfig, This)->dbSettings, section, key);
  free(section), free(key);
  return found ? VARIANT_TRUE : VARIANT_FALSE;
}
static HRESULT dbConfig_DeleteValue(IQAVDBConfig* This, BSTR Section, BSTR Key) {
  HostServer* s = SERVER_OF(dbConfig, This);
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  const HRESULT hr = section && key ? RemoveSettings(&s->dbSettings, section, key) : E_OUTOFMEMORY;
  if (section && key) AddLine(&s->journal, Format("delete %s %s", section, key));
  free(section), free(key);
  return hr;
}
static HRESULT dbConfig_EraseSection(IQAVDBConfig* This, BSTR Section) {
  char* section = Utf8Of(Section);
  const HRESULT hr = section ? RemoveSettings(&SERVER_OF(dbConfig, This)->dbSettings, section, NULL) : E_OUTOFMEMORY;
  free(section);
  return hr;
}
static BSTR dbConfig_ReadValue(IQAVDBConfig* This, BSTR Section, BSTR Key) {
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  const Setting* found = section && key ? FindSetting(&SERVER_OF(dbConfig, This)->dbSettings, section, key) : NULL;
  BSTR value = found ? NewText(found->value) : NULL;
  free(section), free(key);
  return value;
}
static HRESULT dbConfig_WriteValue(IQAVDBConfig* This, BSTR Section, BSTR Key, BSTR Value) {
  HostServer* s = SERVER_OF(dbConfig, This);
  const HRESULT hr = StoreSetting(&s->dbSettings, Section, Key, Value);
  char* section = Utf8Of(Section);
  char* key = Utf8Of(Key);
  char* value = Utf8Of(Value);
  /* The database file's path depends on where the module lies: the
   * journal names the key only. */
  if (section && key && value)
    AddLine(&s->journal, strcmp(key, "sqlite.file") == 0 ? Format("write %s %s", section, key)
                                                         : Format("write %s %s %s", section, key, value));
  free(section), free(key), free(value);
  return hr;
}
static const IQAVDBConfigVtbl kDBConfigVtbl = {
    FACET_SLOTS(dbConfig),
    .Get_SectionCount = dbConfig_Get_SectionCount,
    .Get_SectionName = dbConfig_Get_SectionName,
    .SectionExists = dbConfig_SectionExists,
    .ValueExists = dbConfig_ValueExists,
    .DeleteValue = dbConfig_DeleteValue,
    .EraseSection = dbConfig_EraseSection,
    .ReadValue = dbConfig_ReadValue,
    .WriteValue = dbConfig_WriteValue,
};

/* IQAVTableList: takes every table, and journals its description as read
 * through IQAVDataset, IQAVField and IQAVIndex: "fields TABLE NAME/TYPE/SIZE
 * ..." and "indexes TABLE NAME/FIELDS/OPTIONS ...". */
FACET_UNKNOWN(IQAVTableList, tables)

/* Appends " piece" to a growing line. */
static void Append(char** line, char* piece) {
  if (!*line || !piece) {
    free(piece);
    return;
  }
  char* longer = Format("%s %s", *line, piece);
  free(*line);
  free(piece);
  *line = longer;
}

static void JournalDescription(HostServer* s, IQAVDataset* dataset, const char* table) {
  char* fields = Format("fields %s", table);
  const int32_t fieldCount = dataset->lpVtbl->Get_FieldCount(dataset);
  for (int32_t i = 0; i < fieldCount; ++i) {
    IQAVField* field = dataset->lpVtbl->Get_Field(dataset, i);
    if (!field) continue;
    char* name = TakeUtf8(field->lpVtbl->Get_FieldName(field));
    Append(&fields, Format("%s/%d/%d", name ? name : "", (int)field->lpVtbl->Get_DataType(field),
                           (int)field->lpVtbl->Get_Size(field)));
    free(name);
    field->lpVtbl->Release(field);
  }
  AddLine(&s->journal, fields);
  char* indexes = Format("indexes %s", table);
  const int32_t indexCount = dataset->lpVtbl->Get_IndexCount(dataset);
  for (int32_t i = 0; i < indexCount; ++i) {
    IQAVIndex* index = dataset->lpVtbl->Get_Index(dataset, i);
    if (!index) continue;
    char* name = TakeUtf8(index->lpVtbl->Get_IndexName(index));
    char* on = TakeUtf8(index->lpVtbl->Get_IndexFields(index));
    Append(&indexes, Format("%s/%s/%d", name ? name : "", on ? on : "", (int)index->lpVtbl->Get_Options(index)));
    free(name), free(on);
    index->lpVtbl->Release(index);
  }
  AddLine(&s->journal, indexes);
}

static int32_t tables_RegisterTable(IQAVTableList* This, BSTR DatabaseName, IQAVDataset* Dataset) {
  HostServer* s = SERVER_OF(tables, This);
  if (!Dataset) return -1;
  char* database = Utf8Of(DatabaseName);
  char* table = TakeUtf8(Dataset->lpVtbl->Get_tablename(Dataset));
  char* fullName = TakeUtf8(Dataset->lpVtbl->Get_FullName(Dataset));
  if (database && table && fullName) {
    AddLine(&s->journal, Format("table %s %s \"%s\"", database, table, fullName));
    JournalDescription(s, Dataset, table);
  }
  free(database), free(table), free(fullName);
  return 0;
}
static const IQAVTableListVtbl kTableListVtbl = {FACET_SLOTS(tables), .RegisterTable = tables_RegisterTable};

/* IQAVAliasList: takes the alias and keeps it. */
FACET_UNKNOWN(IQAVAliasList, aliases)
static int32_t aliases_RegisterAlias(IQAVAliasList* This, IQAVAlias* Alias) {
  HostServer* s = SERVER_OF(aliases, This);
  if (!Alias) return -1;
  char* name = TakeUtf8(Alias->lpVtbl->Get_Name(Alias));
  AddLine(&s->journal, Format("alias %s", name ? name : ""));
  free(name);
  Alias->lpVtbl->AddRef(Alias);
  if (s->alias) s->alias->lpVtbl->Release(s->alias);
  s->alias = Alias;
  return 0;
}
static const IQAVAliasListVtbl kAliasListVtbl = {FACET_SLOTS(aliases), .RegisterAlias = aliases_RegisterAlias};

/* IQAVServer2: this host serves no database, so it has no server objects. */
FACET_UNKNOWN(IQAVServer2, server2)
static VARIANT_BOOL server2_HasServerObject(IQAVServer2* This, REFGUID ClassID) {
  return (void)This, (void)ClassID, VARIANT_FALSE;
}
static IUnknown* server2_CreateServerObject(IQAVServer2* This, REFGUID ClassID) {
  return (void)This, (void)ClassID, NULL;
}
static const IQAVServer2Vtbl kServer2Vtbl = {
    FACET_SLOTS(server2),
    .HasServerObject = server2_HasServerObject,
    .CreateServerObject = server2_CreateServerObject,
};

/* IErrorReport: errors are kept, messages and warnings printed. */
FACET_UNKNOWN(IErrorReport, errors)
static HRESULT Print(const char* kind, BSTR Message) {
  char* text = Utf8Of(Message);
  fprintf(stderr, "c_host: the module's %s: %s\n", kind, text ? text : "");
  free(text);
  return S_OK;
}
static HRESULT errors_ReportMessage(IErrorReport* This, BSTR Message) { return (void)This, Print("message", Message); }
static HRESULT errors_ReportWarning(IErrorReport* This, BSTR Message) { return (void)This, Print("warning", Message); }
static HRESULT errors_ReportError(IErrorReport* This, BSTR Message) {
  AddLine(&SERVER_OF(errors, This)->reported, Utf8Of(Message));
  return Print("error", Message);
}
static const IErrorReportVtbl kErrorReportVtbl = {
    FACET_SLOTS(errors),
    .ReportMessage = errors_ReportMessage,
    .ReportWarning = errors_ReportWarning,
    .ReportError = errors_ReportError,
};

/* IModuleRegistry and IModuleList: information objects, kept. */
static HRESULT Keep(IModuleInfo** kept, size_t* count, IModuleInfo* info) {
  if (!info) return E_POINTER;
  if (*count == 8) return E_OUTOFMEMORY;
  info->lpVtbl->AddRef(info);
  kept[(*count)++] = info;
  return S_OK;
}
static HRESULT Drop(IModuleInfo** kept, size_t* count, IUnknown* item) {
  for (size_t i = 0; i < *count; ++i) {
    if ((void*)kept[i] != (void*)item) continue;
    kept[i]->lpVtbl->Release(kept[i]);
    kept[i] = kept[--*count];
    return S_OK;
  }
  return S_FALSE;
}

FACET_UNKNOWN(IModuleRegistry, registry)
static HRESULT registry_RegisterModuleInfo(IModuleRegistry* This, IModuleInfo* Info) {
  HostServer* s = SERVER_OF(registry, This);
  const HRESULT hr = Keep(s->infos, &s->infoCount, Info);
  if (hr == S_OK) {
    char* id = TakeUtf8(Info->lpVtbl->GetId(Info));
    AddLine(&s->journal, Format("info %s", id ? id : ""));
    free(id);
  }
  return hr;
}
static HRESULT registry_UnregisterModuleInfo(IModuleRegistry* This, IModuleInfo* Info) {
  HostServer* s = SERVER_OF(registry, This);
  return Drop(s->infos, &s->infoCount, (IUnknown*)Info);
}
static int32_t registry_GetModuleInfoCount(IModuleRegistry* This) {
  return (int32_t)SERVER_OF(registry, This)->infoCount;
}
static IModuleInfo* registry_GetModuleInfo(IModuleRegistry* This, int32_t Index) {
  HostServer* s = SERVER_OF(registry, This);
  if (Index < 0 || (size_t)Index >= s->infoCount) return NULL;
  s->infos[Index]->lpVtbl->AddRef(s->infos[Index]);
  return s->infos[Index];
}
static const IModuleRegistryVtbl kRegistryVtbl = {
    FACET_SLOTS(registry),
    .RegisterModuleInfo = registry_RegisterModuleInfo,
    .UnregisterModuleInfo = registry_UnregisterModuleInfo,
    .GetModuleInfoCount = registry_GetModuleInfoCount,
    .GetModuleInfo = registry_GetModuleInfo,
};

FACET_UNKNOWN(IModuleList, modules)
static HRESULT modules_Add(IModuleList* This, IModuleInfo* Info) {
  HostServer* s = SERVER_OF(modules, This);
  const HRESULT hr = Keep(s->listed, &s->listedCount, Info);
  if (hr == S_OK) {
    char* id = TakeUtf8(Info->lpVtbl->GetId(Info));
    AddLine(&s->journal, Format("listed %s", id ? id : ""));
    free(id);
  }
  return hr;
}
static HRESULT modules_Remove(IModuleList* This, IUnknown* Item) {
  HostServer* s = SERVER_OF(modules, This);
  return Drop(s->listed, &s->listedCount, Item);
}
static HRESULT modules_Find(IModuleList* This, BSTR Id, IModuleInfo** Info) {
  HostServer* s = SERVER_OF(modules, This);
  if (!Info) return E_POINTER;
  *Info = NULL;
  char* wanted = Utf8Of(Id);
  for (size_t i = 0; wanted && i < s->listedCount && !*Info; ++i) {
    char* id = TakeUtf8(s->listed[i]->lpVtbl->GetId(s->listed[i]));
    if (id && strcmp(id, wanted) == 0) {
      s->listed[i]->lpVtbl->AddRef(s->listed[i]);
      *Info = s->listed[i];
    }
    free(id);
  }
  free(wanted);
  return *Info ? S_OK : S_FALSE;
}
/* This host lists its modules itself and hands out no enumerator. */
static HRESULT modules_Enumerate(IModuleList* This, IEnumInfo** Enum) {
  (void)This;
  if (Enum) *Enum = NULL;
  return E_NOTIMPL;
}
static const IModuleListVtbl kModuleListVtbl = {
    FACET_SLOTS(modules),
    .Add = modules_Add,
    .Remove = modules_Remove,
    .Find = modules_Find,
    .Enumerate = modules_Enumerate,
};

/* ---- The server's own functions ------------------------------------------- */

HostServer* NewHostServer(void) {
  HostServer* s = calloc(1, sizeof *s);
  if (!s) return NULL;
  s->server.lpVtbl = &kServerVtbl;
  s->config.lpVtbl = &kConfigVtbl;
  s->dbConfig.lpVtbl = &kDBConfigVtbl;
  s->tables.lpVtbl = &kTableListVtbl;
  s->aliases.lpVtbl = &kAliasListVtbl;
  s->server2.lpVtbl = &kServer2Vtbl;
  s->errors.lpVtbl = &kErrorReportVtbl;
  s->registry.lpVtbl = &kRegistryVtbl;
  s->modules.lpVtbl = &kModuleListVtbl;
  s->count = 1;
  return s;
}

IQAVServer* HostServerInterface(HostServer* server) { return &server->server; }

void HostServerShutdown(HostServer* s) {
  for (size_t i = 0; i < s->actionCount; ++i) {
    s->actions[i].action->lpVtbl->Release(s->actions[i].action);
    free(s->actions[i].name);
  }
  free(s->actions);
  s->actions = NULL;
  s->actionCount = s->actionCapacity = 0;
  while (s->infoCount) Drop(s->infos, &s->infoCount, (IUnknown*)s->infos[0]);
  while (s->listedCount) Drop(s->listed, &s->listedCount, (IUnknown*)s->listed[0]);
  if (s->alias) s->alias->lpVtbl->Release(s->alias);
  s->alias = NULL;
  FreeSettings(&s->settings);
  FreeSettings(&s->dbSettings);
}

void HostServerRelease(HostServer* server) { ServerRelease(server); }

size_t JournalSize(const HostServer* server) { return server->journal.count; }
const char* JournalLine(const HostServer* server, size_t index) { return server->journal.items[index]; }
size_t ReportedErrors(const HostServer* server) { return server->reported.count; }
IQAVAlias* RegisteredAlias(const HostServer* server) { return server->alias; }
size_t RegisteredActionCount(const HostServer* server) { return server->actionCount; }
IModuleInfo* RegisteredInfo(const HostServer* server) { return server->infoCount ? server->infos[0] : NULL; }
const char* RegisteredActionName(const HostServer* server, size_t index) { return server->actions[index].name; }

HRESULT FireAction(HostServer* server, const char* name) {
  BSTR text = NewText(name);
  const HRESULT hr = server_FireAction(&server->server, text, NULL);
  SysFreeString(text);
  return hr;
}
