// The Object Pascal scanner: TTemplatedLexer, generated from QVDelphi5Lexer.l, with its token
// kinds and the keyword recogniser.
#pragma once

#include "QVDelphi5Lexer.gen.h"
#include "QVDelphi5LexerTokens.h"
