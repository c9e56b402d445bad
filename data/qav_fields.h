// The framework's two field classes.
//
// TQAVGUIDFIeld keeps a GUID as the 36 characters between the braces of its
// braced form (a 38-character braced text is read too). TQAVAutoincField is
// an integer field whose class alone marks an auto-increment key, whose
// values the table component assigns itself. Both are registered for forms.
#pragma once

#include "platform/com/guid.h"
#include "platform/db/fields.h"

class TQAVGUIDFIeld : public TStringField {
 public:
  // Size 36, data type ftGuid.
  explicit TQAVGUIDFIeld(TComponent* AOwner);

  // An empty text reads as the all-zero GUID; a text that is neither the
  // 36-character nor the braced 38-character form raises EConvertError
  // "'%s' is not a valid GUID value".
  GUID AsGuid() const;
  // Stores the 36 characters between the braces, upper-case digits.
  void SetAsGuid(const GUID& Value);

 protected:
  // Accepts the sizes 36 and 38 only ("Invalid field size").
  void CheckTypeSize(int size) const override;
  int DefaultDisplayWidth() const override { return 36; }
};

class TQAVAutoincField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};
