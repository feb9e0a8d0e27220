#include "QVDelphi5Preproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QVDelphi5Lexer.h"
#include "QVDelphi5LexerTestFiles.h"
#include "QVPackageError.h"
#include "QVTestProcessingOptions.h"

using namespace QVDelphi5Tokens;

namespace {

struct TReport {
  std::string Url, Reason, Line, Token;
  int32_t LineNo, ColNo;
  bool operator==(const TReport&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TReport& R) {
  return Out << R.Url << ":" << R.LineNo << ":" << R.ColNo << " " << R.Reason << " [" << R.Token
             << "] [" << R.Line << "]";
}

class PreprocTest : public ::testing::Test {
 protected:
  TQVTempFolder fFolder;
  std::vector<TReport> fWarnings;

  std::unique_ptr<TQVDelphi5Preproc> Open(const std::string& Path,
                                          const TQVPackageOptions& Options = {}) {
    auto Pre = std::make_unique<TQVDelphi5Preproc>(Path, Options);
    Pre->OnWarning = [this](const std::string& URL, const std::string& reason,
                            const std::string& line, const std::string& token, int32_t lineno,
                            int32_t colno) {
      fWarnings.push_back({URL, reason, line, token, lineno, colno});
    };
    return Pre;
  }

  /// The token list of Pre after the first Lex: each token's text, "/" for a line end, with
  /// "~" before the tokens of excluded blocks, joined by "|".
  static std::string Render(TQVDelphi5Preproc& Pre) {
    TQVParserToken Token;
    Pre.Lex(Token);
    std::string Out;
    for (const TQVParserToken& T : Pre.tokens()) {
      std::string Text = Pre.textByToken(T);
      if (Text.empty()) Text = "/";
      if (!Out.empty()) Out += '|';
      if (T.Frame.id == tkIgnore) Out += '~';
      Out += Text;
    }
    return Out;
  }

  std::string Preprocess(const std::string& Source) {
    return Render(*Open(fFolder.Write("main.pas", Source)));
  }

