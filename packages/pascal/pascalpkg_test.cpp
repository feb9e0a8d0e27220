// Loads pascalpkg.mlp with dlopen and uses it only through the boundary, as the host does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"
#include "QVTestProcessingOptions.h"

namespace {

struct Library {
  void* handle = dlopen(QV_PASCAL_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  TQVIntf<IQVMorvaneLanguagePackage> create() const {
    auto fn =
        reinterpret_cast<TQVCreatePackageInstance>(dlsym(handle, cQVCreatePackageInstanceName));
    TQVIntf<IQVMorvaneLanguagePackage> p;
    if (fn) {
      EXPECT_EQ(fn(nullptr, p.out()), QV_S_OK);
    }
    return p;
  }
};

std::string str(QVBStr s) { return TWideString::adopt(s).ansi(); }

/// One element of the tree the consumer received.
struct Node {
  std::string name, id, ln, value;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> kids;

  bool isToken() const { return name == "t"; }
  /// Every token element below this one, in document order.
  void tokens(std::vector<const Node*>& out) const {
    for (const auto& k : kids) {
      if (k->isToken()) out.push_back(k.get());
      k->tokens(out);
    }
  }
  std::vector<const Node*> tokens() const {
    std::vector<const Node*> out;
    tokens(out);
    return out;
  }
  /// The document below this element as a flat list: "<r" opens a rule element, ">" closes
  /// it, "t<kind>:<text>" is a token element.
  void events(std::vector<std::string>& out) const {
    for (const auto& k : kids) {
      if (k->isToken()) {
        out.push_back("t" + k->id + ":" + k->value);
      } else {
        out.push_back("<" + k->name);
        k->events(out);
        out.push_back(">");
      }
    }
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    events(out);
    return out;
  }
  /// The first token element with this kind and value, depth first.
  const Node* findToken(const std::string& kind, const std::string& text) const {
    for (const Node* t : tokens())
      if (t->id == kind && t->value == text) return t;
    return nullptr;
  }
  /// The nearest enclosing rule element whose rule is one of Rules.
  const Node* enclosing(const std::vector<int>& Rules) const {
    for (const Node* p = parent; p; p = p->parent)
      if (p->name == "r")
        for (int r : Rules)
          if (p->id == std::to_string(r)) return p;
    return nullptr;
  }
};

/// Builds the tree from the calls and checks that every element is closed, in order.
class TreeConsumer final : public TQVInterfacedObject<IQVMorvaneConsumer> {
 public:
  Node root;
  int calls = 0;
  bool wellFormed = true;

  void AddRaw(const char16_t*) override { ++calls; }
  void ElementAtOnce(const char16_t*, const char16_t*) override {
    ++calls;
    wellFormed = false;  // never used by a package
  }
  void BeginElement(const char16_t* n) override { open(n); }
  void BeginElementWithAttr(const char16_t* n, const char16_t* a, const char16_t* v) override {
    Node* e = open(n);
    if (QVSysStringToAnsi(a) != "id") wellFormed = false;
    e->id = QVSysStringToAnsi(v);
  }
  void BeginElementWithAttrs(const char16_t* n, const char16_t* a1, const char16_t* v1,
                             const char16_t* a2, const char16_t* v2) override {
    Node* e = open(n);
    if (QVSysStringToAnsi(a1) != "id" || QVSysStringToAnsi(a2) != "ln") wellFormed = false;
    e->id = QVSysStringToAnsi(v1);
    e->ln = QVSysStringToAnsi(v2);
  }
  void AddValue(const char16_t* v) override {
    ++calls;
    cur_->value += QVSysStringToAnsi(v);
  }
  void EndElement(const char16_t* n) override {
    ++calls;
    if (cur_ == &root || cur_->name != QVSysStringToAnsi(n)) {
      wellFormed = false;
      return;
    }
    cur_ = cur_->parent;
  }
  bool complete() const { return wellFormed && cur_ == &root; }
  /// The document element ("url").
  const Node& doc() const { return root.kids.empty() ? root : *root.kids.front(); }

 private:
  Node* open(const char16_t* n) {
    ++calls;
    auto e = std::make_unique<Node>();
    e->name = QVSysStringToAnsi(n);
    e->parent = cur_;
    Node* raw = e.get();
    cur_->kids.push_back(std::move(e));
    cur_ = raw;
    return raw;
  }
  Node* cur_ = &root;
};

class Progress final : public TQVInterfacedObject<IQVProgress> {
 public:
  bool go = true;
  void Abort() override {}
  void BeginBusy(void*) override {}
  void EndBusy(void*) override {}
  QVBool CanContinueBusy() override { return go; }
  QVBool IsBusy() override { return 1; }
  void SetProgress(void*, int32_t) override {}
  void SetMessage(void*, const char16_t*) override {}
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool d) override { return d; }
};

class Context final : public TQVInterfacedObject<IQVMorvaneExecutionContext> {
 public:
  TQVIntf<Progress> progress{new Progress};
  IQVProgress* IProgress() override { return TQVIntf<IQVProgress>(progress).detach(); }
};

struct Record {
  TQVMorvaneProcessingInfoCategory category;
  int errorCode;
  std::string url, reason, srcText, line;
  int pos, lineNo, linePos;
};

/// The chain from its first record.
std::vector<Record> records(IQVMorvaneProcessingInfo* last) {
  std::vector<Record> out;
  if (!last) return out;
  auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(last->GetFirstInfo());
  while (r) {
    out.push_back({r->GetCategory(), r->GetErrorCode(), str(r->GetUrl()), str(r->GetReason()),
                   str(r->GetSrcText()), str(r->GetLine()), r->GetPos(), r->GetLineNo(),
                   r->GetLinePos()});
    r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo());
  }
  return out;
}

/// A folder of this test program's own, removed when the program ends (ctest runs the tests of
/// this binary as parallel processes, each with its own folder).
const std::string& testFolder() {
  struct Folder {
    std::string path;
    ~Folder() { std::filesystem::remove_all(path); }
  };
  static const Folder folder = [] {
    std::string pattern = ::testing::TempDir() + "pascalpkg_test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a test folder.");
    return Folder{pattern + "/"};
  }();
  return folder.path;
}

