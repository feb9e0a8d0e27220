// The command flow of the workbench without a display: the hub, the workspace and project models
// with a fake main window and scripted prompts.
#include "QVWorkspaceModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QVErrors.h"
#include "QVGuiHub.h"
#include "QVObjects.h"
#include "QVProgressForm.h"
#include "QVShellFakes.h"
#include "QVTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qvtest::TFakeEditorForm;
using qvtest::TFakeToolkit;
using qvtest::TFakeWorkspaceForm;

// Runs the real hub and models against a fake toolkit, with a temporary folder holding the options
// and workspace files. Tests call start() themselves, so that they can put files in place before
// the hub looks for them.
class WorkspaceModelTest : public ::testing::Test {
 protected:
  qvtest::TTempDir dir;
  TFakeToolkit toolkit;
  // Null until start() and again after finish(), which is how TearDown knows whether a hub is
  // still running. Declared last, it is destroyed before the toolkit it was given.
  std::unique_ptr<TQVGuiHub> hub;

  void SetUp() override { qvtest::RegisterFakeForms(); }
  void TearDown() override {
    if (hub) finish();
    QVClearObjectEditorForms();
  }

  // The options folder must be set before Initialize, which looks there for morvane.bin and opens
  // a workspace or makes a new one.
  void start() {
    hub = std::make_unique<TQVGuiHub>(toolkit);
    hub->SetOptionsFolder(dir.root.string() + "/");
    hub->SetProgress(TQVIntf<IQVProgress>(new TProgressForm(nullptr)));
    hub->Initialize();
  }
  // Shuts down as the program does, with the options written to the folder; a later start() then
  // behaves like a restart.
  void finish() {
    hub->Finalize();
    hub.reset();
  }
  TQVWorkspaceModel& ws() { return *hub->Workspace(); }
  TFakeWorkspaceForm& form() { return *toolkit.Form; }
  /// A command as the window sends it.
  bool can(uint32_t Id) { return QVSendMessage(&form(), Id); }
  // Exceptions pass through to the test; use error() where a command is expected to raise.
  bool exe(uint32_t Id) { return QVSendMessage(&form(), Id); }
  // Gives the message of the EQVError the command raised, or an empty string when it raised none.
  // Other exceptions are not caught.
  std::string error(uint32_t Id) {
    try {
      exe(Id);
    } catch (const EQVError& e) {
      return e.what();
    }
    return "";
  }
  // The workspace paths from the options, in stored order, which the tests expect to be the most
  // recent first.
  std::vector<std::string> history() {
    std::vector<std::string> urls;
    auto* links = hub->Options()->GetAGeneral()->GetAWorkspaceLinks();
    for (links->First(); !links->Eol(); links->Next())
      urls.push_back(links->GetAWorkspaceLink()->GetUrl());
    return urls;
  }
  /// Saves a workspace with the given project names to Name (without the window).
  std::string writeWorkspace(const std::string& Name, std::vector<std::string> Projects) {
    TAWorkspace w(nullptr);
    w.GetAWorkspace()->SetName(Name);
    w.GetAWorkspace()->SetWorkspaceGuid("{G}");
    for (auto& p : Projects) {
      // Insertion works from the list's current position, so the cursor is moved to the end before
      // inserting and again before naming; the projects thus keep the order of Projects.
      w.GetAProjects()->Last();
      w.GetAProjects()->InsertEmptyAfter();
      w.GetAProjects()->Last();
      w.GetAProjects()->GetAProject()->SetName(p);
    }
    std::string path = dir.path(Name + ".mws");
    TQVObjectStreamer().SaveObjectToFile(path, "Workspace", w);
    return path;
  }
  // Opens through the scripted file dialog. Right after a first start the workspace is dirty, so a
  // test must queue an answer to the save question before calling this.
  void open(const std::string& Path) {
    toolkit.Prompts.OpenNames.push_back(Path);
    EXPECT_TRUE(exe(QVM_EXE_OPEN));
  }
};

