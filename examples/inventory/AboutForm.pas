unit AboutForm;

interface

uses
  Windows, Classes, Graphics, Forms, Controls, StdCtrls, ExtCtrls;

type
  TfrmAbout = class(TForm)
    lblTitle: TLabel;
    lblVersion: TLabel;
    btnOK: TButton;
    imgLogo: TImage;
    procedure FormCreate(Sender: TObject);
  end;

var
  frmAbout: TfrmAbout;

implementation

{$R *.DFM}

procedure TfrmAbout.FormCreate(Sender: TObject);
begin
  lblVersion.Caption := 'Version 1.0 (built with Delphi 5)';
end;

end.
