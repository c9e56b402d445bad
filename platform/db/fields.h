// Fields: the typed view of one column of a data set's current record.
//
// A TField belongs to a data set (it joins the data set's Fields list) and is
// owned, as a component, by whoever created it: a data module for persistent
// fields, the data set itself for the default fields it makes on open. Every
// read goes to the data set's active record (the current record, or the edit
// buffer while editing); every write goes through the data set, which checks
// the state, runs OnValidate, stores the value and fires OnChange.
//
// Each field class keeps its values in one native form and converts to the
// other As... forms; a conversion a class does not offer raises
// EDatabaseError "Cannot access field '%s' as type %s", and text that does
// not read as a number or date raises EConvertError.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/db/field_types.h"
#include "platform/db/record_store.h"
#include "platform/rtl/component.h"

class TDataSet;
class TField;
class TStream;

namespace dbcore {

// A writer of one slot of a row image, called where a field's value is
// stored: a reference to the caller's lambda, neither copied nor allocated.
class SlotWriter {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, SlotWriter>)
  SlotWriter(const F& write)
      : object_(&write), call_([](const void* o, std::uint8_t* row, const Slot& s, ValueHeap& heap) {
          (*static_cast<const F*>(o))(row, s, heap);
        }) {}
  void operator()(std::uint8_t* row, const Slot& s, ValueHeap& heap) const { call_(object_, row, s, heap); }

 private:
  const void* object_;
  void (*call_)(const void*, std::uint8_t*, const Slot&, ValueHeap&);
};

}  // namespace dbcore

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, String& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const String& Text)>;

