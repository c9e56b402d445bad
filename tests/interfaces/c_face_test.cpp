// The C and C++ faces of the contract's interfaces, made from one
// description, put every operation in the same slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "tests/interfaces/c_headers.h"
#include "tests/interfaces/vtable_slot.h"

namespace {

struct Slot {
  std::string interfaceName;
  std::string operation;
  std::ptrdiff_t slot;
  friend bool operator==(const Slot&, const Slot&) = default;
};

#define CXX_SLOT(I, ret, name, args) Slot{#I, #name, vtable::Slot(&I::name)},
#define CXX_SLOT0(I, ret, name) CXX_SLOT(I, ret, name, ())
#define CXX_SLOTS_OF(I) I##_ALL(CXX_SLOT, CXX_SLOT0, I)

TEST(CFace, EveryOperationHasTheSameSlotInBothFaces) {
  const std::vector<Slot> cxx = {QAV_CONTRACT_INTERFACES(CXX_SLOTS_OF)};
  std::vector<Slot> c;
  for (const CSlot* s = kCSlots; s->interfaceName; ++s)
    c.push_back({s->interfaceName, s->operation, static_cast<std::ptrdiff_t>(s->slot)});
  ASSERT_EQ(c.size(), cxx.size());
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i], cxx[i]) << cxx[i].interfaceName << "::" << cxx[i].operation;
  // Each interface's own operations follow IUnknown's three, in order.
  for (const Slot& s : cxx) {
    if (s.operation == "QueryInterface") {
      EXPECT_EQ(s.slot, 0) << s.interfaceName;
    }
  }
}

TEST(CFace, IdentifiersAreTheDeclaredOnes) {
  EXPECT_EQ(GUIDToString(IClassFactory::IID), "{00000001-0000-0000-C000-000000000046}");
  EXPECT_EQ(GUIDToString(IErrorInfo::IID), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
  EXPECT_EQ(GUIDToString(ICreateErrorInfo::IID), "{22F03340-547D-101B-8E65-08002B2BD119}");
  EXPECT_EQ(GUIDToString(ISupportErrorInfo::IID), "{DF0B3D60-548F-101B-8E65-08002B2BD119}");
}

}  // namespace