std::string tempFile(const std::string& name, const std::string& content) {
  std::string path = testFolder() + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class PascalPackage : public ::testing::Test {
 protected:
  struct Result {
    bool ok;
    std::vector<Record> records;
    TQVIntf<TreeConsumer> tree;
  };

  Result produce(const std::string& path, IQVMorvaneExecutionContext* context = nullptr,
                 IQVMorvaneProcessingOptions* options = nullptr) {
    Result r{false, {}, TQVIntf<TreeConsumer>(new TreeConsumer)};
    TWideString url(path);
    TQVIntf<IQVMorvaneProcessingInfo> info;
    r.ok = pkg->ProduceFullXmlTreeForUrl(url.get(), context, options, r.tree.get(), info.out());
    r.records = records(info.get());
    return r;
  }
  Result produceText(const std::string& name, const std::string& text) {
    return produce(tempFile(name, text));
  }

  /// The numbers of the rules whose left side is Name.
  std::vector<int> rules(const std::string& Name) {
    auto schema = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
    std::vector<int> out;
    for (int i = 0; i < schema->GetCount(); ++i)
      if (str(schema->GetName(i)) == Name) out.push_back(schema->GetId(i));
    return out;
  }

  Library lib;
  TQVIntf<IQVMorvaneLanguagePackage> pkg = lib.create();
};

TEST_F(PascalPackage, ExportIsTheOnlyDefinedDynamicSymbol) {
  FILE* p = popen((std::string("nm -D --defined-only ") + QV_PASCAL_PACKAGE_PATH).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    names.push_back(line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2));
  }
  pclose(p);
  EXPECT_EQ(names, std::vector<std::string>{"QVCreatePackageInstance"});
}

TEST_F(PascalPackage, IdentityValuesOfEveryPackageObject) {
  ASSERT_TRUE(pkg);
  auto other = lib.create();
  ASSERT_TRUE(other);
  EXPECT_NE(pkg.get(), other.get());
  for (IQVMorvaneLanguagePackage* p : {other.get(), pkg.get()}) {
    EXPECT_EQ(str(p->PackageGuid()), "{BC62B507-6CB1-4E96-90D3-2FEAE2EAA253}");
    EXPECT_EQ(str(p->BaseLanguageVersion()), "13.0");
    EXPECT_EQ(str(p->BaseLanguage()), "Borland Delphi 5 Object Pascal");
    EXPECT_EQ(str(p->BaseLanguageDescription()),
              "\"Borland Delphi 5 Object Pascal\" is a general purpose programming language "
              "implemented in Borland Delphi and Kylix.");
    EXPECT_EQ(str(p->FileNameFilter()),
              "Borland Delphi 5 Object Pascal Files (*.PAS; *.DPK; *.DPR)|*.PAS;*.DPK;*.DPR");
    std::string copyright = str(p->PackageCopyright());
    EXPECT_FALSE(copyright.empty());
    EXPECT_EQ(copyright.find('\n'), std::string::npos);
  }
  other.reset();
  EXPECT_EQ(str(pkg->BaseLanguage()), "Borland Delphi 5 Object Pascal");
}

TEST_F(PascalPackage, SchemasDescribeTheGrammar) {
  auto lex = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  auto lexAgain = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  auto yacc = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
  EXPECT_EQ(lex.get(), lexAgain.get());
  ASSERT_EQ(lex->GetCount(), 171);
  EXPECT_EQ(lex->GetId(0), 1);
  EXPECT_EQ(str(lex->GetName(0)), "tkAsciiChar");
  EXPECT_EQ(str(lex->GetName(170)), "tkWriteOnly");
  EXPECT_EQ(str(lex->GetSemantics(0)), "");
  ASSERT_EQ(yacc->GetCount(), 687);
  EXPECT_EQ(yacc->GetId(0), 1);
  EXPECT_EQ(yacc->GetId(686), 687);
  EXPECT_EQ(str(yacc->GetName(0)), "parse_goal");
  EXPECT_EQ(str(yacc->GetSemantics(0)), "program_file");
  EXPECT_EQ(str(yacc->GetName(686)), "identifier");
  EXPECT_EQ(str(yacc->GetSemantics(17)), "");
}

TEST_F(PascalPackage, AcceptedFilesGiveCompleteTreesAndNoRecords) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {
           Case{"minimal unit", "unit U; interface implementation end."},
           Case{"program", "program P;\nuses SysUtils;\nbegin\n  WriteLn('x');\nend.\n"},
           Case{"no program heading", "begin\nend.\n"},
           Case{"dangling else", "begin if a then if b then x else y end."},
           Case{"Read and Name as identifiers",
                "unit U;\ninterface\ntype\n  T = class\n    property Read: Integer read FRead;\n"
                "  end;\nvar\n  Name: Integer;\nimplementation\nend.\n"},
           Case{"adjacent literals", "begin s := 'a'#13'b'#$0A'c' end."},
           Case{"library", "library L;\nexports F;\nbegin\nend.\n"},
           Case{"package", "package P;\nrequires vcl50;\ncontains U in 'U.pas';\nend.\n"},
           Case{"asm block", "procedure P; asm mov eax, 1 end;\nbegin end."},
       }) {
    std::string path = tempFile("accepted.pas", c.text);
    auto r = produce(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_TRUE(r.records.empty())
        << c.name << ": " << (r.records.empty() ? "" : r.records[0].reason);
    EXPECT_TRUE(r.tree->complete()) << c.name;
    const Node& doc = r.tree->doc();
    EXPECT_EQ(doc.name, "url") << c.name;
    EXPECT_EQ(doc.id, path) << c.name;
    EXPECT_EQ(r.tree->root.kids.size(), 1u) << c.name;
  }
}