  /// The message of the error that building the token list raises.
  static std::string ErrorOf(TQVDelphi5Preproc& Pre) {
    try {
      TQVParserToken Token;
      Pre.Lex(Token);
    } catch (const EQVPackageError& E) {
      return E.what();
    }
    return "no error";
  }
  std::string ErrorOf(const std::string& Path) { return ErrorOf(*Open(Path)); }
};

TEST_F(PreprocTest, ConditionalBlocks) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"{$IFDEF WIN32}A{$ELSE}B{$ENDIF}", "{$IFDEF WIN32}|A|{$ELSE}|~B|{$ENDIF}|/"},
      {"{$IFDEF CPU386}A{$ENDIF}{$IFDEF VER130}B{$ENDIF}",
       "{$IFDEF CPU386}|A|{$ENDIF}|{$IFDEF VER130}|B|{$ENDIF}|/"},
      // Built-in symbols cannot be undefined.
      {"{$UNDEF VER130}{$IFNDEF VER130}a{$ENDIF}b",
       "{$UNDEF VER130}|{$IFNDEF VER130}|~a|{$ENDIF}|b|/"},
      // Symbols are compared in upper case.
      {"{$DEFINE X}{$IFDEF x}a{$ENDIF}", "{$DEFINE X}|{$IFDEF x}|a|{$ENDIF}|/"},
      {"{$define x}{$IFNDEF X}a{$ELSE}b{$ENDIF}",
       "{$define x}|{$IFNDEF X}|~a|{$ELSE}|b|{$ENDIF}|/"},
      // With two spaces the symbol begins with a space, and no such symbol is defined.
      {"{$DEFINE X}{$IFDEF  X}a{$ENDIF}", "{$DEFINE X}|{$IFDEF  X}|~a|{$ENDIF}|/"},
      {"{$DEFINE A}{$UNDEF a}{$IFDEF A}x{$ENDIF}",
       "{$DEFINE A}|{$UNDEF a}|{$IFDEF A}|~x|{$ENDIF}|/"},
      // $DEFINE inside an excluded block has no effect.
      {"{$IFDEF NO}{$DEFINE A}{$ENDIF}{$IFDEF A}x{$ENDIF}",
       "{$IFDEF NO}|{$DEFINE A}|{$ENDIF}|{$IFDEF A}|~x|{$ENDIF}|/"},
      // Everything of an excluded block is ignored except its directives.
      {"{$IFDEF NO} {c}(*d*)//e\nx{$ENDIF}", "{$IFDEF NO}|~ |~{c}|~(*d*)|~//e|~x|{$ENDIF}|/"},
      {"{$IFDEF NO}\nx\n{$ENDIF}\n", "{$IFDEF NO}|~/|~x|~/|{$ENDIF}|/"},
      {"{$IFDEF NO}a{$ENDIF}b{$IFNDEF NO}c{$ELSE}d{$ENDIF}e",
       "{$IFDEF NO}|~a|{$ENDIF}|b|{$IFNDEF NO}|c|{$ELSE}|~d|{$ENDIF}|e|/"},
      // Neither A nor B: the inner $ELSE does not invert inside an excluded parent.
      {"{$IFDEF A}{$IFDEF B}b{$ELSE}c{$ENDIF}{$ELSE}d{$ENDIF}",
       "{$IFDEF A}|{$IFDEF B}|~b|{$ELSE}|~c|{$ENDIF}|{$ELSE}|d|{$ENDIF}|/"},
      {"{$DEFINE A}{$IFDEF A}{$IFDEF B}b{$ELSE}c{$ENDIF}a{$ELSE}d{$ENDIF}",
       "{$DEFINE A}|{$IFDEF A}|{$IFDEF B}|~b|{$ELSE}|c|{$ENDIF}|a|{$ELSE}|~d|{$ENDIF}|/"},
      {"{$IFDEF A}{$IFDEF B}{$IFDEF C}c{$ENDIF}b{$ENDIF}a{$ENDIF}z",
       "{$IFDEF A}|{$IFDEF B}|{$IFDEF C}|~c|{$ENDIF}|~b|{$ENDIF}|~a|{$ENDIF}|z|/"},
      {"{$IFOPT R+}a{$ELSE}b{$ENDIF}", "{$IFOPT R+}|a|{$ELSE}|~b|{$ENDIF}|/"},
      // Other directives stay plain directive tokens and do nothing.
      {"{$R *.RES}{$I+}{$INCLUDE x.inc}{$IFEND}{$ifdef\tNO}x",
       "{$R *.RES}|{$I+}|{$INCLUDE x.inc}|{$IFEND}|{$ifdef\tNO}|x|/"},
  };
  for (const auto& [Source, Expected] : Cases) {
    SCOPED_TRACE(Source);
    EXPECT_EQ(Preprocess(Source), Expected);
  }
  EXPECT_TRUE(fWarnings.size() == 1) << "one $IFOPT";
}

TEST_F(PreprocTest, DeeplyNestedBlocks) {
  // Far deeper than a call per level could go on the stack.
  constexpr int kDepth = 100000;
  std::string Opens, Closes;
  for (int I = 0; I < kDepth; ++I) {
    Opens += "{$IFDEF WIN32}\n";
    Closes += "{$ENDIF}\n";
  }
  struct TCase {
    std::string Source;
    std::string Expected;  // the texts other than directives, "~" before excluded ones
    std::string Error;
  };
  const TCase Cases[] = {
      {Opens + "x" + Closes + "y", "xy", ""},
      {"{$IFDEF NO}" + Opens + "x{$ELSE}z" + Closes + "{$ENDIF}y", "~x~zy", ""},
      {Opens + "x" + Closes.substr(9), "", "Unterminated compiler directive ($IFDEF)."},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Expected + Case.Error);
    auto Pre = Open(fFolder.Write("main.pas", Case.Source));
    if (!Case.Error.empty()) {
      EXPECT_EQ(ErrorOf(*Pre), Case.Error);
      continue;
    }
    TQVParserToken Token;
    Pre->Lex(Token);
    std::string Text;
    for (const TQVParserToken& T : Pre->tokens()) {
      const std::string TokenText = Pre->textByToken(T);
      if (T.Frame.id == tkCompiler || TokenText.empty()) continue;  // directives, line ends
      if (T.Frame.id == tkIgnore) Text += '~';
      Text += TokenText;
    }
    EXPECT_EQ(Text, Case.Expected);
  }
}