TEST_F(WorkspaceModelTest, AFirstStartWithoutOptionsMakesANewUntitledWorkspace) {
  start();
  EXPECT_TRUE(form().Visible);
  EXPECT_EQ(form().Title, "codeMorvane - [New Workspace]");
  EXPECT_EQ(form().TreeCaption, "Untitled (0 items)");
  // Nothing has been edited; ExeNew sets this state itself.
  EXPECT_EQ(ws().GetState(), msDirty);
  EXPECT_EQ(form().Rows.size(), 1u);  // the missing morvane.bin
  EXPECT_TRUE(form().Nodes.empty());
  EXPECT_TRUE(can(QVM_CAN_ADDPROJECT));
  EXPECT_FALSE(can(QVM_CAN_REMOVEPROJECT));
  EXPECT_FALSE(can(QVM_CAN_RUN));
  EXPECT_TRUE(can(QVM_CAN_EXIT));  // the workspace model and the hub both answer
  EXPECT_FALSE(can(QVM_CAN_CANCEL));
  EXPECT_FALSE(exe(QVM_EXE_CANCEL));
}

TEST_F(WorkspaceModelTest, AFirstHistoryEntryWhoseFileIsGoneLogsAndStartsANewWorkspace) {
  {
    TAOptions options(nullptr);
    auto* links = options.GetAGeneral()->GetAWorkspaceLinks();
    links->InsertEmptyBefore();
    links->GetAWorkspaceLink()->SetUrl(dir.path("gone.mws"));
    // With an options file present there is no row about a missing one, so the single row expected
    // below belongs to the workspace that could not be opened.
    TQVObjectStreamer().SaveObjectToFile(dir.path("morvane.bin"), "Options", options);
  }
  start();
  EXPECT_EQ(form().Title, "codeMorvane - [New Workspace]");
  ASSERT_EQ(form().Rows.size(), 1u);
  EXPECT_EQ(form().Rows[0]->Source, "Application");
  EXPECT_EQ(CategoryToString(form().Rows[0]->Category), "Error");
  EXPECT_NE(form().Rows[0]->Event.find("gone.mws"), std::string::npos) << form().Rows[0]->Event;
  EXPECT_EQ(history(), (std::vector<std::string>{dir.path("gone.mws")}));  // the entry stays
}

TEST_F(WorkspaceModelTest, AddTwoProjectsSaveAndReopen) {
  start();
  EXPECT_TRUE(exe(QVM_EXE_ADDPROJECT));
  EXPECT_TRUE(exe(QVM_EXE_ADDPROJECT));
  // Adding a project writes the caption with "projects"; the workspace model's own captions say
  // "items", as the check after the save shows.
  EXPECT_EQ(form().TreeCaption, "Untitled (2 projects)");
  // Each project has four nodes: itself, Files, Hits and Errors, so two projects give 2 x 4 = 8.
  ASSERT_EQ(form().Nodes.size(), 8u);
  EXPECT_EQ(form().Nodes[1]->Caption, "Files (0)");
  EXPECT_EQ(form().Nodes[2]->Caption, "Hits");
  EXPECT_EQ(form().Nodes[3]->Caption, "Errors (0)");
  EXPECT_EQ(form().Nodes[0]->Caption.rfind("Untitled ", 0), 0u);
  EXPECT_EQ(form().Selected, nullptr);  // a new project is not selected

  // The name has no extension, so the save adds one and the file becomes two.mws.
  toolkit.Prompts.SaveNames.push_back(dir.path("two"));
  EXPECT_TRUE(can(QVM_CAN_SAVE));
  EXPECT_TRUE(exe(QVM_EXE_SAVE));
  const std::string path = dir.path("two.mws");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(form().Title, "codeMorvane - [" + path + "]");
  EXPECT_EQ(form().TreeCaption, "Untitled (2 items)");
  EXPECT_FALSE(can(QVM_CAN_SAVE));
  EXPECT_EQ(history(), (std::vector<std::string>{path}));

  EXPECT_TRUE(exe(QVM_EXE_NEW));  // saved: no question
  EXPECT_TRUE(toolkit.Prompts.Questions.empty());
  // The New above left a dirty workspace, so opening the saved file asks once.
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);  // the new workspace is not saved
  open(path);
  EXPECT_EQ(ws().GetState(), msSaved);
  EXPECT_EQ(form().Nodes.size(), 8u);
  EXPECT_EQ(form().Selected, form().Nodes[0]);  // the first project is selected
  EXPECT_EQ(form().Shown, hub->Workspace()->Project().FormOf(*form().Nodes[0]));
  // Editors exist for the selected project alone: 4 views, although the tree has 8 nodes.
  EXPECT_EQ(form().Editors.size(), 4u);  // the selected project's four views
  EXPECT_EQ(ws().Space()->GetAProjects()->Count(), 2);
}

