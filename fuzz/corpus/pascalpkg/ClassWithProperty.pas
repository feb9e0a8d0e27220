unit Shapes;

interface

type
  TShape = class
  private
    FName: string;
  public
    function Area: Double; virtual;
    property Name: string read FName write FName;
  end;

implementation

function TShape.Area: Double;
begin
  Result := 0;
end;

end.
