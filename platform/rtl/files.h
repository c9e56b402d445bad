// Files and paths. Path texts use "/" (PathDelim); a file name's extension is
// its text from the last "." after the last delimiter. Tests of files follow
// symbolic links to what they point at.
#pragma once

#include <functional>

#include "platform/com/currency.h"
#include "platform/rtl/text_types.h"

class TStream;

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

// Replaces the file FileName by what `write` writes to the stream it is
// given, so that the file holds either all of its old content or all of the
// new whatever fails (a full disk, a size limit, a crash): the bytes go to a
// temporary file in the same folder ("NAME.~qavsave.PID.N"), which is synced,
// renamed over the file, and the folder synced. A symbolic link is written
// through to the file it names; a new file gets the usual permissions, an
// existing one keeps its own. Temporary files of FileName left by processes
// that no longer run are removed first (RemoveStaleSaveFiles). A failing system call raises
// EOSError "Cannot save file "NAME". reason" (its code the errno); whatever
// `write` raises passes through. Either way no temporary file is left.
void SaveFileAtomically(const String& FileName, const std::function<void(TStream&)>& write);
// The same for content that something else writes into a file of its own
// (a database, for one): `make` is given the temporary file's name, an empty
// file it may open and fill; once it returns the file is synced and renamed
// over FileName. Whatever `make` raises passes through, and no temporary
// file is left.
void ReplaceFileAtomically(const String& FileName, const std::function<void(const String& temporary)>& make);
// Removes the temporary files of SaveFileAtomically for FileName whose
// process no longer runs; those of a running process are left to it, and no
// file of another form is ever touched.
void RemoveStaleSaveFiles(const String& FileName);