TEST_F(PreprocTest, MisplacedAndUnterminatedDirectives) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"a{$ELSE}", "Directive $ELSE before $IFDEF."},
      {"{$ENDIF}", "Directive $ENDIF before $IFDEF."},
      {"{$IFDEF X}{$ELSE}{$ELSE}{$ENDIF}", "Directive $ELSE before $IFDEF."},
      {"{$IFDEF X}{$ENDIF}{$ELSE}", "Directive $ELSE before $IFDEF."},
      {"{$IFDEF X}{$ENDIF}{$ENDIF}", "Directive $ENDIF before $IFDEF."},
      {"{$IFDEF X}{$IFDEF Y}{$ELSE}{$ELSE}{$ENDIF}{$ENDIF}", "Directive $ELSE before $IFDEF."},
      {"{$IFDEF X}\na\n", "Unterminated compiler directive ($IFDEF)."},
      {"{$IFNDEF X}{$ELSE}a", "Unterminated compiler directive ($IFNDEF)."},
      {"{$IFOPT R+}a", "Unterminated compiler directive ($IFOPT)."},
      {"{$IFDEF A}{$IFNDEF B}{$ENDIF}", "Unterminated compiler directive ($IFDEF)."},
      {"{$IFDEF A}{$IFNDEF B}", "Unterminated compiler directive ($IFNDEF)."},
  };
  for (const auto& [Source, Expected] : Cases) {
    SCOPED_TRACE(Source);
    EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", Source)), Expected);
  }
}

TEST_F(PreprocTest, IfoptWarnsOnceEvenWhenExcluded) {
  const std::string Path = fFolder.Write("main.pas",
                                         "x\n  {$IFOPT R+}a{$ENDIF}\n"
                                         "{$IFDEF NO}{$IFOPT Q-}{$ENDIF}{$ENDIF}\n");
  Render(*Open(Path));
  const std::string Reason = "IFOPT is not fully supported (always evaluates to TRUE).";
  EXPECT_EQ(fWarnings,
            (std::vector<TReport>{
                {Path, Reason, "  {$IFOPT R+}a{$ENDIF}", "{$IFOPT R+}", 2, 3},
                {Path, Reason, "{$IFDEF NO}{$IFOPT Q-}{$ENDIF}{$ENDIF}", "{$IFOPT Q-}", 3, 12},
            }));
}

TEST_F(PreprocTest, IncludeIsSplicedAfterItsDirective) {
  // The file on disk is in lower case; the name reaches the file system in upper case.
  const std::string Inc = fFolder.Write("defs.inc", "{$DEFINE FROMINC}i");
  const std::string Main = fFolder.Write("main.pas", "{$I defs.inc}a\n{$IFDEF FROMINC}b{$ENDIF}");
  auto Pre = Open(Main);
  EXPECT_EQ(Render(*Pre), "{$I defs.inc}|{$DEFINE FROMINC}|i|/|a|/|{$IFDEF FROMINC}|b|{$ENDIF}|/");
  const auto& Tokens = Pre->tokens();
  ASSERT_EQ(Tokens.size(), 10u);
  EXPECT_EQ(Pre->urlByToken(Tokens[0]), Main);
  EXPECT_EQ(Pre->urlByToken(Tokens[2]), Inc);
  EXPECT_EQ(Pre->lineByToken(Tokens[2]), "{$DEFINE FROMINC}i");
  EXPECT_EQ(int{Tokens[2].Frame.leftLineIndex}, 1);
  EXPECT_EQ(int{Tokens[2].Frame.leftColIndex}, 18);
  EXPECT_EQ(Pre->urlByToken(Tokens[4]), Main);
}

