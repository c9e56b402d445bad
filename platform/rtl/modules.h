// Loaded modules: the host program and the shared libraries of the process.
// Paths are full and absolute, as the files were spelled when loaded:
// symbolic links in them are kept, whether the path was absolute or
// relative (made absolute from the working folder, while that still leads
// to the loaded file; otherwise the kernel's resolved path stands in).
#pragma once

#include "platform/rtl/text_types.h"

// The file of the program that runs the process.
String HostProgramPath();

// The file of the loaded module (library or program) that holds `address`,
// for instance a function's; empty when no module holds it. A library asks
// for its own file with the address of one of its own functions.
String ModuleFileNameOf(const void* address);
// The folder of that file, without a trailing "/" ("/" for a file at the
// root); empty when no module holds `address`. A module finds the files it
// keeps beside itself from here.
String ModuleFolderOf(const void* address);

// The file of the loaded module named `name`: its full path, its file name,
// or its file name without the ".so" ending (a versioned library's without
// its version too: libx.so and libx for libx.so.1). The empty name means the
// host program. Empty when no such module is loaded.
String LoadedModuleFileName(const String& name);
