// The exception hierarchy of the run-time layers. A failure inside the module
// is an exception derived from Exception; its message is native UTF-8 text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/com/hresult.h"
#include "platform/rtl/text_types.h"

class Exception : public std::exception {
 public:
  explicit Exception(String message) : message_(std::move(message)) {}
  const String& Message() const { return message_; }
  void SetMessage(String message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  String message_;
};

// The silent abort: handlers that catch exceptions to show them pass it over.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  EAbort() : Exception("Operation aborted") {}
};

class EConvertError : public Exception {
  using Exception::Exception;
};
class EListError : public Exception {
  using Exception::Exception;
};
class EStringListError : public EListError {
  using EListError::EListError;
};
class EVariantError : public Exception {
  using Exception::Exception;
};
class EAbstractError : public Exception {
  using Exception::Exception;
};
class EIntfCastError : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
class EComponentError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public Exception {
  using Exception::Exception;
};
class EReadError : public Exception {
  using Exception::Exception;
};

class EDatabaseError : public Exception {
  using Exception::Exception;
};

// A persistent field of a data set that the field definitions it opens with,
// or those of a packet it loads, cannot hold: none of its name, or one of a
// type the field cannot take.
class EFieldMismatch : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// An error of the client-data engine, with the engine's error code
// (0x2601 for a key violation).
class EDBClient : public EDatabaseError {
 public:
  EDBClient(String message, std::int32_t errorCode)
      : EDatabaseError(std::move(message)), errorCode_(errorCode) {}
  std::int32_t ErrorCode() const { return errorCode_; }

 private:
  std::int32_t errorCode_;
};

class EOleError : public Exception {
  using Exception::Exception;
};

// A failing COM call: the message and the result code it returned.
class EOleSysError : public EOleError {
 public:
  EOleSysError(String message, HRESULT errorCode)
      : EOleError(std::move(message)), errorCode_(errorCode) {}
  HRESULT ErrorCode() const { return errorCode_; }

 private:
  HRESULT errorCode_;
};

class EWriteError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public Exception {
  using Exception::Exception;
};

// A failing system call: the message and the system's error number.
class EOSError : public Exception {
 public:
  EOSError(String message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// A failure that a late-bound member reported (DISP_E_EXCEPTION): its
// description as the message, its own result code, and where to read more.
class EOleException : public EOleSysError {
 public:
  EOleException(String message, HRESULT errorCode, String source, String helpFile,
                std::uint32_t helpContext)
      : EOleSysError(std::move(message), errorCode),
        source_(std::move(source)),
        helpFile_(std::move(helpFile)),
        helpContext_(helpContext) {}
  const String& Source() const { return source_; }
  const String& HelpFile() const { return helpFile_; }
  std::uint32_t HelpContext() const { return helpContext_; }

 private:
  String source_;
  String helpFile_;
  std::uint32_t helpContext_;
};

// A change that a provider could not apply: the refusal's message and the
// error code of whoever refused it (a database's own code, or 0).
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(String message, std::int32_t errorCode)
      : EDatabaseError(std::move(message)), errorCode_(errorCode) {}
  std::int32_t ErrorCode() const { return errorCode_; }

 private:
  std::int32_t errorCode_;
};

// A change that the server rejected, as a client data set's reconciliation
// hands it to its OnReconcileError handler.
class EReconcileError : public EUpdateError {
  using EUpdateError::EUpdateError;
};
