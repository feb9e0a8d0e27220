// Command messages: every user command travels as a numbered message, offered first to the
// component that sends it and then along its owner chain (main window -> project model ->
// workspace model -> hub; an editor form -> its editor -> ...) until a handler marks it handled.
// Each command is a pair: a Can message answers whether it is available, an Exe message does it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// The ids read like decimal numbers in hexadecimal: $2409 is followed by $2410.
inline constexpr uint32_t QVM_BASE = 0x2400;
inline constexpr uint32_t QVM_CAN_ABOUT = 0x2401;
inline constexpr uint32_t QVM_EXE_ABOUT = 0x2402;
inline constexpr uint32_t QVM_CAN_OPTIONS = 0x2403;
inline constexpr uint32_t QVM_EXE_OPTIONS = 0x2404;
inline constexpr uint32_t QVM_CAN_NEW = 0x2405;
inline constexpr uint32_t QVM_EXE_NEW = 0x2406;
inline constexpr uint32_t QVM_CAN_OPEN = 0x2407;
inline constexpr uint32_t QVM_EXE_OPEN = 0x2408;
inline constexpr uint32_t QVM_CAN_SAVE = 0x2409;
inline constexpr uint32_t QVM_EXE_SAVE = 0x2410;
inline constexpr uint32_t QVM_CAN_SAVEAS = 0x2411;
inline constexpr uint32_t QVM_EXE_SAVEAS = 0x2412;
inline constexpr uint32_t QVM_CAN_OPENURL = 0x2413;  ///< Data: file path (text)
inline constexpr uint32_t QVM_EXE_OPENURL = 0x2414;  ///< Data: file path (text)
inline constexpr uint32_t QVM_CAN_CLOSE = 0x2415;
inline constexpr uint32_t QVM_EXE_CLOSE = 0x2416;
inline constexpr uint32_t QVM_CAN_RUN = 0x2417;
inline constexpr uint32_t QVM_EXE_RUN = 0x2418;
inline constexpr uint32_t QVM_CAN_CANCEL = 0x2419;
inline constexpr uint32_t QVM_EXE_CANCEL = 0x2420;
inline constexpr uint32_t QVM_CAN_EXIT = 0x2421;
inline constexpr uint32_t QVM_EXE_EXIT = 0x2422;
inline constexpr uint32_t QVM_CAN_APPENDHISTORY = 0x2423;
inline constexpr uint32_t QVM_EXE_APPENDHISTORY = 0x2424;  ///< Data: TAWorkspace*
inline constexpr uint32_t QVM_CAN_WORKSPACE = 0x2425;
inline constexpr uint32_t QVM_EXE_WORKSPACE = 0x2426;
inline constexpr uint32_t QVM_CAN_ADDPROJECT = 0x2427;
inline constexpr uint32_t QVM_EXE_ADDPROJECT = 0x2428;
inline constexpr uint32_t QVM_CAN_SELECTPROJECT = 0x2429;  ///< Data: TQVTreeElement*
inline constexpr uint32_t QVM_EXE_SELECTPROJECT = 0x2430;  ///< Data: TQVTreeElement*
inline constexpr uint32_t QVM_CAN_REMOVEPROJECT = 0x2431;
inline constexpr uint32_t QVM_EXE_REMOVEPROJECT = 0x2432;
inline constexpr uint32_t QVM_CAN_VIEWFILE = 0x2433;  ///< Data: file path (text, not looked at)
inline constexpr uint32_t QVM_EXE_VIEWFILE = 0x2434;  ///< Data: TQVString* (path, first line)
inline constexpr uint32_t QVM_CAN_LOGEVENT = 0x2435;
inline constexpr uint32_t QVM_EXE_LOGEVENT = 0x2436;  ///< Data: the event (text)
inline constexpr uint32_t QVM_CAN_GETFILTER = 0x2437;
inline constexpr uint32_t QVM_EXE_EXEFILTER = 0x2438;  ///< Data: TQVString* receiving the filter

/// The 16-bit truth values of a message: 0 false, all bits set true.
inline constexpr int16_t QVFalse = 0;
inline constexpr int16_t QVTrue = -1;

/// One command message, passed by reference along the owner chain. Data is pointer-sized: it
/// carries 0, an object or a zero-terminated text, depending on the command.
struct TQVMessage {
  uint32_t Msg = 0;
  intptr_t Data = 0;
  int16_t Result = QVFalse;   ///< answer of a Can message; success of an Exe message
  int16_t Handled = QVFalse;  ///< set by the handler that dealt with the message

  void SetResult(bool Value) { Result = Value ? QVTrue : QVFalse; }
  bool Answer() const { return Result != QVFalse; }
  // Data is an integer that carries pointers: the two casts below are what it is for.
  /// The text argument (empty for none).
  const char* Text() const {
    return Data ? reinterpret_cast<const char*>(Data) : "";  // NOLINT(performance-no-int-to-ptr)
  }
  template <class T>
  T* Object() const {
    return reinterpret_cast<T*>(Data);  // NOLINT(performance-no-int-to-ptr)
  }
};

/// A message argument carrying text in and out, or text with a number. The sender owns it.
class TQVString {
 public:
  std::string Value;
  int32_t Tag = 0;
};

/// A non-visual or visual part of the owner chain. Each class registers one handler per id it
/// answers (Handle in its constructor); a subclass's registration replaces its ancestor's.
class TQVComponent {
 public:
  explicit TQVComponent(TQVComponent* Owner = nullptr) : fOwner(Owner) {}
  virtual ~TQVComponent() = default;
  TQVComponent(const TQVComponent&) = delete;
  TQVComponent& operator=(const TQVComponent&) = delete;

  TQVComponent* Owner() const { return fOwner; }
  void SetOwner(TQVComponent* Owner) { fOwner = Owner; }
  /// Runs this component's handler for Msg.Msg; without one the record stays untouched.
  void Dispatch(TQVMessage& Msg);
  bool Handles(uint32_t Id) const { return fHandlers.count(Id) != 0; }

 protected:
  using THandler = std::function<void(TQVMessage&)>;
  void Handle(uint32_t Id, THandler Handler) { fHandlers[Id] = std::move(Handler); }

 private:
  TQVComponent* fOwner;
  std::unordered_map<uint32_t, THandler> fHandlers;
};

/// Offers Msg along the owner chain from Target; afterwards Msg.Handled tells whether anybody
/// handled it. An error raised by a handler ends the routing and reaches the caller.
void QVPostMessage(TQVComponent* Target, TQVMessage& Msg);
/// The same, but raises "Unable to handle message ($XXXXXXXX)." (the id minus $400 in eight
/// hexadecimal digits) when nobody handled it.
void QVSendMessage(TQVComponent* Target, TQVMessage& Msg);
/// Sends a zeroed message of MsgType; its Result (false if nobody handled it - which raises).
bool QVSendMessage(TQVComponent* Target, uint32_t MsgType);
/// Sends a message with Data and returns the whole record.
TQVMessage QVSendMessage(TQVComponent* Target, uint32_t MsgType, intptr_t Data);
/// Sends a message whose argument is Text (zero-terminated, alive for the call).
TQVMessage QVSendMessageText(TQVComponent* Target, uint32_t MsgType, const std::string& Text);
/// Sends a message whose argument is an object.
template <class T>
TQVMessage QVSendMessageObject(TQVComponent* Target, uint32_t MsgType, T* Object) {
  return QVSendMessage(Target, MsgType, reinterpret_cast<intptr_t>(Object));
}

/// The unhandled-message error text for an id.
std::string QVUnhandledMessageText(uint32_t MsgType);
