// IDispatch, the late-bound automation interface: members are found by
// dispatch identifier (or by name through GetIDsOfNames) and called through
// Invoke with their arguments in a DISPPARAMS block of OleVariants.
//
// The call helpers and a base class for objects that serve IDispatch from a
// table of members are in platform/com/dispatch_object.h.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/widestring.h"

class OleVariant;
// Type information is not provided on this platform: GetTypeInfoCount answers 0.
struct ITypeInfo;

using DISPID = std::int32_t;
using LCID = std::uint32_t;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr std::uint16_t DISPATCH_METHOD = 0x1;
constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of one Invoke. As COM passes them, `rgvarg` holds the
// arguments in reverse order (the last argument first), and the named ones
// (such as the value of a property put, DISPID_PROPERTYPUT) come first.
struct DISPPARAMS {
  OleVariant* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  std::uint32_t cArgs = 0;
  std::uint32_t cNamedArgs = 0;
};

// What a member that failed with DISP_E_EXCEPTION reports about the failure.
struct EXCEPINFO {
  std::uint16_t wCode = 0;
  WideString bstrSource;
  WideString bstrDescription;
  WideString bstrHelpFile;
  std::uint32_t dwHelpContext = 0;
  HRESULT scode = 0;
};

struct IDispatch : IUnknown {
  static constexpr GUID IID = GUID::Literal("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  // Fills `ids` with one identifier per name (DISPID_UNKNOWN for an unknown
  // one, then answering DISP_E_UNKNOWNNAME). `riid` is reserved: IID_NULL.
  virtual HRESULT GetIDsOfNames(const GUID& riid, const WideString* names, std::uint32_t count,
                                LCID lcid, DISPID* ids) = 0;
  // `result` and `excepInfo` and `argErr` may be nil.
  virtual HRESULT Invoke(DISPID member, const GUID& riid, LCID lcid, std::uint16_t flags,
                         DISPPARAMS* params, OleVariant* result, EXCEPINFO* excepInfo,
                         std::uint32_t* argErr) = 0;
};
