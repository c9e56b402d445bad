// The notes module's script bridge. The notes are rendered by Python scripts
// in the folder plib beside the module (package "vorntnved"); this unit
// publishes the script module "vorn_tnved" through which the scripts ask the
// module for its caption and database, puts the script folder on the
// interpreter's search path, and calls the scripts to show a code.
#pragma once

#include "platform/rtl/text_types.h"

// Sets up the scripts, once, when the module receives its server: the script
// module "vorn_tnved", the engine (ProvideEngine), the script folder on the
// search path, the import of "vorntnved", the functions vorn_caption and
// vorn_db3, the application wrapper (SetupWrapper), and last the module's
// initialisation, after which scripts can import it. Never fails: a failure
// ends the set-up silently and leaves what was done in place, so that a
// later ShowNotes reports what is missing.
void SetupScripts();

// Shows the notes for Code: imports "vorntnved.vorn" (from the interpreter's
// module cache after the first time) and calls its show_html with Code as a
// Python str; the result is dropped. Failures pass on: ENoPythonEngine "No
// Python engine was created" without an engine, EPythonError (type, message
// and traceback) for a failed import or a failing show_html.
void ShowNotes(const String& Code);

// Appends "<ModuleFolder>/plib" to the interpreter's search path (sys.path).
// The folder reaches the interpreter as a str value, never as source code,
// so no character in it (quotes, backslashes, line breaks) can change what
// runs. Raises as ShowNotes does.
void AddScriptPath(const String& ModuleFolder);
