#include "platform/com/var_rec.h"

#include "platform/rtl/exceptions.h"

TVarRec TVarRec::FromShortString(AnsiString value) {
  if (value.size() > 255)
    throw EConvertError("A short string holds at most 255 characters, not " + std::to_string(value.size()));
  return TVarRec(vtString, std::move(value));
}
