#include "platform/rtl/interface_list.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/exceptions.h"

// References leave the list into a local declared before the guard, so their
// release (which may free an object and run its code) comes after the unlock.

void TInterfaceList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TInterfaceList::Count() const {
  Guard guard(mutex_);
  return static_cast<int>(items_.size());
}

ComPtr<IUnknown> TInterfaceList::Items(int index) const {
  Guard guard(mutex_);
  CheckIndex(index, static_cast<int>(items_.size()));
  return items_[static_cast<std::size_t>(index)];
}

void TInterfaceList::SetItems(int index, const ComPtr<IUnknown>& item) {
  ComPtr<IUnknown> old;
  Guard guard(mutex_);
  CheckIndex(index, static_cast<int>(items_.size()));
  old = std::exchange(items_[static_cast<std::size_t>(index)], item);
}

ComPtr<IUnknown> TInterfaceList::Last() const {
  Guard guard(mutex_);
  return Items(static_cast<int>(items_.size()) - 1);
}

int TInterfaceList::Add(const ComPtr<IUnknown>& item) {
  Guard guard(mutex_);
  items_.push_back(item);
  return static_cast<int>(items_.size()) - 1;
}

void TInterfaceList::Insert(int index, const ComPtr<IUnknown>& item) {
  Guard guard(mutex_);
  CheckIndex(index, static_cast<int>(items_.size()) + 1);
  items_.insert(items_.begin() + index, item);
}

void TInterfaceList::Delete(int index) {
  ComPtr<IUnknown> old;
  Guard guard(mutex_);
  CheckIndex(index, static_cast<int>(items_.size()));
  old = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
}

void TInterfaceList::Clear() {
  std::vector<ComPtr<IUnknown>> old;
  Guard guard(mutex_);
  old.swap(items_);
}

int TInterfaceList::IndexOf(const IUnknown* item) const {
  Guard guard(mutex_);
  const auto it = std::find_if(items_.begin(), items_.end(), [&](const ComPtr<IUnknown>& p) { return p.get() == item; });
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TInterfaceList::Remove(const IUnknown* item) {
  Guard guard(mutex_);
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}
