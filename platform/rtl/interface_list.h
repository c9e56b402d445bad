// TInterfaceList: a list of counted interface references that several threads
// may share. Every operation takes the list's own lock; Lock and Unlock hold
// it across a sequence of operations (the lock is recursive).
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/rtl/object.h"

class TInterfaceList : public TObject {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  int Count() const;
  // Index errors raise EListError "List index out of bounds (%d)".
  ComPtr<IUnknown> Items(int index) const;
  void SetItems(int index, const ComPtr<IUnknown>& item);
  ComPtr<IUnknown> First() const { return Items(0); }
  ComPtr<IUnknown> Last() const;

  // Adds a reference at the end; the new item's index.
  int Add(const ComPtr<IUnknown>& item);
  void Insert(int index, const ComPtr<IUnknown>& item);
  void Delete(int index);
  void Clear();
  // The first item that is the same pointer, or -1.
  int IndexOf(const IUnknown* item) const;
  // Deletes the first item that is the same pointer; its former index, or -1.
  int Remove(const IUnknown* item);

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  void CheckIndex(int index, int limit) const;

  mutable std::recursive_mutex mutex_;
  std::vector<ComPtr<IUnknown>> items_;
};