TEST_F(PreprocTest, IncludesAreFoundBesideTheMainFile) {
  // A name with a folder, written with a backslash; the file it includes is looked up in the
  // main file's folder, not in the folder of the including file.
  fFolder.Write("Sub/One.Inc", "1{$I two.inc}");
  fFolder.Write("two.inc", "2");
  fFolder.Write("sub/two.inc", "wrong");
  EXPECT_EQ(Render(*Open(fFolder.Write("main.pas", "{$I sub\\one.inc}m"))),
            "{$I sub\\one.inc}|1|{$I two.inc}|2|/|/|m|/");
}

TEST_F(PreprocTest, BackslashesOfTheMainFolderAreNoSeparators) {
  // A Linux folder name may hold a backslash; only the include name's backslashes separate
  // folders.
  fFolder.Write("a\\b/DEFS.INC", "right");
  fFolder.Write("a/b/DEFS.INC", "wrong");
  fFolder.Write("a\\b/sub/X.INC", "x");
  EXPECT_EQ(Render(*Open(fFolder.Write("a\\b/main.pas", "{$I defs.inc}{$I sub\\x.inc}"))),
            "{$I defs.inc}|right|/|{$I sub\\x.inc}|x|/|/");
  EXPECT_EQ(ErrorOf(fFolder.Write("a\\b/missing.pas", "{$I no\\such.inc}")),
            "Cannot open file " + fFolder.Path() + "a\\b/NO/SUCH.INC");
}

TEST_F(PreprocTest, ExactNameWinsOverOtherCases) {
  fFolder.Write("DEFS.INC", "upper");
  fFolder.Write("defs.inc", "lower");
  EXPECT_EQ(Render(*Open(fFolder.Write("main.pas", "{$I defs.inc}"))), "{$I defs.inc}|upper|/|/");
}

TEST_F(PreprocTest, IncludeInsideAnExcludedBlockIsNotRead) {
  EXPECT_EQ(Preprocess("{$IFDEF NO}{$I missing.inc}{$ENDIF}x"),
            "{$IFDEF NO}|{$I missing.inc}|{$ENDIF}|x|/");
}

TEST_F(PreprocTest, IncludedDirectivesTakePartInTheCurrentBlock) {
  fFolder.Write("open.inc", "{$IFDEF NO}");
  fFolder.Write("close.inc", "{$ENDIF}");
  EXPECT_EQ(Preprocess("{$I open.inc}x{$ELSE}y{$I close.inc}z"),
            "{$I open.inc}|{$IFDEF NO}|~/|~x|{$ELSE}|y|{$I close.inc}|{$ENDIF}|/|z|/");
}

TEST_F(PreprocTest, IncludeFailures) {
  EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", "{$I missing.inc}")),
            "Cannot open file " + fFolder.Path() + "MISSING.INC");
  EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", "{$I  defs.inc}")),
            "Cannot open file " + fFolder.Path() + " DEFS.INC");
  fFolder.Write("sub/x.inc", "x");
  EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", "{$I sub}")),
            "Cannot open file " + fFolder.Path() + "SUB");
  // A file that includes itself stops at the nesting limit.
  const std::string Self = fFolder.Write("self.pas", "a{$I self.pas}");
  EXPECT_EQ(ErrorOf(Self),
            "Include files nested more than 32 deep (" + fFolder.Path() + "SELF.PAS).");
  fFolder.Write("ping.inc", "{$I pong.inc}");
  fFolder.Write("pong.inc", "{$I ping.inc}");
  EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", "{$I ping.inc}")),
            "Include files nested more than 32 deep (" + fFolder.Path() + "PING.INC).");
}

