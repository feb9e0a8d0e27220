unit StockItems;

{ Stock items and the list that keeps them. }

interface

uses
  Classes, SysUtils;

type
  EStockError = class(Exception);

  TStockItem = class(TPersistent)
  private
    FCode: string;
    FName: string;
    FQuantity: Integer;
    FPrice: Currency;
    procedure SetQuantity(Value: Integer);
  public
    constructor Create(const ACode, AName: string);
    function Value: Currency;
  published
    property Code: string read FCode write FCode;
    property Name: string read FName write FName;
    property Quantity: Integer read FQuantity write SetQuantity default 0;
    property Price: Currency read FPrice write FPrice;
  end;

  TStockList = class(TList)
  private
    function GetItem(Index: Integer): TStockItem;
  public
    function Add(Item: TStockItem): Integer;
    function FindByCode(const ACode: string): TStockItem;
    function TotalValue: Currency;
    procedure LoadFromFile(const FileName: string);
    property Items[Index: Integer]: TStockItem read GetItem; default;
  end;

implementation

const
  cSeparator = ';';

constructor TStockItem.Create(const ACode, AName: string);
begin
  inherited Create;
  FCode := ACode;
  FName := AName;
end;

procedure TStockItem.SetQuantity(Value: Integer);
begin
  if Value < 0 then
    raise EStockError.Create('Quantity cannot be negative');
  FQuantity := Value;
end;

function TStockItem.Value: Currency;
begin
  Result := FQuantity * FPrice;
end;

function TStockList.GetItem(Index: Integer): TStockItem;
begin
  Result := TStockItem(inherited Items[Index]);
end;

function TStockList.Add(Item: TStockItem): Integer;
begin
  Result := inherited Add(Item);
end;

function TStockList.FindByCode(const ACode: string): TStockItem;
var
  I: Integer;
begin
  Result := nil;
  for I := 0 to Count - 1 do
    if CompareText(Items[I].Code, ACode) = 0 then
    begin
      Result := Items[I];
      Exit;
    end;
end;

function TStockList.TotalValue: Currency;
var
  I: Integer;
begin
  Result := 0;
  for I := 0 to Count - 1 do
    with Items[I] do
      Result := Result + Quantity * Price;
end;

procedure TStockList.LoadFromFile(const FileName: string);
var
  Lines: TStringList;
  I, P: Integer;
  Line: string;
  Item: TStockItem;

  function NextField(var S: string): string;
  begin
    P := Pos(cSeparator, S);
    if P = 0 then
    begin
      Result := S;
      S := '';
    end
    else
    begin
      Result := Copy(S, 1, P - 1);
      Delete(S, 1, P);
    end;
  end;

begin
  Lines := TStringList.Create;
  try
    Lines.LoadFromFile(FileName);
    for I := 0 to Lines.Count - 1 do
    begin
      Line := Lines[I];
      Item := TStockItem.Create(NextField(Line), NextField(Line));
      try
        Item.Quantity := StrToInt(NextField(Line));
        Item.Price := StrToCurr(NextField(Line));
      except
      end;
      Add(Item);
    end;
  finally
    Lines.Free;
  end;
end;

end.
