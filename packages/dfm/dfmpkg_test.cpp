// dfmpkg as the host sees it: loaded with dlopen, reached only through the export and the
// boundary interfaces.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVSourceText.h"
#include "QVTestProcessingOptions.h"
#include "QVTestSupport.h"

namespace {

// Runs the built library through its export and checks what comes back over the interfaces. The
// suite loads the library once and each test gets a fresh package object. produce() runs one file
// against a recording consumer and returns the result, the consumer's calls as strings and the
// message chain as plain records; tok, junk, replacement and rule build the expected calls in the
// same string form. The later fixture reuses all this for the highlighter.
class DfmPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // DfmHighlighter inherits this function, so it runs for that suite too; dlopen then returns
    // the same handle, and the shared statics keep their values.
    handle = dlopen(DFMPKG_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    create =
        reinterpret_cast<TQVCreatePackageInstance>(dlsym(handle, cQVCreatePackageInstanceName));
    ASSERT_NE(create, nullptr);
  }
  // The library stays loaded until the process ends, as in the host.

  void SetUp() override { ASSERT_EQ(create(nullptr, pkg.out()), QV_S_OK); }

  // A copy of one message in ordinary strings, so that tests can compare it after the interface
  // objects are gone. In the numeric fields -1 stands for no position.
  struct Record {
    TQVMorvaneProcessingInfoCategory category;
    int code;
    std::string url, reason, srcText, line;
    int pos, lineNo, linePos;
  };

  // The producer hands out one link of the chain. This goes to the first link and follows
  // GetNextInfo until null, so hints come before the error that ended the run. A null chain gives
  // an empty list, which is how a run without messages looks.
  static std::vector<Record> records(IQVMorvaneProcessingInfo* last) {
    std::vector<Record> out;
    if (!last) return out;
    auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(last->GetFirstInfo());
    while (r) {
      out.push_back(
          {r->GetCategory(), r->GetErrorCode(), TWideString::adopt(r->GetUrl()).ansi(),
           TWideString::adopt(r->GetReason()).ansi(), TWideString::adopt(r->GetSrcText()).ansi(),
           TWideString::adopt(r->GetLine()).ansi(), r->GetPos(), r->GetLineNo(), r->GetLinePos()});
      r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo());
    }
    return out;
  }

  struct Produced {
    bool ok;
    std::vector<std::string> calls;
    std::vector<Record> records;
  };

  // Without a context or options the run cannot be cancelled and uses the defaults. The calls and
  // records are copied into the result before the consumer and the chain are released on return.
  Produced produce(const std::string& path, IQVMorvaneExecutionContext* ctx = nullptr,
                   IQVMorvaneProcessingOptions* options = nullptr) {
    TQVIntf<TQVRecordingConsumer> consumer(new TQVRecordingConsumer);
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url(path);
    const bool ok =
        pkg->ProduceFullXmlTreeForUrl(url.get(), ctx, options, consumer.get(), info.out()) != 0;
    return {ok, consumer->calls, records(info.get())};
  }

  // For tests that don't compare the path; those that check a record's url make their own file and
  // call produce.
  Produced produceText(const std::string& text, IQVMorvaneExecutionContext* ctx = nullptr) {
    return produce(QVTestFile("form.dfm", text), ctx);
  }

  static std::string str(QVBStr s) { return TWideString::adopt(s).ansi(); }

  static inline void* handle = nullptr;
  static inline TQVCreatePackageInstance create = nullptr;
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
};

// Looks for run as one unbroken sequence. An empty run is found in any list that has at least one
// call, so a test case can leave it out.
bool contains(const std::vector<std::string>& calls, const std::vector<std::string>& run) {
  return std::search(calls.begin(), calls.end(), run.begin(), run.end()) != calls.end();
}

std::string utf8(const std::u16string& w) { return QVWideToAnsi(w.data(), w.size()); }

// The three calls for one token. The kind is 256 plus the token's number in the lexer schema:
// tkObject is entry 1 and so 257, tkInteger is entry 13 and so 269.
std::vector<std::string> tok(int kind, int line, const std::string& text) {
  return {"BeginElementWithAttrs|t|id|" + std::to_string(kind) + "|ln|" + std::to_string(line),
          "AddValue|" + text, "EndElement|t"};
}
// White space has an id, 281 for entry 25, but no line number, hence the call with a single
// attribute.
std::vector<std::string> junk(const std::string& text) {
  return {"BeginElementWithAttr|t|id|281", "AddValue|" + text, "EndElement|t"};
}
// What the consumer gets in place of an unknown character: kind 282, entry 26, always with a
// question mark as text.
std::vector<std::string> replacement() {
  return {"BeginElementWithAttr|t|id|282", "AddValue|?", "EndElement|t"};
}
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
// Only the opening call of a rule; the matching "EndElement|r" must be added where the rule ends.
// The number is the rule's place in the grammar list, counted from 1.
std::string rule(int r, int line) {
  return "BeginElementWithAttrs|r|id|" + std::to_string(r) + "|ln|" + std::to_string(line);
}

TEST_F(DfmPackage, ExportIsTheOnlyDefinedDynamicSymbol) {
  // Reads the symbol table of the file on disk, so helper functions that leak out of the library
  // are caught even though no test calls them.
  FILE* p = popen((std::string("nm -D --defined-only ") + DFMPKG_PATH).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    line.pop_back();
    // The name is what follows the last space of an nm line; the newline has been cut off first,
    // or it would be part of the name.
    names.push_back(line.substr(line.rfind(' ') + 1));
  }
  pclose(p);
  EXPECT_EQ(names, std::vector<std::string>{"QVCreatePackageInstance"});
}

