// What client data sets and providers agree on beyond the IAppServer calls
// themselves: the kinds of a change and what a reconciliation does with a
// rejected one, the option bits of a records request, how parameters travel,
// the errors packet with which a server answers a delta, and how a failed
// server call turns back into an exception on the client's side.
//
// docs/provider.md describes the protocol as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/rtl/text_types.h"

class TParams;

// The kind of one change of a delta.
enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };

// What a reconciliation does with a change the server rejected:
//   raSkip     leave it in the change log (the default);
//   raAbort    leave it, and every rejected change after it, in the log;
//   raMerge    take the client's version as applied: the change leaves the log;
//   raCorrect  leave it in the log, as corrected by the handler, for the next apply;
//   raCancel   undo the change: the record gets back its original values;
//   raRefresh  as raCancel (the record is read anew with the next refresh).
enum TReconcileAction : std::uint8_t { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// Option bits of AS_GetRecords. A request with grReset, with parameters or
// with a command text starts a new read; one with none of them continues the
// read the provider has open (the next packet).
constexpr std::int32_t grMetaData = 1;  // packets always carry the structure; accepted for callers that ask
constexpr std::int32_t grReset = 2;

// Parameters travel as a variant array (low bound 0) with one element per
// parameter, each itself an array of its name, its value and, optionally, its
// data type (the TFieldType ordinal) and its kind (the TParamType ordinal).
// No parameters travel as Null.
OleVariant PackParams(const TParams& params);
// Replaces `params` by the packed ones; Null or Empty gives none. A malformed
// element raises EDatabaseError "Invalid parameters: ...".
void UnpackParams(const OleVariant& packed, TParams& params);
// Sets the values of the parameters of `params` that `packed` names (the
// output values a server sends back); others stay as they are.
void MergeParams(const OleVariant& packed, TParams& params);

// One change that a provider refused: its number in the delta (the changes
// counted from 0 in their order), the refusal's message and error code.
struct RejectedChange {
  std::int32_t change = 0;
  String message;
  std::int32_t errorCode = 0;
};

// The errors packet: a data packet with a record (CHANGE integer, MESSAGE
// wide memo, ERRORCODE integer) per rejected change; Null when none was.
OleVariant WriteErrorsPacket(const std::vector<RejectedChange>& rejected);
// Reads the errors packet that answered a delta of `changeCount` changes
// whose apply reported `errorCount` errors. Anything but a well-formed packet
// of exactly `errorCount` rejections of distinct changes of that delta raises
// EDatabaseError "Invalid errors packet: ...".
std::vector<RejectedChange> ReadErrorsPacket(const OleVariant& packet, int changeCount, int errorCount);

