#include "platform/forms/data_module.h"

#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) {}

void TDataModule::AfterConstruction() {
  TComponent::AfterConstruction();
  if (!oldCreateOrder_) DoCreate();
}

void TDataModule::BeforeDestruction() {
  TComponent::BeforeDestruction();
  DoDestroy();
}

void TDataModule::InitForm(std::string_view resourceName) {
  ReadFormResource(*this, resourceName);
  if (oldCreateOrder_) DoCreate();
}

void TDataModule::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TDataModule::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

namespace {

// The component-model classes that every form may name.
const RegisteredClass componentClass =
    ClassBuilder<TComponent>("TComponent").Property("Tag", &TComponent::SetTag).Register();

const RegisteredClass dataModuleClass =
    ClassBuilder<TDataModule>("TDataModule", "TComponent")
        .Property("OldCreateOrder", &TDataModule::SetOldCreateOrder)
        .Property("OnCreate", &TDataModule::OnCreate)
        .Property("OnDestroy", &TDataModule::OnDestroy)
        .Register();

}  // namespace