// A field class: makes a field of that class with the given owner. Classes
// compare by identity of these functions.
using TFieldClass = TField* (*)(TComponent* AOwner);
template <class T>
TField* CreateFieldOfClass(TComponent* AOwner) {
  return NewObject<T>(AOwner);
}

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field into DataSet's field list (out of its former one); a
  // data set must be closed for its field list to change.
  void SetDataSet(TDataSet* DataSet);

  const String& FieldName() const { return fieldName_; }
  void SetFieldName(const String& name);
  TFieldType DataType() const { return dataType_; }
  // The declared size (characters of a text, 0 for numbers); setting runs
  // CheckTypeSize, which raises "Invalid field size" for a size the class refuses.
  int Size() const { return size_; }
  void SetSize(int size);
  // The number of bytes the value takes in a record (as reports use it).
  virtual int DataSize() const;
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);
  // The label shown for the field: the one set, or the field's name.
  String DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const String& label) { displayLabel_ = label; }
  String DisplayName() const { return DisplayLabel(); }
  // The width set, or the class's default width when none is set.
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  TProviderFlags ProviderFlags() const { return providerFlags_; }
  void SetProviderFlags(TProviderFlags flags) { providerFlags_ = flags; }
  // Position in the data set's Fields list, -1 outside one.
  int Index() const;
  // 1-based number of the field in the record layout; 0 while unbound.
  int FieldNo() const { return slot_ + 1; }
  bool IsBlob() const;
  // True for fkData and fkInternalCalc, the kinds whose values are stored.
  bool IsStored() const { return fieldKind_ == fkData || fieldKind_ == fkInternalCalc; }

  bool IsNull() const;
  // Makes the value null (through the data set, like any write).
  void Clear();

  // The readers below read the slot in place where the field is of one of
  // the engine's own classes on its native slot (see Bind), and otherwise
  // through the class's virtual getter; they are defined in dataset.h.
  String AsString() const;
  void SetAsString(const String& v) { SetAsStringValue(v); }
  WideString AsWideString() const;
  void SetAsWideString(const WideString& v);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t v) { SetAsIntegerValue(v); }
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() const;
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency v) { SetAsCurrencyValue(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  // Null reads as a Null variant; a Null or Empty variant clears the field.
  OleVariant AsVariant() const;
  void SetAsVariant(const OleVariant& v);
  OleVariant Value() const { return AsVariant(); }
  void SetValue(const OleVariant& v) { SetAsVariant(v); }

  // The text shown (DisplayText) or edited (Text), through OnGetText when set.
  String Text() const { return TextOf(false); }
  String DisplayText() const { return TextOf(true); }
  // Through OnSetText when set, else as AsString.
  void SetText(const String& text);

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Internal: the record slot the field reads (-1 for none); set by the data set on open.
  void Bind(int slot, const dbcore::RecordStore* store);
  int Slot() const { return slot_; }
  // Internal: the data set is going away; the field stays, without it.
  void ForgetDataSet() {
    dataSet_ = nullptr;
    Bind(-1, nullptr);
  }
  // Internal: called by the data set after a value was stored.
  void Changed();
  // Internal: called by the data set before a value is stored.
  void Validate();

 protected:
  void SetDataType(TFieldType type) { dataType_ = type; }
  virtual void CheckTypeSize(int size) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* typeName) const;
  // The record image and slot to read, or nullptr when there is no value.
  // (Record and RawBytes are defined in dataset.h, where the data set is complete.)
  const std::uint8_t* Record() const;
  // Record for a field that Bind let read in place (bound, so slot_ >= 0).
  const std::uint8_t* InPlaceRecord() const;
  // A text of the bytes, made out of line: inlined where the length is known
  // to be short, the copy becomes a string instruction slower than the call.
  static String TextOf(std::string_view bytes);
  const dbcore::Slot& SlotInfo() const { return *slotInfo_; }
  std::string_view RawBytes() const;
  // Stores a value through the data set; `write` fills the slot of a row image.
  void Write(dbcore::SlotWriter write);
  void WriteBytes(std::string_view bytes);
  template <class T>
  void WriteNumber(T v) {
    Write([&](std::uint8_t* row, const dbcore::Slot& s, dbcore::ValueHeap&) {
      dbcore::RowAccess::StoreRaw(row, s, v);
      dbcore::RowAccess::SetNullBit(row, std::size_t(slot_), false);
    });
  }
  template <class T>
  T ReadNumber() const {
    const std::uint8_t* r = Record();
    return r ? dbcore::RowAccess::Load<T>(r, SlotInfo()) : T{};
  }

  virtual String GetAsString() const;
  virtual std::int32_t GetAsInteger() const { AccessError("Integer"); }
  virtual std::int64_t GetAsLargeInt() const { return GetAsInteger(); }
  virtual double GetAsFloat() const { AccessError("Float"); }
  virtual Currency GetAsCurrency() const;
  virtual bool GetAsBoolean() const { AccessError("Boolean"); }
  virtual TDateTime GetAsDateTime() const { AccessError("DateTime"); }
  virtual OleVariant GetAsVariant() const { AccessError("Variant"); }
  virtual void SetAsStringValue(const String&) { AccessError("String"); }
  virtual void SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
  virtual void SetAsLargeIntValue(std::int64_t v);
  virtual void SetAsFloatValue(double) { AccessError("Float"); }
  virtual void SetAsCurrencyValue(Currency v) { SetAsFloatValue(v.ToDouble()); }
  virtual void SetAsBooleanValue(bool) { AccessError("Boolean"); }
  virtual void SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
  virtual void SetVarValue(const OleVariant& v);
  virtual String GetText(bool displayText) const { (void)displayText; return GetAsString(); }

 private:
  String TextOf(bool displayText) const;

  TDataSet* dataSet_ = nullptr;
  String fieldName_;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  bool required_ = false;
  TFieldKind fieldKind_ = fkData;
  String displayLabel_;
  int displayWidth_ = 0;
  bool visible_ = true;
  bool readOnly_ = false;
  bool validating_ = false;
  TProviderFlags providerFlags_ = kDefaultProviderFlags;
  int slot_ = -1;
  const dbcore::Slot* slotInfo_ = nullptr;
  const dbcore::ValueHeap* heap_ = nullptr;
  // What the As... readers may read in place, which Bind chooses: only for
  // the classes whose getters are known to read the slot just so (a class
  // derived from them may read it otherwise, through its own getters).
  // kTextRef is a text slot that holds a heap reference only, kText one
  // that holds its value in place (or, when too long, out of line).
  enum class InPlace : std::uint8_t { kNone, kInt32, kInt64, kFloat64, kDateTime, kText, kTextRef };
  InPlace inPlace_ = InPlace::kNone;
  // Of the bound slot, for the readers in place: the null bit (its byte in
  // the row and its mask) and where the value begins in the row.
  std::uint8_t nullMask_ = 0;
  std::uint32_t nullByte_ = 0;
  std::uint32_t offset_ = 0;
};

