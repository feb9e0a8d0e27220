program Inventory;

uses
  Forms,
  MainForm in 'MainForm.pas' {frmMain},
  StockItems in 'StockItems.pas',
  StockReports in 'StockReports.pas',
  AboutForm in 'AboutForm.pas' {frmAbout};

{$R *.RES}

begin
  Application.Initialize;
  Application.Title := 'Inventory';
  Application.CreateForm(TfrmMain, frmMain);
  Application.Run;
end.
