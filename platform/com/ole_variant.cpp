#include "platform/com/ole_variant.h"

#include <memory>
#include <new>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/rtl/exceptions.h"

namespace {

[[noreturn]] void Unsupported(VARTYPE vt) {
  throw EVariantError("Variant type " + std::to_string(vt) + " does not convert");
}

void Check(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) throw EVariantError("Error creating variant or safe array");
}

// The OLE code a value of platform code `type` crosses as.
VARTYPE CodeOf(TVarType type) {
  switch (type) {
    case varString:
    case varUString: return VT_BSTR;
    case varEmpty: case varNull: case varSmallint: case varInteger: case varSingle:
    case varDouble: case varCurrency: case varDate: case varOleStr: case varDispatch:
    case varError: case varBoolean: case varVariant: case varUnknown: case varShortInt:
    case varByte: case varWord: case varLongWord: case varInt64: case varUInt64:
      return type;
  }
  Unsupported(type);
}

VARIANT Convert(const OleVariant& value);

// Writes `value` as a new value of code `vt` where `p` points: the value of
// a VARIANT or an element of an array, which then owns what is written.
void Store(VARTYPE vt, void* p, const OleVariant& value) {
  switch (vt) {
    case VT_I2: *static_cast<SHORT*>(p) = static_cast<SHORT>(value.AsInteger()); return;
    case VT_I4: *static_cast<LONG*>(p) = value.AsInteger(); return;
    case VT_R4: *static_cast<FLOAT*>(p) = static_cast<FLOAT>(value.AsDouble()); return;
    case VT_R8: *static_cast<DOUBLE*>(p) = value.AsDouble(); return;
    case VT_CY: static_cast<CY*>(p)->int64 = value.AsCurrency().Scaled; return;
    case VT_DATE: *static_cast<DATE*>(p) = value.AsDateTime(); return;
    case VT_BSTR: {
      const WideString text = value.AsWideString();
      BSTR b = BStr::Alloc(text);
      if (!b && !text.empty()) throw std::bad_alloc();
      *static_cast<BSTR*>(p) = b;
      return;
    }
    case VT_DISPATCH: *static_cast<IDispatch**>(p) = value.AsDispatch().Detach(); return;
    case VT_ERROR: *static_cast<SCODE*>(p) = value.AsError(); return;
    case VT_BOOL: *static_cast<VARIANT_BOOL*>(p) = ToVariantBool(value.AsBoolean()); return;
    case VT_VARIANT: *static_cast<VARIANT*>(p) = Convert(value); return;
    case VT_UNKNOWN: *static_cast<IUnknown**>(p) = value.AsUnknown().Detach(); return;
    case VT_I1: *static_cast<CHAR*>(p) = static_cast<CHAR>(value.AsInteger()); return;
    case VT_UI1: *static_cast<BYTE*>(p) = static_cast<BYTE>(value.AsInteger()); return;
    case VT_UI2: *static_cast<USHORT*>(p) = static_cast<USHORT>(value.AsInteger()); return;
    case VT_UI4: *static_cast<ULONG*>(p) = static_cast<ULONG>(value.AsInt64()); return;
    case VT_I8: *static_cast<LONGLONG*>(p) = value.AsInt64(); return;
    case VT_UI8: *static_cast<ULONGLONG*>(p) = value.AsUInt64(); return;
  }
  Unsupported(vt);
}

