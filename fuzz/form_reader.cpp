// Fuzzes the form reader: any text either builds components into a fresh
// data module or fails with EFormError; nothing else may escape, crash or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"

namespace {

enum TFuzzMode { fmOne, fmTwo, fmThree };

class TFuzzTable : public TComponent {
 public:
  using TComponent::TComponent;
  void SetLines(TStrings* value) { lines.Assign(value); }
  TStringList lines;
  String text;
  TFuzzTable* master = nullptr;
  TNotifyEvent AfterOpen;
};

class TFuzzField : public TComponent {
 public:
  using TComponent::TComponent;
  void SetTable(TFuzzTable* value) { table = value; }
  void SetSize(std::int32_t value) {
    if (value < 0) throw EDatabaseError("Invalid field size");
    size = value;
  }
  TFuzzTable* table = nullptr;
  std::int32_t size = 0;
  std::int8_t small = 0;
  double ratio = 0;
  bool flag = false;
  TFuzzMode mode = fmOne;
  Set<TFuzzMode> modes;
};

class TFuzzAbstract : public TFuzzField {
 public:
  virtual void Check() = 0;

 protected:
  using TFuzzField::TFuzzField;
};

class TFuzzModule : public TDataModule {
 public:
  using TDataModule::TDataModule;
  void Handler(TObject*) {}
  TFuzzTable* main = nullptr;
};

const EnumNames<TFuzzMode> modeNames = {"fmOne", "fmTwo", "fmThree"};

const RegisteredClass tableClass = ClassBuilder<TFuzzTable>("TFuzzTable", "TComponent")
                                       .Property("Lines", &TFuzzTable::SetLines)
                                       .Property("Text", &TFuzzTable::text)
                                       .Property("Master", [](TFuzzTable& t, TFuzzTable* m) { t.master = m; })
                                       .Property("AfterOpen", &TFuzzTable::AfterOpen)
                                       .Register();

const RegisteredClass fieldClass = ClassBuilder<TFuzzField>("TFuzzField", "TComponent")
                                       .Property("Size", &TFuzzField::SetSize)
                                       .Property("Small", &TFuzzField::small)
                                       .Property("Ratio", &TFuzzField::ratio)
                                       .Property("Flag", &TFuzzField::flag)
                                       .Property("Mode", &TFuzzField::mode, modeNames)
                                       .Property("Modes", &TFuzzField::modes, modeNames)
                                       .NestsIn(&TFuzzField::SetTable)
                                       .Register();

const RegisteredClass abstractClass = ClassBuilder<TFuzzAbstract>("TFuzzAbstract", "TFuzzField").Register();

const RegisteredClass moduleClass = ClassBuilder<TFuzzModule>("TFuzzModule", "TDataModule")
                                        .Component("main", &TFuzzModule::main)
                                        .Method("Handler", &TFuzzModule::Handler)
                                        .Register();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ObjectPtr<TFuzzModule> module = MakeObject<TFuzzModule>();
  try {
    ReadForm(*module, text, "fuzz");
  } catch (const EFormError&) {
  }
  return 0;
}
