// The thread's error information and the error object: CreateErrorInfo,
// SetErrorInfo and GetErrorInfo of error_info.h.
//
// These are the one piece of the platform that the host and every module in
// the process share, in a library of their own (libqaverrorinfo.so): a
// failure that a module records on the calling thread is what the host reads
// there, and the other way round. Everything else of the platform is each
// module's own copy. The object is made here, not in a module, so that a host
// may keep it after the module that recorded it has been unloaded. Its texts
// are WideString, so the host and the modules must be built with one C++
// library until the slots take C types.
#include <atomic>

#include "platform/com/error_info.h"

namespace {

class ErrorInfoObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (iid == IUnknown::IID || iid == IErrorInfo::IID) {
      *obj = static_cast<IErrorInfo*>(this);
    } else if (iid == ICreateErrorInfo::IID) {
      *obj = static_cast<ICreateErrorInfo*>(this);
    } else {
      *obj = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override { return Out(guid, guid_); }
  HRESULT GetSource(WideString* source) override { return Out(source, source_); }
  HRESULT GetDescription(WideString* description) override { return Out(description, description_); }
  HRESULT GetHelpFile(WideString* helpFile) override { return Out(helpFile, helpFile_); }
  HRESULT GetHelpContext(std::uint32_t* helpContext) override { return Out(helpContext, helpContext_); }

  HRESULT SetGUID(const GUID& guid) override { return In(guid_, guid); }
  HRESULT SetSource(const WideString& source) override { return In(source_, source); }
  HRESULT SetDescription(const WideString& description) override { return In(description_, description); }
  HRESULT SetHelpFile(const WideString& helpFile) override { return In(helpFile_, helpFile); }
  HRESULT SetHelpContext(std::uint32_t helpContext) override { return In(helpContext_, helpContext); }

 private:
  template <class T>
  static HRESULT Out(T* to, const T& value) {
    if (!to) return E_POINTER;
    *to = value;
    return S_OK;
  }
  template <class T>
  static HRESULT In(T& to, const T& value) {
    to = value;
    return S_OK;
  }

  std::atomic<ULONG> count_{0};
  GUID guid_;
  WideString source_, description_, helpFile_;
  std::uint32_t helpContext_ = 0;
};

ComPtr<IErrorInfo>& ThreadErrorInfo() {
  thread_local ComPtr<IErrorInfo> slot;
  return slot;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  ComPtr<ICreateErrorInfo> created(new ErrorInfoObject);
  *info = created.Detach();
  return S_OK;
}

HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  ThreadErrorInfo() = ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = ThreadErrorInfo().Detach();
  return *info ? S_OK : S_FALSE;
}
