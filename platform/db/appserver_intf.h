/* The provider protocol between a client table and an application server.
 *
 * An application server publishes named providers; a client table fetches
 * data packets from one (AS_GetRecords), sends back its change log as a delta
 * (AS_ApplyUpdates), and may exchange parameters, row requests, commands and
 * free-form data with it. IAppServer is the early-bound (dual) form, declared
 * for C11 and C++ (platform/oleaut/interface.h): its seven operations follow
 * the four of IDispatch. Servers that only answer IDispatch are called
 * through IAppServerDisp (C++ only), which invokes the same operations by
 * their dispatch identifiers.
 *
 * Types and ownership are OLE Automation's:
 * - ProviderName and CommandText are the caller's BSTRs, borrowed (nil is
 *   the empty text); Delta, Data and Row are the caller's VARIANTs, passed by
 *   value and borrowed: the callee neither clears nor keeps them;
 * - Params and OwnerData are in-out: the caller's VARIANTs, which the callee
 *   may clear and fill anew, leaving there a value the caller owns;
 * - Result is out: the callee initialises it first, whatever comes, and
 *   fills it with a value the caller clears; the counts (ErrorCount,
 *   RecsOut) are out too, 0 until the operation sets them.
 * A data packet (Delta, Result) is a one-dimensional SAFEARRAY of bytes,
 * VT_ARRAY | VT_UI1.
 *
 * No exception leaves an operation. Each answers S_OK, or a failure code
 * with the reason as the thread's error information for IAppServer: the
 * code of a system error, 0xA0004004 for the silent abort, E_UNEXPECTED
 * otherwise; E_POINTER for a nil out or in-out pointer. A failed operation
 * leaves Result empty and the counts 0, and Params and OwnerData as they
 * came. OwnerData travels to the provider and back unchanged unless the
 * provider's handlers replace it.
 *
 * 1: applies `Delta` (a delta packet of inserts, changes and deletes),
 *   stopping after more than `MaxErrors` rejected changes (-1: never).
 *   `ErrorCount` receives the number rejected; `Result` a packet of the
 *   rejected changes with their messages, Null when none was rejected.
 * 2: a data packet of the next `Count` records (-1: all that remain, 0: the
 *   structure only); `RecsOut` receives how many it holds. `Options` are the
 *   request's option bits, `CommandText` replaces the provider's command
 *   when not empty, and `Params` carries parameter values in and out.
 * 3: hands `Data` to the provider's data-request handler; its answer.
 * 4: the names of the server's providers, an array of strings.
 * 5: the provider's parameters as a parameter packet.
 * 6: a packet about the single record `Row` (a one-record packet), for the
 *   request bits of `RequestType` (fetch the record anew, its details, ...).
 * 7: runs the provider's command, or `CommandText` when not empty, with
 *   `Params`, which comes back with the output values.
 *
 * ILocalAppServer (C++ only) is the platform's own way in beside IAppServer
 * for a server in the client's process: the client hands it its change log
 * as it holds it instead of writing it into a delta packet that the server
 * reads back. */
#ifndef QAV_PLATFORM_DB_APPSERVER_INTF_H
#define QAV_PLATFORM_DB_APPSERVER_INTF_H

#include "platform/oleaut/dispatch.h"

#define IAppServer_SLOTS(M, M0, I)                                                                          \
  M(I, HRESULT, AS_ApplyUpdates,                                                                            \
    (BSTR ProviderName, VARIANT Delta, int32_t MaxErrors, int32_t * ErrorCount, VARIANT * OwnerData,        \
     VARIANT * Result))                                                                                     \
  M(I, HRESULT, AS_GetRecords,                                                                              \
    (BSTR ProviderName, int32_t Count, int32_t * RecsOut, int32_t Options, BSTR CommandText,                \
     VARIANT * Params, VARIANT * OwnerData, VARIANT * Result))                                              \
  M(I, HRESULT, AS_DataRequest, (BSTR ProviderName, VARIANT Data, VARIANT * Result))                        \
  M(I, HRESULT, AS_GetProviderNames, (VARIANT * Result))                                                    \
  M(I, HRESULT, AS_GetParams, (BSTR ProviderName, VARIANT * OwnerData, VARIANT * Result))                   \
  M(I, HRESULT, AS_RowRequest,                                                                              \
    (BSTR ProviderName, VARIANT Row, int32_t RequestType, VARIANT * OwnerData, VARIANT * Result))           \
  M(I, HRESULT, AS_Execute, (BSTR ProviderName, BSTR CommandText, VARIANT * Params, VARIANT * OwnerData))