TEST_F(PascalPackage, MinimalUnitUsesTheUnitRules) {
  auto r = produceText("minimal.pas", "unit U; interface implementation end.");
  ASSERT_TRUE(r.ok);
  const Node* end = r.tree->doc().findToken("303", "end");
  ASSERT_NE(end, nullptr);
  EXPECT_NE(end->enclosing({70}), nullptr);
  for (int rule : {2, 66, 68, 69, 70}) {
    bool found = false;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      if (n.name == "r" && n.id == std::to_string(rule)) found = true;
      for (const auto& k : n.kids) walk(*k);
    };
    walk(r.tree->doc());
    EXPECT_TRUE(found) << "rule " << rule;
  }
}

// Directive words the scanner always reports as keywords are names again through identifier.
TEST_F(PascalPackage, ReadAndNameAreIdentifiers) {
  auto r =
      produceText("names.pas",
                  "unit U;\ninterface\ntype\n  T = class\n    property Read: Integer read FRead;\n"
                  "  end;\nvar\n  Name: Integer;\nimplementation\nend.\n");
  ASSERT_TRUE(r.ok);
  const Node* read = r.tree->doc().findToken("420", "Read");
  const Node* name = r.tree->doc().findToken("412", "Name");
  ASSERT_TRUE(read && name);
  EXPECT_NE(read->enclosing({685}), nullptr);
  EXPECT_NE(name->enclosing({686}), nullptr);
}

TEST_F(PascalPackage, DanglingElseBelongsToTheInnerIf) {
  auto r = produceText("dangling.pas", "begin if a then if b then x else y end.");
  ASSERT_TRUE(r.ok);
  const Node* elseToken = r.tree->doc().findToken("302", "else");
  ASSERT_NE(elseToken, nullptr);
  EXPECT_EQ(elseToken->parent->id, "489");
  const Node* innerIf = elseToken->enclosing(rules("if_stmt"));
  ASSERT_NE(innerIf, nullptr);
  std::vector<std::string> texts;
  for (const Node* t : innerIf->tokens())
    if (!t->ln.empty()) texts.push_back(t->value);
  EXPECT_EQ(texts, (std::vector<std::string>{"if", "b", "then", "x", "else", "y"}));
}

// A program without heading starts with an empty rule: program_file and parse_goal still
// cover the whole file.
TEST_F(PascalPackage, ProgramWithoutHeadingIsCoveredByTheGoalRule) {
  auto r = produceText("noheading.pas", "uses A;\nbegin\nend.\n");
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.tree->complete());
  const Node& doc = r.tree->doc();
  ASSERT_EQ(doc.kids.size(), 1u);
  const Node& goal = *doc.kids[0];
  EXPECT_EQ(goal.name, "r");
  EXPECT_EQ(goal.id, "1");
  EXPECT_EQ(goal.ln, "1");
  ASSERT_EQ(goal.kids.size(), 1u);
  EXPECT_EQ(goal.kids[0]->id, "17");  // program_file
  std::vector<std::string> texts;
  for (const Node* t : goal.tokens())
    if (!t->ln.empty()) texts.push_back(t->value);
  EXPECT_EQ(texts, (std::vector<std::string>{"uses", "A", ";", "begin", "end", "."}));
}

// Rules that derive no token (the statement list of begin end, the empty statement after the
// last semicolon) have no element, and the elements around them keep their places.
TEST_F(PascalPackage, RulesWithoutTokensHaveNoElement) {
  for (const char* text : {"program P;\nbegin\nend.\n", "program P;\nbegin\n  x := 1;\nend.\n"}) {
    auto r = produceText("notoken.pas", text);
    ASSERT_TRUE(r.ok) << text;
    ASSERT_TRUE(r.tree->complete()) << text;
    const Node& goal = *r.tree->doc().kids.at(0);
    const Node& file = *goal.kids.at(0);
    EXPECT_EQ(file.id, "17") << text;
    // program_file: program_heading, then the block; nothing wraps the heading.
    ASSERT_FALSE(file.kids.empty());
    EXPECT_EQ(file.kids[0]->id, "19") << text;
    const Node* end = r.tree->doc().findToken("303", "end");
    ASSERT_NE(end, nullptr);
    // The block starts at begin.
    const Node* block = end->enclosing({26});
    ASSERT_NE(block, nullptr) << text;
    EXPECT_EQ(block->tokens().front()->value, "begin") << text;
  }
}

TEST_F(PascalPackage, AdjacentLiteralsFormOneLiteral) {
  auto r = produceText("literals.pas", "begin s := 'a'#13'b' end.");
  ASSERT_TRUE(r.ok);
  const Node* a = r.tree->doc().findToken("269", "'a'");
  const Node* cr = r.tree->doc().findToken("257", "#13");
  const Node* b = r.tree->doc().findToken("269", "'b'");
  ASSERT_TRUE(a && cr && b);
  const Node* literal = a->enclosing(rules("literal"));
  ASSERT_NE(literal, nullptr);
  // The outermost literal holds all three pieces and nothing else.
  while (const Node* outer = literal->enclosing(rules("literal"))) literal = outer;
  std::vector<std::string> texts;
  for (const Node* t : literal->tokens()) texts.push_back(t->value);
  EXPECT_EQ(texts, (std::vector<std::string>{"'a'", "#13", "'b'"}));
}

TEST_F(PascalPackage, ResynchronisingRulesWarnAtTheSynchronisingToken) {
  struct Case {
    const char* text;
    const char* reason;
    int line, col;
    const char* lineText;
  };
  for (const Case& c : {
           Case{"unit U;\ninterface\ntype\n  X = ;\n  Y = Integer;\nimplementation\nend.\n",
                "Ambigious syntax in type declaration.", 4, 7, "  X = ;"},
           Case{"unit U;\ninterface\nvar\n  a, : Integer;\nimplementation\nend.\n",
                "Ambigious syntax in variable declaration.", 4, 15, "  a, : Integer;"},
           Case{"unit U;\ninterface\nimplementation\nprocedure P(x: );\nbegin\nend;\nend.\n",
                "Ambigious syntax in procedure heading.", 4, 17, "procedure P(x: );"},
           Case{"unit U;\ninterface\nimplementation\nfunction G(: Integer;\nbegin\nend;\nend.\n",
                "Ambigious syntax in function heading.", 4, 21, "function G(: Integer;"},
           // Recovery in a program without heading, whose first frames come from no token.
           Case{"var\n  a, : Integer;\nbegin\nend.\n", "Ambigious syntax in variable declaration.",
                2, 15, "  a, : Integer;"},
       }) {
    std::string path = tempFile("resync.pas", c.text);
    auto r = produce(path);
    EXPECT_TRUE(r.ok) << c.reason;
    EXPECT_TRUE(r.tree->complete()) << c.reason;
    ASSERT_EQ(r.records.size(), 1u) << c.reason;
    const Record& w = r.records[0];
    EXPECT_EQ(w.category, icWarning);
    EXPECT_EQ(w.errorCode, 1);
    EXPECT_EQ(w.reason, c.reason);
    EXPECT_EQ(w.url, path);
    EXPECT_EQ(w.srcText, ";");
    EXPECT_EQ(w.line, c.lineText);
    EXPECT_EQ(w.pos, -1);
    EXPECT_EQ(w.lineNo, c.line) << c.reason;
    EXPECT_EQ(w.linePos, c.col) << c.reason;
  }
}

