// The query engine without XSLT gives what the XSLT processor gives, byte for byte: every starter
// query over sources of our own through the real packages (trees built in the run and trees read
// from their files), and a table of trees and expressions at the edges, where the engine either
// gives the same bytes or leaves the file to the processor.
#include "QVFastQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QVObjectSchema.h"
#include "QVPackageF.h"
#include "QVQuery.h"
#include "QVQueryTransformer.h"
#include "QVStarterQueries.h"
#include "QVVerInfo.h"
#include "QVXmlDom.h"

namespace {

namespace fs = std::filesystem;

class TTempFolder {
 public:
  TTempFolder() {
    char dir[] = "/tmp/qvfast.XXXXXX";
    if (mkdtemp(dir)) fPath = dir;
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!fPath.empty()) fs::remove_all(fPath, ec);
  }
  std::string path(const std::string& Name) const { return fPath + "/" + Name; }

 private:
  std::string fPath;
};

void writeFile(const std::string& Path, const std::string& Text) {
  fs::create_directories(fs::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
  // Sources clearly older than the trees written next.
  fs::last_write_time(Path, fs::last_write_time(Path) - std::chrono::minutes(5));
}

/// Screens Text in pieces of at most Piece bytes each.
TQVFastTree::TPieces screenInPieces(TQVFastTree& Tree, const std::string& Text, size_t Piece) {
  size_t at = 0;
  return Tree.ScreenInPieces([&](char* To, size_t Room) {
    const size_t n = std::min({Room, Piece, Text.size() - at});
    std::copy_n(Text.data() + at, n, To);
    at += n;
    return static_cast<ssize_t>(n);
  });
}

// Sources with what the queries look for, and text at the edges: tabs, quotes, < > &, characters
// above ASCII (Windows-1252), a string that runs long, comments of every kind.
const char* kUnit =
    "unit Edges;\r\n"
    "\r\n"
    "interface\r\n"
    "\r\n"
    "uses\r\n"
    "  SysUtils, Classes, Forms;\r\n"
    "\r\n"
    "type\r\n"
    "  TItem = class;\r\n"
    "  TBase = class\r\n"
    "  end;\r\n"
    "  TItem = class(TBase, IUnknown)\r\n"
    "  private\r\n"
    "    FName: string;\r\n"
    "  published\r\n"
    "    property Name: string read FName write FName;\r\n"
    "  end;\r\n"
    "\r\n"
    "procedure Show(I: TItem);\r\n"
    "\r\n"
    "implementation\r\n"
    "\r\n"
    "{ caf\xE9 <b> & \"quotes\" }\r\n"
    "procedure Show(I: TItem);\r\n"
    "var\r\n"
    "  K: Integer;\r\n"
    "  function Half(N: Integer): Integer;\r\n"
    "  begin\r\n"
    "    Result := N div 2; // a < b & c > d\r\n"
    "  end;\r\n"
    "begin\r\n"
    "\twith I, Application do\r\n"
    "    Name := 'Gr\xFC\xDF"
    "e <&> ''quoted''';\r\n"
    "  try\r\n"
    "    ProcessMessages;\r\n"
    "  except\r\n"
    "    (* nothing *)\r\n"
    "  end;\r\n"
    "  try\r\n"
    "    K := Half(3);\r\n"
    "  except\r\n"
    "    on E: Exception do\r\n"
    "      ShowMessage(E.Message);\r\n"
    "  end;\r\n"
    "  goto 1;\r\n"
    "  asm\r\n"
    "    nop\r\n"
    "  end;\r\n"
    "end;\r\n"
    "\r\n"
    "end.\r\n";

const char* kForm =
    "object frmMain: TfrmMain\r\n"
    "  Caption = 'Caf'#233' <&> \"x\"'\r\n"
    "  OnCreate = FormCreate\r\n"
    "  object btnOk: TButton\r\n"
    "    Caption = 'O'#39'K'#9'tab'\r\n"
    "    Font.Style = [fsBold]\r\n"
    "    OnClick = btnOkClick\r\n"
    "    Hint = 'wide '#8364' euro'\r\n"
    "  end\r\n"
    "  object lst: TListBox\r\n"
    "    Items.Strings = (\r\n"
    "      'one'\r\n"
    "      'two')\r\n"
    "  end\r\n"
    "end\r\n";

/// Runs Query over Files with the package at Library; the results document from <body> on.
std::string runQuery(const TQVStarterQuery& Query, const std::string& Library,
                     const std::vector<std::string>& Files, const std::string& Trees, bool Fast,
                     TQVRunStatistics& Stats) {
  TAOptions options{nullptr};
  TAWorkspace workspace{nullptr};
  options.GetAGeneral()->SetTempFolder(Trees);
  auto* packages = options.GetAPackages();
  packages->InsertEmptyAfter();
  packages->Next();
  packages->GetAPackage()->SetPackageGuid("package");
  packages->GetAPackage()->SetLibraryPath(Library);
  auto* queries = options.GetAQueries();
  queries->InsertEmptyAfter();
  queries->Next();
  auto* query = queries->GetAQuery();
  query->SetQueryGuid("query");
  query->SetName(Query.Name);
  query->SetWhere(Query.Where);
  for (const auto& c : Query.Columns) {
    auto* cols = query->GetAColumns();
    cols->Last();
    cols->InsertEmptyAfter();
    cols->Next();
    cols->GetAColumn()->SetName(c.Name);
    cols->GetAColumn()->SetWhat(c.What);
  }
  workspace.ActivateLinkTo(&options);
  auto* projects = workspace.GetAProjects();
  projects->InsertEmptyAfter();
  projects->Next();
  auto* project = projects->GetAProject();
  project->GetAOptions()->SetMaxErrors(100);
  project->GetAOptions()->GetAPackageLink()->SetPackageGuid("package");
  project->GetAOptions()->GetAQueryLink()->SetQueryGuid("query");
  for (const auto& f : Files) {
    auto* files = project->GetAFiles();
    files->Last();
    files->InsertEmptyAfter();
    files->Next();
    files->GetAFile()->SetQualifiedName(f);
  }
  TQVIntf<IQVMorvaneLanguagePackage> package;
  QVCreateInstance(Library, nullptr, package);
  struct : TQVIdentity {
  } identity;
  TQVQueryTransformer transformer(nullptr, &identity);
  transformer.SetFastQuery(Fast);
  transformer.RunQuery(nullptr, package.get(), *project, *query);
  Stats = transformer.Statistics();
  const std::string& results = transformer.ResultsXml();
  return results.substr(results.find("<body>"));
}

/// A query over the files three times: through the processor, then with the engine on the trees
/// it builds, then on the tree files they left; each in tree folders of its own in Dir.
struct TThreeRuns {
  std::string Xslt, Cold, Warm;
  TQVRunStatistics XsltStats, ColdStats, WarmStats;
};
TThreeRuns runThreeWays(const TQVStarterQuery& Query, const std::string& Library,
                        const std::vector<std::string>& Files, const TTempFolder& Dir,
                        const std::string& Name = "") {
  fs::create_directories(Dir.path("xslt" + Name));
  fs::create_directories(Dir.path("fast" + Name));
  TThreeRuns r;
  r.Xslt = runQuery(Query, Library, Files, Dir.path("xslt" + Name), false, r.XsltStats);
  r.Cold = runQuery(Query, Library, Files, Dir.path("fast" + Name), true, r.ColdStats);
  r.Warm = runQuery(Query, Library, Files, Dir.path("fast" + Name), true, r.WarmStats);
  return r;
}

TEST(QVFastQuery, EveryStarterQueryGivesWhatTheXsltPathGives) {
  TTempFolder dir;
  writeFile(dir.path("src/Edges.pas"), kUnit);
  writeFile(dir.path("src/Demo.dpr"),
            "program Demo;\r\nuses\r\n  SysUtils, Edges in 'Edges.pas';\r\nbegin\r\nend.\r\n");
  writeFile(dir.path("src/Main.dfm"), kForm);
  // Characters above U+00FF (the euro sign and quotes of Windows-1252): left to the processor.
  writeFile(dir.path("src/Wide.pas"),
            "unit Wide;\r\ninterface\r\nimplementation\r\nprocedure P;\r\nbegin\r\n"
            "  with X do S := '\x80 \x93smart\x94';\r\nend;\r\nend.\r\n");
  const struct {
    const char* Language;
    std::string Library;
    std::vector<std::string> Files;
  } languages[] = {
      {kQVPascalLanguage,
       QV_BIN_DIR "/pascalpkg.mlp",
       {dir.path("src/Edges.pas"), dir.path("src/Demo.dpr"), dir.path("src/Wide.pas")}},
      {kQVDfmLanguage, QV_BIN_DIR "/dfmpkg.mlp", {dir.path("src/Main.dfm")}},
  };
  int fastFiles = 0, files = 0, queries = 0, pascalQueries = 0, dfmQueries = 0, screened = 0;
  for (const auto& L : languages) {
    if (!fs::exists(L.Library)) GTEST_SKIP() << "no " << L.Library;
    for (const auto& q : QVStarterQueries()) {
      if (q.BaseLanguage != L.Language) continue;
      ++queries;
      ++(L.Language == std::string(kQVPascalLanguage) ? pascalQueries : dfmQueries);
      const TThreeRuns r = runThreeWays(q, L.Library, L.Files, dir, std::to_string(queries));
      EXPECT_EQ(r.XsltStats.FilesQueriedFast, 0) << q.Name;
      EXPECT_EQ(r.XsltStats.FilesQueried, static_cast<int>(L.Files.size())) << q.Name;
      EXPECT_EQ(r.Xslt, r.Cold) << q.Name << " (trees built in the run)";
      EXPECT_EQ(r.Xslt, r.Warm) << q.Name << " (trees read from their files)";
      EXPECT_EQ(r.WarmStats.FilesReused, static_cast<int>(L.Files.size())) << q.Name;
      fastFiles += r.ColdStats.FilesQueriedFast + r.WarmStats.FilesQueriedFast;
      screened += r.ColdStats.FilesScreenedOut + r.WarmStats.FilesScreenedOut;
      files += 2 * static_cast<int>(L.Files.size());
    }
  }
  // The engine takes every file of the starter queries, the one with wide characters too.
  EXPECT_EQ(fastFiles, files) << fastFiles << " of " << files;
  EXPECT_GT(dfmQueries, 0);
  // Files without what a query looks for were answered from a look at their text.
  EXPECT_GT(screened, 0);
}

// Tree files of a megabyte and more are screened as they are read: one without what the query
// looks for is answered from that look, one with it near its start or its end is loaded from
// where the look stopped; the rows are the processor's either way.
TEST(QVFastQuery, LargeTreesScreenedAsTheyAreReadGiveWhatTheXsltPathGives) {
  const std::string library = QV_BIN_DIR "/pascalpkg.mlp";
  if (!fs::exists(library)) GTEST_SKIP() << "no " << library;
  TTempFolder dir;
  auto unit = [](const std::string& Name, bool WithFirst, bool WithLast) {
    std::string text =
        "unit " + Name + ";\r\ninterface\r\nimplementation\r\nprocedure P;\r\nbegin\r\n";
    if (WithFirst) text += "  with A do B := 1;\r\n";
    for (int k = 0; k < 4000; ++k)
      text += "  A" + std::to_string(k) + " := B[" + std::to_string(k) + "] + 1;\r\n";
    if (WithLast) text += "  with C do D := 2;\r\n";
    return text + "end;\r\nend.\r\n";
  };
  writeFile(dir.path("src/None.pas"), unit("None", false, false));
  writeFile(dir.path("src/First.pas"), unit("First", true, false));
  writeFile(dir.path("src/Last.pas"), unit("Last", false, true));
  const std::vector<std::string> files{dir.path("src/None.pas"), dir.path("src/First.pas"),
                                       dir.path("src/Last.pas")};
  TQVStarterQuery q;
  q.Name = "with";
  q.Where = "//r[<%with_stmt%>]";
  q.Columns.push_back({"Line", "@ln"});
  q.Columns.push_back({"Text", "string(.)"});
  const TThreeRuns r = runThreeWays(q, library, files, dir);
  size_t large = 0;
  for (const auto& e : fs::directory_iterator(dir.path("fast")))
    if (e.path().extension() == ".cmv" && e.file_size() >= (size_t{1} << 20)) ++large;
  ASSERT_EQ(large, 3u) << "the sources are to make trees of a megabyte or more";
  EXPECT_NE(r.Xslt.find("B := 1"), std::string::npos) << r.Xslt;
  EXPECT_NE(r.Xslt.find("D := 2"), std::string::npos) << r.Xslt;
  EXPECT_EQ(r.Xslt, r.Cold);
  EXPECT_EQ(r.Xslt, r.Warm);
  EXPECT_EQ(r.WarmStats.FilesReused, 3);
  EXPECT_EQ(r.WarmStats.FilesQueriedFast, 3);
  EXPECT_EQ(r.WarmStats.FilesScreenedOut, 1);
}

// String functions count characters, not bytes: over text above ASCII in a Windows-1252 source
// and a UTF-8 one (characters above U+00FF and beyond U+FFFF among them) the engine gives what
// the processor gives, for trees built in the run and trees read from their files.
TEST(QVFastQuery, StringFunctionsOverTextAboveAsciiGiveWhatTheXsltPathGives) {
  const std::string library = QV_BIN_DIR "/pascalpkg.mlp";
  if (!fs::exists(library)) GTEST_SKIP() << "no " << library;
  TTempFolder dir;
  writeFile(dir.path("src/Ansi.pas"),
            "unit Ansi;\r\ninterface\r\nimplementation\r\n{ caf\xE9 \x80 \x96 }\r\n"
            "procedure P;\r\nbegin\r\n  S := 'Caf\xE9 \x80 \x93Gr\xFC\xDF\x94 \x96 end';\r\n"
            "end;\r\nend.\r\n");
  writeFile(dir.path("src/Utf8.pas"),
            "\xEF\xBB\xBFunit Utf8;\r\ninterface\r\nimplementation\r\n"
            "{ \xCE\xA9mega \xE2\x80\x94 \xF0\x9F\x98\x80 }\r\nprocedure P;\r\nbegin\r\n"
            "  S := 'Caf\xC3\xA9 \xCE\xA9mega \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80 end';\r\n"
            "end;\r\nend.\r\n");
  TQVStarterQuery q;
  q.Name = "text";
  q.Where = "//*[not(*)][contains(., 'Caf') or contains(., 'mega')]";
  for (const char* what :
       {"string-length(.)", "substring(., 2, 6)", "substring(., string-length(.) - 4)",
        "translate(., 'aef', 'AEF')", "substring-after(., ' ')", "substring-before(., 'end')",
        "normalize-space(.)", "concat('[', ., ']')", "string-length(substring-after(., 'Caf'))"})
    q.Columns.push_back({what, what});
  const std::vector<std::string> files{dir.path("src/Ansi.pas"), dir.path("src/Utf8.pas")};
  const TThreeRuns r = runThreeWays(q, library, files, dir);
  EXPECT_NE(r.Xslt.find("<row>"), std::string::npos) << r.Xslt;
  EXPECT_EQ(r.Xslt, r.Cold) << "trees built in the run";
  EXPECT_EQ(r.Xslt, r.Warm) << "trees read from their files";
  EXPECT_EQ(r.ColdStats.FilesQueriedFast, 2);
  EXPECT_EQ(r.WarmStats.FilesQueriedFast, 2);
  EXPECT_EQ(r.WarmStats.FilesReused, 2);
}

/// The stylesheet of a query with Where and the columns, as the run makes it.
std::string stylesheet(const std::string& Where, const std::vector<std::string>& Columns) {
  TAOptions options{nullptr};
  auto* queries = options.GetAQueries();
  queries->InsertEmptyAfter();
  queries->Next();
  auto* q = queries->GetAQuery();
  q->SetWhere(Where);
  for (const auto& c : Columns) {
    auto* cols = q->GetAColumns();
    cols->Last();
    cols->InsertEmptyAfter();
    cols->Next();
    cols->GetAColumn()->SetWhat(c);
  }
  return TQVFillInBlanksQuery::ProcessingTemplate(*q);
}

/// A probe as text: each branch's steps as "name:ids" ('*' for any name), joined by " & ",
/// the branches by " | "; empty when there is nothing to screen for.
std::string describe(const TQVTreeProbe& Probe) {
  std::string out;
  for (const auto& branch : Probe.Branches) {
    if (!out.empty()) out += " | ";
    for (size_t s = 0; s < branch.size(); ++s) {
      if (s) out += " & ";
      out += branch[s].Name.empty() ? "*" : branch[s].Name;
      out += ':';
      for (size_t i = 0; i < branch[s].Ids.size(); ++i)
        out += (i ? "," : "") + std::to_string(branch[s].Ids[i]);
    }
  }
  return out;
}

// A selection's probe names only what every hit needs: the "or" and "and" of the blanks in
// their precedence, each step of a path, each branch of a union; nothing where a hit may need
// less (a negation, a string comparison, a test of something else, a nested path).
TEST(QVFastQuery, ProbeNamesWhatEveryHitNeeds) {
  const struct {
    const char* Where;
    const char* Probe;
  } cases[] = {
      {"//r[@id=5]", "r:5"},
      {"//r[@id=7 or @id = 5 or @id=7]", "r:5,7"},
      {"//r[5=@id or attribute::id=6]", "r:5,6"},
      {"//r[(@id=5 or @id=6) and @id=6]", "r:6"},
      {"//r[@id=5 and string-length(.) > 3]", "r:5"},
      {"//r[@id=5 or @id=6 and position() = 1]", "r:5,6"},
      {"//r[@id=5 or string-length(.) > 3]", ""},
      {"//r[(@id=5 or string-length(.) > 3) and @id=6]", "r:6"},
      {"//r[not(@id=5)]", ""},
      {"//r[@id!=5]", ""},
      {"//r[@id='5']", ""},
      {"//r[@id=-5]", ""},
      {"//r[@id=5 + 0]", ""},
      {"//r[@id=1234567890123456]", ""},
      {"//r[@id=5][@ln < 10]", "r:5"},
      {"//r[@id=5][@id=6]", "r:"},
      {"//r[@id=5]/r[@id=6][starts-with(., 'On')]", "r:5 & r:6"},
      {"/url/r[@id=1]//t[@id=269]", "r:1 & t:269"},
      {"//r[@id=5]/..", "r:5"},
      {"ancestor::r[@id=5]/self::r", "r:5"},
      {"//*[@id=4]", "*:4"},
      {"//node()[@id=4]", "*:4"},
      {"//text()[@id=4]", ""},
      {"//r[@id=5]/@id", "r:5"},
      {"//r/@id[. = 5]", ""},
      {"//r/attribute::*[@id=5]", ""},
      {"//r[@id=5] | //t[@id=6]", "r:5 | t:6"},
      {"//r[@id=5] | //t", ""},
      {"//or[@id=5]/and", "or:5"},
      {"//r[r[@id=5]]", ""},
      {"(//r)[@id=5]", ""},
      {"/url", ""},
      {"//r[@id=5 or @id=\"]\"]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(QVTreeProbeOf(c.Where)), c.Probe) << c.Where;
}

// A tree whose text lacks what every hit of the query needs is not parsed, and gives what the
// processor gives; ids that may be the number in other writing (references, spaces, leading
// zeros) count as the number, and a path is no number.
// "@id = N" compares numbers: where the ids of a tree are digits alone (or no numbers), it is
// the comparison of their text with N's, which needs no number read per node.
TEST(QVFastQuery, IdTestsBecomeComparisonsOfTextWhereThatIsTheSameTest) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"//r[@id=463]", "//r[@id='463']"},
      {"//r[@id = 463 or @id=12][r[@id=0]]", "//r[@id = '463' or @id='12'][r[@id='0']]"},
      {"ancestor::r[@id=5][1]/r[@id=7]", "ancestor::r[@id='5'][1]/r[@id='7']"},
      {"//r[../@id=5 and (@id=6)]", "//r[../@id='5' and (@id='6')]"},
      {"//r[1 + @id = 5]", "//r[1 + @id = '5']"},  // a number either way
      {"concat(t[@id=269], '@id=5')", "concat(t[@id='269'], '@id=5')"},
      // Unchanged: not digits alone, N not alone, not "id", or a left side that is not a path.
      {"//r[@id=0463]", "//r[@id=0463]"},
      {"//r[@id=4.5]", "//r[@id=4.5]"},
      {"//r[@id=5+1]", "//r[@id=5+1]"},
      {"//r[@id=5 = true()]", "//r[@id=5 = true()]"},
      {"//r[@id!=5]", "//r[@id!=5]"},
      {"//r[@ln=5]", "//r[@ln=5]"},
      {"//r[5=@id]", "//r[5=@id]"},
      {"//r[t | @id=5]", "//r[t | @id=5]"},
      {"//r[@ln < @id = 1]", "//r[@ln < @id = 1]"},
      {"//r[@id='5']", "//r[@id='5']"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Out, QVStringIds(c.In)) << c.In;
  // Which trees have plain ids.
  const struct {
    std::string Id;
    bool Plain;
  } ids[] = {{"5", true},
             {"0", true},
             {"x5", true},
             {"", true},
             {"05", false},
             {" 5", false},
             {"5 ", false},
             {"-5", false},
             {".5", false},
             {"&#53;", false},
             {"1234567890123456", false}};
  for (const auto& i : ids)
    for (bool written : {false, true}) {
      const std::string tree = "<?xml version=\"1.0\"?><url id=\"/src/a.pas\"><r id=\"" + i.Id +
                               "\" ln=\"1\"><t id=\"3\" ln=\"1\">a</t>\r\n</r>\r\n</url>\r\n";
      TQVFastTree fast;
      fast.WatchIds(true);
      ASSERT_TRUE(written ? fast.LoadWrittenText(tree) : fast.LoadText(tree)) << i.Id;
      EXPECT_EQ(i.Plain, fast.PlainIds()) << "[" << i.Id << "]" << (written ? " written" : "");
    }
}

TEST(QVFastQuery, TreesThatLackWhatAHitNeedsAreNotParsedAndGiveTheProcessorsBytes) {
  auto treeWith = [](const std::string& Ids) {
    return "<?xml version=\"1.0\"?><url id=\"/src/5.pas\"><r id=\"2\" ln=\"1\"><t id=\"3\" "
           "ln=\"1\">a&#60;b</t>\r\n<r id=\"" +
           Ids + "\" ln=\"2\"><t id=\"6\" ln=\"2\">x</t>\r\n</r>\r\n</r>\r\n</url>\r\n";
  };
  const struct {
    std::string Tree;
    std::string Where;
    bool ScreenedOut;
  } cases[] = {
      {treeWith("5"), "//r[@id=5]", false},
      {treeWith("5"), "//r[@id=9]", true},
      {treeWith("5"), "//r[@id=9 or @id=2]", false},
      {treeWith("5"), "//t[@id=5]", true},
      {treeWith("5"), "//r[@id=2]/r[@id=9]", true},
      {treeWith("5"), "//r[@id=2]//t[@id=6]", false},
      {treeWith("5"), "//t[@id=3] | //r[@id=9]", false},
      {treeWith("5"), "//r[@id=9] | //t[@id=9]", true},
      {treeWith("5"), "//*[@id=5]", false},
      {treeWith("7"), "//*[@id=5]", true},  // the root's path is no number
      {treeWith("&#53;"), "//r[@id=5]", false},
      {treeWith(" 5"), "//r[@id=5]", false},
      {treeWith("05"), "//r[@id=5]", false},
      {treeWith("05"), "//r[@id=9]", true},
      {treeWith("x5"), "//r[@id=5]", true},
      {treeWith("5"), "//r[@id=5][@id=9]", true},
      {treeWith("5"), "//r", false},
      // Tests of "id" made comparisons of text on trees of plain ids (QVStringIds).
      {treeWith("5"), "//r[1 + @id = 6]", false},
      {treeWith("0"), "//r[@id=0]", false},
      {treeWith("5"), "//r[@id=5 or @ln=2]", false},
  };
  TTempFolder dir;
  for (const auto& c : cases) {
    const std::string file = dir.path("t.cmv");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.Tree;
    const std::string xsl = stylesheet(c.Where, {"@id", "@ln", "string(.)"});
    TQVXmlDocument doc, style;
    doc.LoadTree(file);
    style.LoadXml(xsl, true);
    ASSERT_EQ(0, doc.ParseError().ErrorCode) << c.Tree;
    const std::string expected = doc.TransformNode(style);
    TQVFastQuery query;
    ASSERT_TRUE(query.Compile(xsl)) << c.Where;
    // As a tree file's text, and as text the writer just wrote.
    for (bool written : {false, true}) {
      const std::string what = c.Where + (written ? " (written)" : " (file)");
      TQVFastTree fast;
      fast.Watch({&query.Probe()});
      fast.WatchIds(true);
      ASSERT_TRUE(written ? fast.LoadWrittenText(c.Tree) : fast.LoadText(c.Tree)) << what;
      EXPECT_EQ(fast.ScreenedOut(), c.ScreenedOut) << what;
      std::string out;
      ASSERT_TRUE(query.Run(fast, out)) << what;
      EXPECT_EQ(expected, out) << what;
      // A text left unparsed is handed back as it was, for the processor's queries.
      std::string back;
      EXPECT_EQ(fast.TakeText(back), c.ScreenedOut) << what;
      if (c.ScreenedOut) {
        EXPECT_EQ(back, c.Tree) << what;
      }
    }
    // The file's text read piece by piece: screened out alike, or loaded from where the screen
    // stopped (a query with nothing to screen for is refused at once).
    for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, c.Tree.size()}) {
      const std::string what = c.Where + " (pieces of " + std::to_string(piece) + ")";
      TQVFastTree fast;
      fast.Watch({&query.Probe()});
      const TQVFastTree::TPieces screened = screenInPieces(fast, c.Tree, piece);
      const TQVFastTree::TPieces expect = c.ScreenedOut ? TQVFastTree::TPieces::ScreenedOut
                                          : query.Probe().Empty() ? TQVFastTree::TPieces::Refused
                                                                  : TQVFastTree::TPieces::Needed;
      ASSERT_EQ(screened, expect) << what;
      if (screened != TQVFastTree::TPieces::ScreenedOut) {
        ASSERT_TRUE(fast.LoadRestOfText(c.Tree)) << what;
      }
      EXPECT_EQ(fast.ScreenedOut(), c.ScreenedOut) << what;
      std::string out;
      ASSERT_TRUE(query.Run(fast, out)) << what;
      EXPECT_EQ(expected, out) << what;
    }
  }
  // Two queries on one tree: the text is parsed for the one that may hit, and the other still
  // answers from the screen.
  TQVFastQuery lacking, hitting;
  ASSERT_TRUE(lacking.Compile(stylesheet("//r[@id=9]", {"@id"})));
  ASSERT_TRUE(hitting.Compile(stylesheet("//r[@id=5]", {"@id"})));
  TQVFastTree fast;
  fast.Watch({&lacking.Probe(), &hitting.Probe()});
  ASSERT_TRUE(fast.LoadText(treeWith("5")));
  EXPECT_FALSE(fast.ScreenedOut());
  EXPECT_TRUE(fast.Lacks(lacking.Probe()));
  EXPECT_FALSE(fast.Lacks(hitting.Probe()));
  std::string none, five;
  ASSERT_TRUE(lacking.Run(fast, none));
  ASSERT_TRUE(hitting.Run(fast, five));
  EXPECT_EQ(none, "<data/>\n");
  EXPECT_EQ(five, "<data><row><col>5</col></row></data>\n");
  // A probe that was not watched says nothing of the tree.
  TQVFastQuery other;
  ASSERT_TRUE(other.Compile(stylesheet("//r[@id=8]", {"@id"})));
  EXPECT_FALSE(fast.Lacks(other.Probe()));
  // Beside a query with nothing to screen for, the text is parsed, and the screen still
  // answers for the other.
  TQVFastQuery any;
  ASSERT_TRUE(any.Compile(stylesheet("//r", {"@id"})));
  ASSERT_TRUE(any.Probe().Empty());
  TQVFastTree both;
  both.Watch({&lacking.Probe(), &any.Probe()});
  ASSERT_TRUE(both.LoadText(treeWith("5")));
  EXPECT_FALSE(both.ScreenedOut());
  EXPECT_TRUE(both.Lacks(lacking.Probe()));
  std::string all;
  ASSERT_TRUE(any.Run(both, all));
  EXPECT_EQ(all, "<data><row><col>2</col></row><row><col>5</col></row></data>\n");
}