// The value of code `vt` where `p` points, copied.
OleVariant Load(VARTYPE vt, const void* p) {
  switch (vt) {
    case VT_EMPTY: return OleVariant();
    case VT_NULL: return OleVariant::Null();
    case VT_I2: return *static_cast<const SHORT*>(p);
    case VT_I4:
    case VT_INT: return std::int32_t{*static_cast<const LONG*>(p)};
    case VT_R4: return *static_cast<const FLOAT*>(p);
    case VT_R8: return *static_cast<const DOUBLE*>(p);
    case VT_CY: return Currency::FromScaled(static_cast<const CY*>(p)->int64);
    case VT_DATE: return OleVariant::FromDate(*static_cast<const DATE*>(p));
    case VT_BSTR: return BStr::Wide(*static_cast<const BSTR*>(p));
    case VT_DISPATCH: return ComPtr<IDispatch>(*static_cast<IDispatch* const*>(p));
    case VT_ERROR: return OleVariant::FromError(*static_cast<const SCODE*>(p));
    case VT_BOOL: return FromVariantBool(*static_cast<const VARIANT_BOOL*>(p));
    case VT_VARIANT: return FromVARIANT(*static_cast<const VARIANT*>(p));
    case VT_UNKNOWN: return ComPtr<IUnknown>(*static_cast<IUnknown* const*>(p));
    case VT_I1: return static_cast<std::int8_t>(*static_cast<const CHAR*>(p));
    case VT_UI1: return *static_cast<const BYTE*>(p);
    case VT_UI2: return *static_cast<const USHORT*>(p);
    case VT_UI4:
    case VT_UINT: return std::uint32_t{*static_cast<const ULONG*>(p)};
    case VT_I8: return std::int64_t{*static_cast<const LONGLONG*>(p)};
    case VT_UI8: return std::uint64_t{*static_cast<const ULONGLONG*>(p)};
  }
  Unsupported(vt);
}

struct ArrayDestroyer {
  void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using ArrayOwner = std::unique_ptr<SAFEARRAY, ArrayDestroyer>;

// Steps `indices` to the next element, the first dimension fastest; false
// after the last.
bool Next(std::vector<LONG>& indices, const std::vector<SAFEARRAYBOUND>& bounds) {
  for (std::size_t d = 0; d < indices.size(); ++d) {
    if (++indices[d] < bounds[d].lLbound + static_cast<LONG>(bounds[d].cElements)) return true;
    indices[d] = bounds[d].lLbound;
  }
  return false;
}

// Whether `array` is an array of bytes as the shared library makes them.
bool IsPlainBytes(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  return (array->fFeatures & FADF_HAVEVARTYPE) && SUCCEEDED(SafeArrayGetVartype(array, &vt)) && vt == VT_UI1 &&
         array->cbElements == 1;
}

// Whether a VARIANT's byte array may be held as it is: one the shared
// library made, unlocked, whose owner may free and resize it.
bool IsAdoptable(const VARIANT& value) {
  constexpr USHORT kNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE;
  return value.vt == (VT_ARRAY | VT_UI1) && value.parray && IsPlainBytes(value.parray) && value.parray->cLocks == 0 &&
         !(value.parray->fFeatures & kNotOwned);
}

bool IsEmptyShape(const std::vector<SAFEARRAYBOUND>& bounds) {
  for (const SAFEARRAYBOUND& b : bounds)
    if (b.cElements == 0) return true;
  return false;
}

SAFEARRAY* ToSafeArray(const OleVariant& value) {
  const VARTYPE vt = CodeOf(value.Type() & varTypeMask);
  const std::int32_t dims = VarArrayDimCount(value);
  std::vector<SAFEARRAYBOUND> bounds(static_cast<std::size_t>(dims));
  for (std::int32_t d = 0; d < dims; ++d) {
    const std::int32_t low = VarArrayLowBound(value, d + 1);
    bounds[static_cast<std::size_t>(d)] = {
        static_cast<ULONG>(std::int64_t{VarArrayHighBound(value, d + 1)} - low + 1), low};
  }
  if (vt == VT_UI1) {
    // A byte array is a SAFEARRAY already: the copy is the variant's own copy.
    OleVariant copy = value;
    return VarArrayReleaseBytes(copy);
  }
  ArrayOwner array(SafeArrayCreate(vt, static_cast<UINT>(dims), bounds.data()));
  if (!array) throw std::bad_alloc();
  if (IsEmptyShape(bounds)) return array.release();
  std::vector<LONG> indices(bounds.size());
  for (std::size_t d = 0; d < bounds.size(); ++d) indices[d] = bounds[d].lLbound;
  std::vector<std::int32_t> at(bounds.size());
  do {
    void* element = nullptr;
    Check(SafeArrayPtrOfIndex(array.get(), indices.data(), &element));
    at.assign(indices.begin(), indices.end());
    Store(vt, element, value.GetElement(at));
  } while (Next(indices, bounds));
  return array.release();
}

OleVariant FromSafeArray(VARTYPE vt, SAFEARRAY* array) {
  if (!array) throw EVariantError("Variant is not an array");
  VARTYPE elem = vt;
  if (vt == VT_INT) elem = VT_I4;
  if (vt == VT_UINT) elem = VT_UI4;
  CodeOf(elem);
  const UINT dims = SafeArrayGetDim(array);
  std::vector<SAFEARRAYBOUND> bounds(dims);
  std::vector<std::int32_t> platformBounds;
  for (UINT d = 0; d < dims; ++d) {
    LONG low = 0, high = 0;
    Check(SafeArrayGetLBound(array, d + 1, &low));
    Check(SafeArrayGetUBound(array, d + 1, &high));
    bounds[d] = {static_cast<ULONG>(std::int64_t{high} - low + 1), low};
    platformBounds.push_back(low);
    platformBounds.push_back(high);
  }
  if (elem == VT_UI1 && IsPlainBytes(array)) {
    SAFEARRAY* copy = nullptr;
    Check(SafeArrayCopy(array, &copy));
    return VarArrayAdoptBytes(copy);
  }
  OleVariant result = VarArrayCreate(platformBounds, elem);
  if (IsEmptyShape(bounds)) return result;
  std::vector<LONG> indices(bounds.size());
  for (std::size_t d = 0; d < bounds.size(); ++d) indices[d] = bounds[d].lLbound;
  std::vector<std::int32_t> at(bounds.size());
  do {
    void* element = nullptr;
    Check(SafeArrayPtrOfIndex(array, indices.data(), &element));
    at.assign(indices.begin(), indices.end());
    result.PutElement(at, Load(vt, element));
  } while (Next(indices, bounds));
  return result;
}

VARIANT Convert(const OleVariant& value) {
  if (value.IsByRef()) return Convert(value.Deref());
  OwnedVariant out;
  VARIANT& v = *out.put();
  if (value.IsArray()) {
    v.parray = ToSafeArray(value);
    v.vt = static_cast<VARTYPE>(VT_ARRAY | CodeOf(value.Type() & varTypeMask));
    return out.Detach();
  }
  const VARTYPE vt = CodeOf(value.Type());
  if (vt == VT_VARIANT) Unsupported(vt);
  if (vt != VT_EMPTY && vt != VT_NULL) Store(vt, &v.llVal, value);
  v.vt = vt;
  return out.Detach();
}

}  // namespace

