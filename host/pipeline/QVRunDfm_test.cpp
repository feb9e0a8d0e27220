// The run end to end on text form files, through the real text-DFM package loaded by the loader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "QVErrors.h"
#include "QVPackageF.h"
#include "QVQueryTransformer.h"
#include "QVSchemaReport.h"
#include "QVTestIdentity.h"
#include "QVTestRunLog.h"
#include "QVTestSupport.h"
#include "QVTreeCache.h"
#include "QVUtility.h"

namespace {

namespace fs = std::filesystem;

using qvtest::TEventLog;

/// Progress and context; CancelWhen, if set, is asked on every poll and makes the poll (and all
/// later ones) answer false once it says so.
class TProgress : public IQVProgress, public IQVMorvaneExecutionContext {
 public:
  std::function<bool()> CancelWhen;
  std::vector<std::string> messages;
  // Set by Abort or by CancelWhen and cleared nowhere in this class, so a cancelled run stays
  // cancelled.
  bool aborted = false;
  // BeginBusy calls not yet matched by EndBusy; it must be back at 0 when a run ends, also after a
  // cancel.
  int depth = 0;
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  // The object is a plain member of the test fixture, so the counts are fixed at 1 and no Release
  // can delete it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  IQVProgress* IProgress() override { return this; }
  void Abort() override { aborted = true; }
  void BeginBusy(void*) override { ++depth; }
  void EndBusy(void*) override { --depth; }
  QVBool CanContinueBusy() override {
    // CancelWhen is asked before aborted is read, so the very poll that notices the condition
    // already answers 0.
    if (CancelWhen && CancelWhen()) aborted = true;
    return aborted ? 0 : 1;
  }
  QVBool IsBusy() override { return depth > 0; }
  void SetProgress(void*, int32_t) override {}
  void SetMessage(void*, const char16_t* M) override { messages.push_back(QVSysStringToAnsi(M)); }
  void SetStatus(void*, const char16_t*) override {}
  // Returns the D it was given, so a run never waits for a person to answer.
  QVBool DoesUserConfirmAction(const char16_t*, QVBool D) override { return D; }
};

// The key that joins the project's package link to the package entry in the options; both sides
// must use the same text.
const char* const cDfmGuidLink = "dfm";
const char* const cQueryGuid = "{6D6F7276-0000-4000-8000-00000000DF01}";

std::string form(const std::string& name, const std::string& cls, int buttons) {
  std::string text =
      "object " + name + ": " + cls + "\r\n  Left = 10\r\n  Caption = 'Main " + name + "'\r\n";
  for (int i = 1; i <= buttons; ++i)
    text += "  object Button" + std::to_string(i) +
            ": TButton\r\n    Left = " + std::to_string(8 * i) +
            "\r\n    Caption = 'OK'\r\n  end\r\n";
  return text + "end\r\n";
}

// Sets up a temporary folder with sources and trees, an options document with one package and one
// query, and a workspace with one project linked to both. Tests add files with addFile(), call
// run() as often as they need and then read the statistics, the project's errors and hits, and the
// log.
class DfmRunTest : public ::testing::Test {
 protected:
  qvtest::TTempDir dir;
  // Declared before the workspace that links to it, so it is destroyed after the workspace.
  TAOptions options{nullptr};
  TAWorkspace workspace{nullptr};
  // Points into the workspace. SetUp fills it in, and it stays null when the test is skipped.
  TAWorkspace_AProjects_AProject* project = nullptr;
  qvtest::TTestIdentity identity;
  TProgress progress;
  TEventLog log;
  std::string trees;

