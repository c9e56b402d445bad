// The notes module's autoloader: asks the host to load the module manager.
#pragma once

#include "framework/qav_autoload.h"

inline constexpr GUID CLSID_VornAutoload = GUID::Literal("{16D4F613-1053-4553-8C29-FA9D53EB139C}");

class TVornAutoload : public TQAVAutoloader {
 protected:
  // True exactly when the host's LoadModule returns a module for the manager.
  bool DoLoadModules(IQAVServer* IServer) override;
};