TEST_F(DfmPackage, IdentityValues) {
  EXPECT_EQ(str(pkg->PackageGuid()), "{1F3702D3-EE7F-4860-8E0D-AF145447E1A3}");
  // Only checked for being present, so the wording can change without touching the test.
  EXPECT_FALSE(str(pkg->PackageCopyright()).empty());
  EXPECT_EQ(str(pkg->BaseLanguageVersion()), "13.0");
  EXPECT_EQ(str(pkg->BaseLanguage()), "Borland Delphi 5 Text DFM");
  EXPECT_EQ(str(pkg->BaseLanguageDescription()),
            "\"Borland Delphi 5 Text DFM\" is a language for description of forms, their "
            "components, and properties.");
  EXPECT_EQ(str(pkg->FileNameFilter()), "Borland Delphi 5 Text DFM Files (*.DFM)|*.DFM");
}

TEST_F(DfmPackage, SchemasCountAndNumberRulesAndTokens) {
  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
  ASSERT_EQ(rules->GetCount(), 50);
  // Indexes start at 0 and ids at 1, so entry 25 below is rule 26, the empty set.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(rules->GetId(i), i + 1);
  EXPECT_EQ(str(rules->GetName(0)), "parse_goal");
  EXPECT_EQ(str(rules->GetSemantics(0)), "object_decl");
  EXPECT_EQ(str(rules->GetName(4)), "object_decl");
  EXPECT_EQ(str(rules->GetSemantics(4)),
            "object_kind identifier tkColon identifier tkSquareOpen tkInteger tkSquareClose "
            "prop_decl tkEnd");
  EXPECT_EQ(str(rules->GetName(25)), "set_elements");
  EXPECT_EQ(str(rules->GetSemantics(25)), "");
  EXPECT_EQ(str(rules->GetSemantics(33)), "tkPlus tkInteger");
  EXPECT_EQ(str(rules->GetName(49)), "identifier");
  EXPECT_EQ(str(rules->GetSemantics(49)), "identifier tkPoint tkIdentifier");
  // The first index past the end: the id is -1 and the name null, not an empty string.
  EXPECT_EQ(rules->GetId(50), -1);
  EXPECT_EQ(rules->GetName(50), nullptr);

  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  ASSERT_EQ(tokens->GetCount(), 26);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(tokens->GetId(i), i + 1);
  EXPECT_EQ(str(tokens->GetName(0)), "tkObject");
  EXPECT_EQ(str(tokens->GetName(12)), "tkInteger");
  EXPECT_EQ(str(tokens->GetName(24)), "tkJunk");
  EXPECT_EQ(str(tokens->GetName(25)), "tkUnknown");
  EXPECT_EQ(str(tokens->GetSemantics(3)), "");
  EXPECT_EQ(tokens->GetName(-1), nullptr);

  auto again = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  // A second request gives the same object. The first reference is still held, so equal addresses
  // cannot come from reused memory.
  EXPECT_EQ(again.get(), tokens.get());
}