VARIANT ToVARIANT(const OleVariant& value) { return Convert(value); }

VARIANT ToVARIANT(OleVariant&& value) {
  if (value.Type() != (varArray | varByte)) {
    VARIANT v = Convert(value);
    value = OleVariant();
    return v;
  }
  VARIANT v;
  VariantInit(&v);
  v.parray = VarArrayReleaseBytes(value);
  v.vt = VT_ARRAY | VT_UI1;
  return v;
}

OleVariant FromVARIANT(VARIANT&& value) {
  OwnedVariant owner = OwnedVariant::Attach(value);
  VariantInit(&value);
  if (!IsAdoptable(owner.get())) return owner.Value();
  return VarArrayAdoptBytes(owner.Detach().parray);
}

OleVariant FromVARIANT(const VARIANT& value) {
  const VARTYPE base = value.vt & VT_TYPEMASK;
  if ((value.vt & VT_BYREF) != 0) {
    if (!value.byref) throw EVariantError("Variant reference is nil");
    if ((value.vt & VT_ARRAY) != 0) return FromSafeArray(base, *value.pparray);
    return Load(base, value.byref);
  }
  if ((value.vt & VT_ARRAY) != 0) return FromSafeArray(base, value.parray);
  if (value.vt != base) Unsupported(value.vt);
  if (base == VT_VARIANT) Unsupported(base);
  return Load(base, &value.llVal);
}

OwnedVariant::OwnedVariant(const OwnedVariant& other) {
  VariantInit(&v_);
  Check(VariantCopy(&v_, &other.v_));
}