#define IAppServer_ALL(M, M0, I) IDispatch_ALL(M, M0, I) IAppServer_SLOTS(M, M0, I)
QAV_INTERFACE(IAppServer, IDispatch, 0x1AEFCC20, 0x7A24, 0x11D2, 0x98, 0xB0, 0xC6, 0x9B, 0xEB, 0x4B, 0x5B, 0x6D)

/* The dispatch identifiers of IAppServer's operations, for late-bound calls. */
#ifdef __cplusplus
constexpr DISPID DISPID_AS_ApplyUpdates = 20000000;
constexpr DISPID DISPID_AS_GetRecords = 20000001;
constexpr DISPID DISPID_AS_DataRequest = 20000002;
constexpr DISPID DISPID_AS_GetProviderNames = 20000003;
constexpr DISPID DISPID_AS_GetParams = 20000004;
constexpr DISPID DISPID_AS_RowRequest = 20000005;
constexpr DISPID DISPID_AS_Execute = 20000006;
#else
enum {
  DISPID_AS_ApplyUpdates = 20000000,
  DISPID_AS_GetRecords = 20000001,
  DISPID_AS_DataRequest = 20000002,
  DISPID_AS_GetProviderNames = 20000003,
  DISPID_AS_GetParams = 20000004,
  DISPID_AS_RowRequest = 20000005,
  DISPID_AS_Execute = 20000006
};
#endif

#ifdef __cplusplus
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/ole_variant.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/com/widestring.h"
#include "platform/db/change_log.h"

class TFieldDefs;

// The C++ face's calls of IAppServer's early-bound operations, with the
// platform's texts and variants: the arguments are converted at the
// boundary, and when the call succeeded the in-out ones are written back and
// the result adopted (a packet without a copy). Each answers the operation's
// result code; a failure leaves the error information for the caller
// (CheckSafeCallResult) and the arguments as they were.
namespace AppServerCall {
HRESULT ApplyUpdates(IAppServer* server, const WideString& ProviderName, OleVariant Delta, std::int32_t MaxErrors,
                     std::int32_t& ErrorCount, OleVariant& OwnerData, OleVariant& Result);
HRESULT GetRecords(IAppServer* server, const WideString& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
                   std::int32_t Options, const WideString& CommandText, OleVariant& Params, OleVariant& OwnerData,
                   OleVariant& Result);
HRESULT DataRequest(IAppServer* server, const WideString& ProviderName, const OleVariant& Data, OleVariant& Result);
HRESULT GetProviderNames(IAppServer* server, OleVariant& Result);
HRESULT GetParams(IAppServer* server, const WideString& ProviderName, OleVariant& OwnerData, OleVariant& Result);
HRESULT RowRequest(IAppServer* server, const WideString& ProviderName, const OleVariant& Row,
                   std::int32_t RequestType, OleVariant& OwnerData, OleVariant& Result);
HRESULT Execute(IAppServer* server, const WideString& ProviderName, const WideString& CommandText,
                OleVariant& Params, OleVariant& OwnerData);
}  // namespace AppServerCall

// The changes of a client's change log as the client holds them: entries of
// its log over its own rows (`store`, whose fields are `fields`), in the
// order they are applied. They mean what the delta of the same log means:
// change n of the set is change n of that delta, with the same rows, the same
// originals and the same field definitions as the delta carries them.
struct LocalChanges {
  const dbcore::RecordStore& store;
  const TFieldDefs& fields;
  std::span<const dbcore::ChangeLog::Entry> changes;
};

