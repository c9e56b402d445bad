// TDataModule: the non-visual container of a module's components.
//
// A data module owns its components (connections, tables, their fields) in
// creation order and is built from a form resource: the constructor of a
// derived class calls InitForm with the name of its form, which creates the
// components of the form into the module (form_reader.h), so that the rest
// of that constructor finds them in place.
//
// The create event OnCreate runs once construction is complete (in
// AfterConstruction); with OldCreateOrder it runs instead inside InitForm,
// right after the form is read. OnDestroy runs before destruction starts.
#pragma once

#include <string_view>

#include "platform/rtl/component.h"

class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* AOwner = nullptr);

  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 protected:
  // Reads the form resource registered under `resourceName` into this module.
  void InitForm(std::string_view resourceName);
  // Fire OnCreate and OnDestroy when assigned.
  virtual void DoCreate();
  virtual void DoDestroy();

 private:
  bool oldCreateOrder_ = false;
};
