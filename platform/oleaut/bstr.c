/* Texts: one block of the 32-bit byte length, the units and a NUL unit; the
 * BSTR points just past the length. */
#include <stdlib.h>
#include <string.h>

#include "platform/oleaut/internal.h"
#include "platform/oleaut/oleauto.h"

#define LENGTH_PREFIX sizeof(uint32_t)

static uint32_t* Prefix(BSTR text) { return (uint32_t*)((char*)text - LENGTH_PREFIX); }

static BSTR AllocBytes(const void* bytes, UINT byteLength) {
  /* The length and the NUL must fit the 32-bit prefix and size_t. */
  if (byteLength > UINT32_MAX - LENGTH_PREFIX - sizeof(OLECHAR)) return NULL;
  char* block = malloc(LENGTH_PREFIX + (size_t)byteLength + sizeof(OLECHAR));
  if (!block) return NULL;
  uint32_t length = byteLength;
  memcpy(block, &length, LENGTH_PREFIX);
  char* units = block + LENGTH_PREFIX;
  if (bytes) memcpy(units, bytes, byteLength);
  memset(units + byteLength, 0, sizeof(OLECHAR));
  QAV_COUNT(QAV_LIVE_BSTR, 1);
  return (BSTR)units;
}

static UINT UnitLength(const OLECHAR* text) {
  UINT n = 0;
  while (text[n]) ++n;
  return n;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return NULL;
  return SysAllocStringLen(text, UnitLength(text));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > UINT32_MAX / sizeof(OLECHAR)) return NULL;
  return AllocBytes(text, length * (UINT)sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

INT SysReAllocStringLen(BSTR* text, const OLECHAR* source, UINT length) {
  if (!text) return 0;
  BSTR copy = SysAllocStringLen(source, length);
  if (!copy) return 0;
  SysFreeString(*text);
  *text = copy;
  return 1;
}

INT SysReAllocString(BSTR* text, const OLECHAR* source) {
  return SysReAllocStringLen(text, source, source ? UnitLength(source) : 0);
}

void SysFreeString(BSTR text) {
  if (!text) return;
  QAV_COUNT(QAV_LIVE_BSTR, -1);
  free(Prefix(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *Prefix(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / (UINT)sizeof(OLECHAR); }
