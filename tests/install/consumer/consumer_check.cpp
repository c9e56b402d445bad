// Links the installed framework and finds the classes that forms name
// registered: each registers itself by a static object no code refers to, so
// only a framework linked whole brings them all.
#include <cstdio>

#include "platform/forms/class_registry.h"

int main() {
  int missing = 0;
  for (const char* name : {"TComponent", "TDataModule", "TClientDataSet", "TcdsTable", "TQAVAlias",
                           "TQAVAutoincField", "Tqavdm"}) {
    if (FindComponentClass(name) != nullptr) continue;
    std::fprintf(stderr, "the class %s of forms is not registered\n", name);
    ++missing;
  }
  return missing == 0 ? 0 : 1;
}