TEST_F(WorkspaceModelTest, CancelInTheSaveQuestionClosesNothing) {
  start();  // a new workspace is dirty
  // These four commands all reach the save question through ExeClose, so a cancel must have the
  // same effect on each.
  for (uint32_t id : {QVM_EXE_NEW, QVM_EXE_OPEN, QVM_EXE_EXIT, QVM_EXE_CLOSE}) {
    toolkit.Prompts.Answers.push_back(TQVAnswer::Cancel);
    // Open reads its file before it asks about saving, so it needs a real workspace here. The
    // other commands leave the name unused, and it is cleared after each round.
    toolkit.Prompts.OpenNames.push_back(writeWorkspace("other", {}));
    EXPECT_EQ(error(id), "Operation cancelled.") << id;
    EXPECT_EQ(form().Title, "codeMorvane - [New Workspace]") << id;
    toolkit.Prompts.OpenNames.clear();
  }
  EXPECT_EQ(toolkit.Quits, 0);
  EXPECT_EQ(toolkit.Prompts.Questions.size(), 4u);
  EXPECT_EQ(toolkit.Prompts.Questions[0], "Save changes to workspace?");
}

// The cancel is raised inside the save that the close started, and it has to pass through both the
// close and the exit.
TEST_F(WorkspaceModelTest, YesFollowedByACancelledSaveDialogStopsTheClose) {
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::Yes);
  toolkit.Prompts.SaveNames.push_back("");
  EXPECT_EQ(error(QVM_EXE_EXIT), "Operation cancelled.");
  EXPECT_EQ(toolkit.Quits, 0);
  // The document survived, since the throw came before ExeClose reached its reset.
  EXPECT_NE(ws().Space(), nullptr);
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  EXPECT_TRUE(exe(QVM_EXE_EXIT));
  EXPECT_EQ(toolkit.Quits, 1);
  EXPECT_EQ(form().Title, "codeMorvane - [none]");
  EXPECT_EQ(ws().GetState(), msEmpty);
}

// first.work keeps its extension while second becomes second.mws. Save As also gives a new guid
// and puts its path in front of the earlier one in the history.
TEST_F(WorkspaceModelTest, ANameWithAnExtensionIsKeptAndSaveAsMakesADistinctWorkspace) {
  start();
  toolkit.Prompts.SaveNames.push_back(dir.path("first.work"));
  EXPECT_TRUE(exe(QVM_EXE_SAVE));
  EXPECT_TRUE(fs::exists(dir.path("first.work")));
  const std::string guid = ws().Space()->GetAWorkspace()->GetWorkspaceGuid();
  toolkit.Prompts.SaveNames.push_back(dir.path("second"));
  EXPECT_TRUE(exe(QVM_EXE_SAVEAS));
  EXPECT_NE(ws().Space()->GetAWorkspace()->GetWorkspaceGuid(), guid);
  EXPECT_EQ(ws().Space()->GetAWorkspace()->GetUrl(), dir.path("second.mws"));
  EXPECT_EQ(history(), (std::vector<std::string>{dir.path("second.mws"), dir.path("first.work")}));
  toolkit.Prompts.SaveNames.push_back("");
  EXPECT_EQ(error(QVM_EXE_SAVEAS), "Operation cancelled.");
}

TEST_F(WorkspaceModelTest, AMalformedFileGivesOneErrorAndLeavesTheOpenWorkspaceOpen) {
  start();
  exe(QVM_EXE_ADDPROJECT);
  const std::string bad = dir.path("bad.mws");
  std::ofstream(bad) << "not a workspace";
  toolkit.Prompts.OpenNames.push_back(bad);
  // The Open command lets the load error out to its caller and logs nothing itself.
  EXPECT_NE(error(QVM_EXE_OPEN), "");
  EXPECT_TRUE(toolkit.Prompts.Questions.empty());  // nothing was closed, so nothing was asked
  EXPECT_EQ(form().Title, "codeMorvane - [New Workspace]");
  EXPECT_EQ(ws().Space()->GetAProjects()->Count(), 1);
  // Open by path turns the same failure into a false answer and a log row, which accounts for the
  // second row below.
  EXPECT_EQ(QVSendMessageText(&form(), QVM_EXE_OPENURL, bad).Answer(), false);
  EXPECT_EQ(form().Rows.size(), 2u);  // morvane.bin missing, then the bad file
}

