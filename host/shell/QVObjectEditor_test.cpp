/*
 * Checks modal and live edits on real document classes, with a scripted fake form in place of a
 * dialog. The script is static state of the fake: Edit changes the object the form was given,
 * Closes supplies the closing answers, and counters and an error list record what happened. The
 * fixture registers the fake forms before each test and clears the registry and resets that state
 * afterwards.
 */
#include "QVObjectEditor.h"

#include <gtest/gtest.h>

#include "QVErrors.h"
#include "QVObjectSchema.h"
#include "QVShellFakes.h"

namespace {

using qvtest::TFakeEditorForm;

class ObjectEditorTest : public ::testing::Test {
 protected:
  TQVComponent owner;
  void SetUp() override { qvtest::RegisterFakeForms(); }
  // The script outlives a test unless it is reset, and Edit may hold a lambda that refers to
  // locals of the finished test.
  void TearDown() override {
    QVClearObjectEditorForms();
    TFakeEditorForm::Reset();
  }
};

TEST_F(ObjectEditorTest, CancelLeavesTheObjectAndEveryDirtyFlagAsTheyWere) {
  TAWorkspace workspace(nullptr);
  workspace.GetAWorkspace()->SetName("Kept");
  // Naming the workspace counts as a change, so both flags are cleared to start from a known
  // state.
  workspace.ClearDirty();
  workspace.GetAWorkspace()->ClearDirty();
  TFakeEditorForm::Edit = [](TCodeGenBase& copy) {
    static_cast<TAWorkspace_AWorkspace&>(copy).SetName("Changed");
  };
  TFakeEditorForm::Closes = {false};
  auto editor = FindObjectEditorForObject(*workspace.GetAWorkspace(), &owner);
  EXPECT_FALSE(editor->EditObject(*workspace.GetAWorkspace()));
  EXPECT_EQ(workspace.GetAWorkspace()->GetName(), "Kept");
  EXPECT_FALSE(workspace.Dirty());
  EXPECT_FALSE(workspace.GetAWorkspace()->Dirty());
  EXPECT_EQ(TFakeEditorForm::WrittenBack, 1);  // the form was written back into the copy
}

TEST_F(ObjectEditorTest, OkWithAnEmptyRequiredFieldKeepsTheDialogOpenUntilCorrected) {
  TAWorkspace workspace(nullptr);
  workspace.GetAWorkspace()->SetName("Old");
  workspace.ClearDirty();
  TCodeGenBase* copy = nullptr;
  TFakeEditorForm::Edit = [&](TCodeGenBase& c) {
    copy = &c;
    static_cast<TAWorkspace_AWorkspace&>(c).SetName("");
  };
  // OK is refused while the name is empty; the user types a name, then OK closes.
  TFakeEditorForm::Closes = {true};
  auto editor = FindObjectEditorForObject(*workspace.GetAWorkspace(), &owner);
  // Plays a user who presses OK twice. The first CloseQuery meets the blank name, shows the error
  // and answers false; the second meets "New" and passes, so exactly one error is recorded and
  // EditObject does not validate again.
  struct TTyping : TFakeEditorForm {
    using TFakeEditorForm::TFakeEditorForm;
    bool Execute() override {
      if (Edit) Edit(*Object());
      if (CloseQuery(true)) return true;
      static_cast<TAWorkspace_AWorkspace*>(Object())->SetName("New");
      return CloseQuery(true);
    }
  };
  // Takes effect although the editor already exists, because EditObject looks the factory up at
  // each call. It replaces the form the fixture registered for this class.
  QVRegisterObjectEditorForm(TAWorkspace_AWorkspace::ClassInfo(),
                             [](TQVObjectEditor& e) { return std::make_unique<TTyping>(e); });
  EXPECT_TRUE(editor->EditObject(*workspace.GetAWorkspace()));
  EXPECT_EQ(TFakeEditorForm::ErrorsShown,
            (std::vector<std::string>{"Empty field is not allowed (\"Name\")."}));
  EXPECT_EQ(workspace.GetAWorkspace()->GetName(), "New");
  EXPECT_TRUE(workspace.Dirty());
  // Only tests that Edit ran; the copy itself is already destroyed and must not be dereferenced.
  EXPECT_NE(copy, nullptr);
}

TEST_F(ObjectEditorTest, ASubObjectAcceptedInsideACancelledDialogIsDiscardedWithIt) {
  TAOptions options(nullptr);
  auto* queries = options.GetAQueries();
  queries->InsertEmptyAfter();
  queries->First();
  auto* query = queries->GetAQuery();
  query->SetName("Q");
  query->GetAColumns()->InsertEmptyAfter();
  query->GetAColumns()->First();
  query->GetAColumns()->GetAColumn()->SetName("Line");
  options.ClearDirty();

  int depth = 0;
  TFakeEditorForm::Edit = [&](TCodeGenBase& c) {
    // One Edit function serves both dialogs. The query dialog calls it with depth 0 and goes on
    // below; the column dialog opened from there finds depth 1 and takes this branch.
    if (depth++ > 0) {  // the column dialog
      static_cast<TAOptions_AQueries_AQuery_AColumns_AColumn&>(c).SetName("Renamed");
      static_cast<TAOptions_AQueries_AQuery_AColumns_AColumn&>(c).SetWhat("@ln");
      return;
    }
    auto& q = static_cast<TAOptions_AQueries_AQuery&>(c);
    q.GetAColumns()->First();
    // Edits the column of the query's copy, so its OK writes into that copy and not into the real
    // query.
    auto editor = FindObjectEditorForObject(*q.GetAColumns()->GetAColumn(), nullptr);
    TFakeEditorForm::Closes = {true, false};  // column dialog OK, then the query dialog Cancel
    EXPECT_TRUE(editor->EditObject(*q.GetAColumns()->GetAColumn()));
    EXPECT_EQ(q.GetAColumns()->GetAColumn()->GetName(), "Renamed");
  };
  auto editor = FindObjectEditorForObject(*query, &owner);
  EXPECT_FALSE(editor->EditObject(*query));
  query->GetAColumns()->First();
  EXPECT_EQ(query->GetAColumns()->GetAColumn()->GetName(), "Line");
  // The accepted column edit leaves its own changes flagged, so this relies on the outer edit
  // restoring the flags after its copy is gone.
  EXPECT_FALSE(options.Dirty());
}

TEST_F(ObjectEditorTest, AClassWithoutAFormRaisesTheLookupErrorBeforeAnythingChanges) {
  TAWorkspace workspace(nullptr);
  workspace.ClearDirty();
  // This is the project list; one project is added because the object under test lives inside a
  // project.
  auto* options = workspace.GetAProjects();
  options->InsertEmptyAfter();
  options->First();
  auto* projectOptions = options->GetAProject()->GetAOptions();
  // Adding the project came after the first clear, so the flag is cleared again; otherwise the
  // last check could fail for the wrong reason.
  workspace.ClearDirty();
  // Finding the editor succeeds here; the missing form is noticed only in EditObject.
  auto editor = FindObjectEditorForObject(*projectOptions, &owner);
  try {
    editor->EditObject(*projectOptions);
    ADD_FAILURE();
  } catch (const EQVError& e) {
    EXPECT_STREQ(e.what(),
                 "Unable to find object editor form for class "
                 "(TAWorkspace_AProjects_AProject_AOptions).");
  }
  EXPECT_FALSE(workspace.Dirty());
}

TEST_F(ObjectEditorTest, ALiveEditFillsTheFormAndWritesItBackAtTheEnd) {
  TAWorkspace workspace(nullptr);
  auto editor = FindObjectEditorForObject(*workspace.GetAWorkspace(), &owner);
  // Declared after the editor, so a form still held when the test ends is destroyed before the
  // editor it points to.
  std::unique_ptr<TQVObjectEditorForm> form;
  editor->EditObjectBegin(*workspace.GetAWorkspace(), form);
  ASSERT_TRUE(form);
  // A live edit has no copy: the form holds the document's own object.
  EXPECT_EQ(form->Object(), workspace.GetAWorkspace());
  EXPECT_EQ(form->Owner(), editor.get());
  EXPECT_EQ(TFakeEditorForm::Filled, 1);
  // The rules refuse an empty name and EditObjectEnd validates, so a name is set first.
  workspace.GetAWorkspace()->SetName("Named");
  editor->EditObjectEnd(form);
  EXPECT_FALSE(form);
  EXPECT_EQ(TFakeEditorForm::WrittenBack, 1);
}

}  // namespace