TEST_F(DfmPackage, SchemasListEveryRuleAndTokenInOrder) {
  // The position in this list is the number that appears in the element calls. A rule added in the
  // middle shifts all later ones, and with them the numbers in the rule() calls of the other
  // tests.
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"parse_goal", "object_decl"},
      {"object_decl", "object_kind identifier prop_decl tkEnd"},
      {"object_decl", "object_kind identifier tkEnd"},
      {"object_decl", "object_kind identifier tkColon identifier prop_decl tkEnd"},
      {"object_decl",
       "object_kind identifier tkColon identifier tkSquareOpen tkInteger tkSquareClose prop_decl "
       "tkEnd"},
      {"object_decl", "object_kind identifier tkColon identifier tkEnd"},
      {"object_kind", "tkObject"},
      {"object_kind", "tkInline"},
      {"object_kind", "tkInherited"},
      {"prop_decl", "object_decl"},
      {"prop_decl", "identifier tkEqual prop_value"},
      {"prop_decl", "prop_decl identifier tkEqual prop_value"},
      {"prop_decl", "prop_decl object_decl"},
      {"prop_value", "primitive_value"},
      {"prop_value", "tkLower item_decl tkGreater"},
      {"prop_value", "tkLower tkGreater"},
      {"prop_value", "tkSquareOpen set_elements tkSquareClose"},
      {"prop_value", "tkRoundOpen prop_value_list tkRoundClose"},
      {"prop_value_list", "primitive_list"},
      {"prop_value_list", "tkRoundOpen prop_value_list tkRoundClose"},
      {"prop_value_list", "prop_value_list tkRoundOpen prop_value_list tkRoundClose"},
      {"item_decl", "identifier prop_decl tkEnd"},
      {"item_decl", "identifier tkEnd"},
      {"item_decl", "item_decl identifier prop_decl tkEnd"},
      {"item_decl", "item_decl identifier tkEnd"},
      {"set_elements", ""},
      {"set_elements", "identifier"},
      {"set_elements", "set_elements tkComma identifier"},
      {"primitive_list", "primitive_value"},
      {"primitive_list", "primitive_list primitive_value"},
      {"primitive_value", "tkBinary"},
      {"primitive_value", "tkInteger"},
      {"primitive_value", "tkMinus tkInteger"},
      {"primitive_value", "tkPlus tkInteger"},
      {"primitive_value", "tkFloat"},
      {"primitive_value", "tkMinus tkFloat"},
      {"primitive_value", "tkPlus tkFloat"},
      {"primitive_value", "identifier"},
      {"primitive_value", "string_literal"},
      {"string_literal", "tkStringLiteral"},
      {"string_literal", "tkAsciiChar"},
      {"string_literal", "string_literal tkPlus tkStringLiteral"},
      {"string_literal", "string_literal tkAsciiChar"},
      {"string_literal", "string_literal tkStringLiteral"},
      {"identifier", "tkIdentifier"},
      {"identifier", "tkObject"},
      {"identifier", "tkInherited"},
      {"identifier", "tkInline"},
      {"identifier", "tkEnd"},
      {"identifier", "identifier tkPoint tkIdentifier"},
  };
  auto yacc = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
  ASSERT_EQ(yacc->GetCount(), static_cast<int>(rules.size()));
  for (int i = 0; i < yacc->GetCount(); ++i) {
    EXPECT_EQ(yacc->GetId(i), i + 1);
    EXPECT_EQ(str(yacc->GetName(i)), rules[static_cast<size_t>(i)].first) << "rule " << i + 1;
    // Semantics are the right-hand side of the rule as words with single spaces; the empty
    // alternative of set_elements gives an empty string.
    EXPECT_EQ(str(yacc->GetSemantics(i)), rules[static_cast<size_t>(i)].second) << "rule " << i + 1;
  }

  // Entry k of the token table is kind 256 + k, named in this order; no descriptions.
  const std::vector<std::string> tokens = {
      "tkObject",        "tkIdentifier", "tkInherited",  "tkInline",      "tkEnd",
      "tkStringLiteral", "tkAsciiChar",  "tkSquareOpen", "tkSquareClose", "tkRoundOpen",
      "tkRoundClose",    "tkBinary",     "tkInteger",    "tkFloat",       "tkColon",
      "tkSemiColon",     "tkEqual",      "tkMinus",      "tkGreater",     "tkLower",
      "tkPoint",         "tkComma",      "tkCRLF",       "tkSpace",       "tkJunk",
      "tkUnknown"};
  auto lex = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  ASSERT_EQ(lex->GetCount(), static_cast<int>(tokens.size()));
  for (int i = 0; i < lex->GetCount(); ++i) {
    EXPECT_EQ(lex->GetId(i), i + 1);
    EXPECT_EQ(str(lex->GetName(i)), tokens[static_cast<size_t>(i)]) << "entry " << i + 1;
    EXPECT_EQ(str(lex->GetSemantics(i)), "") << "entry " << i + 1;
  }
}

TEST_F(DfmPackage, TwoPackageObjectsAreIndependent) {
  TQVIntf<IQVMorvaneLanguagePackage> second;
  ASSERT_EQ(create(nullptr, second.out()), QV_S_OK);
  EXPECT_NE(second.get(), pkg.get());
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(second->IYaccSchema());
  // Drops the first package while the second and its schema are in use; neither may depend on the
  // first.
  pkg.reset();
  EXPECT_EQ(schema->GetCount(), 50);
  EXPECT_EQ(str(second->BaseLanguageVersion()), "13.0");
}

// One complete run with nothing left out. Rules are opened outermost first, before the white space
// and tokens they hold, and closed right after their last token. The line ends of the source do
// not show up: after TForm1 only the two indenting spaces are written, and between 10 and end
// there is nothing at all.
TEST_F(DfmPackage, WorkedExampleCallForCall) {
  const std::string path =
      QVTestFile("Unit1.dfm", "object Form1: TForm1\r\n  Left = 10\r\nend\r\n");
  Produced p = produce(path);
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.records.empty());
  std::vector<std::string> expected = {"BeginElementWithAttr|url|id|" + path};  // 1
  auto add = [&](const std::vector<std::string>& v) {
    expected.insert(expected.end(), v.begin(), v.end());
  };
  // The goal, the header form with a class and properties, and the object keyword all begin at the
  // first token, so three rules open before anything else is written.
  add({rule(1, 1), rule(4, 1), rule(7, 1)});  // 2-4
  add(tok(257, 1, "object"));                 // 5
  add({"EndElement|r"});                      // 6
  add(junk(" "));                             // 7
  add({rule(45, 1)});                         // 8
  add(tok(258, 1, "Form1"));                  // 9
  add({"EndElement|r"});                      // 10
  add(tok(271, 1, ":"));                      // 11
  add(junk(" "));                             // 12
  add({rule(45, 1)});                         // 13
  add(tok(258, 1, "TForm1"));
  add({"EndElement|r"});
  add(junk("  "));     // 14
  add({rule(11, 2)});  // 15
  add({rule(45, 2)});  // 16
  add(tok(258, 2, "Left"));
  add({"EndElement|r"});
  add(junk(" "));                                         // 17
  add(tok(273, 2, "="));                                  // 18
  add(junk(" "));                                         // 19
  add({rule(14, 2)});                                     // 20
  add({rule(32, 2)});                                     // 21
  add(tok(269, 2, "10"));                                 // 22
  // Closes the integer, the primitive value and the property, in that order. The end token after
  // them belongs to the object rule, which is still open.
  add({"EndElement|r", "EndElement|r", "EndElement|r"});  // 23
  add(tok(261, 3, "end"));                                // 24
  // Closes the object rule and the goal.
  add({"EndElement|r", "EndElement|r"});                  // 25
  add({"EndElement|url"});                                // 26
  EXPECT_EQ(p.calls, expected);
}