// A text screened piece by piece is checked as the whole text is: what LoadText leaves to the
// processor is refused, whatever the pieces, and a text of the plainest shape screens out or
// goes on from where it stopped, over pieces that end anywhere (inside a tag, a reference, a
// value, a long leaf, a deep nesting, the declaration).
TEST(QVFastQuery, TextReadInPiecesIsCheckedAsTheWholeText) {
  const std::string head = "<?xml version=\"1.0\"?><url id=\"/src/a.pas\">";
  auto tree = [&](const std::string& Body) { return head + Body + "</url>\r\n"; };
  const std::string leaf = "<r id=\"2\" ln=\"1\"><t id=\"3\" ln=\"1\">a&lt;b&#233;</t>\r\n</r>\r\n";
  std::string deep;
  for (int k = 0; k < 300; ++k) deep += "<r id=\"4\" ln=\"1\">";
  deep += "<t id=\"3\">x</t>";
  for (int k = 0; k < 300; ++k) deep += "</r>";
  std::string many;
  for (int k = 0; k < 20000; ++k) many += leaf;
  const std::string longLeaf = "<r id=\"2\"><t id=\"3\">" + std::string(700000, 'y') + "</t></r>";
  const struct {
    std::string Text;
    bool Plain;
  } cases[] = {
      {tree(leaf), true},
      {tree(deep), true},
      {tree(many), true},
      {tree(longLeaf + leaf), true},
      {tree("<r id=\"2\"/>"), true},
      // Not of the plainest shape: the processor's.
      {tree("<r id='2'></r>"), false},
      {tree("<r id=\"2\"\tln=\"1\"></r>"), false},
      {tree("<r id=\"2\"><!-- c --></r>"), false},
      {tree("<r id=\"2\"><t><![CDATA[x]]></t></r>"), false},
      {tree("<r id=\"2\"><t>a<b/></t></r>"), false},
      {tree("<r id=\"2\">text</r>"), false},
      {tree("<r id=\"2\"></t>"), false},
      {tree("<r id=\"2\"><t>&nbsp;</t></r>"), false},
      {tree(many + "<r id=\"2\"><t>\xC3\xA9</t></r>"), false},
      {tree(many + "<?pi x?>"), false},
      {head + many, false},                          // not closed
      {tree(many) + "<url id=\"x\"></url>", false},  // a second root
      {"<?xml version=\"1.0\"?><!DOCTYPE url><url id=\"a\"></url>", false},
      {"<url id=\"a\"></url>", false},  // no declaration
      {"", false},
  };
  TQVFastQuery lacking, five;
  ASSERT_TRUE(lacking.Compile(stylesheet("//r[@id=9]", {"@id"})));
  ASSERT_TRUE(five.Compile(stylesheet("//r[@id=5]", {"@id"})));
  for (const auto& c : cases) {
    const std::string what = c.Text.substr(head.size() < c.Text.size() ? head.size() : 0, 40);
    TQVFastTree whole;
    whole.Watch({&lacking.Probe()});
    ASSERT_EQ(whole.LoadText(c.Text), c.Plain) << what;
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, c.Text.size() + 1}) {
      if (piece < 4096 && c.Text.size() > 100000) continue;  // a long text in small pieces: slow
      TQVFastTree pieces;
      pieces.Watch({&lacking.Probe()});
      EXPECT_EQ(screenInPieces(pieces, c.Text, piece),
                c.Plain ? TQVFastTree::TPieces::ScreenedOut : TQVFastTree::TPieces::Refused)
          << what << " in pieces of " << piece;
      EXPECT_EQ(pieces.Usable(), c.Plain) << what;
    }
    // What a probe needs at the end of a long text: the check goes on from there, and the
    // tree is the one LoadText makes.
    if (!c.Plain || c.Text.size() < 100000) continue;
    std::string withFive = c.Text;
    withFive.insert(withFive.rfind("</url>"), "<r id=\"5\" ln=\"9\"></r>");
    TQVFastTree pieces, loaded;
    pieces.Watch({&five.Probe()});
    loaded.Watch({&five.Probe()});
    ASSERT_EQ(screenInPieces(pieces, withFive, 4096), TQVFastTree::TPieces::Needed) << what;
    ASSERT_TRUE(pieces.LoadRestOfText(withFive)) << what;
    ASSERT_TRUE(loaded.LoadText(withFive)) << what;
    std::string fromPieces, fromWhole;
    ASSERT_TRUE(five.Run(pieces, fromPieces));
    ASSERT_TRUE(five.Run(loaded, fromWhole));
    EXPECT_EQ(fromPieces, fromWhole) << what;
    EXPECT_EQ(fromPieces, "<data><row><col>5</col></row></data>\n") << what;
    EXPECT_EQ(pieces.PlainIds(), loaded.PlainIds()) << what;
  }
  // A read that fails, and queries with nothing to screen for, are refused.
  TQVFastTree failing;
  failing.Watch({&lacking.Probe()});
  int reads = 0;
  EXPECT_EQ(failing.ScreenInPieces([&](char* To, size_t) -> ssize_t {
    if (++reads > 1) return -1;
    std::copy_n(head.data(), head.size(), To);
    return static_cast<ssize_t>(head.size());
  }),
            TQVFastTree::TPieces::Refused);
  TQVFastQuery any;
  ASSERT_TRUE(any.Compile(stylesheet("//r", {"@id"})));
  TQVFastTree everything;
  everything.Watch({&any.Probe()});
  EXPECT_EQ(screenInPieces(everything, tree(leaf), 64), TQVFastTree::TPieces::Refused);
}

