#include "platform/rtl/component.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace {

bool IsIdentifier(const String& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || digit(c); });
}

// Component names are identifiers, so ASCII case folding compares them fully.
bool SameIdentifier(const String& a, const String& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void Erase(std::vector<TComponent*>& list, const TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// The owner learns of a new component only in AfterConstruction: until the
// most-derived constructor has run, receivers would see a partial object.
TComponent::TComponent(TComponent* AOwner) {
  if (!AOwner) return;
  AOwner->ValidateRename(this, name_);
  AOwner->components_.push_back(this);
  owner_ = AOwner;
  if (AOwner->state_.Contains(csDesigning)) state_.Include(csDesigning);
}

void TComponent::AfterConstruction() {
  TPersistent::AfterConstruction();
  if (owner_) owner_->Notification(this, opInsert);
}

TComponent::~TComponent() {
  Destroying();
  NotifyFreeNotifications();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { Destroying(); }

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

HRESULT TComponent::QueryInterface(const GUID& iid, void** obj) { return QueryByLookup(this, iid, obj); }

// A component's life belongs to its owner or its creator, not to references.
ULONG TComponent::AddRef() { return static_cast<ULONG>(-1); }
ULONG TComponent::Release() { return static_cast<ULONG>(-1); }

void* TComponent::GetInterface(const GUID& iid) {
  return iid == IUnknown::IID ? static_cast<IUnknown*>(this) : TPersistent::GetInterface(iid);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameIdentifier(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->owner_ == this) return;
  ValidateRename(AComponent, AComponent->name_);
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  if (state_.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent->owner_ != this) return;
  Notification(AComponent, opRemove);
  Erase(components_, AComponent);
  AComponent->owner_ = nullptr;
}

void TComponent::SetName(const String& NewName) {
  if (NewName == name_) return;
  if (!NewName.empty() && !IsIdentifier(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  if (owner_) owner_->ValidateRename(this, NewName);
  name_ = NewName;
}

void TComponent::ValidateRename(const TComponent* AComponent, const String& newName) const {
  TComponent* other = FindComponent(newName);
  if (other && other != AComponent)
    throw EComponentError("A component named " + newName + " already exists");
}

void TComponent::SetDesigning(bool designing) {
  if (designing)
    state_.Include(csDesigning);
  else
    state_.Exclude(csDesigning);
  for (TComponent* c : components_) c->SetDesigning(designing);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) != freeNotifies_.end()) return;
  freeNotifies_.push_back(AComponent);
  AComponent->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Erase(freeNotifies_, AComponent);
  Erase(AComponent->freeNotifies_, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) RemoveFreeNotification(AComponent);
  // A receiver may free components of this owner, so the index is kept in range.
  std::size_t i = components_.size();
  while (i > 0) {
    --i;
    components_[i]->Notification(AComponent, Operation);
    i = std::min(i, components_.size());
  }
}

void TComponent::NotifyFreeNotifications() {
  while (!freeNotifies_.empty()) {
    TComponent* watcher = freeNotifies_.back();
    RemoveFreeNotification(watcher);
    watcher->Notification(this, opRemove);
  }
}

// Owned components go last first, each unlinked before it is freed, so that
// the owner's list never holds a component being destroyed.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    c->owner_ = nullptr;
    c->Free();
  }
}
