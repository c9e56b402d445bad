// TComponent: ownership, names, notifications and interfaces of components.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

namespace {

struct Event {
  String receiver;
  String subject;
  TOperation operation;
  friend bool operator==(const Event&, const Event&) = default;
  friend void PrintTo(const Event& e, std::ostream* os) {
    *os << e.receiver << "<-" << e.subject << (e.operation == opInsert ? "+" : "-");
  }
};

// A component that logs its notifications and its destruction.
class Logged : public TComponent {
 public:
  Logged(TComponent* owner, const String& name, std::vector<Event>& log) : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~Logged() override { log_.push_back({Name(), "", opRemove}); }
  using TComponent::Notification;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    log_.push_back({Name(), AComponent->Name(), Operation});
    TComponent::Notification(AComponent, Operation);
  }

 private:
  std::vector<Event>& log_;
};

}  // namespace

TEST(Component, OwnerKeepsCreationOrderAndDestroysInReverse) {
  std::vector<Event> log;
  auto* owner = NewObject<TComponent>();
  NewObject<Logged>(owner, "A", log);
  NewObject<Logged>(owner, "B", log);
  NewObject<Logged>(owner, "C", log);
  ASSERT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(0)->Name(), "A");
  EXPECT_EQ(owner->Components(2)->Name(), "C");
  EXPECT_EQ(owner->Components(1)->Owner(), owner);
  log.clear();
  owner->Free();
  std::vector<String> destroyed;
  for (const Event& e : log)
    if (e.subject.empty()) destroyed.push_back(e.receiver);
  EXPECT_EQ(destroyed, (std::vector<String>{"C", "B", "A"}));
}

TEST(Component, BadIndexRaisesTheListIndexError) {
  ObjectPtr<TComponent> owner = MakeObject<TComponent>();
  for (int index : {-1, 0}) {
    try {
      owner->Components(index);
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(Component, NamesMustBeIdentifiers) {
  ObjectPtr<TComponent> c = MakeObject<TComponent>();
  for (const char* good : {"a", "_x", "Table1", "vorn_conn", ""}) {
    EXPECT_NO_THROW(c->SetName(good)) << good;
    EXPECT_EQ(c->Name(), good);
  }
  for (const char* bad : {"1a", "a b", "a-b", "таблица", " a"}) {
    try {
      c->SetName(bad);
      FAIL() << bad;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), "'" + String(bad) + "' is not a valid component name");
    }
  }
}

TEST(Component, NamesAreUniqueUnderOneOwnerIgnoringCase) {
  ObjectPtr<TComponent> owner = MakeObject<TComponent>();
  ObjectPtr<TComponent> other = MakeObject<TComponent>();
  auto* a = NewObject<TComponent>(owner.get());
  a->SetName("Table");
  auto* b = NewObject<TComponent>(owner.get());
  try {
    b->SetName("TABLE");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named TABLE already exists");
  }
  EXPECT_EQ(b->Name(), "");
  a->SetName("table");  // renaming a component to a spelling of its own name
  EXPECT_EQ(owner->FindComponent("TaBlE"), a);
  EXPECT_EQ(owner->FindComponent("missing"), nullptr);
  EXPECT_EQ(owner->FindComponent(""), nullptr);
  auto* c = NewObject<TComponent>(other.get());
  EXPECT_NO_THROW(c->SetName("Table"));
  // Moving it under the first owner would make two of that name.
  EXPECT_THROW(owner->InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), other.get());
}

TEST(Component, InsertAndRemoveAreToldToOwnerAndSiblings) {
  std::vector<Event> log;
  auto* owner = NewObject<Logged>(nullptr, "Owner", log);
  auto* a = NewObject<Logged>(owner, "A", log);
  // Told once A is complete: A's own override hears it, and A has its name.
  EXPECT_EQ(log, (std::vector<Event>{{"Owner", "A", opInsert}, {"A", "A", opInsert}}));
  log.clear();
  auto* b = NewObject<Logged>(nullptr, "B", log);
  owner->InsertComponent(b);
  owner->RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  EXPECT_EQ(log, (std::vector<Event>{{"Owner", "B", opInsert},
                                     {"B", "B", opInsert},
                                     {"A", "B", opInsert},
                                     {"Owner", "A", opRemove},
                                     {"B", "A", opRemove},
                                     {"A", "A", opRemove}}));
  a->Free();
  owner->Free();
}

