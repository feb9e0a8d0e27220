/* Grammar of Borland Delphi 5 text form files. Rule numbers are the order of the alternatives
   below; every rule passes the value of its first symbol. tkPlus is deliberately not a token:
   a plus sign reaches the parser never, so rules 34, 37 and 42 cannot complete. */
%token tkObject tkIdentifier tkInherited tkInline tkEnd tkStringLiteral tkAsciiChar
%token tkSquareOpen tkSquareClose tkRoundOpen tkRoundClose tkBinary tkInteger tkFloat
%token tkColon tkSemiColon tkEqual tkMinus tkGreater tkLower tkPoint tkComma tkCRLF
%token tkSpace tkJunk tkUnknown
%start parse_goal
%namespace qvdfm
%%
parse_goal
    : object_decl
    ;
object_decl
    : object_kind identifier prop_decl tkEnd
    | object_kind identifier tkEnd
    | object_kind identifier tkColon identifier prop_decl tkEnd
    | object_kind identifier tkColon identifier tkSquareOpen tkInteger tkSquareClose prop_decl tkEnd
    | object_kind identifier tkColon identifier tkEnd
    ;
object_kind
    : tkObject
    | tkInline
    | tkInherited
    ;
prop_decl
    : object_decl
    | identifier tkEqual prop_value
    | prop_decl identifier tkEqual prop_value
    | prop_decl object_decl
    ;
prop_value
    : primitive_value
    | tkLower item_decl tkGreater
    | tkLower tkGreater
    | tkSquareOpen set_elements tkSquareClose
    | tkRoundOpen prop_value_list tkRoundClose
    ;
prop_value_list
    : primitive_list
    | tkRoundOpen prop_value_list tkRoundClose
    | prop_value_list tkRoundOpen prop_value_list tkRoundClose
    ;
item_decl
    : identifier prop_decl tkEnd
    | identifier tkEnd
    | item_decl identifier prop_decl tkEnd
    | item_decl identifier tkEnd
    ;
set_elements
    : /* empty */
    | identifier
    | set_elements tkComma identifier
    ;
primitive_list
    : primitive_value
    | primitive_list primitive_value
    ;
primitive_value
    : tkBinary
    | tkInteger
    | tkMinus tkInteger
    | tkPlus tkInteger
    | tkFloat
    | tkMinus tkFloat
    | tkPlus tkFloat
    | identifier
    | string_literal
    ;
string_literal
    : tkStringLiteral
    | tkAsciiChar
    | string_literal tkPlus tkStringLiteral
    | string_literal tkAsciiChar
    | string_literal tkStringLiteral
    ;
identifier
    : tkIdentifier
    | tkObject
    | tkInherited
    | tkInline
    | tkEnd
    | identifier tkPoint tkIdentifier
    ;