TEST_F(PreprocTest, IncludesUpToTheLimitWork) {
  // Files nested exactly 32 deep: n0.inc includes n1.inc ... n31.inc.
  for (int I = 0; I < TQVDelphi5Preproc::kMaxIncludeDepth; ++I)
    fFolder.Write("n" + std::to_string(I) + ".inc", I + 1 < TQVDelphi5Preproc::kMaxIncludeDepth
                                                        ? "{$I n" + std::to_string(I + 1) + ".inc}"
                                                        : std::string("deep"));
  auto Pre = Open(fFolder.Write("main.pas", "{$I n0.inc}"));
  TQVParserToken Token;
  Pre->Lex(Token);
  const auto& Tokens = Pre->tokens();
  EXPECT_EQ(std::count_if(Tokens.begin(), Tokens.end(),
                          [&](const TQVParserToken& T) { return Pre->textByToken(T) == "deep"; }),
            1);
}

TEST_F(PreprocTest, IncludeFanOutStopsAtTheTokenBudget) {
  // l0.inc includes l1.inc twice, l1.inc includes l2.inc twice, ...: 20 small files that
  // would expand to 2^20 copies of the last one. The list stops at its budget instead.
  const int kLevels = 20;
  for (int I = 0; I < kLevels; ++I) {
    const std::string Next = "l" + std::to_string(I + 1) + ".inc";
    fFolder.Write("l" + std::to_string(I) + ".inc",
                  I + 1 < kLevels ? "{$I " + Next + "}{$I " + Next + "}" : std::string("x y"));
  }
  const std::string Error = ErrorOf(fFolder.Write("main.pas", "{$I l0.inc}"));
  EXPECT_EQ(
      Error.rfind("Include files expand to more than 1000000 tokens (" + fFolder.Path() + "l", 0),
      0u)
      << Error;
}

TEST_F(PreprocTest, RepeatedIncludesEachGiveTheirTokens) {
  // A file included several times is read once and its tokens appear at every inclusion, with
  // its defines and its conditional blocks taking effect each time.
  fFolder.Write("twice.inc", "{$IFDEF SECOND}2{$ELSE}1{$DEFINE SECOND}{$ENDIF}");
  EXPECT_EQ(Preprocess("{$I twice.inc}{$I twice.inc}"),
            "{$I twice.inc}|{$IFDEF SECOND}|~2|{$ELSE}|1|{$DEFINE SECOND}|{$ENDIF}|/|"
            "{$I twice.inc}|{$IFDEF SECOND}|2|{$ELSE}|~1|{$DEFINE SECOND}|{$ENDIF}|/|/");
}

TEST_F(PreprocTest, ManyDefinesAndLetterCases) {
  // Defines are looked up without regard to letter case; tens of thousands of distinct ones
  // stay cheap (each lookup is a hash lookup, not a walk over a list).
  std::string Source;
  for (int I = 0; I < 80000; ++I) Source += "{$DEFINE Sym" + std::to_string(I) + "}\n";
  Source += "{$UNDEF sym5}{$IFDEF SYM79999}a{$ENDIF}{$IFDEF SYM5}b{$ENDIF}{$IFDEF win32}c{$ENDIF}";
  const std::string Out = Preprocess(Source);
  const std::string Tail =
      "{$IFDEF SYM79999}|a|{$ENDIF}|{$IFDEF SYM5}|~b|{$ENDIF}|{$IFDEF win32}|c|{$ENDIF}|/";
  EXPECT_EQ(Out.substr(Out.size() - Tail.size()), Tail);
}