// Trees and expressions at the edges. Fast says whether the engine is to take them; either way
// what the run gives must be what the processor gives.
TEST(QVFastQuery, EdgesGiveTheProcessorsBytesOrGoToTheProcessor) {
  const std::string tree =
      "<?xml version=\"1.0\"?><url id=\"/a b/&#233;x&amp;&lt;&quot;.pas\"><r id=\"2\" ln=\"1\">"
      "<t id=\"3\" "
      "ln=\"1\">a&#60;&#62;&#38;&#13;&#10;&#9;&#233;&#255;&#34;&#39;&#93;&#93;&#62;</t>\r\n"
      "<t id=\"4\"></t>\r\n<r id=\"5\" ln=\"2\"><t id=\"6\" ln=\"2\">x</t>\r\n</r>\r\n</r>\r\n"
      "</url>\r\n";
  const std::string wide =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"2\">&#256;</t>"
      "\r\n</r>\r\n</url>\r\n";
  // Characters above U+00FF, beyond U+FFFF and a Control Picture, in text and attributes.
  const std::string wider =
      "<?xml version=\"1.0\"?><url id=\"/src/&#8364;&#233;.pas\"><r id=\"1\" ln=\"&#8212;\">"
      "<t id=\"2\">a&#8364;b&#8212;c&#128512;d&#9217;e&#32;&#233;&#8364;&#32;end</t>\r\n</r>\r\n"
      "</url>\r\n";
  // More characters above U+00FF than the engine has bytes for (28), and just as many.
  auto many = [](int N) {
    std::string t = "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"2\">";
    for (int i = 0; i < N; ++i) t += "&#" + std::to_string(0x3B1 + i) + ";";
    return t + "</t>\r\n</r>\r\n</url>\r\n";
  };
  const std::string most = many(28), tooMany = many(29);
  // White space as it stands: the whole text of an element without children (which the
  // processor reads in its own way), and layout beside a reference to a space in an element that
  // holds elements (a blank text, which goes).
  const std::string blank =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"2\"> \r\n\t</t>\r\n"
      "<t id=\"3\">a</t>\r\n&#32;<t id=\"4\"></t>\r\n</r>\r\n<r id=\"5\">\r\n</r>\r\n</url>\r\n";
  const std::string mixed2 =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"3\">a</t>\r\n&#32;<t id=\"4\">"
      "</t>\r\n&#32;x<t id=\"5\">b</t>\r\n</r>\r\n<r id=\"6\">\r\n</r>\r\n</url>\r\n";
  // Hexadecimal references, the predefined entities, and raw line breaks and tabs in text and
  // attributes (which a tree of other making may hold, and which go to the processor).
  const std::string raw =
      "<?xml version=\"1.0\"?><url id=\"a\tb\r\nc&#x20AC;&#xe9;&apos;&gt;\"><r id=\"1\" "
      "ln=\"x&#9;y&#xD;\r\">"
      "<t id=\"2\">a\rb\r\nc&#13;&#x41;&#x1F600;&apos;&gt;&#x20ac;</t>\r\n</r>\r\n</url>\r\n";
  const std::string comment = "<?xml version=\"1.0\"?><url id=\"u\"><!-- c --><r id=\"1\"/></url>";
  const std::string entity = "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\">&nbsp;</r></url>";
  const std::string twice = "<?xml version=\"1.0\"?><url id=\"u\" id=\"v\"><r id=\"1\"/></url>";
  const std::string mixed =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\">"
      "<t id=\"2\">a</t>\r\nb<t id=\"3\">&#32;</t>\r\n</r>\r\n</url>\r\n";
  // Trees of the shape the writer writes but for one thing, which go to the processor: raw line
  // breaks in text and a raw tab in an attribute (decimal references only), "]]>" in text, an
  // xmlns attribute, an element in a token, and a root of another name.
  const std::string rawOnly =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\" ln=\"x\ty\">"
      "<t id=\"2\">a\r\nb&#233;</t>\r\n</r>\r\n</url>\r\n";
  const std::string sectionEnd =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"2\">a]]>b</t>\r\n</r>\r\n</url>";
  const std::string xmlns =
      "<?xml version=\"1.0\"?><url id=\"u\"><r xmlns=\"n\" id=\"1\"><t id=\"2\">a</t></r></url>";
  const std::string inToken =
      "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"><t id=\"2\">a<t id=\"3\">b</t></t></r>"
      "</url>";
  const std::string badDeclaration = "<?xml]version=\"1.0\"?><url id=\"u\"><r id=\"1\"/></url>";
  const std::string textBefore = "<?xml version=\"1.0\"?>x<url id=\"u\"><r id=\"1\"/></url>";
  const std::string textAfter = "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\"/></url>\r\nx";
  const std::string ltInValue = "<?xml version=\"1.0\"?><url id=\"a<b\"><r id=\"1\"/></url>";
  const std::string otherRoot =
      "<?xml version=\"1.0\"?><unit id=\"u\"><r id=\"1\"><t id=\"2\">a</t></r></unit>";
  // Text that the processor reads as a number otherwise than XPath does: a lone minus (0 to
  // it), an exponent, a fraction; an attribute of a lone minus; digits that an element joins
  // into a number of more than 15 digits.
  auto numberTree = [](const std::string& Tokens) {
    return "<?xml version=\"1.0\"?><url id=\"u\"><r id=\"1\" ln=\"7\">" + Tokens +
           "</r>\r\n</url>\r\n";
  };
  const std::string numbers = numberTree(
      "<t id=\"2\" ln=\"3\">-</t>\r\n<t id=\"3\" ln=\"4\">1e3</t>\r\n"
      "<t id=\"4\" ln=\"5\">1.5</t>\r\n<t id=\"5\" ln=\"6\">7</t>\r\n");
  const std::string wholeNumbers = numberTree(
      "<t id=\"2\" ln=\"3\">x</t>\r\n<t id=\"5\" ln=\"6\">7</t>\r\n<t id=\"6\">12</t>\r\n");
  const std::string minusAttribute = numberTree("<t id=\"2\" ln=\"-\">x</t>\r\n");
  const std::string digitRun =
      numberTree("<t id=\"2\">754765693</t>\r\n<t id=\"3\">745254744</t>\r\n");
  const std::string fraction = numberTree("<t id=\"2\">7.69</t>\r\n<t id=\"3\">2.5</t>\r\n");
  const std::string alikeFraction = numberTree("<t id=\"2\">2.5</t>\r\n<t id=\"3\">0.1</t>\r\n");
  const std::string minusText = numberTree("<t id=\"2\">-</t>\r\n<t id=\"3\">7</t>\r\n");
  struct TCase {
    const char* Name;
    const std::string& Tree;
    std::string Where;
    std::vector<std::string> Columns;
    bool Fast;
  } cases[] = {
      {"values and escapes",
       tree,
       "//r",
       {"/url/@id", "@ln", "t", "count(t)", "string(t[2])"},
       true},
      {"booleans, empty values, whole numbers",
       tree,
       "//r",
       {"true()", "@nothere", "1 - 3", "count(//t) * 2", "string-length(t[1])"},
       true},
      {"negative numbers", tree, "//r", {"1 - count(//r) * 2", "-count(//r)"}, true},
      {"string functions on characters above ASCII",
       tree,
       "/url/r",
       {"substring(t[1], 6, 3)", "translate(t[1], '&#233;', 'E')", "normalize-space(.)",
        "substring-after(/url/@id, '/a b/')", "concat(@ln, ':', count(*))"},
       false},  // a literal above ASCII in an expression
      {"string functions",
       tree,
       "/url/r",
       {"substring(normalize-space(.), 2, 4)", "string-length(/url/@id)",
        "translate(., 'ax', 'AX')", "substring-before(t, '&lt;')"},
       true},
      {"text and attribute hits", tree, "//t/text() | //@ln", {}, true},
      {"no hits", tree, "//nothing", {"@id"}, true},
      {"hits without columns", tree, "//r", {}, true},
      {"predicates with position", tree, "//r[1] | //t[last()]", {"@id"}, true},
      {"position in a column", tree, "//r", {"position()"}, false},
      {"last in a column", tree, "//r", {"concat('n', last())"}, false},
      {"last in a column's predicate", tree, "//r", {"descendant::t[@ln][last()]/@ln"}, true},
      {"fractions", tree, "//r", {"1 div 3"}, false},
      {"number conversion", tree, "//r", {"number(@ln) + 1"}, false},
      {"the root as a hit", tree, "/", {"@id"}, false},
      {"a variable", tree, "//r", {"$x"}, false},
      {"an XSLT function", tree, "//r", {"generate-id()"}, false},
      {"a namespace prefix", tree, "//x:r", {"@id"}, false},
      {"an expression that breaks the stylesheet",
       tree,
       "//r\"/><xsl:copy-of select=\"/",
       {},
       false},
      {"a character above U+00FF", wide, "//t", {".", "string-length(.)"}, true},
      {"string functions over characters above U+00FF",
       wider,
       "//t",
       {".", "string-length(.)", "substring(., 2, 5)", "substring(., 7)",
        "translate(., 'abe', 'ABE')", "substring-before(., 'd')", "substring-after(., 'c')",
        "contains(., 'c')", "normalize-space(concat(., ' x '))", "string-length(/url/@id)",
        "substring(/url/@id, 6, 2)", "../@ln", "string-length(../@ln)"},
       true},
      {"as many characters above U+00FF as the engine has bytes",
       most,
       "//t",
       {"substring(., 27)", "string-length(.)"},
       true},
      {"more characters above U+00FF than the engine has bytes", tooMany, "//t", {"."}, false},
      {"hexadecimal references, entities, raw line breaks and tabs",
       raw,
       "//t",
       {".", "string-length(.)", "/url/@id", "string-length(/url/@id)", "../@ln",
        "string-length(../@ln)", "translate(/url/@id, ' ', '_')", "substring(., 3, 4)"},
       false},
      {"a comment", comment, "//r", {"@id"}, false},
      {"an undeclared entity", entity, "//r", {"."}, false},
      {"an attribute twice", twice, "//r", {"@id"}, false},
      {"text beside the layout", mixed, "//r", {".", "count(text())", "string(text()[1])"}, false},
      {"white space as it stands",
       blank,
       "//r",
       {"count(node())", "count(t[1]/text())", "string-length(t[1])", "concat('[', t[1], ']')",
        "count(text())", "string-length(.)"},
       false},
      {"raw line breaks in text and a raw tab in an attribute",
       rawOnly,
       "//t",
       {".", "string-length(.)", "../@ln", "string-length(../@ln)"},
       false},
      {"the end of a section in text", sectionEnd, "//t", {"."}, false},
      {"an xmlns attribute", xmlns, "//*", {"@id"}, false},
      {"an element in a token", inToken, "//t", {"."}, false},
      {"a root of another name", otherRoot, "//r", {"@id"}, false},
      {"a declaration the processor does not read", badDeclaration, "//r", {"@id"}, false},
      {"text before the root", textBefore, "//r", {"@id"}, false},
      {"text after the root", textAfter, "//r", {"@id"}, false},
      {"a '<' in an attribute value", ltInValue, "/url", {"@id"}, false},
      {"a lone minus read as a number", numbers, "//t[. = 0]", {"."}, false},
      {"an exponent read as a number", numbers, "//t[. > 100]", {"."}, false},
      {"arithmetic on such text", numbers, "//t", {". + 1 > 2", "round(.) = 2"}, false},
      {"such text in the numbers of substring", numbers, "//t", {"substring('abc', .)"}, false},
      {"attributes read as numbers beside such text",
       numbers,
       "//t[@ln > 3]",
       {"@ln + 1 = 6", "@id * 2", "substring('abcdef', @ln)"},
       true},
      {"such text read as text",
       numbers,
       "//t[. = '1e3' or . != '-']",
       {"string-length(.) > 1", "substring(., 1, 2)", "7 * not(.)", "count(*) - 1"},
       true},
      {"text read as numbers that it reads alike",
       wholeNumbers,
       "//t[. > 10 or . = 7]",
       {". * 2", ". - 1 &lt; 7", "substring('abcdefghijklm', .)"},
       true},
      {"an attribute of a lone minus read as a number",
       minusAttribute,
       "//t[@ln = 0]",
       {"."},
       false},
      {"attributes read as numbers through the context",
       minusAttribute,
       "//t/@ln[. = 0]",
       {},
       false},
      {"a union of text and attributes read as numbers", numbers, "//t[. | @ln > 100]", {}, false},
      {"a literal in arithmetic beside text", numbers, "//t[. = '1' + 999]", {"."}, false},
      {"digits an element joins into a long number", digitRun, "//r[. > 1]", {"count(t)"}, false},
      {"digits alone read as text", digitRun, "//r[t = '754765693']", {"string(.)"}, true},
      {"a fraction the processor reads as another number",
       fraction,
       "//t[. * 100 &lt; 769]",
       {"."},
       false},
      {"fractions both read alike", alikeFraction, "//r[t * 2 = 5]", {"count(t)"}, true},
      {"a lone minus beside comparisons it passes or fails as no number",
       minusText,
       "//t[. > 5 or . != 3 or 9 &lt; .]",
       {". >= 100"},
       true},
      {"a lone minus beside a comparison with 0", minusText, "//t[. >= 0]", {"."}, false},
      {"a lone minus beside a comparison it passes", minusText, "//t[. &lt; 5]", {"."}, false},
      {"a lone minus in arithmetic", minusText, "//t", {". + 1 = 1"}, false},
      {"a literal read as a number otherwise", wholeNumbers, "//t[count(.) = '-']", {"."}, false},
      {"a space of a reference beside the layout",
       mixed2,
       "//r",
       {"count(node())", "count(text())", "string-length(.)", "concat('[', ., ']')"},
       false},
  };
  TTempFolder dir;
  for (const auto& c : cases) {
    const std::string file = dir.path("t.cmv");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.Tree;
    const std::string xsl = stylesheet(c.Where, c.Columns);
    // The processor's bytes, or its failure.
    std::string expected;
    bool processed = false;
    {
      TQVXmlDocument doc, style;
      doc.LoadTree(file);
      style.LoadXml(xsl, true);
      if (doc.ParseError().ErrorCode == 0 && style.ParseError().ErrorCode == 0) {
        try {
          expected = doc.TransformNode(style);
          processed = true;
        } catch (const std::exception&) {
        }
      }
    }
    TQVFastQuery query;
    TQVFastTree fast;
    std::string out;
    const bool took = query.Compile(xsl) && fast.Load(file) && query.Run(fast, out);
    EXPECT_EQ(took, c.Fast) << c.Name << ": " << out;
    if (took) {
      EXPECT_TRUE(processed) << c.Name;
      EXPECT_EQ(expected, out) << c.Name;
    }
  }
}

