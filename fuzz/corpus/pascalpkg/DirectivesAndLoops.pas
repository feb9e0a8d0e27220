program Loops;
{$DEFINE FAST}
var I, Sum: Integer;
begin
  Sum := 0;
{$IFDEF FAST}
  for I := 1 to 10 do Inc(Sum, I);
{$ELSE}
  I := 1; while I <= 10 do begin Sum := Sum + I; Inc(I) end;
{$ENDIF}
  case Sum of
    55: WriteLn('ok');
  else
    WriteLn(#13#10, $FF, 1.5e3);
  end;
end.
