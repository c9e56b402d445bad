// Texts for the slots a test calls: Arg(u"text") is a BSTR in-argument that
// lives to the end of the call's full expression, and Text(b) takes a BSTR a
// slot gave back.
#pragma once

#include "platform/com/bstr.h"

namespace test_text {

class Arg {
 public:
  Arg(const WideString& text) : b_(text) {}
  operator BSTR() const { return b_.get(); }

 private:
  BStr b_;
};

inline WideString Text(BSTR b) { return BStr::Take(b); }

}  // namespace test_text