TEST_F(DfmPackage, WhitespaceBeforeBetweenAndAfterTheTokens) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> head;  // the first calls after opening "url"
    std::vector<std::string> tail;  // the last calls
  };
  // White space before the first token comes ahead of rule 1, whose line is that of its first
  // token, 2 here. White space after the last token follows the closing of all rules. In "end  \n
  // \n" two spaces and one space remain once the line ends are gone, and they are written as one
  // piece of three.
  const Case cases[] = {
      {"leading whitespace before the outermost rule", "\n  object A: TA end",
       join({junk("  "), {rule(1, 2), rule(6, 2), rule(7, 2)}}),
       join({tok(261, 2, "end"), {"EndElement|r", "EndElement|r", "EndElement|url"}})},
      {"trailing whitespace after everything else",
       "object A: TA end  \n \n",
       {rule(1, 1), rule(6, 1), rule(7, 1)},
       join({tok(261, 1, "end"),
             {"EndElement|r", "EndElement|r"},
             junk("   "),
             {"EndElement|url"}})},
      {"adjacent tokens without whitespace",
       "object A:TA end",
       {rule(1, 1), rule(6, 1), rule(7, 1)},
       join({tok(271, 1, ":"),
             {rule(45, 1)},
             tok(258, 1, "TA"),
             {"EndElement|r"},
             junk(" "),
             tok(261, 1, "end"),
             {"EndElement|r", "EndElement|r", "EndElement|url"}})},
  };
  for (const Case& c : cases) {
    Produced p = produceText(c.text);
    ASSERT_TRUE(p.ok) << c.name;
    // Without this check a short list of calls would send the iterators below out of range. The 1
    // is the opening of url, which is not compared.
    ASSERT_GE(p.calls.size(), 1 + c.head.size() + c.tail.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(p.calls.begin() + 1,
                                       p.calls.begin() + 1 + static_cast<ptrdiff_t>(c.head.size())),
              c.head)
        << c.name;
    EXPECT_EQ(std::vector<std::string>(p.calls.end() - static_cast<ptrdiff_t>(c.tail.size()),
                                       p.calls.end()),
              c.tail)
        << c.name;
  }
}

// Spaces and line ends are left out, whatever the options object is; a replaced character that
// stood in whitespace stays.
TEST_F(DfmPackage, IgnoreWhitespaceLeavesOutSpacesAndLineEnds) {
  const std::string form = QVTestFile("ws.dfm", "\n  object A: TA\n    Left = 1 \x01\nend\n");
  Produced plain = produce(form);
  TQVIntf<TQVTestOptions> empty(new TQVTestOptions);
  // An options object left at its defaults must give the same calls as no options at all.
  EXPECT_EQ(produce(form, nullptr, empty.get()).calls, plain.calls);
  TQVIntf<TQVTestOptions> options(new TQVTestOptions);
  options->Whitespace = true;
  TQVIntf<TQVTestOldOptions> old(new TQVTestOldOptions);
  old->Whitespace = true;
  // Both kinds of options object carry the same setting and must have the same effect.
  for (IQVMorvaneProcessingOptions* o : {static_cast<IQVMorvaneProcessingOptions*>(options.get()),
                                         static_cast<IQVMorvaneProcessingOptions*>(old.get())}) {
    Produced p = produce(form, nullptr, o);
    ASSERT_TRUE(p.ok);
    std::vector<std::string> expected;
    for (size_t i = 0; i < plain.calls.size(); ++i) {
      // The 9 skips "AddValue|", so only the text itself is tested for characters other than
      // spaces and line ends. Replacements have id 282 and never match.
      const bool whitespaceJunk =
          plain.calls[i] == "BeginElementWithAttr|t|id|281" &&
          plain.calls[i + 1].find_first_not_of(" \r\n", 9) == std::string::npos;
      if (whitespaceJunk) {
        // Together with the loop's own step this passes over the three calls of one piece: open,
        // value and close.
        i += 2;
        continue;
      }
      expected.push_back(plain.calls[i]);
    }
    EXPECT_EQ(p.calls, expected);
    EXPECT_TRUE(contains(p.calls, replacement()));
  }
}

TEST_F(DfmPackage, MissingConsumerIsReportedNotCalled) {
  TQVIntf<IQVMorvaneProcessingInfo> info;
  const std::string path = QVTestFile("ok.dfm", "object A: TA\nend\n");
  TWideString url(path);
  // The form itself is valid, so the missing consumer is the only reason for the 0.
  EXPECT_EQ(pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, nullptr, info.out()), 0);
  auto recs = records(info.get());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].category, icError);
  EXPECT_EQ(recs[0].url, path);
  EXPECT_EQ(recs[0].reason, "Unable to produce output(no consumer).");
  EXPECT_EQ(recs[0].lineNo, -1);
  EXPECT_EQ(recs[0].linePos, -1);
}

