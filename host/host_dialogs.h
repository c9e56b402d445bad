// The host's dialog service (IQAVDialogs) for a host without windows: a
// dialog "shows" its message by printing it on standard error, and the
// service keeps every message shown, so that a test or the command line can
// read what a module told its user.
//
// Nobody is there to press a button, so a dialog answers at once: with the
// answer of its default button when it has buttons of its own, otherwise
// with 1 (OK).
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/widestring.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text_types.h"

// What a dialog showed.
struct ShownMessage {
  WideString caption;
  WideString text;
  std::int32_t kind = 0;
  std::int32_t flags = 0;
  std::int32_t helpContext = 0;
  std::int32_t answer = 0;
};

class HostDialogs : public Implements<TInterfacedObject, IQAVDialogs> {
 public:
  // IQAVDialogs
  std::int32_t CreateDialog(IQAVDialog** Dialog) override;

  // The messages shown so far, oldest first.
  const std::vector<ShownMessage>& Messages() const { return messages_; }
  // Whether messages are printed on standard error (they are by default).
  void SetEcho(bool echo) { echo_ = echo; }
  bool Echo() const { return echo_; }
  // A message as it is printed: "CAPTION: TEXT" ("message: TEXT" without a
  // caption).
  static String Line(const ShownMessage& message);

  // For the dialogs: keeps (and prints) a message.
  void Show(const ShownMessage& message);

 private:
  std::vector<ShownMessage> messages_;
  bool echo_ = true;
};
