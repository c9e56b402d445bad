// The notes module's Python engine: the module's current engine (of its own
// copy of the platform; a host's engine is not the module's) when there is
// one, otherwise an engine the module creates, configures for life inside
// a host, and owns.
#pragma once

#include "platform/python/python_engine.h"

// The engine in use. A created engine has AutoFinalize, FatalMsgDlg and
// FatalAbort off, so that a missing or broken Python run time neither prints
// anything nor ends the host process; with LoadDll it loads the run time at
// once, and a failure to load passes on as EDLLLoadError (the engine is kept
// all the same). Failures other than ENoPythonEngine of the current-engine
// accessor pass on.
TPythonEngine& ProvideEngine(bool LoadDll);

// Frees the engine if this module created it; part of the module's unload.
void ReleaseEngine();
