/*
 * Routes a command message from its target up the owner chain until a handler marks it handled;
 * the sending variants build the record, post it and raise an error when nobody handled it.
 */
#include "QVMessages.h"

#include <cstdio>

#include "QVErrors.h"

void TQVComponent::Dispatch(TQVMessage& Msg) {
  auto handler = fHandlers.find(Msg.Msg);
  if (handler != fHandlers.end()) handler->second(Msg);
}

void QVPostMessage(TQVComponent* Target, TQVMessage& Msg) {
  // Cleared first so that a record sent before does not count as already handled.
  Msg.Handled = QVFalse;
  for (TQVComponent* target = Target; target; target = target->Owner()) {
    target->Dispatch(Msg);
    if (Msg.Handled != QVFalse) return;
  }
}

std::string QVUnhandledMessageText(uint32_t MsgType) {
  char digits[16];
  // Id 0x2414 is shown as "$00002014".
  std::snprintf(digits, sizeof digits, "%08X", MsgType - 0x400u);
  return std::string("Unable to handle message ($") + digits + ").";
}

void QVSendMessage(TQVComponent* Target, TQVMessage& Msg) {
  QVPostMessage(Target, Msg);
  if (Msg.Handled == QVFalse) throw EQVError(QVUnhandledMessageText(Msg.Msg));
}

bool QVSendMessage(TQVComponent* Target, uint32_t MsgType) {
  TQVMessage msg;
  msg.Msg = MsgType;
  QVSendMessage(Target, msg);
  return msg.Handled != QVFalse && msg.Answer();
}

TQVMessage QVSendMessage(TQVComponent* Target, uint32_t MsgType, intptr_t Data) {
  TQVMessage msg;
  msg.Msg = MsgType;
  msg.Data = Data;
  QVSendMessage(Target, msg);
  return msg;
}

TQVMessage QVSendMessageText(TQVComponent* Target, uint32_t MsgType, const std::string& Text) {
  // The returned record still holds the address of Text's characters, so its Data must not be read
  // after Text is gone.
  return QVSendMessage(Target, MsgType, reinterpret_cast<intptr_t>(Text.c_str()));
}