// Answered by an application server that lives in the client's process and
// applies changes where the client holds them (AppServerObject does). It is
// never marshalled: a proxy, a forwarding or late-bound wrapper and a remote
// connection do not answer it, and their clients send a delta through
// IAppServer as ever.
//
// The client is inside the call: its rows stay as they are until the call
// returns, and the server neither changes them nor keeps any view of them
// (a value, a row pointer, the field definitions) past the return.
//
// Operation 2 passes a C++ object (LocalChanges, which refers to the
// client's rows and field definitions), so the interface is the C++ face's
// alone, and only a client and a server of the same build may use that
// operation: the objects it refers to have one layout only within one
// compiler, C++ library and build. Operation 1 takes and gives only C types,
// so that any server answering the interface can be asked it first, and a
// client takes the local way only when the server's identity is its own
// (IsSameBuild); any other server, a host in C and a module built with
// another C++ library get the delta through IAppServer. The other arguments
// of operation 2 are IAppServer's C types, with AS_ApplyUpdates's ownership
// and failure answers.
struct ILocalAppServer : IUnknown {
  static constexpr GUID IID = GUID::Literal("{D29720AE-5730-4ABC-9729-DA59E2BF14FB}");
  // 1: the server's build identity (PlatformBuildIdentity), a NUL-terminated
  // text of static storage.
  virtual const char* BuildIdentity() = 0;
  // 2: AS_ApplyUpdates for the delta that `Changes` stand for, with the same
  // steps and the same answers (ErrorCount, OwnerData, Result), in the COM
  // error convention of IAppServer (the error information for this
  // interface).
  virtual HRESULT AS_ApplyChanges(BSTR ProviderName, const LocalChanges& Changes, std::int32_t MaxErrors,
                                  std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) = 0;

 protected:
  ~ILocalAppServer() = default;
};

// The identity of this build of the platform: the compiler and its version,
// the C++ library and its version, and the build (the project's version and
// a value made once per build tree), e.g.
// "12.2.0 libstdc++ 20220819 VornTNVED 3.0.2.1 3f9c...".
const char* PlatformBuildIdentity();

// Whether `server` was built as this platform was, so that its C++ operations
// may be called; false for nil.
bool IsSameBuild(ILocalAppServer* server);

// The late-bound form of IAppServer: a dispatch object called through Invoke
// with the operations' dispatch identifiers and the same arguments, out and
// in-out ones by reference (DispatchInvoke). A failing call raises:
// EOleException with the member's own description and code when it reported
// an exception, EOleSysError otherwise.
class IAppServerDisp {
 public:
  static constexpr GUID IID = IAppServer::IID;

  IAppServerDisp() = default;
  explicit IAppServerDisp(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

  IDispatch* Dispatch() const { return dispatch_.get(); }
  explicit operator bool() const { return static_cast<bool>(dispatch_); }

  OleVariant AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                             std::int32_t MaxErrors, std::int32_t& ErrorCount,
                             OleVariant& OwnerData) const;
  OleVariant AS_GetRecords(const WideString& ProviderName, std::int32_t Count,
                           std::int32_t& RecsOut, std::int32_t Options,
                           const WideString& CommandText, OleVariant& Params,
                           OleVariant& OwnerData) const;
  OleVariant AS_DataRequest(const WideString& ProviderName, const OleVariant& Data) const;
  OleVariant AS_GetProviderNames() const;
  OleVariant AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData) const;
  OleVariant AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                           std::int32_t RequestType, OleVariant& OwnerData) const;
  void AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                  OleVariant& Params, OleVariant& OwnerData) const;

  // Method `member` on C arguments as they came to a forwarding object
  // (DispatchInvokeVariants): in call order, borrowed, by-reference ones
  // pointing at the caller's storage; the member's result goes to `result`.
  void Call(DISPID member, std::span<const VARIANT> args, VARIANT* result) const;

 private:
  // Invokes method `member` with `args` given in call order.
  OleVariant Call(DISPID member, std::vector<OleVariant> args) const;

  ComPtr<IDispatch> dispatch_;
};

#endif
#endif
