// TParser: the engine every generated LALR(1) parser runs on: the parse stacks, the lookahead,
// the notification handlers. The generated TTemplatedParser supplies yyparse, yyaction and the
// class operations; the language parser supplies yylex.
#pragma once

#include <cstdint>
#include <string>

#include "QVParserToken.h"

/// The class operations of a generated parser, answered without an object (a class reference).
struct TParserClassInfo {
  int (*yyruleLen)(uint16_t Index);        // len of rule Index; outside 1..count: std::out_of_range
  int (*yyruleId)(uint16_t Index);         // Index itself
  std::string (*yyruleName)(uint16_t Index);
  std::string (*yyruleBody)(uint16_t Index);
  uint16_t (*yyruleCount)();
  int (*yytokenId)(uint16_t Index);        // Id of token entry Index (1-based)
  std::string (*yytokenName)(uint16_t Index);
  std::string (*yytokenBody)(uint16_t Index);
  uint16_t (*yytokenCount)();
};
using TQVParserClass = const TParserClassInfo*;

/// Requests a rule action can make of the driver.
enum TYYFlag : uint8_t { yyfnone = 0, yyfaccept = 1, yyfabort = 2, yyferror = 3 };

class TParser {
 public:
  static constexpr int kStackSize = 4096;

  explicit TParser(const std::string& Url);
  virtual ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  /// The next token; a token without a scanner is the end of input.
  virtual TQVParserToken yylex() = 0;
  /// Called after every reduction with the values after and before the rule's action.
  virtual void yyframe(const TQVParserToken& left, const TQVParserToken& right, int rule);
  /// The rule's semantic action (generated).
  virtual void yyaction(int yyruleno) = 0;
  /// Runs the parse; true when the input was accepted (generated).
  virtual bool yyparse() = 0;
  /// This object's class reference (generated).
  virtual TQVParserClass ClassType() const = 0;

  virtual std::string lineByToken(const TQVParserToken& Token) const;
  virtual std::string textByToken(const TQVParserToken& Token) const;
  virtual std::string urlByToken(const TQVParserToken& Token) const;

  void yyerrok() { yyerrflag = 0; }
  void yywarning(const std::string& msg);
  void yyhint(const std::string& msg);
  bool yycancontinue();

  const std::string& Url() const { return FUrl; }

  TQVParseEvent OnWarning;
  TQVParseEvent OnHint;
  TQVParserCanContinue OnCanContinue;

  // Parser state, in the engine's declaration order. Stacks have one spare element so that
  // their 1-based indexes can be used directly.
  int yyerrflag = 0;
  TQVParserToken yylval{};
  TYYFlag yyflag = yyfnone;
  int yychar = -1;
  int yynerrs = 0;
  bool yydebug = false;
  std::string FUrl;
  int yystate = 0;
  int yysp = 0;
  int yyn = 0;
  int yys[kStackSize + 1];
  TQVParserToken yyv[kStackSize + 1];
  TQVParserToken yyval{};
};
