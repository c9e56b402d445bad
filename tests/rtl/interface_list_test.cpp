// TInterfaceList: the references it holds, its index errors, its use from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/interface_list.h"

namespace {

// Counts how many of its kind are alive.
class Counted : public TInterfacedObject {
 public:
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }

 private:
  int& alive_;
};

ComPtr<IUnknown> Make(int& alive) { return ComPtr<IUnknown>(NewObject<Counted>(alive)); }

}  // namespace

TEST(InterfaceList, HoldsCountedReferences) {
  int alive = 0;
  TInterfaceList list;
  const ComPtr<IUnknown> kept = Make(alive);
  list.Add(kept);
  list.Add(Make(alive));
  list.Insert(0, Make(alive));
  EXPECT_EQ(alive, 3);
  EXPECT_EQ(list.IndexOf(kept.get()), 1);
  EXPECT_EQ(list.Remove(kept.get()), 1);
  EXPECT_EQ(list.Remove(kept.get()), -1);
  EXPECT_EQ(alive, 3);  // `kept` still holds its object
  list.Delete(0);
  EXPECT_EQ(alive, 2);
  list.SetItems(0, kept);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(list.First(), kept);
  EXPECT_EQ(list.Last(), kept);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(alive, 1);
}

TEST(InterfaceList, ReleasesWhatItHoldsWhenDestroyed) {
  int alive = 0;
  {
    TInterfaceList list;
    list.Add(Make(alive));
  }
  EXPECT_EQ(alive, 0);
}

TEST(InterfaceList, BadIndexesRaiseTheListIndexError) {
  int alive = 0;
  TInterfaceList list;
  list.Add(Make(alive));
  const std::function<void()> calls[] = {[&] { list.Items(1); }, [&] { list.Delete(-1); },
                                         [&] { list.Insert(2, nullptr); }, [&] { list.SetItems(1, nullptr); }};
  for (const auto& call : calls) EXPECT_THROW(call(), EListError);
  list.Clear();
  try {
    list.Last();
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
}

TEST(InterfaceList, ThreadsShareOneList) {
  int alive = 0;
  TInterfaceList list;
  std::vector<ComPtr<IUnknown>> objects;
  for (int i = 0; i < 64; ++i) objects.push_back(Make(alive));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const ComPtr<IUnknown>& item = objects[static_cast<std::size_t>((t * 16 + round) % 64)];
        list.Add(item);
        // A sequence under the list's lock: nobody may remove in between.
        list.Lock();
        const int index = list.IndexOf(item.get());
        EXPECT_GE(index, 0);
        list.Delete(index);
        list.Unlock();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(alive, 64);
}