// Text of at most Size characters (longer texts are cut on write), held as
// UTF-8; a null field reads as the empty text.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  int DataSize() const override { return Size() + 1; }

 protected:
  void CheckTypeSize(int size) const override;
  int DefaultDisplayWidth() const override;
  String GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  bool GetAsBoolean() const override;
  TDateTime GetAsDateTime() const override;
  OleVariant GetAsVariant() const override;
  void SetAsStringValue(const String& v) override;
  void SetAsIntegerValue(std::int32_t v) override;
  void SetAsLargeIntValue(std::int64_t v) override;
  void SetAsFloatValue(double v) override;
  void SetAsBooleanValue(bool v) override;
  void SetAsDateTimeValue(TDateTime v) override;
};

// Wide text: its Size counts UTF-16 units; held as UTF-8 like TStringField.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* AOwner);
  int DataSize() const override { return (Size() + 1) * 2; }
};

// A GUID in its braced 38-character text form.
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* AOwner);
  GUID AsGuid() const;
  void SetAsGuid(const GUID& g);

 protected:
  void CheckTypeSize(int size) const override;
};

// The numeric fields share range checks and display formats.
class TNumericField : public TField {
 public:
  using TField::TField;
  const String& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const String& f) { displayFormat_ = f; }
  const String& EditFormat() const { return editFormat_; }
  void SetEditFormat(const String& f) { editFormat_ = f; }

 private:
  String displayFormat_;
  String editFormat_;
};

// Integer fields of every width: 8, 16 and 32 bits signed and unsigned.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* AOwner);
  std::int64_t MinValue() const { return minValue_; }
  std::int64_t MaxValue() const { return maxValue_; }
  // 0 and 0 mean "the range of the type".
  void SetMinValue(std::int64_t v) { minValue_ = v; }
  void SetMaxValue(std::int64_t v) { maxValue_ = v; }
  int DataSize() const override { return 4; }

 protected:
  void SetTypeRange(TFieldType type, std::int64_t lo, std::int64_t hi);
  std::int64_t ReadInt() const;
  void WriteInt(std::int64_t v);
  String GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override { return ReadInt(); }
  double GetAsFloat() const override { return double(ReadInt()); }
  OleVariant GetAsVariant() const override;
  String GetText(bool displayText) const override;
  void SetAsStringValue(const String& v) override;
  void SetAsIntegerValue(std::int32_t v) override { WriteInt(v); }
  void SetAsLargeIntValue(std::int64_t v) override { WriteInt(v); }
  void SetAsFloatValue(double v) override;

 private:
  std::int64_t typeMin_ = INT32_MIN, typeMax_ = INT32_MAX;
  std::int64_t minValue_ = 0, maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner);
  int DataSize() const override { return 2; }
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* AOwner);
  int DataSize() const override { return 2; }
};
class TShortintField : public TIntegerField {
 public:
  explicit TShortintField(TComponent* AOwner);
  int DataSize() const override { return 1; }
};
class TByteField : public TIntegerField {
 public:
  explicit TByteField(TComponent* AOwner);
  int DataSize() const override { return 1; }
};
class TLongWordField : public TIntegerField {
 public:
  explicit TLongWordField(TComponent* AOwner);
};

// A key whose values the engine assigns: a null value on insert gets the
// next number above the largest one in the table.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TNumericField {
 public:
  explicit TLargeintField(TComponent* AOwner);
  int DataSize() const override { return 8; }

 protected:
  String GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override { return ReadNumber<std::int64_t>(); }
  double GetAsFloat() const override { return double(ReadNumber<std::int64_t>()); }
  OleVariant GetAsVariant() const override;
  String GetText(bool displayText) const override;
  void SetAsStringValue(const String& v) override;
  void SetAsIntegerValue(std::int32_t v) override { WriteNumber<std::int64_t>(v); }
  void SetAsLargeIntValue(std::int64_t v) override { WriteNumber<std::int64_t>(v); }
  void SetAsFloatValue(double v) override;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  // Significant digits of the general text form (15 by default).
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; }
  // A currency field shows money amounts.
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool c) { currency_ = c; }

 protected:
  double ReadFloat() const;
  void WriteFloat(double v);
  String GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  double GetAsFloat() const override { return ReadFloat(); }
  OleVariant GetAsVariant() const override;
  String GetText(bool displayText) const override;
  void SetAsStringValue(const String& v) override;
  void SetAsIntegerValue(std::int32_t v) override { WriteFloat(v); }
  void SetAsFloatValue(double v) override { WriteFloat(v); }

 private:
  int precision_ = 15;
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);

 protected:
  OleVariant GetAsVariant() const override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  int DataSize() const override { return 2; }
  // The texts of true and false, "True;False" by default.
  const String& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const String& v);

 protected:
  String GetAsString() const override;
  bool GetAsBoolean() const override { return ReadNumber<std::uint8_t>() != 0; }
  OleVariant GetAsVariant() const override;
  void SetAsStringValue(const String& v) override;
  void SetAsBooleanValue(bool v) override { WriteNumber<std::uint8_t>(v ? 1 : 0); }

 private:
  String displayValues_ = "True;False";
  String trueText_ = "True", falseText_ = "False";
};