TEST_F(DfmPackage, AcceptedForms) {
  struct Case {
    const char* name;
    std::string text;
    // Rules are listed with the line where they start, which for a growing list is the line of its
    // first element.
    std::vector<std::string> run;   // must appear as one unbroken run of calls
    std::vector<std::string> each;  // must each appear somewhere
  };
  const Case cases[] = {
      {"upper-case keywords",
       "OBJECT Form1: TForm1 END",
       tok(261, 1, "END"),
       {rule(6, 1), rule(7, 1)}},
      {"doubled quote", "object A: TA\n  Caption = 'It''s'\nend\n", tok(262, 2, "'It''s'"), {}},
      {"pieces joined",
       "object A: TA\n  Caption = 'a'#13#10'b'\nend\n",
       {rule(44, 2), rule(43, 2), rule(43, 2), rule(40, 2), "BeginElementWithAttrs|t|id|262|ln|2",
        "AddValue|'a'", "EndElement|t", "EndElement|r", "BeginElementWithAttrs|t|id|263|ln|2",
        "AddValue|#13", "EndElement|t", "EndElement|r"},
       {}},
      {"binary block over lines",
       "object A: TA\n  Picture.Data = {\n    0A0B\n    0C}\nend\n",
       tok(268, 2, "{\r\n    0A0B\r\n    0C}"),
       {rule(31, 2)}},
      {"dotted name",
       "object A: TA\n  Font.Style = [fsBold, fsItalic]\nend\n",
       {rule(50, 2), rule(45, 2)},
       {rule(17, 2), rule(28, 2)}},
      {"empty set and collection",
       "object A: TA\n  S = []\n  Items = <\n    item\n      X = 1\n    end>\n  E = < >\nend\n",
       {},
       {rule(17, 2), rule(15, 3), rule(22, 4), rule(16, 7)}},
      {"indexed header",
       "inherited B: TB [0]\n  Left = -1.5E+3\nend\n",
       {},
       {rule(5, 1), rule(9, 1), rule(36, 2)}},
      {"keyword as name",
       "object end: TA\n  object = 1.\nend\n",
       {},
       {rule(49, 1), rule(46, 2), rule(35, 2)}},
      {"nested value lists",
       "object A: TA\n  V = ((1 2) (3))\nend\n",
       {},
       {rule(18, 2), rule(21, 2), rule(20, 2), rule(30, 2)}},
      {"minus sign apart from its number",
       "object A: TA\n  Left = - 5\n  Top = -\n 2.5\nend\n",
       join({{rule(33, 2)}, tok(274, 2, "-"), junk(" "), tok(269, 2, "5")}),
       {rule(36, 3)}},
      {"collection items with and without properties",
       "object A: TA\n  Items = <\n    item\n    end\n    item\n      X = 1\n    end\n"
       "    item\n    end>\nend\n",
       {},
       {rule(15, 2), rule(23, 3), rule(24, 3), rule(25, 3)}},
      {"child objects and a property after them",
       "object A: TA\n  object B: TB\n  end\n  inline C: TC\n  end\n  Left = 1\nend\n",
       {},
       {rule(13, 2), rule(10, 2), rule(6, 2), rule(8, 4), rule(12, 2)}},
  };
  for (const Case& c : cases) {
    Produced p = produceText(c.text);
    EXPECT_TRUE(p.ok) << c.name;
    // Accepted means without any message, so a hint would fail the case too.
    EXPECT_TRUE(p.records.empty()) << c.name;
    EXPECT_TRUE(contains(p.calls, c.run)) << c.name;
    for (const std::string& call : c.each)
      EXPECT_NE(std::find(p.calls.begin(), p.calls.end(), call), p.calls.end())
          << c.name << ": " << call;
    EXPECT_EQ(p.calls.back(), "EndElement|url") << c.name;
  }
}

TEST_F(DfmPackage, UnknownCharactersAreHintedAndReplacedOrKeptInWhitespace) {
  // One expected message. The column counts from 1 and is that of the character itself: in "  Left
  // =!10" the mark is at 9.
  struct Hint {
    std::string reason;
    int column;  // all on the second line of the form
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Hint> hints;
    std::vector<std::string> mustContain;
  };
  // Most unknown characters become a replacement element of their own, with the white space before
  // and after it in separate pieces. Backslash and tilde give the same hint but stay in the white
  // space text around them. The plus sign is unknown as well, so the two literals are read as
  // neighbours and the sign stands outside the rule of the first. Tabs and a leading byte-order
  // mark give no hint.
  const Case cases[] = {
      {"plus sign",
       "object A: TA\n  Caption = 'a' + 'b'\nend\n",
       {{"Unknown token (ASCII code 43, replaced with \"?\").", 17}},
       join({tok(262, 2, "'a'"),
             {"EndElement|r"},
             junk(" "),
             replacement(),
             junk(" "),
             tok(262, 2, "'b'")})},
      {"exclamation mark",
       "object A: TA\n  Left =!10\nend\n",
       {{"Unknown token (ASCII code 33, replaced with \"?\").", 9}},
       join({tok(273, 2, "="), replacement(), {rule(14, 2)}})},
      {"two of them, one hint and one replacement each",
       "object A: TA\n  Left =!!10\nend\n",
       {{"Unknown token (ASCII code 33, replaced with \"?\").", 9},
        {"Unknown token (ASCII code 33, replaced with \"?\").", 10}},
       join({tok(273, 2, "="), replacement(), replacement(), {rule(14, 2)}})},
      {"space before one is written before its replacement",
       "object A: TA\n  Left = !10\nend\n",
       {{"Unknown token (ASCII code 33, replaced with \"?\").", 10}},
       join({tok(273, 2, "="), junk(" "), replacement(), {rule(14, 2)}})},
      {"a tab is white space",
       "object A: TA\n  Left =\t \t10\nend\n",
       {},
       join({tok(273, 2, "="), junk("\t \t"), {rule(14, 2)}})},
      {"a byte-order mark is no text",
       "\xEF\xBB\xBF"
       "object A: TA\n  Left = 10\nend\n",
       {},
       join({tok(273, 2, "="), junk(" "), {rule(14, 2)}})},
      {"character above 127",
       "object A: TA\n  Left = \xe9 10\nend\n",
       {{"Unknown token (ASCII code 233, replaced with \"?\").", 10}},
       join({tok(273, 2, "="), junk(" "), replacement(), junk(" "), {rule(14, 2)}})},
      {"backslash",
       "object A: TA\n  Left = \\ 10\nend\n",
       {{"Unknown token (ASCII code 92, replaced with \"?\").", 10}},
       join({tok(273, 2, "="), junk(" \\ "), {rule(14, 2)}})},
      {"tilde",
       "object A: TA\n  Left = ~10\nend\n",
       {{"Unknown token (ASCII code 126, replaced with \"?\").", 10}},
       join({tok(273, 2, "="), junk(" ~"), {rule(14, 2)}})},
  };
  for (const Case& c : cases) {
    // An unknown character never makes the run fail; it only adds a hint.
    Produced p = produceText(c.text);
    EXPECT_TRUE(p.ok) << c.name;
    ASSERT_EQ(p.records.size(), c.hints.size()) << c.name;
    // The hint names the character and its whole line (the second line of each form).
    const size_t lineStart = c.text.find('\n') + 1;
    // The second line without its line feed, cut from the raw bytes of the case, since the message
    // must quote the line as it was before any replacement.
    const std::string bytes = c.text.substr(lineStart, c.text.find('\n', lineStart) - lineStart);
    // Records carry the source's characters (Windows-1252 here), as UTF-8 on this side.
    const std::string line = utf8(TQVSourceDecoder().Decode(bytes));
    // One hint per character in source order, even when two unknown characters stand side by side.
    for (size_t i = 0; i < c.hints.size(); ++i) {
      const Record& r = p.records[i];
      EXPECT_EQ(r.category, icHint) << c.name;
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.reason, c.hints[i].reason) << c.name;
      EXPECT_EQ(r.lineNo, 2) << c.name;
      EXPECT_EQ(r.linePos, c.hints[i].column) << c.name;
      EXPECT_EQ(r.pos, -1);
      EXPECT_EQ(r.line, line) << c.name;
      // The column can index the bytes because each character of the source is one byte here;
      // after decoding, byte 233 takes two bytes of UTF-8, which is why both sides are converted
      // before they are compared.
      EXPECT_EQ(r.srcText, utf8(TQVSourceDecoder().Decode(
                               bytes.substr(static_cast<size_t>(c.hints[i].column) - 1, 1))))
          << c.name;
    }
    EXPECT_TRUE(contains(p.calls, c.mustContain)) << c.name;
  }
}