// ExeOpenUrl logs load failures but throws a Cancelled error on, so the number of rows must not
// change.
TEST_F(WorkspaceModelTest, OpenByPathCancelledAtTheSaveQuestionIsACancelNotAnEvent) {
  const std::string path = writeWorkspace("w", {});
  start();
  const size_t events = form().Rows.size();
  toolkit.Prompts.Answers.push_back(TQVAnswer::Cancel);
  try {
    QVSendMessageText(&form(), QVM_EXE_OPENURL, path);
    // Reached only if the command returned instead of raising.
    ADD_FAILURE();
  } catch (const EQVError& e) {
    EXPECT_EQ(e.Kind(), TQVErrorKind::Cancelled);
  }
  EXPECT_EQ(form().Rows.size(), events);
  EXPECT_EQ(form().Title, "codeMorvane - [New Workspace]");
}

TEST_F(WorkspaceModelTest, AFailedSaveKeepsThePathTheGuidAndTheState) {
  start();
  toolkit.Prompts.SaveNames.push_back(dir.path("kept"));
  exe(QVM_EXE_SAVE);
  const std::string guid = ws().Space()->GetAWorkspace()->GetWorkspaceGuid();
  // The folder does not exist, so the write fails after Save has already set the new path and guid
  // on the document.
  toolkit.Prompts.SaveNames.push_back(dir.path("no/such/folder/ws"));
  EXPECT_NE(error(QVM_EXE_SAVEAS), "");
  EXPECT_EQ(ws().Space()->GetAWorkspace()->GetUrl(), dir.path("kept.mws"));
  EXPECT_EQ(ws().Space()->GetAWorkspace()->GetWorkspaceGuid(), guid);
  // This also proves that the root's dirty flag was put back: GetState would report msDirty if it
  // were still set.
  EXPECT_EQ(ws().GetState(), msSaved);
  // The failed path is absent because the history is appended only after a successful write.
  EXPECT_EQ(history(), (std::vector<std::string>{dir.path("kept.mws")}));
}

TEST_F(WorkspaceModelTest, RenamingAProjectMakesTheWorkspaceDirtyAndFollowsInTheTree) {
  const std::string path = writeWorkspace("w", {"Alpha", "Beta"});
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(path);
  EXPECT_FALSE(can(QVM_CAN_SAVE));
  auto* project = ws().Project().SelectedProject();
  ASSERT_NE(project, nullptr);
  // With a child entry selected, the rename must still change the project's own node and not the
  // selected one.
  form().select(form().Nodes[1]);  // its Files entry
  project->SetName("Gamma");
  EXPECT_EQ(form().Nodes[0]->Caption, "Gamma");
  EXPECT_EQ(form().Nodes[1]->Caption, "Files (0)");
  // No command ran here; the edit dirtied the document's root, and GetState picks that up.
  EXPECT_TRUE(can(QVM_CAN_SAVE));
}

// A declined question must leave both projects in place; an accepted one removes the selected
// project with its four nodes and selects no other.
TEST_F(WorkspaceModelTest, RemoveProjectAsksThenLeavesNothingSelected) {
  const std::string path = writeWorkspace("w", {"Alpha", "Beta"});
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(path);
  toolkit.Prompts.Confirms.push_back(false);
  EXPECT_FALSE(exe(QVM_EXE_REMOVEPROJECT));
  EXPECT_EQ(ws().Space()->GetAProjects()->Count(), 2);
  // No confirmation is queued for this second try; the test relies on the fake agreeing by
  // default.
  EXPECT_TRUE(exe(QVM_EXE_REMOVEPROJECT));
  EXPECT_EQ(toolkit.Prompts.Questions.back(), "Remove project (Alpha)?");
  EXPECT_EQ(ws().Space()->GetAProjects()->Count(), 1);
  EXPECT_EQ(ws().Project().SelectedProject(), nullptr);
  EXPECT_EQ(form().Shown, nullptr);
  EXPECT_EQ(form().captions(),
            (std::vector<std::string>{"Beta", "Files (0)", "Hits", "Errors (0)"}));
  EXPECT_EQ(form().TreeCaption, "w (1 projects)");
  EXPECT_FALSE(exe(QVM_EXE_REMOVEPROJECT));  // nothing selected: does nothing
  EXPECT_EQ(ws().Space()->GetAProjects()->Count(), 1);
}

TEST_F(WorkspaceModelTest, CancelledPropertiesLeaveTheWorkspaceCleanAndAcceptedOnesRename) {
  const std::string path = writeWorkspace("w", {});
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(path);
  // The same edit is made in both rounds, so the cancelled one shows that a changed name does not
  // reach the document unless the editor is accepted.
  TFakeEditorForm::Edit = [](TCodeGenBase& c) {
    static_cast<TAWorkspace_AWorkspace&>(c).SetName("Renamed");
  };
  TFakeEditorForm::Closes = {false};
  EXPECT_FALSE(exe(QVM_EXE_WORKSPACE));
  EXPECT_EQ(ws().GetState(), msSaved);
  EXPECT_EQ(form().TreeCaption, "w (0 items)");
  TFakeEditorForm::Closes = {true};
  EXPECT_TRUE(exe(QVM_EXE_WORKSPACE));
  EXPECT_EQ(ws().GetState(), msDirty);
  EXPECT_EQ(form().TreeCaption, "Renamed (0 items)");
}