TEST(Component, FreeNotificationTellsTheLinkedComponentOnce) {
  std::vector<Event> log;
  auto* watcher = NewObject<Logged>(nullptr, "Watcher", log);
  auto* watched = NewObject<Logged>(nullptr, "Watched", log);
  watched->FreeNotification(watcher);
  watched->FreeNotification(watcher);
  log.clear();
  watched->Free();
  EXPECT_EQ(log, (std::vector<Event>{{"Watched", "", opRemove}, {"Watcher", "Watched", opRemove}}));
  log.clear();
  watcher->Free();
  EXPECT_EQ(log, (std::vector<Event>{{"Watcher", "", opRemove}}));
}

TEST(Component, FreeNotificationEndsWhenEitherSideGoesOrIsRemoved) {
  std::vector<Event> log;
  auto* a = NewObject<Logged>(nullptr, "A", log);
  auto* b = NewObject<Logged>(nullptr, "B", log);
  auto* c = NewObject<Logged>(nullptr, "C", log);
  a->FreeNotification(b);
  a->FreeNotification(c);
  b->Free();  // the watcher goes first: a must forget it
  a->RemoveFreeNotification(c);
  log.clear();
  a->Free();
  EXPECT_EQ(log, (std::vector<Event>{{"A", "", opRemove}}));
  c->Free();
}

TEST(Component, LoadingStateLastsUntilLoaded) {
  ObjectPtr<TComponent> c = MakeObject<TComponent>();
  EXPECT_TRUE(c->ComponentState().Empty());
  c->BeginLoading();
  EXPECT_EQ(c->ComponentState(), (TComponentState{csLoading, csReading}));
  c->EndReading();
  c->Loaded();
  EXPECT_TRUE(c->ComponentState().Empty());
}

TEST(Component, DesigningPassesToOwnedComponents) {
  ObjectPtr<TComponent> owner = MakeObject<TComponent>();
  auto* early = NewObject<TComponent>(owner.get());
  owner->SetDesigning(true);
  auto* late = NewObject<TComponent>(owner.get());
  EXPECT_TRUE(early->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning));
  owner->SetDesigning(false);
  EXPECT_FALSE(late->ComponentState().Contains(csDesigning));
}

namespace {

// Sees, while it is destroyed, whether its owner is marked as destroying.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, bool& ownerDestroying) : TComponent(owner), seen_(ownerDestroying) {}
  void BeforeDestruction() override {
    seen_ = Owner() == nullptr && ComponentState().Contains(csDestroying);
    TComponent::BeforeDestruction();
  }

 private:
  bool& seen_;
};

}  // namespace

TEST(Component, OwnedComponentsAreMarkedDestroyingAndUnlinkedBeforeTheirEnd) {
  bool seen = false;
  auto* owner = NewObject<TComponent>();
  NewObject<Probe>(owner, seen);
  owner->Free();
  EXPECT_TRUE(seen);
}

namespace {

struct IProbe : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0C7F3F8E-4F4B-4B8C-8F0B-8A4E6B1C2D11}");
  virtual int Answer() = 0;
};

class ProbeComponent : public Implements<TComponent, IProbe> {
 public:
  using Implements::Implements;
  int Answer() override { return 42; }
};

}  // namespace

TEST(Component, InterfacesOfAComponentDoNotCountItsLife) {
  ObjectPtr<TComponent> owner = MakeObject<TComponent>();
  auto* c = NewObject<ProbeComponent>(owner.get());
  c->SetTag(1001);
  {
    ComPtr<IUnknown> unknown(static_cast<TComponent*>(c));
    ComPtr<IProbe> probe = unknown.Query<IProbe>();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->Answer(), 42);
  }
  // Still alive and owned after the last reference went.
  EXPECT_EQ(owner->Components(0), c);
  EXPECT_EQ(c->Tag(), 1001);
}