TEST_F(PreprocTest, MainFileFailures) {
  const std::string Missing = fFolder.Path() + "missing.pas";
  try {
    TQVDelphi5Preproc Pre(Missing);
    FAIL() << "no error";
  } catch (const EQVPackageError& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot open file " + Missing);
  }
  EXPECT_EQ(ErrorOf(fFolder.Write("empty.pas", "")), "No tokens found.");
  // An unterminated comment yields no token either.
  EXPECT_EQ(ErrorOf(fFolder.Write("open.pas", "{ never closed\n")), "No tokens found.");
  // An empty include is fine.
  fFolder.Write("empty.inc", "");
  EXPECT_EQ(Preprocess("{$I empty.inc}"), "{$I empty.inc}|/");
}

TEST_F(PreprocTest, CancelWhileAppendingTokens) {
  // One line of 150 tokens: the scanner's line count never reaches 100, so the question comes
  // from the preprocessor at its 100th token.
  auto Pre = Open(fFolder.Write("main.pas", std::string(150, ' ')));
  int Asked = 0;
  Pre->OnCanContinue = [&] {
    ++Asked;
    return false;
  };
  EXPECT_EQ(ErrorOf(*Pre), "Processing aborted.");
  EXPECT_EQ(Asked, 1);
}

TEST_F(PreprocTest, ScannersAskThePreprocessorWhetherToGoOn) {
  // A comment of 150 lines is one token: the question comes from the scanner at line 100.
  std::string Source = "{";
  for (int I = 0; I < 150; ++I) Source += "\n";
  auto Pre = Open(fFolder.Write("main.pas", Source + "}"));
  int Asked = 0;
  Pre->OnCanContinue = [&] {
    ++Asked;
    return false;
  };
  EXPECT_EQ(ErrorOf(*Pre), "Processing aborted.");
  EXPECT_EQ(Asked, 1);
}

TEST_F(PreprocTest, WalkingTheList) {
  auto Pre = Open(fFolder.Write("main.pas", "a b"));
  EXPECT_EQ(Pre->CurrentToken(), nullptr) << "nothing before the first Lex";
  TQVParserToken Token;
  std::vector<std::string> Texts;
  for (Pre->Lex(Token); Token.Lexer; Pre->Lex(Token)) Texts.push_back(Pre->textByToken(Token));
  EXPECT_EQ(Texts, (std::vector<std::string>{"a", " ", "b", ""}));
  // Past the end: the cleared record, again and again.
  Pre->Lex(Token);
  EXPECT_TRUE(Token.Lexer == nullptr);
  EXPECT_EQ(int{Token.Frame.id}, 0);
  EXPECT_EQ(int{Token.Frame.leftLineIndex}, 0);
  EXPECT_EQ(Pre->CurrentToken(), nullptr);
  Pre->NextToken();
  EXPECT_EQ(Pre->CurrentToken(), nullptr);
  Pre->PrevToken();
  ASSERT_NE(Pre->CurrentToken(), nullptr);
  EXPECT_EQ(int{Pre->CurrentToken()->Frame.id}, tkCRLF);
  // The second walk sees the same list; it is not built again.
  Pre->FirstToken();
  ASSERT_NE(Pre->CurrentToken(), nullptr);
  EXPECT_EQ(Pre->textByToken(*Pre->CurrentToken()), "a");
  Pre->PrevToken();
  EXPECT_EQ(Pre->textByToken(*Pre->CurrentToken()), "a");
  Pre->Lex(Token);
  EXPECT_EQ(Pre->textByToken(Token), "a");
  Pre->Lex(Token);
  EXPECT_EQ(Pre->textByToken(Token), " ");
  EXPECT_EQ(Pre->tokens().size(), 4u);
  EXPECT_EQ(Pre->lineByToken(TQVParserToken{}), "");
  EXPECT_EQ(Pre->urlByToken(TQVParserToken{}), "");
}