// Opening a, b and then a again gives {a, b}: a moves back to the front instead of being listed
// twice.
TEST_F(WorkspaceModelTest, HistoryFollowsOpensAndSavesAcrossARestart) {
  const std::string a = writeWorkspace("a", {}), b = writeWorkspace("b", {});
  start();
  // One answer is enough: only the workspace made at the start is dirty, and the ones opened later
  // count as saved.
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(a);
  open(b);
  open(a);
  EXPECT_EQ(history(), (std::vector<std::string>{a, b}));
  finish();
  start();  // reopens the most recent workspace
  EXPECT_EQ(form().Title, "codeMorvane - [" + a + "]");
  EXPECT_EQ(ws().GetState(), msSaved);
}

TEST_F(WorkspaceModelTest, TheFilterOfAProjectWhosePackageIsNotInstalledIsAllFiles) {
  const std::string path = writeWorkspace("w", {"Alpha"});
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(path);
  EXPECT_TRUE(can(QVM_CAN_GETFILTER));
  TQVString filter;
  // The string object carries the answer back: the handler writes the filter into its Value.
  QVSendMessageObject(&form(), QVM_EXE_EXEFILTER, &filter);
  EXPECT_EQ(filter.Value, "All files (*.*)|*.*");
  // The filter has a fallback for a missing package, but a run needs the package itself and
  // raises.
  EXPECT_EQ(error(QVM_EXE_RUN), "Unable to create instance of a package.");
}

TEST_F(WorkspaceModelTest, ViewFileShowsTheFileUncolouredWhenThePackageIsNotInstalled) {
  const std::string path = writeWorkspace("w", {"Alpha"});
  start();
  toolkit.Prompts.Answers.push_back(TQVAnswer::No);
  open(path);
  ASSERT_NE(ws().Project().SelectedProject(), nullptr);
  ws().Project().SelectedProject()->GetAOptions()->SetEncoding("Windows-1251");
  std::vector<TQVViewFileRequest> shown;
  // A recording viewer stands in for the real one and keeps the requests for the checks below.
  QVRegisterSourceViewer([&](TQVComponent&, const TQVViewFileRequest& r) { shown.push_back(r); });
  const size_t events = form().Rows.size();
  TQVString file;
  file.Value = "/src/Unit1.pas";
  // Tag carries the line to show and arrives in the request as TopLine.
  file.Tag = 42;
  EXPECT_TRUE(QVSendMessageText(&form(), QVM_CAN_VIEWFILE, file.Value).Answer());
  // A files view sends it: form -> editor -> project model.
  auto* filesForm = ws().Project().FormOf(*form().Nodes[1]);
  ASSERT_NE(filesForm, nullptr);
  QVSendMessageObject(filesForm, QVM_EXE_VIEWFILE, &file);
  // The viewer refers to the local vector, so it is unregistered before the test ends.
  QVRegisterSourceViewer(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Title, "codeMorvane Text Viewer [/src/Unit1.pas]");
  EXPECT_EQ(shown[0].TopLine, 42);
  // Without the package there is no highlighter, yet the file is still shown and no event is
  // logged.
  EXPECT_FALSE(shown[0].Highlighter);
  EXPECT_EQ(shown[0].Encoding, "Windows-1251");  // the viewer reads it as the runs do
  EXPECT_EQ(form().Rows.size(), events);
}

TEST_F(WorkspaceModelTest, AFailedOptionsSaveAtShutDownIsShown) {
  start();
  toolkit.Prompts.SaveNames.push_back(dir.path("w"));
  exe(QVM_EXE_SAVE);                              // the history changes the options
  // A folder now occupies the name of the options file, so the write at shut-down has to fail.
  fs::create_directory(dir.path("morvane.bin"));  // the options file cannot be replaced
  finish();
  // The failure reaches the user as one error box, and finish() itself returns normally.
  ASSERT_EQ(toolkit.Prompts.Errors.size(), 1u);
  EXPECT_FALSE(toolkit.Prompts.Errors[0].empty());
}

}  // namespace