TEST_F(PascalPackage, FailuresGiveOneErrorRecordAndNoTree) {
  std::string deep = "begin x := ";
  for (int i = 0; i < 5000; ++i) deep += '(';
  deep += '1';
  for (int i = 0; i < 5000; ++i) deep += ')';
  deep += " end.";
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
    int line, col;
    const char* lineText;
  };
  std::string missing = testFolder() + "no_such_unit.pas";
  for (const Case& c : {
           Case{"statement-level error",
                "unit U;\ninterface\nimplementation\nbegin\n  x := ;\nend.\n", "Syntax error.", 5,
                8, "  x := ;"},
           Case{"STRINGRESOURCE", "unit U;\ninterface\nstringresource\nimplementation\nend.\n",
                "Syntax error.", 3, 1, "stringresource"},
           Case{"unit without final point", "unit U;\ninterface\nimplementation\nend\n",
                "Syntax error.", 4, 4, "end"},
           Case{"deep nesting", deep, "Parse stack overflow.", 1, -2, nullptr},
           Case{"else before ifdef", "unit U;\n{$ELSE}\ninterface\nimplementation\nend.\n",
                "Directive $ELSE before $IFDEF.", 1, 8, "unit U;"},
           Case{"unterminated block", "unit U;\n{$IFDEF X}\ninterface\nimplementation\nend.\n",
                "Unterminated compiler directive ($IFDEF).", 5, 5, "end."},
           Case{"empty file", "", "No tokens found.", -1, -1, ""},
       }) {
    std::string path = tempFile("failing.pas", c.text);
    auto r = produce(path);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.tree->calls, 0) << c.name;
    ASSERT_EQ(r.records.size(), 1u) << c.name;
    const Record& e = r.records[0];
    EXPECT_EQ(e.category, icError) << c.name;
    EXPECT_EQ(e.errorCode, 1);
    EXPECT_EQ(e.reason, c.reason) << c.name;
    EXPECT_EQ(e.url, path) << c.name;
    EXPECT_EQ(e.srcText, "");
    EXPECT_EQ(e.pos, -1);
    EXPECT_EQ(e.lineNo, c.line) << c.name;
    if (c.col != -2) {
      EXPECT_EQ(e.linePos, c.col) << c.name;
    }
    if (c.lineText) {
      EXPECT_EQ(e.line, c.lineText) << c.name;
    }
  }
  auto r = produce(missing);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.tree->calls, 0);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].reason, "Cannot open file " + missing);
  EXPECT_EQ(r.records[0].url, missing);
  EXPECT_EQ(r.records[0].lineNo, -1);
  EXPECT_EQ(r.records[0].linePos, -1);
}

// A host that passes no consumer gets a record instead of a crash; the file still parses.
TEST_F(PascalPackage, NoConsumerGivesOneErrorRecord) {
  std::string path = tempFile("noconsumer.pas", "unit U; interface implementation end.");
  TWideString url(path);
  TQVIntf<IQVMorvaneProcessingInfo> info;
  EXPECT_EQ(pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, nullptr, info.out()), 0);
  auto recs = records(info.get());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].category, icError);
  EXPECT_EQ(recs[0].reason, "Unable to produce output(no consumer).");
  EXPECT_EQ(recs[0].url, path);
  EXPECT_EQ(recs[0].lineNo, -1);
}

TEST_F(PascalPackage, MissingIncludeIsReportedAtItsDirective) {
  std::string path =
      tempFile("incl.pas", "unit U;\n{$I nothere.inc}\ninterface\nimplementation\nend.\n");
  auto r = produce(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.tree->calls, 0);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].reason, "Cannot open file " + testFolder() + "NOTHERE.INC");
  EXPECT_EQ(r.records[0].url, path);
  EXPECT_EQ(r.records[0].line, "{$I nothere.inc}");
  EXPECT_EQ(r.records[0].lineNo, 2);
  EXPECT_EQ(r.records[0].linePos, 1);
}

// Records come in the order the conditions were found; those about an included file carry
// that file's path and lines, and its tokens are written after the directive.
TEST_F(PascalPackage, RecordsFollowTheTextAndIncludedFiles) {
  std::string inc = tempFile("parts.inc", "!Y = Integer;\n");
  std::string path = tempFile("withinc.pas",
                              "unit U;\n{$IFOPT R+}{$ENDIF}\ninterface\ntype\n{$I parts.inc}\n"
                              "  X = ;\nimplementation\nend.\n");
  auto r = produce(path);
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.tree->complete());
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0].category, icWarning);
  EXPECT_EQ(r.records[0].reason, "IFOPT is not fully supported (always evaluates to TRUE).");
  EXPECT_EQ(r.records[0].lineNo, 2);
  EXPECT_EQ(r.records[1].category, icHint);
  EXPECT_EQ(r.records[1].url, inc);
  EXPECT_EQ(r.records[1].line, "!Y = Integer;");
  EXPECT_EQ(r.records[1].lineNo, 1);
  EXPECT_EQ(r.records[2].category, icWarning);
  EXPECT_EQ(r.records[2].reason, "Ambigious syntax in type declaration.");
  EXPECT_EQ(r.records[2].url, path);
  EXPECT_EQ(r.records[2].lineNo, 6);

  std::vector<std::string> events = r.tree->doc().events();
  std::vector<std::string> expected = {"t259:{$I parts.inc}", "t271:?", "<r"};
  EXPECT_NE(std::search(events.begin(), events.end(), expected.begin(), expected.end()),
            events.end());
}