TEST_F(DfmPackage, FailuresBecomeOneErrorRecord) {
  // The length is given because of the zero byte, and it cuts off the last letter. After the three
  // bytes FF 0A 00 the resource name starts at offset 3, and none of the remaining bytes is a zero
  // to end it.
  const std::string binary = std::string("\xff\x0a\x00TPF0\x06TForm1", 13);
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
    std::string line;
    int lineNo, linePos;
  };
  // A wrong token in the middle gives "Syntax error." with its line and the column just after the
  // token: the semicolon in "  Left = 10;" is character 12 and is reported at 13. Text that runs
  // out before the form is complete gives the message about the text format, with no line and no
  // position.
  const Case cases[] = {
      {"missing final end", "object A: TA\n  Left = 10\n",
       "Unable to process binary file, text DFM format is required.", "", -1, -1},
      // A form stream cut short in its resource header is a damaged binary form; a binary file
      // that is no form stream at all is still asked for in text.
      {"damaged binary form file", binary,
       "Invalid binary form (offset 3): resource name without an end.", "", -1, -1},
      {"other binary file", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10),
       "Unable to process binary file, text DFM format is required.", "", -1, -1},
      {"empty file", "", "Unable to process binary file, text DFM format is required.", "", -1, -1},
      {"semicolon", "object A: TA\n  Left = 10;\n  Top = 1\nend\n", "Syntax error.", "  Left = 10;",
       2, 13},
      {"unterminated literal", "object A: TA\n  Caption = 'abc\nend\n",
       "Unable to process binary file, text DFM format is required.", "", -1, -1},
      {"unterminated binary block", "object A: TA\n  Data = {0A0B\nend\n",
       "Unable to process binary file, text DFM format is required.", "", -1, -1},
      // The index needs a property or child after it; end is taken as a property name.
      {"indexed header alone", "inherited B: TB [0]\nend\n",
       "Unable to process binary file, text DFM format is required.", "", -1, -1},
      {"semicolon after the header", "object A: TA;\nend\n", "Syntax error.", "object A: TA;", 1,
       14},
  };
  for (const Case& c : cases) {
    const std::string path = QVTestFile("bad.dfm", c.text);
    Produced p = produce(path);
    EXPECT_FALSE(p.ok) << c.name;
    // No call reaches the consumer, not even the opening of url, so a failed parse leaves no
    // partial output.
    EXPECT_TRUE(p.calls.empty()) << c.name;
    // Only the other binary file has hints before its error (for its unknown bytes).
    ASSERT_FALSE(p.records.empty()) << c.name;
    // Everything before the last record must be a hint. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < p.records.size(); ++i) EXPECT_EQ(p.records[i].category, icHint);
    const Record& r = p.records.back();
    EXPECT_EQ(r.category, icError) << c.name;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.url, path) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.srcText, "") << c.name;
    EXPECT_EQ(r.pos, -1);
    EXPECT_EQ(r.lineNo, c.lineNo) << c.name;
    EXPECT_EQ(r.linePos, c.linePos) << c.name;
  }
}

