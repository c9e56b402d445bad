/* The notes module's own interface: show the notes for a commodity code.
 * Declared for C and C++ at once (platform/oleaut/interface.h). */
#ifndef QAV_INTERFACES_QAV_TNVED_H
#define QAV_INTERFACES_QAV_TNVED_H

#include "platform/oleaut/oleauto.h"

/* 1: showcode: shows the page of `code` (the caller's text); S_OK when shown,
 * otherwise a failure code with the reason as the thread's error
 * information. */
#define IQAVVorn_SLOTS(M, M0, I) M(I, HRESULT, showcode, (BSTR code))
#define IQAVVorn_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVVorn_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVVorn, IUnknown, 0x11D43FAB, 0x048A, 0x474A, 0xA1, 0xC7, 0xF4, 0x50, 0xA7, 0x11, 0x2A, 0xB1)

#endif
