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

class FuzzTable : public TComponent {
 public:
  using TComponent::TComponent;
  void SetLines(TStrings* value) { lines.Assign(value); }
  TStringList lines;
  String text;
  FuzzTable* master = nullptr;
  TNotifyEvent AfterOpen;
};

class FuzzField : public TComponent {
 public:
  using TComponent::TComponent;
  void SetTable(FuzzTable* value) { table = value; }
  void SetSize(std::int32_t value) {
    if (value < 0) throw EDatabaseError("Invalid field size");
    size = value;
  }
  FuzzTable* table = nullptr;
  std::int32_t size = 0;
  std::int8_t small = 0;
  double ratio = 0;
  bool flag = false;
  TFuzzMode mode = fmOne;
  Set<TFuzzMode> modes;
};

class FuzzAbstract : public FuzzField {
 public:
  virtual void Check() = 0;

 protected:
  using FuzzField::FuzzField;
};

class FuzzModule : public TDataModule {
 public:
  using TDataModule::TDataModule;
  void Handler(TObject*) {}
  FuzzTable* main = nullptr;
};

const EnumNames<TFuzzMode> modeNames = {"fmOne", "fmTwo", "fmThree"};

const RegisteredClass tableClass = ClassBuilder<FuzzTable>("FuzzTable", "TComponent")
                                       .Property("Lines", &FuzzTable::SetLines)
                                       .Property("Text", &FuzzTable::text)
                                       .Property("Master", [](FuzzTable& t, FuzzTable* m) { t.master = m; })
                                       .Property("AfterOpen", &FuzzTable::AfterOpen)
                                       .Register();

const RegisteredClass fieldClass = ClassBuilder<FuzzField>("FuzzField", "TComponent")
                                       .Property("Size", &FuzzField::SetSize)
                                       .Property("Small", &FuzzField::small)
                                       .Property("Ratio", &FuzzField::ratio)
                                       .Property("Flag", &FuzzField::flag)
                                       .Property("Mode", &FuzzField::mode, modeNames)
                                       .Property("Modes", &FuzzField::modes, modeNames)
                                       .NestsIn(&FuzzField::SetTable)
                                       .Register();

const RegisteredClass abstractClass = ClassBuilder<FuzzAbstract>("FuzzAbstract", "FuzzField").Register();

const RegisteredClass moduleClass = ClassBuilder<FuzzModule>("FuzzModule", "TDataModule")
                                        .Component("main", &FuzzModule::main)
                                        .Method("Handler", &FuzzModule::Handler)
                                        .Register();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ObjectPtr<FuzzModule> module = MakeObject<FuzzModule>();
  try {
    ReadForm(*module, text, "fuzz");
  } catch (const EFormError&) {
  }
  return 0;
}