TEST_F(DfmPackage, MissingFileWritesNothingAndReportsTheOpenFailure) {
  // The folder is missing as well as the file, so the open fails with the system's own message,
  // which is quoted in the reason.
  const std::string path = ::testing::TempDir() + "no-such-dir/Unit1.dfm";
  Produced p = produce(path);
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(p.calls.empty());
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].category, icError);
  EXPECT_EQ(p.records[0].url, path);
  EXPECT_EQ(p.records[0].reason, "Unable to open file (" + path + ": No such file or directory).");
  EXPECT_EQ(p.records[0].pos, -1);
  EXPECT_EQ(p.records[0].lineNo, -1);
  EXPECT_EQ(p.records[0].linePos, -1);
}

TEST_F(DfmPackage, FifosDevicesAndFoldersAreNoSources) {
  // A FIFO would block the open until a writer comes; a device never ends.
  const std::string folder = ::testing::TempDir() + "dfm-special/";
  // The folder serves both as the home of the FIFO and as the third source to be refused.
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "Fifo.dfm";
  ::unlink(fifo.c_str());
  // The unlink before this removes a FIFO left by an interrupted run; mkfifo fails if the name
  // exists.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
    Produced p = produce(path);
    EXPECT_FALSE(p.ok) << path;
    EXPECT_TRUE(p.calls.empty()) << path;
    ASSERT_EQ(p.records.size(), 1u) << path;
    // The source must be refused by its type before any reading starts; otherwise this test would
    // hang instead of failing.
    EXPECT_EQ(p.records[0].reason, "Unable to open file (" + path + ": not a regular file).");
  }
  ::unlink(fifo.c_str());
}

// A valid form with one short property per line, so its length grows with the count and no rule
// nests deeply.
std::string largeForm(int properties) {
  std::string text = "object Form1: TForm1\n";
  for (int i = 0; i < properties; ++i)
    text += "  Prop" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text + "end\n";
}

TEST_F(DfmPackage, CancelDuringALargeFile) {
  TQVIntf<TQVScriptedProgress> progress(new TQVScriptedProgress);
  // The counter is raised before the answer is asked for, so the 50th question is the first to get
  // a no.
  progress->answer = [&] { return progress->asked < 50; };
  TQVIntf<TQVTestContext> ctx(new TQVTestContext(progress.get()));
  // Large enough that the reader asks at least 50 times before it reaches the end.
  const std::string path = QVTestFile("large.dfm", largeForm(20000));
  Produced p = produce(path, ctx.get());
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(p.calls.empty());
  ASSERT_EQ(p.records.size(), 1u);
  // Stopped while the tokens were read: reported at the first token read so far.
  EXPECT_EQ(p.records[0].reason, "Processing aborted.");
  EXPECT_EQ(p.records[0].url, path);
  EXPECT_EQ(p.records[0].line, "object Form1: TForm1");
  EXPECT_EQ(p.records[0].lineNo, 1);
  EXPECT_EQ(p.records[0].linePos, 1);
  // Still 50: after the no, nothing asks again.
  EXPECT_EQ(progress->asked, 50);

  // Stopped before the first token: still reported as a cancel, without a position.
  progress->asked = 0;
  progress->answer = [] { return false; };
  p = produce(path, ctx.get());
  EXPECT_FALSE(p.ok);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].reason, "Processing aborted.");
  EXPECT_EQ(p.records[0].lineNo, -1);
  // The very first question already ends the run.
  EXPECT_EQ(progress->asked, 1);

  // A context without a progress object cannot cancel.
  TQVIntf<TQVTestContext> none(new TQVTestContext(nullptr));
  EXPECT_TRUE(produceText(largeForm(300), none.get()).ok);
}

TEST_F(DfmPackage, NestingBeyondTheParseStackIsReported) {
  std::string text;
  // Each object is opened inside the one before it, so 2000 levels are open before the first end.
  // The text is well formed; only its depth is the problem.
  for (int i = 0; i < 2000; ++i) text += "object A" + std::to_string(i) + ": TA\n";
  for (int i = 0; i < 2000; ++i) text += "end\n";
  Produced p = produceText(text);
  EXPECT_FALSE(p.ok);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].reason, "Parse stack overflow.");
  // The exact line depends on the size of the stack, so only a real position is required.
  EXPECT_GT(p.records[0].lineNo, 0);
}

TEST_F(DfmPackage, ConsumerFailureEndsTheCallWithItsMessage) {
  TQVIntf<TQVRecordingConsumer> consumer(new TQVRecordingConsumer);
  // The first calls succeed and the failure comes with the first text, when output has already
  // begun.
  consumer->onCall = [](const std::string& op) {
    if (op == "AddValue") throw std::runtime_error("Disk full.");
  };
  TQVIntf<IQVMorvaneProcessingInfo> info;
  TWideString url(QVTestFile("ok.dfm", "object A: TA\nend\n"));
  // The exception must not leave the library; it comes back as a 0 and a record that carries its
  // message.
  EXPECT_EQ(pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, consumer.get(), info.out()),
            0);
  auto recs = records(info.get());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].reason, "Disk full.");
  EXPECT_EQ(recs[0].lineNo, -1);
}

class DfmHighlighter : public DfmPackage {
 protected:
  // Returns the highlighter for a form and expects success without messages. The checks here only
  // note a failure and go on, so each test must still assert that the result is not null.
  TQVIntf<IQVSyntaxHighlight> open(const std::string& text) {
    TQVIntf<IQVSyntaxHighlight> h;
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url(QVTestFile("view.dfm", text));
    EXPECT_EQ(pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out()),
              1);
    EXPECT_FALSE(info);
    return h;
  }
};

