// Token and frame records shared by the scanner and parser engines, and their handler types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#pragma pack(push, 1)
/// Position of one token: kind, first character, and the column just after its last character.
struct TQVLexerFrame {
  uint16_t id;             // token kind returned by lex (0 = end of input)
  int32_t leftLineIndex;   // line of the first character, 1-based
  int16_t leftColIndex;    // column of the first character, 1-based
  int32_t rightLineIndex;  // line on which the token ends
  int16_t rightColIndex;   // column just after the last character (exclusive)
};
#pragma pack(pop)
static_assert(sizeof(TQVLexerFrame) == 14);
using PQVLexerFrame = TQVLexerFrame*;

class TQVLexer;

#pragma pack(push, 1)
/// A token as the parser sees it; also the parser's value type.
struct TQVParserToken {
  int32_t Index;        // 0-based sequence number among the tokens given to the parser
  TQVLexerFrame Frame;  // kind and positions
  TQVLexer* Lexer;      // the scanner that read it, to read its text back; null at end of input
};

/// One reduced rule occurrence: the token span it covers.
struct TQVParserFrame {
  int32_t Left;   // Index of the rule's first token, or -1
  int32_t Right;  // Index of the rule's last token, or -1
  uint16_t Rule;  // rule number
  int32_t Index;  // creation sequence number, from 0
};
#pragma pack(pop)
static_assert(sizeof(TQVParserFrame) == 14);
using PQVParserToken = TQVParserToken*;
using PQVParserFrame = TQVParserFrame*;
using YYSType = TQVParserToken;

/// A warning or hint about a token: file, message, whole source line, token text, line, column.
using TQVParseEvent =
    std::function<void(const std::string& URL, const std::string& reason, const std::string& line,
                       const std::string& token, int32_t lineno, int32_t colno)>;
/// False means the user has cancelled.
using TQVParserCanContinue = std::function<bool()>;