TEST_F(PascalPackage, CancellingStopsWithProcessingAborted) {
  std::string text = "begin\n";
  for (int i = 0; i < 300; ++i) text += "  x := 1;\n";
  text += "end.\n";
  TQVIntf<Context> context(new Context);
  context->progress->go = false;
  auto r = produce(tempFile("cancel.pas", text), context.get());
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].reason, "Processing aborted.");
  EXPECT_EQ(r.tree->calls, 0);
}

TEST_F(PascalPackage, TextTheGrammarDoesNotSeeIsWrittenBetweenTheTokens) {
  // Two spaces are one junk element each time.
  auto r = produceText("junk.pas", "begin x  :=  1 end.");
  ASSERT_TRUE(r.ok);
  auto tokens = r.tree->doc().tokens();
  std::vector<std::string> texts;
  for (const Node* t : tokens) texts.push_back(t->id + ":" + t->value);
  EXPECT_EQ(texts, (std::vector<std::string>{"292:begin", "265: ", "262:x", "265:  ", "276::=",
                                             "265:  ", "264:1", "265: ", "303:end", "281:."}));

  // A comment after begin comes after the begin token and before the statement's rules.
  r = produceText("comment.pas", "begin{c}x := 1 end.");
  ASSERT_TRUE(r.ok);
  // In document order: the begin token, any rules that end there, the comment, then the
  // statement's rules and its first token.
  std::vector<std::string> events = r.tree->doc().events();
  auto at = std::find(events.begin(), events.end(), "t292:begin");
  ASSERT_NE(at, events.end());
  ++at;
  while (at != events.end() && *at == ">") ++at;
  ASSERT_NE(at, events.end());
  EXPECT_EQ(*at, "t273:{c}");
  ++at;
  int opened = 0;
  while (at != events.end() && *at == "<r") {
    ++opened;
    ++at;
  }
  EXPECT_GT(opened, 0);
  ASSERT_NE(at, events.end());
  EXPECT_EQ(*at, "t262:x");

  // Excluded code is junk without its line breaks; the directives are directive elements.
  r = produceText("excluded.pas",
                  "begin\n{$IFDEF NOTDEF}\n  x := 1;\n{$ELSE}\n  y := 2;\n{$ENDIF}\nend.\n");
  ASSERT_TRUE(r.ok);
  texts.clear();
  for (const Node* t : r.tree->doc().tokens())
    texts.push_back(t->id + (t->ln.empty() ? "" : "@" + t->ln) + ":" + t->value);
  EXPECT_EQ(texts, (std::vector<std::string>{"292@1:begin", "259@2:{$IFDEF NOTDEF}",
                                             "265:  x := 1;", "259@4:{$ELSE}", "265:  ", "262@5:y",
                                             "265: ", "276@5::=", "265: ", "264@5:2", "284@5:;",
                                             "259@6:{$ENDIF}", "303@7:end", "281@7:."}));
}

// Every character of the file reaches the tree exactly once, in order: line breaks are left
// out (lines are carried by "ln"), a tab is white space as itself, and unknown characters XML
// text cannot hold become "?".
TEST_F(PascalPackage, TreeTextIsTheSourceText) {
  std::string text =
      "  { leading\n  comment } unit U; // tail\n"
      "interface\n"
      "{$IFDEF NOTDEF} type T = (* gone\n*) Integer; \t{$ELSE} {$ENDIF}\n"
      "const S = 'a  b'#9'c'; X = $1F;\n"
      "implementation\n"
      "procedure P; asm\n  mov eax, 1 { end; }\nend;\n"
      "begin\n  \tX := 1 \\ ~;\x7f\nend.\n\n  ";
  auto r = produceText("text.pas", text);
  ASSERT_TRUE(r.ok) << (r.records.empty() ? "" : r.records.back().reason);
  ASSERT_TRUE(r.tree->complete());
  std::string written;
  for (const Node* t : r.tree->doc().tokens()) written += t->value;
  std::string expected;
  for (char c : text)
    if (c != '\n') expected += c == '\x7f' ? '?' : c;
  // Multi-line tokens keep their inner line breaks as CR LF.
  std::string flat;
  for (size_t i = 0; i < written.size(); ++i)
    if (written.compare(i, 2, "\r\n") == 0)
      ++i;
    else
      flat += written[i];
  EXPECT_EQ(flat, expected);
}

TEST_F(PascalPackage, UnknownCharactersGiveHintsAndReplacements) {
  std::string path = tempFile("unknown.pas", "begin\n!x := 1 \\ end.\n");
  auto r = produce(path);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].category, icHint);
  EXPECT_EQ(r.records[0].reason, "Unknown token (ASCII code 33, replaced with \"?\").");
  EXPECT_EQ(r.records[0].url, path);
  EXPECT_EQ(r.records[0].srcText, "!");
  EXPECT_EQ(r.records[0].line, "!x := 1 \\ end.");
  EXPECT_EQ(r.records[0].lineNo, 2);
  EXPECT_EQ(r.records[0].linePos, 1);
  EXPECT_EQ(r.records[1].reason, "Unknown token (ASCII code 92, replaced with \"?\").");
  EXPECT_EQ(r.records[1].linePos, 9);
  std::vector<std::string> texts;
  for (const Node* t : r.tree->doc().tokens()) texts.push_back(t->id + ":" + t->value);
  // The "!" is replaced; the backslash is an allowed character and stays in the junk.
  EXPECT_EQ(texts, (std::vector<std::string>{"292:begin", "271:?", "262:x", "265: ", "276::=",
                                             "265: ", "264:1", "265: \\ ", "303:end", "281:."}));
}

