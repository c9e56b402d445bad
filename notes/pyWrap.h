// The notes module's application wrapper: publishes into its script module
// what the scripts need of the application they run in (VclWrapper).
#pragma once

#include "platform/python/python_module.h"

// Creates the wrapper, gives it the script module's engine and the module,
// and initialises it. Failures pass on.
void SetupWrapper(TPythonModule& Module);

// Frees the wrapper; part of the module's unload.
void ReleaseWrapper();
