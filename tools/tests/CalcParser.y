/* A small grammar for the generator's end-to-end tests: default value passing, actions with
   $$ and $N, an empty rule, error recovery through the error token. Token values are carried
   in Index. */
%{
#include <string>
%}
%class TCalcParser
%token NUM PLUS TIMES LPAREN RPAREN MOD NAME PERCENT PCT
%members{
  int result = 0;
  int recovered = 0;
%}
%%
goal : opt_name expr   { result = $2.Index; }
     ;
opt_name :
         | NAME
         ;
expr : expr PLUS term  { $$.Index = $1.Index + $3.Index; }
     | term
     ;
term : term TIMES factor  { $$.Index = $1.Index * $3.Index; }
     | term MOD factor    { $$.Index = $3.Index ? $1.Index % $3.Index : 0; }
     | factor
     ;
factor : NUM
       | PERCENT PCT
       | LPAREN expr RPAREN  { $$ = $2; }
       | LPAREN error RPAREN { ++recovered; $$.Index = 0; yyerrok(); }
       ;
