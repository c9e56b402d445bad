// Where the notes module finds what it owns: its own library file and
// folder, the notes database beside it, and strings of a module's version
// block. Every call asks the system afresh; nothing raises.
#pragma once

#include "platform/rtl/text_types.h"

// The notes database's file name, in the module folder.
inline constexpr char kDatabaseFileName[] = "vorn.db3";
// The version reported when none can be read.
inline constexpr char kNoVersion[] = "0.0.0.0";

// Full path of the module's own library file (not the host program's).
bool GetOwnPath(String& Path);
// The folder of that file, without a trailing path delimiter.
bool GetOwnFolder(String& Folder);
// The folder, one path delimiter and "vorn.db3"; built, not tested.
bool GetDatabasePath(String& Path);

// "FileVersion" of the named module's version block, or "0.0.0.0".
String FileVersionOf(const String& ModuleName);
// One string of a module's version block under the translation 041904E3, or
// empty text.
String VersionInfoValue(const String& ModuleName, const String& Key);
// Full path of the loaded module of that name (the host program for empty
// text); the name itself when no such module is loaded.
String LoadedModulePath(const String& ModuleName);
