// Fakes of the GUI for the shell's tests: a main window that records what the models do with it,
// a toolkit whose prompts answer from scripts, and editor forms that edit nothing.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVGuiHub.h"
#include "QVObjectEditor.h"
#include "QVWorkspaceFormIntf.h"

namespace qvtest {

class TFakeWorkspaceForm : public IQVWorkspaceForm {
 public:
  using IQVWorkspaceForm::IQVWorkspaceForm;

  std::string Title;
  std::string TreeCaption;
  std::vector<std::unique_ptr<TQVListElement>> Rows;
  std::vector<TQVTreeElement*> Nodes;  // in insertion order; deleted nodes are removed
  TQVTreeElement* Selected = nullptr;
  std::vector<TQVObjectEditorForm*> Editors;
  TQVObjectEditorForm* Shown = nullptr;
  bool Visible = false;

  void cmdSetTitle(const std::string& Text) override { Title = Text; }
  void cmdSetTreeCaption(const std::string& Text) override { TreeCaption = Text; }
  void cmdAppendList(std::unique_ptr<TQVListElement> Element) override {
    Rows.push_back(std::move(Element));
  }
  void cmdClearList() override { Rows.clear(); }
  void cmdAddSiblingTree(TQVTreeElement*, TQVTreeElement& Sibling) override { add(Sibling); }
  void cmdAddChildTree(TQVTreeElement&, TQVTreeElement& Child) override { add(Child); }
  void cmdDeleteTree(TQVTreeElement& Element) override {
    if (Selected && (Selected == &Element || Selected->Parent == &Element)) Selected = nullptr;
    Nodes.erase(
        std::remove_if(Nodes.begin(), Nodes.end(),
                       [&](TQVTreeElement* n) { return n == &Element || n->Parent == &Element; }),
        Nodes.end());
  }
  void cmdClearTree() override {
    Nodes.clear();
    Selected = nullptr;
  }
  void cmdSetTreeText(TQVTreeElement& Element, const std::string& Text) override {
    Element.Caption = Text;
  }
  void cmdSelectTree(TQVTreeElement& Element) override { select(&Element); }
  TQVTreeElement* cmdSelectedTree() override { return Selected; }
  void cmdAddEditor(TQVObjectEditorForm& Form) override { Editors.push_back(&Form); }
  void cmdShowEditor(TQVObjectEditorForm& Form) override { Shown = &Form; }
  void cmdHideEditors() override { Shown = nullptr; }
  void cmdShow() override { Visible = true; }

  /// What the tree does when the user picks a node: ask, then select.
  bool select(TQVTreeElement* Element) {
    if (!Element) {
      Selected = nullptr;
      return true;
    }
    if (!QVSendMessageObject(this, QVM_CAN_SELECTPROJECT, Element).Answer()) return false;
    QVSendMessageObject(this, QVM_EXE_SELECTPROJECT, Element);
    Selected = Element;
    return true;
  }
  /// The node captions, in order.
  std::vector<std::string> captions() const {
    std::vector<std::string> texts;
    for (auto* n : Nodes) texts.push_back(n->Caption);
    return texts;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> texts;
    for (auto& r : Rows) texts.push_back(r->Event);
    return texts;
  }

 private:
  void add(TQVTreeElement& Element) {
    Element.ItemId = &Element;
    Nodes.push_back(&Element);
  }
};

/// Prompts that answer from scripts; a question nobody scripted is answered Cancel.
class TFakePrompts : public IQVPrompts {
 public:
  std::deque<std::string> OpenNames;  // empty string: the user cancels
  std::deque<std::string> SaveNames;
  std::deque<TQVAnswer> Answers;  // of "Save changes to workspace?"
  std::deque<bool> Confirms;      // empty: Yes
  std::vector<std::string> Questions;
  std::vector<std::string> Errors;
  std::vector<std::string> Filters;