  void SetUp() override {
#ifndef QV_DFMPKG_PATH
    GTEST_SKIP() << "dfmpkg.mlp is not built in this tree; the end-to-end run is skipped";
#else
    // The build may name a package path that does not exist at run time; that skips the test
    // instead of failing it.
    if (!fs::exists(QV_DFMPKG_PATH)) GTEST_SKIP() << "dfmpkg.mlp is missing: " << QV_DFMPKG_PATH;
    trees = dir.path("trees");
    fs::create_directory(trees);
    // Sources get a folder of their own, so the trees written by a run do not mix with them.
    fs::create_directory(dir.path("src"));
    options.GetAGeneral()->SetTempFolder(trees);
    auto* packages = options.GetAPackages();
    packages->InsertEmptyAfter();
    packages->Next();
    packages->GetAPackage()->SetPackageGuid(cDfmGuidLink);
    packages->GetAPackage()->SetLibraryPath(QV_DFMPKG_PATH);
    auto* queries = options.GetAQueries();
    queries->InsertEmptyAfter();
    queries->Next();
    auto* query = queries->GetAQuery();
    query->SetQueryGuid(cQueryGuid);
    query->SetName("Objects");
    query->SetDescription("Every object of every form");
    query->SetWhere("//r[<%object_decl%>]");
    auto* cols = query->GetAColumns();
    // In Name and Class the blank filters by kind first, and [1] or [2] then counts only the
    // identifiers left: the first is the object's name, the second its class. normalize-space
    // drops the white space around them.
    for (auto [name, what] : {std::pair{"File", "/url/@id"},
                              {"Line", "@ln"},
                              {"Name", "normalize-space(r[<%identifier%>][1])"},
                              {"Class", "normalize-space(r[<%identifier%>][2])"}}) {
      cols->AppendEmpty();
      cols->GetAColumn()->SetName(name);
      cols->GetAColumn()->SetWhat(what);
    }
    // The project names its package and query only by guid; the entries behind those guids are in
    // options, so the workspace has to be linked to it.
    workspace.ActivateLinkTo(&options);
    auto* projects = workspace.GetAProjects();
    projects->InsertEmptyAfter();
    projects->Next();
    project = projects->GetAProject();
    project->GetAOptions()->SetMaxErrors(100);
    project->GetAOptions()->GetAPackageLink()->SetPackageGuid(cDfmGuidLink);
    project->GetAOptions()->GetAQueryLink()->SetQueryGuid(cQueryGuid);
#endif
  }

  // Writes a source file and appends it to the project. The order of the calls is the order in the
  // project, which the error limit and cancel tests depend on.
  std::string addFile(const std::string& name, const std::string& text) {
    std::string path = dir.path("src/" + name);
    qvtest::WriteFile(path, text);
    qvtest::AgeFile(path, 60);  // file times are coarse: keep sources clearly older than trees
    auto* files = project->GetAFiles();
    files->AppendEmpty();
    files->GetAFile()->SetQualifiedName(path);
    return path;
  }
  std::string treeOf(const std::string& source) { return QVTreeFileName(trees + "/", source); }
  // Each call starts with fresh statistics but shares project, progress and log with earlier runs,
  // so log counts add up over a test.
  TQVRunStatistics run() {
    TQVRunStatistics stats;
    QVExeRun(*project, &progress, &log, &stats, nullptr, &identity);
    return stats;
  }
  std::string hits() { return project->GetAHits()->GetXML(); }
};

TEST_F(DfmRunTest, ProjectOfFormsCompilesOnceReusesAndRecompilesATouchedFile) {
  std::string a = addFile("Main.dfm", form("MainForm", "TMainForm", 2));
  std::string b = addFile("Broken.dfm", "object Broken: TForm\r\n  Left = = 10\r\nend\r\n");
  std::string c = addFile("About.dfm", form("AboutBox", "TAboutBox", 1));
  TQVRunStatistics first = run();
  // Three files were added, but the broken one counts neither as compiled nor as queried.
  EXPECT_EQ(first.FilesCompiled, 2);
  EXPECT_EQ(first.FilesQueried, 2);
  EXPECT_TRUE(fs::exists(treeOf(a)));
  EXPECT_FALSE(fs::exists(treeOf(b)));
  EXPECT_EQ(log.countOf("Unable to compile file (" + b + ")."), 1u);
  ASSERT_GE(project->GetAErrors()->Count(), 1);
  auto* errors = project->GetAErrors();
  errors->First();
  EXPECT_EQ(errors->GetAError()->GetCategory(), "Error");
  EXPECT_EQ(errors->GetAError()->GetUrl(), b);
  // The doubled equals sign is on the second line of Broken.dfm.
  EXPECT_EQ(errors->GetAError()->GetLineNo(), 2);
  // Five objects: the two forms and their three buttons, each a linked row.
  for (const char* name : {"MainForm", "Button1", "Button2", "AboutBox"})
    EXPECT_NE(hits().find(std::string("<code>") + name + "</code>"), std::string::npos) << name;
  EXPECT_NE(hits().find("<code>TMainForm</code>"), std::string::npos);
  EXPECT_NE(hits().find("href=\"file://" + a + "#L1\""), std::string::npos);
  EXPECT_NE(hits().find("href=\"file://" + a + "#L4\""), std::string::npos);
  // MainForm with two buttons and AboutBox with one make 3 + 2 = 5 objects. The broken file is
  // missing from both file counts.
  EXPECT_NE(hits().find("<b>5</b> in 2 of 2 files queried"), std::string::npos) << hits();
  // The tree is the package's, behind the host's declaration.
  EXPECT_EQ(qvtest::ReadFile(treeOf(a)).rfind("<?xml version=\"1.0\"?><url id=\"" + a + "\">", 0),
            0u);

  TQVRunStatistics second = run();
  EXPECT_EQ(second.FilesCompiled, 0);  // the broken file has no tree and is tried again
  EXPECT_EQ(second.FilesReused, 2);
  EXPECT_EQ(second.FilesQueried, 2);

  // Makes About.dfm newer than its tree, so the third run compiles it again while Main.dfm is
  // still served from its existing tree.
  qvtest::TouchLater(c, 10);
  TQVRunStatistics third = run();
  EXPECT_EQ(third.FilesCompiled, 1);
  EXPECT_EQ(third.FilesReused, 1);
}

TEST_F(DfmRunTest, ErrorLimitOverManyBrokenForms) {
  for (int i = 0; i < 150; ++i)
    addFile("B" + std::to_string(i) + ".dfm", "object X: TForm\r\n  Left = = 1\r\nend\r\n");
  // Added last, so it is reached only if the run goes on after the error limit.
  addFile("Good.dfm", form("Good", "TGood", 0));
  TQVRunStatistics s = run();
  // 150 files fail, but the list ends at 101, one above the limit of 100, and the notice is logged
  // once and not for every further failure.
  EXPECT_EQ(project->GetAErrors()->Count(), 101);
  EXPECT_EQ(log.countOf("Unable to log more errors, maximum number of errors has been reached "
                        "(100)."),
            1u);
  // The limit ends the logging of errors, not the run: the good form is still compiled and
  // queried.
  EXPECT_EQ(s.FilesQueried, 1);
  EXPECT_NE(hits().find("<code>Good</code>"), std::string::npos);
}

TEST_F(DfmRunTest, CancelDuringTheThirdOfFiveFinishesItAndFormatsTheHitsDone) {
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i)
    files.push_back(addFile("F" + std::to_string(i) + ".dfm",
                            form("Form" + std::to_string(i), "TForm" + std::to_string(i), 1)));
  // The user clicks Cancel while the third file is being worked on; the package has written
  // its tree by the time the run asks again.
  progress.CancelWhen = [&] { return fs::exists(treeOf(files[2])); };
  // Polls answer true until the third tree exists and false from then on. The third file is still
  // queried, so its hits appear, while the fourth is not even compiled.
  TQVRunStatistics s = run();
  EXPECT_EQ(s.FilesCompiled, 3);
  EXPECT_EQ(s.FilesQueried, 3);
  EXPECT_NE(hits().find("<code>Form3</code>"), std::string::npos);
  EXPECT_EQ(hits().find("<code>Form4</code>"), std::string::npos);
  EXPECT_FALSE(fs::exists(treeOf(files[3])));
  // A cancel is not an error: nothing about it goes to the log.
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(progress.depth, 0);
}

}  // namespace

