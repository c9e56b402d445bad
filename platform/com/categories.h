// The standard component category manager: the COM face of the registry
// stand-in's category tables. It is registered in process under
// CLSID_StdComponentCategoriesMgr when the platform loads (in each module's
// copy, over that copy's tables), so that code
// written against COM creates it and asks it for ICatRegister or
// ICatInformation, as it would on a system with a registry.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/registry.h"
#include "platform/com/unknown.h"
#include "platform/com/widestring.h"

constexpr CLSID CLSID_StdComponentCategoriesMgr =
    GUID::Literal("{0002E005-0000-0000-C000-000000000046}");

struct CATEGORYINFO {
  CATID catid;
  LCID lcid = 0;
  WideString szDescription;
};

struct IEnumGUID : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0002E000-0000-0000-C000-000000000046}");
  // Up to `count` items into `items`; S_OK when all were there, else S_FALSE.
  virtual HRESULT Next(std::uint32_t count, GUID* items, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** clone) = 0;
};

struct IEnumCATEGORYINFO : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0002E011-0000-0000-C000-000000000046}");
  virtual HRESULT Next(std::uint32_t count, CATEGORYINFO* items, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumCATEGORYINFO** clone) = 0;
};

struct ICatRegister : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0002E012-0000-0000-C000-000000000046}");
  virtual HRESULT RegisterCategories(std::uint32_t count, const CATEGORYINFO* categories) = 0;
  virtual HRESULT UnRegisterCategories(std::uint32_t count, const CATID* catids) = 0;
  virtual HRESULT RegisterClassImplCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) = 0;
  virtual HRESULT RegisterClassReqCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) = 0;
  virtual HRESULT UnRegisterClassReqCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) = 0;
};

// Counts of categories passed to ICatInformation; kAllCategories (-1) as the
// implemented count lists every class, as the required count ignores what
// classes require.
constexpr std::uint32_t kAllCategories = 0xFFFFFFFF;

struct ICatInformation : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0002E013-0000-0000-C000-000000000046}");
  virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) = 0;
  // CAT_E_CATIDNOEXIST for a category that is not registered.
  virtual HRESULT GetCategoryDesc(const CATID& catid, LCID lcid, WideString* description) = 0;
  virtual HRESULT EnumClassesOfCategories(std::uint32_t implementedCount, const CATID* implemented,
                                          std::uint32_t requiredCount, const CATID* required,
                                          IEnumGUID** classes) = 0;
  // S_OK when the class is among those EnumClassesOfCategories would list, else S_FALSE.
  virtual HRESULT IsClassOfCategories(const CLSID& clsid, std::uint32_t implementedCount,
                                      const CATID* implemented, std::uint32_t requiredCount,
                                      const CATID* required) = 0;
  virtual HRESULT EnumImplCategoriesOfClass(const CLSID& clsid, IEnumGUID** categories) = 0;
  virtual HRESULT EnumReqCategoriesOfClass(const CLSID& clsid, IEnumGUID** categories) = 0;
};
