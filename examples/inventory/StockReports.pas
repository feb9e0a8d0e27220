unit StockReports;

interface

uses
  Classes, SysUtils, StockItems;

procedure WriteStockReport(List: TStockList; Report: TStrings);
function ChecksumOf(const S: string): Cardinal;
function LowStockCount(List: TStockList; Limit: Integer): Integer;

implementation

procedure WriteStockReport(List: TStockList; Report: TStrings);
var
  I: Integer;
  Total: Currency;
begin
  Report.Clear;
  Report.Add('Stock report');
  Report.Add('============');
  Total := 0;
  for I := 0 to List.Count - 1 do
  begin
    with List[I] do
    begin
      Report.Add(Format('%-10s %-30s %6d %10.2f', [Code, Name, Quantity, Price]));
      Total := Total + Value;
    end;
  end;
  Report.Add('');
  Report.Add(Format('Total value: %.2f', [Total]));
  try
    Report.SaveToFile('stock.txt');
  except
    on E: EInOutError do
      Report.Add('Could not save the report: ' + E.Message);
  end;
end;

function ChecksumOf(const S: string): Cardinal;
asm
        XOR     ECX,ECX
        TEST    EAX,EAX
        JZ      @@done
@@loop:
        MOVZX   EDX,BYTE PTR [EAX]
        TEST    EDX,EDX
        JZ      @@done
        ADD     ECX,EDX
        INC     EAX
        JMP     @@loop
@@done:
        MOV     EAX,ECX
end;

function LowStockCount(List: TStockList; Limit: Integer): Integer;
label
  Done;
var
  I: Integer;
begin
  Result := 0;
  if List = nil then
    goto Done;
  for I := 0 to List.Count - 1 do
    if List[I].Quantity < Limit then
      Inc(Result);
Done:
end;

end.