namespace {

TEST(DfmSchemaReportTest, ReportOfTheTextFormPackage) {
#ifndef QV_DFMPKG_PATH
  GTEST_SKIP() << "dfmpkg.mlp is not built in this tree";
#else
  TQVIntf<IQVMorvaneLanguagePackage> package;
  QVCreateInstance(std::string(QV_DFMPKG_PATH), nullptr, package);
  qvtest::TTempDir dir;
  qvtest::TTestIdentity identity;
  std::string file = dir.path("report.html");
  QVYaccSchemaToHtml(package.get(), file, &identity);
  std::string page = qvtest::ReadFile(file);
  const std::string cell = "<td><font size=\"1\" face=\"Courier\">";
  // Rebuilds a table row as the report writes it, with the CR LF that ends each page line. The
  // anchor is part of the first argument, so a row with an empty first cell can be expected as
  // well.
  auto row = [&](const std::string& a, const std::string& b) {
    return "<tr>" + cell + a + "</font></td>" + cell + b + "</font></td></tr>\r\n";
  };
  // parse_goal has one alternative, so its row is followed directly by the ";" row and an empty
  // row. Two spaces follow the colon: one comes with the colon, the other starts the formatted
  // body.
  EXPECT_NE(page.find(row("<a name=\"parse_goal\"></a>parse_goal",
                          ":  <a href=\"#object_decl\">object_decl</a>") +
                      row("<a name=\"&nbsp;\"></a>&nbsp;", ";") + row("", "")),
            std::string::npos);
  // Tokens have no body, so their second cell is empty.
  EXPECT_NE(page.find(row("<a name=\"tkObject\"></a>tkObject", "")), std::string::npos);
  EXPECT_NE(page.find(row("<a name=\"tkUnknown\"></a>tkUnknown", "")), std::string::npos);
  // The empty alternative of set_elements is a colon and two spaces.
  EXPECT_NE(page.find(row("<a name=\"set_elements\"></a>set_elements", ":  ")), std::string::npos);
  EXPECT_NE(page.find("<title>Borland Delphi 5 Text DFM</title>"), std::string::npos);
#endif
}

}  // namespace
