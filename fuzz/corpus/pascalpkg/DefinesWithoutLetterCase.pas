unit U;
{$DEFINE A}{$DEFINE b}{$UNDEF a}{$IFDEF B}{$IFNDEF A}interface{$ENDIF}{$ELSE}x{$ENDIF}
implementation
end.
