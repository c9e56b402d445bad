// The provider protocol between a client table and an application server.
//
// An application server publishes named providers; a client table fetches
// data packets from one (AS_GetRecords), sends back its change log as a delta
// (AS_ApplyUpdates), and may exchange parameters, row requests, commands and
// free-form data with it. IAppServer is the early-bound (dual) form; servers
// that only answer IDispatch are called through IAppServerDisp, which invokes
// the same operations by their dispatch identifiers.
//
// Every operation follows the COM error convention: it answers S_OK or a
// failure code, with error information set for the caller, and its result
// comes back in the last argument. OwnerData travels to the provider and back
// unchanged unless the provider's handlers replace it.
//
// ILocalAppServer is the platform's own way in beside IAppServer for a server
// in the client's process: the client hands it its change log as it holds it
// instead of writing it into a delta packet that the server reads back.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/com/widestring.h"
#include "platform/db/change_log.h"

class TFieldDefs;

struct IAppServer : IDispatch {
  static constexpr GUID IID = GUID::Literal("{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}");
  // 1: applies `Delta` (a delta packet of inserts, changes and deletes),
  // stopping after more than `MaxErrors` rejected changes (-1: never).
  // `ErrorCount` receives the number rejected; `Result` a packet of the
  // rejected changes with their messages, Null when none was rejected.
  virtual HRESULT AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                                  std::int32_t MaxErrors, std::int32_t& ErrorCount,
                                  OleVariant& OwnerData, OleVariant& Result) = 0;
  // 2: a data packet of the next `Count` records (-1: all that remain, 0: the
  // structure only); `RecsOut` receives how many it holds. `Options` are the
  // request's option bits, `CommandText` replaces the provider's command when
  // not empty, and `Params` carries parameter values in and out.
  virtual HRESULT AS_GetRecords(const WideString& ProviderName, std::int32_t Count,
                                std::int32_t& RecsOut, std::int32_t Options,
                                const WideString& CommandText, OleVariant& Params,
                                OleVariant& OwnerData, OleVariant& Result) = 0;
  // 3: hands `Data` to the provider's data-request handler; its answer.
  virtual HRESULT AS_DataRequest(const WideString& ProviderName, const OleVariant& Data,
                                 OleVariant& Result) = 0;
  // 4: the names of the server's providers, an array of strings.
  virtual HRESULT AS_GetProviderNames(OleVariant& Result) = 0;
  // 5: the provider's parameters as a parameter packet.
  virtual HRESULT AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData,
                               OleVariant& Result) = 0;
  // 6: a packet about the single record `Row` (a one-record packet), for the
  // request bits of `RequestType` (fetch the record anew, its details, ...).
  virtual HRESULT AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                                std::int32_t RequestType, OleVariant& OwnerData,
                                OleVariant& Result) = 0;
  // 7: runs the provider's command, or `CommandText` when not empty, with
  // `Params`, which comes back with the output values.
  virtual HRESULT AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                             OleVariant& Params, OleVariant& OwnerData) = 0;
};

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
// Its operations pass C++ objects, so only a client and a server of the same
// build may use them: operation 1 takes and gives only C types, so that any
// server answering the interface can be asked it first, and a client takes
// the local way only when the server's identity is its own (IsSameBuild);
// any other server gets the delta.
struct ILocalAppServer : IUnknown {
  static constexpr GUID IID = GUID::Literal("{D29720AE-5730-4ABC-9729-DA59E2BF14FB}");
  // 1: the server's build identity (PlatformBuildIdentity), a NUL-terminated
  // text of static storage.
  virtual const char* BuildIdentity() = 0;
  // 2: AS_ApplyUpdates for the delta that `Changes` stand for, with the same
  // steps and the same answers (ErrorCount, OwnerData, Result), in the COM
  // error convention of IAppServer.
  virtual HRESULT AS_ApplyChanges(const WideString& ProviderName, const LocalChanges& Changes,
                                  std::int32_t MaxErrors, std::int32_t& ErrorCount, OleVariant& OwnerData,
                                  OleVariant& Result) = 0;
};

// The identity of this build of the platform: the compiler and its version,
// the C++ library and its version, and the build (the project's version and
// a value made once per build tree), e.g.
// "12.2.0 libstdc++ 20220819 VornTNVED 3.0.2.1 3f9c...".
const char* PlatformBuildIdentity();

// Whether `server` was built as this platform was, so that its C++ operations
// may be called; false for nil.
bool IsSameBuild(ILocalAppServer* server);

// The dispatch identifiers of IAppServer's operations.
constexpr DISPID DISPID_AS_ApplyUpdates = 20000000;
constexpr DISPID DISPID_AS_GetRecords = 20000001;
constexpr DISPID DISPID_AS_DataRequest = 20000002;
constexpr DISPID DISPID_AS_GetProviderNames = 20000003;
constexpr DISPID DISPID_AS_GetParams = 20000004;
constexpr DISPID DISPID_AS_RowRequest = 20000005;
constexpr DISPID DISPID_AS_Execute = 20000006;

// The late-bound form of IAppServer: a dispatch object called through Invoke
// with the operations' dispatch identifiers and the same arguments, out and
// in-out ones by reference. A failing call raises: EOleException with the
// member's own description and code when it reported an exception,
// EOleSysError otherwise.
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

 private:
  // Invokes method `member` with `args` given in call order.
  OleVariant Call(DISPID member, std::span<const OleVariant> args) const;

  ComPtr<IDispatch> dispatch_;
};
