// What tells one state of a file from another, for what the host derives
// from files and must make again when they change (the search index from
// the notes database, the viewer's pages from the database and the scripts).
#pragma once

#include <optional>
#include <vector>

#include "platform/rtl/text_types.h"

// The file itself (device and inode: another file put in its place
// differs), its size and its times of change to the nanosecond; nothing
// when the file cannot be looked at.
std::optional<String> FileIdentity(const String& path);

// The identities of files and folders together: of a folder, every
// regular file below it (Python's __pycache__ folders left out, being made
// from the rest), so that a file added, removed or changed anywhere in it
// changes the whole. A path that cannot be looked at counts as missing.
String SourcesIdentity(const std::vector<String>& paths);
