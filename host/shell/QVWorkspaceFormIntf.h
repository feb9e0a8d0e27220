// What the models need from the GUI: the main window's operations (the models drive the window by
// calling them directly), the event-log and tree entries it shows, and the user prompts. The Qt
// layer implements them; the shell's tests implement them with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QVMessages.h"

class TQVObjectEditorForm;

enum TQVListElementCategory : int32_t { ecErorr = 0, ecWarning = 1, ecHint = 2, ecAudit = 3 };

/// "Error", "Warning", "Hint", "Audit"; "Unknown" for any other value.
std::string CategoryToString(int32_t Category);
/// The current date in the system's short date format and the time in its long time format
/// (the C library's formats of the user's locale).
std::string QVCurrentDate();
std::string QVCurrentTime();

/// One row of the application event log.
struct TQVListElement {
  int32_t Category = ecErorr;
  std::string Date;
  std::string Time;
  std::string Source;
  std::string Event;
  std::function<void(TQVListElement&)> OnAct;  ///< run when the row is opened, or empty
};

/// One entry of the workspace tree; owned by whoever adds it.
struct TQVTreeElement {
  TQVTreeElement* Parent = nullptr;  ///< the entry this one hangs under, or null
  void* ItemId = nullptr;            ///< the window's node identity, set when the node is made
  std::string Caption;
  std::function<void(TQVTreeElement&)> OnAct;  ///< run when the entry is opened, or empty
  intptr_t Tag = 0;                            ///< the owner's reference (pointer-sized)
};

/// The main window as the models see it. It is also a component of the owner chain: the
/// window's commands start their routing at it.
class IQVWorkspaceForm : public TQVComponent {
 public:
  using TQVComponent::TQVComponent;

  virtual void cmdSetTitle(const std::string& Text) = 0;
  /// The tree header's caption (and tooltip).
  virtual void cmdSetTreeCaption(const std::string& Text) = 0;
  /// Appends a row and takes the element; the log caption shows the new count.
  virtual void cmdAppendList(std::unique_ptr<TQVListElement> Element) = 0;
  virtual void cmdClearList() = 0;
  /// Adds Sibling after the last sibling of Element's node (a new last root node when Element is
  /// null) and stores the node identity in Sibling.ItemId.
  virtual void cmdAddSiblingTree(TQVTreeElement* Element, TQVTreeElement& Sibling) = 0;
  /// Adds Child as the last child of Element's node and stores its identity.
  virtual void cmdAddChildTree(TQVTreeElement& Element, TQVTreeElement& Child) = 0;
  /// Deletes Element's node with all its children.
  virtual void cmdDeleteTree(TQVTreeElement& Element) = 0;
  virtual void cmdClearTree() = 0;
  /// Sets the text of Element's node.
  virtual void cmdSetTreeText(TQVTreeElement& Element, const std::string& Text) = 0;
  /// Asks to make Element's node the selected one; the change goes through the window's
  /// selection request (QVM_CAN_SELECTPROJECT, then QVM_EXE_SELECTPROJECT).
  virtual void cmdSelectTree(TQVTreeElement& Element) = 0;
  /// The element of the selected node, or null.
  virtual TQVTreeElement* cmdSelectedTree() = 0;
  /// Embeds a form in the view pane; it fills the pane.
  virtual void cmdAddEditor(TQVObjectEditorForm& Form) = 0;
  /// Hides every form of the view pane, then shows Form.
  virtual void cmdShowEditor(TQVObjectEditorForm& Form) = 0;
  virtual void cmdHideEditors() = 0;
  /// Shows the window (it becomes the application's main window).
  virtual void cmdShow() = 0;
};

/// The answers of a Yes/No/Cancel question.
enum class TQVAnswer { Yes, No, Cancel };

/// The questions and dialogs the models ask through.
class IQVPrompts {
 public:
  virtual ~IQVPrompts() = default;
  /// A file-open dialog with a filter "Label (*.x)|*.X"; false when the user cancels.
  virtual bool OpenFileName(const std::string& Filter, std::string& FileName) = 0;
  /// A file-save dialog; false when the user cancels.
  virtual bool SaveFileName(const std::string& Filter, std::string& FileName) = 0;
  virtual TQVAnswer AskYesNoCancel(const std::string& Message) = 0;
  /// A Yes/No question; true for Yes.
  virtual bool Confirm(const std::string& Message) = 0;
  /// An error box with an OK button.
  virtual void ShowError(const std::string& Message) = 0;
};

/// The GUI toolkit under the hub: it makes the windows and runs the message loop.
class IQVGuiToolkit : public IQVPrompts {
 public:
  /// Makes the main window, owned by the caller, with Owner as its owner in the chain.
  virtual std::unique_ptr<IQVWorkspaceForm> CreateMainWindow(TQVComponent* Owner) = 0;
  /// Runs the message loop until QuitMessageLoop.
  virtual void RunMessageLoop() = 0;
  virtual void QuitMessageLoop() = 0;
  /// The about box (modal).
  virtual void ShowAbout() = 0;
};