TEST_F(DfmHighlighter, PositionQueries) {
  auto h = open("object Form1: TForm1\n  Caption = 'x'\nend\n");
  ASSERT_TRUE(h);
  // Painting line 1 left to right: the position just after each character.
  const std::string line1 = "object Form1: TForm1";
  const std::string groups1 = "11111100000010000000";
  // Column i + 2 is the right edge of character i, since columns count from 1: the o of object is
  // asked for as column 2. In the group string the colon is a 1 like the keyword, while names and
  // spaces are 0.
  for (size_t i = 0; i < line1.size(); ++i)
    EXPECT_EQ(h->GetTokenIndexInSchema(1, static_cast<int>(i) + 2), groups1[i] - '0') << i;
  struct Query {
    int line, col, group;
  };
  const Query queries[] = {
      {2, 16, 2},             // the last character of the literal, at the end of its line
      {1, 2, 1},              // backwards to object
      {2, 11, 0},             // forwards: the space after Caption claims its right end
      {2, 12, 1},             // =
      {3, 4, 1},              // the last character of end
      {3, 5, 0},              // the line end after it
      {3, 6, -1},             // beyond the last token
      {9, 1, -1}, {3, 2, 1},  // the cursor did not move on the misses
  };
  for (const Query& q : queries)
    EXPECT_EQ(h->GetTokenIndexInSchema(q.line, q.col), q.group) << q.line << ":" << q.col;

  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(h->IHighlightSchema());
  ASSERT_EQ(schema->GetCount(), 5);
  const char* const names[] = {"Other", "Reserved Words", "String Literals", "Numbers",
                               "Binary Data"};
  for (int i = 0; i < 5; ++i) {
    // Group ids start at 0 and equal the index, unlike the rule and token schemas, because they
    // are the numbers the position queries return.
    EXPECT_EQ(schema->GetId(i), i);
    EXPECT_EQ(str(schema->GetName(i)), names[i]);
  }
  EXPECT_EQ(str(schema->GetSemantics(3)), "All integer, float, and hexadecimal numbers.");
  EXPECT_EQ(schema->GetName(5), nullptr);
  auto same = TQVIntf<IQVMorvaneSchema>::adopt(h->IHighlightSchema());
  EXPECT_EQ(same.get(), schema.get());
  auto owner = TQVIntf<IQVMorvaneLanguagePackage>::adopt(h->IPackage());
  // The highlighter refers back to the very package object that made it.
  EXPECT_EQ(owner.get(), pkg.get());
}

// The stream is written out by hand: class TA comes before the name A, 06 introduces a short
// string with its length, and the two zeros end the properties and the children, 23 bytes in all.
// The literal is split after 01 and 07, as the letters A and C that follow are hex digits and
// would be read into the escape.
TEST_F(DfmHighlighter, BinaryFormIsColouredAndGivenAsItsTextForm) {
  // object A: TA / Caption = 'Hi' / end, as a bare stream.
  auto h =
      open(std::string("TPF0\x02TA\x01"
                       "A\x07"
                       "Caption\x06\x02Hi\0\0",
                       23));
  ASSERT_TRUE(h);
  TQVIntf<IQVSyntaxHighlight2> text;
  // The text lines come from a second interface, which has to be asked for.
  ASSERT_EQ(h->QueryInterface(IID_IQVSyntaxHighlight2, reinterpret_cast<void**>(text.out())),
            QV_S_OK);
  ASSERT_EQ(text->GetLineCount(), 3);
  const char* const lines[] = {"object A: TA", "  Caption = 'Hi'", "end"};
  // Lines count from 1, so 0 and 4 are the first misses on either side and give null.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(str(text->GetLine(i + 1)), lines[i]);
  EXPECT_EQ(text->GetLine(0), nullptr);
  EXPECT_EQ(text->GetLine(4), nullptr);
  EXPECT_EQ(h->GetTokenIndexInSchema(1, 2), 1);   // object
  // Positions refer to the converted text, not to the bytes of the file: the literal fills columns
  // 13 to 16, and its right edge is 17.
  EXPECT_EQ(h->GetTokenIndexInSchema(2, 17), 2);  // the literal's closing quote
  TQVIntf<IQVSyntaxHighlight> base;
  EXPECT_EQ(text->QueryInterface(IID_IQVSyntaxHighlight, reinterpret_cast<void**>(base.out())),
            QV_S_OK);
  // Asking back for the first interface must lead to the same object.
  EXPECT_EQ(static_cast<IQVSyntaxHighlight*>(text.get()), base.get());
}

TEST_F(DfmHighlighter, EmptyOrMissingFileGivesNoHighlighter) {
  struct Case {
    std::string path, reason;
  };
  const std::string missing = ::testing::TempDir() + "no-such-dir/x.dfm";
  // An empty file has its own message here, different from the one the producer gives for it.
  const Case cases[] = {
      {QVTestFile("empty.dfm", ""), "No tokens found."},
      {missing, "Unable to open file (" + missing + ": No such file or directory)."},
  };
  for (const Case& c : cases) {
    TQVIntf<IQVSyntaxHighlight> h;
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url(c.path);
    EXPECT_EQ(pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out()),
              0);
    // On failure the output stays null and the single record explains why, with the path but no
    // line.
    EXPECT_FALSE(h);
    auto recs = records(info.get());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].category, icError);
    EXPECT_EQ(recs[0].reason, c.reason);
    EXPECT_EQ(recs[0].url, c.path);
    EXPECT_EQ(recs[0].lineNo, -1);
  }
}

}  // namespace
