#include "platform/com/guid.h"

#include <cstdio>

#include "platform/rtl/exceptions.h"

std::string GUIDToString(const GUID& g) {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned{g.Data1}, unsigned{g.Data2}, unsigned{g.Data3}, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

GUID StringToGUID(std::string_view text) {
  GUID g;
  if (!GUID::TryParse(text, g))
    throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
  return g;
}