TEST(DirectiveTest, KindAndParameter) {
  struct TCase {
    const char* Text;
    TQVPascalCompilerDirectiveKind Kind;
    const char* Parameter;
  };
  const TCase Cases[] = {
      {"{$IFDEF X}", dkIfdef, "X"},
      {"{$ifdef win32}", dkIfdef, "WIN32"},
      {"{$IFDEF  X}", dkIfdef, " X"},
      {"{$IFDEF X }", dkIfdef, "X "},
      {"{$IFNDEF X}", dkIfndef, "X"},
      {"{$IFOPT R+}", dkIfopt, "R+"},
      {"{$I defs.inc}", dkInclude, "DEFS.INC"},
      {"{$ELSE}", dkElse, "{$ELSE}"},
      {"{$Else comment}", dkElse, "COMMENT"},
      {"{$ENDIF}", dkEndif, "{$ENDIF}"},
      {"{$DEFINE abc}", dkDefine, "ABC"},
      {"{$UNDEF abc}", dkUndef, "ABC"},
      {"{$I+}", dkNull, "{$I+}"},
      {"{$INCLUDE x.inc}", dkNull, "X.INC"},
      {"{$IFEND}", dkNull, "{$IFEND}"},
      {"{$R *.RES}", dkNull, "*.RES"},
      {"{$IFDEF\tX}", dkNull, "{$IFDEF\tX}"},
      {"{$IFDEF\r\nX}", dkNull, "{$IFDEF\r\nX}"},
      // A directive cut short by an inner brace has no closing brace: its word runs to just
      // before the last character.
      {"{$ENDIF", dkNull, "{$ENDIF"},
      {"{$ENDIFx", dkEndif, "{$ENDIFx"},
      {"{$IFDEF X ", dkNull, "X "},
      {"{$}", dkNull, "{$}"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(TQVDelphi5Preproc::GetDirectiveKind(C.Text), C.Kind);
    EXPECT_EQ(TQVDelphi5Preproc::GetDirectiveParameter(C.Text), C.Parameter);
  }
  EXPECT_STREQ(QVDirectiveKindName(dkIfdef), "$IFDEF");
  EXPECT_STREQ(QVDirectiveKindName(dkIfndef), "$IFNDEF");
  EXPECT_STREQ(QVDirectiveKindName(dkIfopt), "$IFOPT");
  EXPECT_STREQ(QVDirectiveKindName(dkInclude), "$INCLUDE");
}

}  // namespace

namespace {

TEST_F(PreprocTest, DefinesOfTheOptionsAreDefinedBeforeTheFirstLine) {
  TQVIntf<TQVTestOptions> Host(new TQVTestOptions);
  Host->Defines = " debug ;Extra;; ";
  const TQVPackageOptions Options(Host.get());
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"{$IFDEF DEBUG}a{$ENDIF}{$IFDEF extra}b{$ENDIF}{$IFDEF NO}c{$ENDIF}",
       "{$IFDEF DEBUG}|a|{$ENDIF}|{$IFDEF extra}|b|{$ENDIF}|{$IFDEF NO}|~c|{$ENDIF}|/"},
      // They are not built in: $UNDEF removes them.
      {"{$UNDEF Debug}{$IFDEF DEBUG}a{$ELSE}b{$ENDIF}",
       "{$UNDEF Debug}|{$IFDEF DEBUG}|~a|{$ELSE}|b|{$ENDIF}|/"},
      // The built-in symbols stay.
      {"{$IFDEF VER130}a{$ENDIF}", "{$IFDEF VER130}|a|{$ENDIF}|/"},
  };
  for (const auto& [Source, Expected] : Cases)
    EXPECT_EQ(Render(*Open(fFolder.Write("main.pas", Source), Options)), Expected) << Source;
}