// Date-times: TDateTimeField holds date and time, TDateField the date only,
// TTimeField the time of day only.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  const String& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const String& f) { displayFormat_ = f; }

 protected:
  virtual TDateTime ReadDateTime() const;
  virtual void WriteDateTime(TDateTime v);
  String GetAsString() const override;
  double GetAsFloat() const override { return ReadDateTime(); }
  TDateTime GetAsDateTime() const override { return ReadDateTime(); }
  OleVariant GetAsVariant() const override;
  String GetText(bool displayText) const override;
  void SetAsStringValue(const String& v) override;
  void SetAsFloatValue(double v) override { WriteDateTime(v); }
  void SetAsDateTimeValue(TDateTime v) override { WriteDateTime(v); }

 private:
  String displayFormat_;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  TDateTime ReadDateTime() const override;
  void WriteDateTime(TDateTime v) override;
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  TDateTime ReadDateTime() const override;
  void WriteDateTime(TDateTime v) override;
};

// Binary large objects; memo fields are their text forms.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);
  int DataSize() const override { return 0; }
  int BlobSize() const { return int(RawBytes().size()); }
  std::vector<std::uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<std::uint8_t>& bytes);
  // Replace the value with the stream's content from its position on, or
  // write the value at the stream's position.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 protected:
  void CheckTypeSize(int size) const override;
  String GetAsString() const override;
  OleVariant GetAsVariant() const override;
  void SetAsStringValue(const String& v) override { WriteBytes(v); }
  void SetVarValue(const OleVariant& v) override;
  String GetText(bool displayText) const override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);

 protected:
  OleVariant GetAsVariant() const override;
  String GetText(bool) const override { return GetAsString(); }
  void SetVarValue(const OleVariant& v) override { SetAsStringValue(VarToStr(v)); }
};

class TWideMemoField : public TMemoField {
 public:
  explicit TWideMemoField(TComponent* AOwner);
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
};

// Holds any variant value; AsString gives its text.
class TVariantField : public TField {
 public:
  explicit TVariantField(TComponent* AOwner);
  int DataSize() const override { return 16; }

 protected:
  OleVariant GetAsVariant() const override;
  String GetAsString() const override;
  std::int32_t GetAsInteger() const override { return GetAsVariant().AsInteger(); }
  std::int64_t GetAsLargeInt() const override { return GetAsVariant().AsInt64(); }
  double GetAsFloat() const override { return GetAsVariant().AsDouble(); }
  bool GetAsBoolean() const override { return GetAsVariant().AsBoolean(); }
  TDateTime GetAsDateTime() const override { return GetAsVariant().AsDateTime(); }
  void SetAsStringValue(const String& v) override { SetVarValue(OleVariant(v)); }
  void SetAsIntegerValue(std::int32_t v) override { SetVarValue(OleVariant(v)); }
  void SetAsLargeIntValue(std::int64_t v) override { SetVarValue(OleVariant(v)); }
  void SetAsFloatValue(double v) override { SetVarValue(OleVariant(v)); }
  void SetAsBooleanValue(bool v) override { SetVarValue(OleVariant(v)); }
  void SetAsDateTimeValue(TDateTime v) override { SetVarValue(OleVariant::FromDate(v)); }
  void SetVarValue(const OleVariant& v) override;
};

// The class that a data set creates for a field of each type by default;
// nullptr for a type without one.
TFieldClass DefaultFieldClass(TFieldType type);

// The fields of a data set, in order. Does not own them.
class TFields {
 public:
  int Count() const { return int(list_.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  TField* FindField(const String& name) const;  // ignoring letter case; nullptr if none
  int IndexOf(const TField* f) const;
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

  // Internal: list maintenance by the data set.
  void Add(TField* f) { list_.push_back(f); }
  void Remove(TField* f);
  void Clear() { list_.clear(); }

 private:
  std::vector<TField*> list_;
};

// The inline readers of TField need the complete data set.
#include "platform/db/dataset.h"