  bool OpenFileName(const std::string& Filter, std::string& FileName) override {
    Filters.push_back(Filter);
    return next(OpenNames, FileName);
  }
  bool SaveFileName(const std::string& Filter, std::string& FileName) override {
    Filters.push_back(Filter);
    return next(SaveNames, FileName);
  }
  TQVAnswer AskYesNoCancel(const std::string& Message) override {
    Questions.push_back(Message);
    if (Answers.empty()) return TQVAnswer::Cancel;
    TQVAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  bool Confirm(const std::string& Message) override {
    Questions.push_back(Message);
    if (Confirms.empty()) return true;
    bool a = Confirms.front();
    Confirms.pop_front();
    return a;
  }
  void ShowError(const std::string& Message) override { Errors.push_back(Message); }

 private:
  static bool next(std::deque<std::string>& Names, std::string& FileName) {
    if (Names.empty()) return false;
    FileName = Names.front();
    Names.pop_front();
    return !FileName.empty();
  }
};

/// A toolkit with the fake window and scripted prompts, and no message loop.
class TFakeToolkit : public IQVGuiToolkitWithProgress {
 public:
  TFakePrompts Prompts;
  int Quits = 0;
  int Abouts = 0;
  TFakeWorkspaceForm* Form = nullptr;

  bool OpenFileName(const std::string& Filter, std::string& FileName) override {
    return Prompts.OpenFileName(Filter, FileName);
  }
  bool SaveFileName(const std::string& Filter, std::string& FileName) override {
    return Prompts.SaveFileName(Filter, FileName);
  }
  TQVAnswer AskYesNoCancel(const std::string& Message) override {
    return Prompts.AskYesNoCancel(Message);
  }
  bool Confirm(const std::string& Message) override { return Prompts.Confirm(Message); }
  void ShowError(const std::string& Message) override { Prompts.ShowError(Message); }
  std::unique_ptr<IQVWorkspaceForm> CreateMainWindow(TQVComponent* Owner) override {
    auto form = std::make_unique<TFakeWorkspaceForm>(Owner);
    Form = form.get();
    return form;
  }
  void RunMessageLoop() override {}
  void QuitMessageLoop() override { ++Quits; }
  void ShowAbout() override { ++Abouts; }
  std::unique_ptr<IQVProgressWindow> CreateProgressWindow(IQVWorkspaceForm&) override {
    return nullptr;
  }
};

/// An editor form that shows nothing. Its modal run calls Edit on the copy (if set), then closes
/// with OK or Cancel as told, the way a dialog runs its close-request check.
class TFakeEditorForm : public TQVObjectEditorForm {
 public:
  using TQVObjectEditorForm::TQVObjectEditorForm;
  static inline std::function<void(TCodeGenBase&)> Edit;
  static inline std::deque<bool> Closes;  // the buttons pressed in turn: true OK, false Cancel
  static inline std::vector<std::string> ErrorsShown;
  static inline int Filled = 0;
  static inline int WrittenBack = 0;

  void ObjectToForm() override { ++Filled; }
  void FormToObject() override { ++WrittenBack; }
  void ShowError(const std::string& Message) override { ErrorsShown.push_back(Message); }
  bool Execute() override {
    if (Edit) Edit(*Object());
    while (!Closes.empty()) {
      bool ok = Closes.front();
      Closes.pop_front();
      if (CloseQuery(ok)) return ok;
    }
    return false;
  }
  static void Reset() {
    Edit = nullptr;
    Closes.clear();
    ErrorsShown.clear();
    Filled = WrittenBack = 0;
  }
};

/// Registers the fake form for every document class the workbench edits.
inline void RegisterFakeForms() {
  auto fake = [](TQVObjectEditor& Editor) { return std::make_unique<TFakeEditorForm>(Editor); };
  for (const TCodeGenClass* c : {&TAOptions::ClassInfo(), &TAWorkspace_AWorkspace::ClassInfo(),
                                 &TAWorkspace_AProjects_AProject::ClassInfo(),
                                 &TAWorkspace_AProjects_AProject_AFiles::ClassInfo(),
                                 &TAWorkspace_AProjects_AProject_AHits::ClassInfo(),
                                 &TAWorkspace_AProjects_AProject_AErrors::ClassInfo(),
                                 &TAOptions_AQueries_AQuery::ClassInfo(),
                                 &TAOptions_AQueries_AQuery_AColumns_AColumn::ClassInfo()})
    QVRegisterObjectEditorForm(*c, fake);
  TFakeEditorForm::Reset();
}

}  // namespace qvtest
