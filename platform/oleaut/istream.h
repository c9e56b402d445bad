/* IStream, the byte stream of the binary contract, declared for C11 and C++
 * (interface.h): a blob crosses a slot as one. Every operation answers a
 * result code; out-arguments may be nil where OLE allows it (the count read
 * or written, the new position).
 *
 * Stat's name is a text the callee makes with SysAllocString and the caller
 * frees with SysFreeString; it is nil with STATFLAG_NONAME and for a stream
 * without a name, which is every stream of this system. */
#ifndef QAV_OLEAUT_ISTREAM_H
#define QAV_OLEAUT_ISTREAM_H

#include "platform/oleaut/oleauto.h"

/* Origins of Seek. */
enum { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum { STGTY_STREAM = 2 };
/* Flags of Stat and Commit. */
enum { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STGC_DEFAULT = 0 };
/* Lock types of LockRegion; named apart from the C library's file-lock macros. */
enum { STGLOCK_WRITE = 1, STGLOCK_EXCLUSIVE = 2, STGLOCK_ONLYONCE = 4 };

/* What Stat tells of a stream. Times count 100 ns units since 1601, as
 * FILETIME does; 0 when unknown. */
typedef struct STATSTG {
  OLECHAR* pwcsName;
  DWORD type;
  ULONGLONG cbSize;
  ULONGLONG mtime;
  ULONGLONG ctime;
  ULONGLONG atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

/* Read answers S_OK with fewer bytes than asked at the end of the stream. */
#define ISequentialStream_SLOTS(M, M0, I)                           \
  M(I, HRESULT, Read, (void* buffer, ULONG count, ULONG* read))     \
  M(I, HRESULT, Write, (const void* buffer, ULONG count, ULONG* written))
#define ISequentialStream_ALL(M, M0, I) IUnknown_ALL(M, M0, I) ISequentialStream_SLOTS(M, M0, I)
QAV_INTERFACE(ISequentialStream, IUnknown, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D)

/* Seek's `origin` is one of STREAM_SEEK_*; a position before the start
 * fails with STG_E_INVALIDFUNCTION, one beyond the end is allowed. CopyTo
 * copies up to `count` bytes from the current position to `target`. */
#define IStream_SLOTS(M, M0, I)                                                        \
  M(I, HRESULT, Seek, (LONGLONG move, DWORD origin, ULONGLONG* newPosition))            \
  M(I, HRESULT, SetSize, (ULONGLONG newSize))                                           \
  M(I, HRESULT, CopyTo, (IStream * target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written)) \
  M(I, HRESULT, Commit, (DWORD flags))                                                  \
  M0(I, HRESULT, Revert)                                                                \
  M(I, HRESULT, LockRegion, (ULONGLONG offset, ULONGLONG count, DWORD lockType))        \
  M(I, HRESULT, UnlockRegion, (ULONGLONG offset, ULONGLONG count, DWORD lockType))      \
  M(I, HRESULT, Stat, (STATSTG * stat, DWORD flags))                                    \
  M(I, HRESULT, Clone, (IStream * *clone))
#define IStream_ALL(M, M0, I) ISequentialStream_ALL(M, M0, I) IStream_SLOTS(M, M0, I)
QAV_INTERFACE(IStream, ISequentialStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#endif
