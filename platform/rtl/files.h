// Files and paths. Path texts use "/" (PathDelim); a file name's extension is
// its text from the last "." after the last delimiter. Tests of files follow
// symbolic links to what they point at.
#pragma once

#include "platform/com/currency.h"
#include "platform/rtl/text_types.h"

constexpr char PathDelim = '/';

// True for an existing file that is not a directory.
bool FileExists(const String& FileName);
bool DirectoryExists(const String& Directory);
// The last modification time in local time; false when the file is missing.
bool FileAge(const String& FileName, TDateTime& FileDateTime);

// "/a/b/c.txt" gives "/a/b/", "/a/b", "c.txt" and ".txt".
String ExtractFilePath(const String& FileName);
// The folder without a trailing delimiter, except for the root "/".
String ExtractFileDir(const String& FileName);
String ExtractFileName(const String& FileName);
String ExtractFileExt(const String& FileName);
// Replaces the extension (or adds one); Extension includes its ".".
String ChangeFileExt(const String& FileName, const String& Extension);

String IncludeTrailingPathDelimiter(const String& Path);
// Removes one trailing delimiter.
String ExcludeTrailingPathDelimiter(const String& Path);

// Creates the directory and every missing parent; true when it exists then.
bool ForceDirectories(const String& Dir);
// Removes a file (not a directory); false when that fails.
bool DeleteFile(const String& FileName);