// Layout a Delphi scanner skips is no source text to hint at: a tab is white space and joins
// the junk as itself, the bytes of a UTF-8 byte-order mark are not written at all.
TEST_F(PascalPackage, TabsAndByteOrderMarkAreNoUnknownTokens) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"tab",
       "begin\n\tx\t:=\t1;\nend.\n",
       {"292:begin", "265:\t", "262:x", "265:\t", "276::=", "265:\t", "264:1", "284:;", "303:end",
        "281:."}},
      {"tab after a space and in a comment",
       "begin \t{\t} end.\n",
       {"292:begin", "265: \t", "273:{\t}", "265: ", "303:end", "281:."}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "begin end.\n",
       {"292:begin", "265: ", "303:end", "281:."}},
      {"byte-order mark before white space",
       "\xEF\xBB\xBF  begin end.",
       {"265:  ", "292:begin", "265: ", "303:end", "281:."}},
  };
  for (const Case& c : cases) {
    auto r = produceText("layout.pas", c.text);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_TRUE(r.records.empty()) << c.name << ": " << r.records.front().reason;
    std::vector<std::string> texts;
    for (const Node* t : r.tree->doc().tokens()) texts.push_back(t->id + ":" + t->value);
    EXPECT_EQ(texts, c.tokens) << c.name;
  }
  // Only the mark at the start of a file is dropped; the same bytes later are unknown tokens.
  auto r = produceText("late.pas", "begin end.\n\xEF\xBB\xBF");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records.size(), 3u);
}

TEST_F(PascalPackage, HighlighterGroupsTokensByKind) {
  std::string text =
      "unit U; {$R *.RES}\n"               // 1
      "procedure P; stdcall;\n"            // 2
      "var i: Integer = $FF;\n"            // 3
      "const s = 'x'#13; // c\n"           // 4
      "begin\tasm nop end; end.\n"         // 5
      "{$IFDEF NOTDEF} begin {$ENDIF}\n";  // 6: colour ignores conditions
  TWideString url(tempFile("colours.pas", text));
  TQVIntf<IQVSyntaxHighlight> h;
  TQVIntf<IQVMorvaneProcessingInfo> info;
  ASSERT_EQ(pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out()),
            1);
  EXPECT_FALSE(info);
  ASSERT_TRUE(h);
  EXPECT_EQ(TQVIntf<IQVMorvaneLanguagePackage>::adopt(h->IPackage()).get(), pkg.get());
  struct Case {
    const char* what;
    int line, col;  // the position just after a character of the token
    int group;
  };
  for (const Case& c : {
           Case{"unit", 1, 2, 1},
           Case{"{$R *.RES}", 1, 10, 7},
           Case{"procedure", 2, 3, 1},
           Case{"stdcall", 2, 16, 7},
           Case{";", 2, 22, 5},
           Case{"var", 3, 2, 1},
           Case{"Integer", 3, 10, 0},
           Case{"=", 3, 17, 5},
           Case{"$FF", 3, 19, 3},
           Case{"'x'", 4, 12, 2},
           Case{"#13", 4, 15, 2},
           Case{"// c", 4, 20, 4},
           Case{"begin", 5, 2, 1},
           Case{"tab", 5, 7, 0},
           Case{"asm block", 5, 10, 6},
           Case{"excluded begin", 6, 18, 1},
           Case{"i, searched backwards", 3, 5, 0},
       }) {
    EXPECT_EQ(h->GetTokenIndexInSchema(c.line, c.col), c.group) << c.what;
  }
  EXPECT_EQ(h->GetTokenIndexInSchema(9, 1), -1);
  EXPECT_EQ(h->GetTokenIndexInSchema(6, 40), -1);

  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(h->IHighlightSchema());
  auto again = TQVIntf<IQVMorvaneSchema>::adopt(h->IHighlightSchema());
  EXPECT_EQ(schema.get(), again.get());
  ASSERT_EQ(schema->GetCount(), 8);
  const char* names[] = {"Other",    "Reserved Words", "String Literals", "Numbers",
                         "Comments", "Symbols",        "Assembler",       "Directives"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(schema->GetId(i), i);
    EXPECT_EQ(str(schema->GetName(i)), names[i]);
  }
  EXPECT_EQ(str(schema->GetSemantics(4)), "All types of commentaries //..., {...}, (*...*).");
  EXPECT_EQ(str(schema->GetSemantics(7)), "Compiler directives and comditional defines.");
}

TEST_F(PascalPackage, HighlighterFailuresGiveOneRecord) {
  std::string empty = tempFile("empty.pas", "");
  std::string missing = testFolder() + "no_such_colours.pas";
  std::string text;
  for (int i = 0; i < 100; ++i) text += "x := 1;\n";
  std::string cancelled = tempFile("cancelled.pas", text);
  TQVIntf<Context> stop(new Context);
  stop->progress->go = false;
  for (const std::string& path : {empty, missing, cancelled}) {
    TWideString url(path);
    TQVIntf<IQVSyntaxHighlight> h;
    TQVIntf<IQVMorvaneProcessingInfo> info;
    IQVMorvaneExecutionContext* context = path == cancelled ? stop.get() : nullptr;
    EXPECT_EQ(pkg->CreateSyntaxHighlighterForUrl(url.get(), context, nullptr, h.out(), info.out()),
              0);
    EXPECT_FALSE(h);
    auto recs = records(info.get());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].category, icError);
    EXPECT_EQ(recs[0].url, path);
    EXPECT_EQ(recs[0].lineNo, -1);
    if (path == empty) {
      EXPECT_EQ(recs[0].reason, "No tokens found.");
    }
    if (path == cancelled) {
      EXPECT_EQ(recs[0].reason, "Processing aborted.");
    }
  }
  // A caller that gives nowhere to put the highlighter gets none: the answer says so.
  TWideString url(tempFile("colours.pas", "unit U; interface implementation end."));
  EXPECT_EQ(pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PascalPackage, LargeFileGivesACompleteTree) {
  std::string text = "unit Big;\ninterface\nimplementation\nprocedure P;\nbegin\n";
  for (int i = 0; i < 5000; ++i) text += "  if a > 1 then b := c + 2 { note } else d := 'x';\n";
  text += "end;\nend.\n";
  auto r = produceText("big.pas", text);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.records.empty());
  EXPECT_TRUE(r.tree->complete());
}