// A query that looks at the root and its attributes alone reads only the root's start tag of a
// tree just written, and gives the processor's bytes for the whole tree.
TEST(QVFastQuery, RootOnlyQueriesLoadTheRootAloneAndGiveTheProcessorsBytes) {
  // References and a '>' in the root's attributes, the rest of the tree after them.
  const std::vector<std::string> trees = {
      "<?xml version=\"1.0\"?><url id=\"/a b/&#233;x&amp;&lt;&quot;&gt;.pas\" ln=\"a>b\">"
      "<r id=\"2\" ln=\"1\"><t id=\"3\" ln=\"1\">a&#60;&#62;</t>\r\n</r>\r\n</url>\r\n",
      "<?xml version=\"1.0\"?><url id=\"/src/&#8364;&#8212;.pas\"><r id=\"1\" ln=\"&#8212;\">"
      "<t id=\"2\">&#256;</t>\r\n</r>\r\n</url>\r\n",
      "<?xml version=\"1.0\"?>\r\n<url id=\"u\"></url>\r\n",
  };
  struct TCase {
    std::string Where;
    std::vector<std::string> Columns;
    bool RootOnly;
  } cases[] = {
      {"/url", {}, true},
      {"/url", {"@id", "/url/@id", "@nothere", "@ln", "/url/@x-y.z"}, true},
      {"/url", {"@id", "count(//t)"}, false},
      {"/url", {"string(@id)"}, false},
      {"/url", {"@id/.."}, false},
      {"//url", {"@id"}, false},
      {"/url/r", {"@id"}, false},
      {"/url | //r", {"@id"}, false},
  };
  TTempFolder dir;
  for (const auto& c : cases) {
    const std::string xsl = stylesheet(c.Where, c.Columns);
    TQVFastQuery query;
    ASSERT_TRUE(query.Compile(xsl)) << c.Where;
    EXPECT_EQ(query.RootOnly(), c.RootOnly) << c.Where << " " << c.Columns.size();
    if (!query.RootOnly()) continue;
    for (const std::string& tree : trees) {
      const std::string file = dir.path("t.cmv");
      std::ofstream(file, std::ios::binary | std::ios::trunc) << tree;
      TQVXmlDocument doc, style;
      doc.LoadTree(file);
      style.LoadXml(xsl, true);
      ASSERT_EQ(0, doc.ParseError().ErrorCode) << tree;
      const std::string expected = doc.TransformNode(style);
      TQVFastTree fast;
      std::string out;
      ASSERT_TRUE(fast.LoadWrittenText(tree, true)) << tree;
      ASSERT_TRUE(query.Run(fast, out)) << tree;
      EXPECT_EQ(expected, out) << tree;
    }
  }
  // Text without the root's start tag is refused, not read in some other way.
  for (const char* text : {"<?xml version=\"1.0\"?><other id=\"u\"></other>",
                           "<?xml version=\"1.0\"?><url id=\"u", ""}) {
    TQVFastTree fast;
    EXPECT_FALSE(fast.LoadWrittenText(text, true)) << text;
    EXPECT_FALSE(fast.Usable()) << text;
  }
}

}  // namespace
