unit Recs;
interface
type
  TPoint = record X, Y: Integer; end;
  TSet = set of (a, b, c);
  TArr = array[0..9] of ^TPoint;
procedure P(const A: array of const; var B; out C: TSet);
implementation
procedure P;
begin
  try
    with TPoint(B) do X := Y shl 2;
  except
    on E: Exception do raise;
  end;
end;
end.