// Delphi code that real projects contain and the grammar has no rule for: each is rejected
// where the comment says, with the one error record of a syntax error. A change of the grammar
// that accepts one of them shows up here.
TEST_F(PascalPackage, DelphiCodeTheGrammarHasNoRuleFor) {
  struct Case {
    const char* name;
    const char* text;
    int line, col;
  };
  for (const Case& c : {
           // ^M is read as factor = tkDeref factor, the second ^ as the postfix var_specifiers
           // = tkDeref; nothing takes the identifier J after it.
           Case{"control characters written with a caret",
                "unit U;\ninterface\nconst\n  CrLf = ^M^J;\nimplementation\nend.\n", 4, 13},
           // library_block and program_block end in compound_stmt, which must open with begin.
           Case{"library without begin", "library L;\nexports\n  F;\nend.\n", 4, 1},
           Case{"program without begin", "program P;\nuses\n  U;\nend.\n", 4, 1},
           // exports_entry = identifier exports_index exports_name exports_resident: no
           // parameter list to pick one of overloaded routines.
           Case{"exported routine with parameters",
                "library L;\nexports\n  F(N: Integer), G;\nbegin\nend.\n", 3, 4},
           // unit_name and used_unit_name are tkIdentifier only; the scanner makes Package the
           // keyword tkPackage.
           Case{"unit named Package", "unit Package;\ninterface\nimplementation\nend.\n", 1, 6},
           Case{"unit Package in a uses clause",
                "unit U;\ninterface\nuses\n  Package;\nimplementation\nend.\n", 4, 3},
           // type_decl_sect = tkType type_decl: a type section needs a declaration (Delphi's
           // type-library importer writes empty ones). The resynchronising rules warn twice
           // before the error.
           Case{"empty type section", "unit U;\ninterface\ntype\n\nimplementation\nend.\n", 6, 5},
           // factor = tkNil takes no var_specifiers.
           Case{"nil dereferenced",
                "unit U;\ninterface\nimplementation\nbegin\n  F(PChar(nil^));\nend.\n", 5, 14},
           // procedural_type = procedural_type_kind calling_conventions has no semicolon before
           // the calling convention, so a typed constant of such a type stops at it.
           Case{"typed constant of a procedural type with stdcall",
                "unit U;\ninterface\nconst\n  F: function(X: Integer): Integer; stdcall = nil;\n"
                "implementation\nend.\n",
                4, 35},
       }) {
    auto r = produceText("grammar.pas", c.text);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_FALSE(r.records.empty()) << c.name;
    const Record& e = r.records.back();
    EXPECT_EQ(e.reason, "Syntax error.") << c.name;
    EXPECT_EQ(e.lineNo, c.line) << c.name;
    EXPECT_EQ(e.linePos, c.col) << c.name;
  }
}

// Delphi code the grammar takes only through a resynchronising rule: the file compiles with one
// warning at the synchronising token, and the construct's own rules are missing from the tree.
TEST_F(PascalPackage, DelphiCodeTheGrammarOnlyResynchronisesOn) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
    int line, col;
  };
  for (const Case& c : {
           // enumeration_id_list = enumeration_id tkComma enumeration_id: two names at least.
           Case{"enumeration of one name",
                "unit U;\ninterface\ntype\n  TState = (psText);\nimplementation\nend.\n",
                "Ambigious syntax in type declaration.", 4, 20},
           // procedural_type = procedural_type_kind calling_conventions: no semicolon before
           // the calling convention.
           Case{"procedural type with stdcall",
                "unit U;\ninterface\ntype\n  TF = function(X: Integer): Integer; stdcall;\n"
                "implementation\nend.\n",
                "Ambigious syntax in type declaration.", 4, 46},
           Case{"procedural variable with stdcall",
                "unit U;\ninterface\nvar\n  F: procedure; stdcall;\nimplementation\nend.\n",
                "Ambigious syntax in variable declaration.", 4, 24},
           // fp_directives wants a semicolon between the parameters and a directive.
           Case{"directive without a semicolon before it",
                "unit U;\ninterface\nimplementation\nprocedure P(X: Integer) cdecl;\nbegin\nend;\n"
                "end.\n",
                "Ambigious syntax in procedure heading.", 4, 30},
       }) {
    auto r = produceText("resync.pas", c.text);
    EXPECT_TRUE(r.ok) << c.name;
    ASSERT_EQ(r.records.size(), 1u) << c.name;
    EXPECT_EQ(r.records[0].category, icWarning) << c.name;
    EXPECT_EQ(r.records[0].reason, c.reason) << c.name;
    EXPECT_EQ(r.records[0].lineNo, c.line) << c.name;
    EXPECT_EQ(r.records[0].linePos, c.col) << c.name;
  }
}

}  // namespace

namespace {

// A unit whose include lives in another folder of its library, with branches chosen by defines.
class PascalPackageOptions : public PascalPackage {
 protected:
  static std::string write(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(testFolder() + name).parent_path());
    return tempFile(name, content);
  }
  std::string unit = write("opts/src/Libs.pas",
                           "unit Libs;\n{$I lib.inc}\ninterface\n{$IFDEF FAST}\nconst Fast = 1;\n"
                           "{$ELSE}\nconst Slow = 1;\n{$ENDIF}\nimplementation\nend.\n");
  std::string inc = write("opts/inc/LIB.INC", "{$DEFINE FROMLIB}");

  /// The token texts of a tree that are not excluded code, joined by spaces.
  static std::string liveTokens(const Result& r) {
    std::string out;
    for (const Node* t : r.tree->doc().tokens())
      if (t->id != "265" && t->id != "268" && t->id != "260")
        out += (out.empty() ? "" : " ") + t->value;
    return out;
  }
};

