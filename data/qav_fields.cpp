#include "data/qav_fields.h"

#include "platform/db/dataset.h"
#include "platform/forms/class_registry.h"

TQAVGUIDFIeld::TQAVGUIDFIeld(TComponent* AOwner) : TStringField(AOwner) {
  SetSize(36);
  SetDataType(ftGuid);
}

void TQAVGUIDFIeld::CheckTypeSize(int size) const {
  if (size != 36 && size != 38) DatabaseError("Invalid field size");
}

GUID TQAVGUIDFIeld::AsGuid() const {
  const String text = AsString();
  if (text.empty()) return GUID{};
  GUID guid;
  if (GUID::TryParse(text.size() == 36 ? "{" + text + "}" : text, guid)) return guid;
  throw EConvertError("'" + text + "' is not a valid GUID value");
}

void TQAVGUIDFIeld::SetAsGuid(const GUID& Value) { SetAsString(GUIDToString(Value).substr(1, 36)); }

namespace {

const RegisteredClass guidFieldClass = ClassBuilder<TQAVGUIDFIeld>("TQAVGUIDFIeld", "TStringField").Register();
const RegisteredClass autoincFieldClass =
    ClassBuilder<TQAVAutoincField>("TQAVAutoincField", "TIntegerField").Register();

}  // namespace
