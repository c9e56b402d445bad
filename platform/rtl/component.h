// TComponent: the owned, named object of the component model.
//
// A component may have an owner, which keeps its components in creation
// order, finds them by name and destroys them, in reverse order, when it is
// destroyed itself. Components learn of each other's insertion and removal
// through Notification: an owner tells its components when one joins or
// leaves, and a component that asked with FreeNotification is told when
// another one goes. The form reader marks a component with csLoading and
// csReading while it sets its properties and calls Loaded when it is done.
//
// TComponent implements IUnknown without counting (AddRef and Release never
// free it), so that components may implement interfaces for the host through
// Implements<TComponent, I...> while their owner keeps their lifetime.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/sets.h"

enum TComponentStateFlag { csLoading, csReading, csDesigning, csDestroying };
using TComponentState = Set<TComponentStateFlag>;

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent, public IUnknown {
 public:
  // Joins AOwner's components (when AOwner is not nil); the opInsert
  // notification follows in AfterConstruction, when the object is complete.
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  HRESULT QueryInterface(const GUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TComponent* Components(int index) const;
  // The owned component of that name, ignoring letter case; nil if none.
  TComponent* FindComponent(const String& name) const;

  // Moves AComponent under this owner, or out of it; opInsert and opRemove
  // notifications go to the owner and its components.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  const String& Name() const { return name_; }
  // An empty name or an identifier (letter or "_", then letters, digits or
  // "_"), unique under the owner ignoring letter case; otherwise EComponentError.
  virtual void SetName(const String& NewName);

  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  TComponentState ComponentState() const { return state_; }
  // The form reader's brackets: csLoading (and csReading) while the reader
  // sets properties; Loaded ends loading.
  void BeginLoading() { state_ = state_ + TComponentState{csLoading, csReading}; }
  void EndReading() { state_.Exclude(csReading); }
  // Marks this component and those it owns as being designed (or not).
  void SetDesigning(bool designing);
  // Called once the reader has set every property; clears csLoading.
  virtual void Loaded();

  // Links this component and AComponent so that each is told (Notification
  // with opRemove) when the other is destroyed; a component keeping a pointer
  // to another asks this of it. RemoveFreeNotification ends the link.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  // Told when AComponent joins or leaves this component, or its owner, and
  // when a component linked by FreeNotification is destroyed. The inherited
  // behaviour drops the link to a removed component and passes the message on
  // to the owned components; overrides call it.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void* GetInterface(const GUID& iid) override;

 private:
  void Destroying();
  void ValidateRename(const TComponent* AComponent, const String& newName) const;
  void DestroyComponents();
  void NotifyFreeNotifications();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  String name_;
  std::intptr_t tag_ = 0;
  TComponentState state_;
};
