{ The starter rules over this unit: each line says in a comment which rules have a hit on it.
  morvane-cli check --test runs them; the long routines rule expects no hit here. }
unit Shapes;

interface

uses
  SysUtils, Classes; // expect: pascal-used-units, pascal-units-using-a-unit

type
  TShape = class(TComponent) // expect: pascal-classes-and-ancestors
  private
    FSides: Integer;
  published
    property Sides: Integer read FSides write FSides; // expect: pascal-published-properties
  end;

procedure Draw(Shape: TShape);

implementation

uses Forms; // expect: pascal-used-units

procedure Fast; // expect: pascal-routines
asm // expect: pascal-asm-blocks
  NOP
end;

procedure Draw(Shape: TShape); // expect: pascal-routines
label
  Done;

  function Twice(N: Integer): Integer; // expect: pascal-routines, pascal-nested-routines
  begin
    Result := N * 2;
  end;

begin
  with Shape do // expect: pascal-with-statements
    FSides := Twice(FSides);
  try
    Shape.Free;
  except // expect: pascal-empty-except-blocks
  end;
  try
    Application.ProcessMessages; // expect: pascal-calls-of-a-routine
  except
    on E: Exception do // expect: pascal-swallowed-exceptions
      Shape.Tag := 0;
  end;
  if Shape = nil then
    goto Done; // expect: pascal-goto-statements
  Shape.Name := 'Square'; // expect: pascal-string-literals
Done:
end;

end.