TEST_F(PascalPackageOptions, SearchFoldersAndDefinesReachThePackage) {
  auto plain = produce(unit);
  EXPECT_FALSE(plain.ok);
  ASSERT_EQ(plain.records.size(), 1u);
  EXPECT_EQ(plain.records[0].reason, "Cannot open file " + testFolder() + "opts/src/LIB.INC");

  TQVIntf<TQVTestOptions> options(new TQVTestOptions);
  options->SearchPaths = testFolder() + "opts/nothing; " + testFolder() + "opts/inc";
  options->Defines = "fast";
  auto r = produce(unit, nullptr, options.get());
  ASSERT_TRUE(r.ok) << (r.records.empty() ? "" : r.records[0].reason);
  EXPECT_TRUE(r.tree->complete());
  EXPECT_NE(liveTokens(r).find("{$I lib.inc} {$DEFINE FROMLIB} interface"), std::string::npos)
      << liveTokens(r);
  EXPECT_NE(liveTokens(r).find("const Fast = 1 ;"), std::string::npos) << liveTokens(r);
  EXPECT_EQ(liveTokens(r).find("Slow"), std::string::npos) << liveTokens(r);
  EXPECT_EQ(options->Dependencies,
            (std::vector<std::string>{testFolder() + "opts/src/LIB.INC",
                                      testFolder() + "opts/nothing/LIB.INC", inc}));

  // An older host's options object: defines and search folders work all the same.
  TQVIntf<TQVTestOldOptions> old(new TQVTestOldOptions);
  old->SearchPaths = options->SearchPaths;
  auto o = produce(unit, nullptr, old.get());
  ASSERT_TRUE(o.ok);
  EXPECT_NE(liveTokens(o).find("const Slow = 1 ;"), std::string::npos) << liveTokens(o);
}

TEST_F(PascalPackageOptions, MissingIncludeIsAWarningAndTheTreeIsWritten) {
  TQVIntf<TQVTestOptions> options(new TQVTestOptions);
  options->MissingIncludes = true;
  auto r = produce(unit, nullptr, options.get());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.tree->complete());
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].category, icWarning);
  EXPECT_EQ(r.records[0].reason,
            "Include file not found, taken as empty (" + testFolder() + "opts/src/LIB.INC).");
  EXPECT_EQ(r.records[0].url, unit);
  EXPECT_EQ(r.records[0].srcText, "{$I lib.inc}");
  EXPECT_EQ(r.records[0].lineNo, 2);
  EXPECT_EQ(r.records[0].linePos, 1);
}

TEST_F(PascalPackageOptions, EmptyOptionsWriteTheTreeOfNoOptions) {
  std::string path = write(
      "opts/plain.pas", "unit P; { c }\ninterface\n{$IFDEF NO} x {$ENDIF}\nimplementation\nend.\n");
  TQVIntf<TQVTestOptions> empty(new TQVTestOptions);
  auto a = produce(path), b = produce(path, nullptr, empty.get());
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.tree->doc().events(), b.tree->doc().events());
}

TEST_F(PascalPackageOptions, IgnoreWhitespaceLeavesOutOnlySpacesAndLineEnds) {
  std::string path = write("opts/ws.pas",
                           "unit W;   { keep }\ninterface\n{$IFDEF NO} x y {$ENDIF}\n"
                           "implementation\n\n  procedure P; begin end;\nend.\n");
  TQVIntf<TQVTestOptions> options(new TQVTestOptions);
  options->Whitespace = true;
  auto a = produce(path), b = produce(path, nullptr, options.get());
  ASSERT_TRUE(a.ok && b.ok);
  // The tree with spaces, without the junk elements of whitespace only; the excluded block's
  // text stays junk (its spaces included).
  std::vector<std::string> expected;
  for (const std::string& e : a.tree->doc().events())
    if (e.rfind("t265:", 0) != 0 || e.find_first_not_of(" \r\n", 5) != std::string::npos)
      expected.push_back(e);
  EXPECT_EQ(b.tree->doc().events(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "t265: x y "), expected.end());
  // Every token keeps its line.
  std::vector<std::string> linesA, linesB;
  for (const Node* t : a.tree->doc().tokens())
    if (t->id != "265") linesA.push_back(t->ln);
  for (const Node* t : b.tree->doc().tokens())
    if (t->id != "265") linesB.push_back(t->ln);
  EXPECT_EQ(linesA, linesB);
}

}  // namespace

namespace {

// The options' code page maps the bytes of values and records; a byte-order mark still wins, and
// a name iconv does not know fails the file with a record that says so.
TEST_F(PascalPackage, TheOptionsEncodingDecodesValuesAndRecords) {
  struct Case {
    const char* name;
    const char* encoding;
    std::string text;
    std::string value;  // the literal's value as UTF-8
  } cases[] = {
      {"Windows-1252 by default", "", "'\x80\xE9'", "'\xE2\x82\xAC\xC3\xA9'"},
      {"a code page by name", "ISO-8859-7", "'\xE1\xE2'", "'\xCE\xB1\xCE\xB2'"},
      {"UTF-8 by name", "UTF-8", "'\xE2\x82\xAC'", "'\xE2\x82\xAC'"},
      {"a byte-order mark wins", "ISO-8859-7", "'\xE2\x82\xAC'", "'\xE2\x82\xAC'"},
  };
  for (const Case& c : cases) {
    TQVIntf<TQVTestOptions> options(new TQVTestOptions);
    options->Encoding = c.encoding;
    const std::string bom = std::string(c.name) == "a byte-order mark wins" ? "\xEF\xBB\xBF" : "";
    auto r = produce(tempFile("enc.pas", bom + "begin\n  x := " + c.text + "!\nend.\n"), nullptr,
                     options.get());
    ASSERT_TRUE(r.ok) << c.name;
    std::string value;
    for (const Node* t : r.tree->doc().tokens())
      if (t->id == "269") value = t->value;
    EXPECT_EQ(value, c.value) << c.name;
    ASSERT_EQ(r.records.size(), 1u) << c.name;  // the "!"
    EXPECT_EQ(r.records[0].line, "  x := " + c.value + "!") << c.name;
  }
  TQVIntf<TQVTestOptions> options(new TQVTestOptions);
  options->Encoding = "NO-SUCH-PAGE";
  auto r = produce(tempFile("enc.pas", "begin end.\n"), nullptr, options.get());
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].reason, "Unknown encoding (NO-SUCH-PAGE).");
}

}  // namespace