TEST_F(PreprocTest, SearchFoldersAreTriedInOrderAfterTheMainFolder) {
  TQVIntf<TQVTestOptions> Host(new TQVTestOptions);
  Host->SearchPaths = fFolder.Path() + "one;" + fFolder.Path() + "two/";
  fFolder.Write("two/Common.Inc", "two");
  fFolder.Write("two/Only2.inc", "only2");
  fFolder.Write("one/COMMON.INC", "one");
  const std::string Main = fFolder.Write("src/main.pas", "{$I common.inc}{$I only2.inc}");
  EXPECT_EQ(Render(*Open(Main, TQVPackageOptions(Host.get()))),
            "{$I common.inc}|one|/|{$I only2.inc}|only2|/|/");
  // Every place looked at, in order: absent ones too, since a file put there later changes
  // what the source includes.
  EXPECT_EQ(Host->Dependencies,
            (std::vector<std::string>{
                fFolder.Path() + "src/COMMON.INC", fFolder.Path() + "one/COMMON.INC",
                fFolder.Path() + "src/ONLY2.INC", fFolder.Path() + "one/ONLY2.INC",
                fFolder.Path() + "two/Only2.inc"}));
  // The main file's folder comes first.
  fFolder.Write("src/common.inc", "here");
  EXPECT_EQ(Render(*Open(Main, TQVPackageOptions(Host.get()))),
            "{$I common.inc}|here|/|{$I only2.inc}|only2|/|/");
  // A search folder that does not exist is passed over.
  Host->SearchPaths = fFolder.Path() + "none;" + fFolder.Path() + "two";
  EXPECT_EQ(
      Render(*Open(fFolder.Write("src/b.pas", "{$I only2.inc}"), TQVPackageOptions(Host.get()))),
      "{$I only2.inc}|only2|/|/");
}

TEST_F(PreprocTest, MissingIncludeIsAWarningAndEmptyWhenAllowed) {
  TQVIntf<TQVTestOptions> Host(new TQVTestOptions);
  Host->MissingIncludes = true;
  const std::string Main = fFolder.Write("main.pas", "a\n  {$I gone.inc}b");
  EXPECT_EQ(Render(*Open(Main, TQVPackageOptions(Host.get()))), "a|/| | |{$I gone.inc}|b|/");
  EXPECT_EQ(fWarnings,
            (std::vector<TReport>{
                {Main, "Include file not found, taken as empty (" + fFolder.Path() + "GONE.INC).",
                 "  {$I gone.inc}b", "{$I gone.inc}", 2, 3}}));
  // Without the switch it fails the file as before.
  EXPECT_EQ(ErrorOf(Main), "Cannot open file " + fFolder.Path() + "GONE.INC");
}

TEST_F(PreprocTest, TrailingSpacesAndDotsOfIncludeNamesDoNotCount) {
  fFolder.Write("SynEdit.inc", "s");
  fFolder.Write("sub/x.inc", "x");
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"{$I SynEdit.inc }", "{$I SynEdit.inc }|s|/|/"},
      {"{$I SynEdit.inc. .}", "{$I SynEdit.inc. .}|s|/|/"},
      {"{$I sub. \\x.inc}", "{$I sub. \\x.inc}|x|/|/"},
  };
  for (const auto& [Source, Expected] : Cases) EXPECT_EQ(Preprocess(Source), Expected) << Source;
  // A leading space is part of the name, on Windows too.
  EXPECT_EQ(ErrorOf(fFolder.Write("main.pas", "{$I  SynEdit.inc}")),
            "Cannot open file " + fFolder.Path() + " SYNEDIT.INC");
}

TEST_F(PreprocTest, OlderHostsOptionsGiveDefinesAndSearchFolders) {
  TQVIntf<TQVTestOldOptions> Host(new TQVTestOldOptions);
  Host->Defines = "X";
  Host->SearchPaths = fFolder.Path() + "inc";
  fFolder.Write("inc/d.inc", "d");
  EXPECT_EQ(Render(*Open(fFolder.Write("src/m.pas", "{$IFDEF X}{$I d.inc}{$ENDIF}"),
                         TQVPackageOptions(Host.get()))),
            "{$IFDEF X}|{$I d.inc}|d|/|{$ENDIF}|/");
}

}  // namespace
