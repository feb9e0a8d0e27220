unit Unit1;
{$I Unit1.pas}
interface
implementation
end.
