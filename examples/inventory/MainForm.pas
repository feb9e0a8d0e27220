unit MainForm;

interface

uses
  Windows, SysUtils, Classes, Graphics, Forms, Controls, Menus, StdCtrls, ComCtrls,
  StockItems;

type
  TfrmMain = class(TForm)
    MainMenu: TMainMenu;
    mnuFile: TMenuItem;
    mnuOpen: TMenuItem;
    mnuReport: TMenuItem;
    mnuAbout: TMenuItem;
    lvStock: TListView;
    memReport: TMemo;
    dlgOpen: TOpenDialog;
    procedure FormCreate(Sender: TObject);
    procedure FormDestroy(Sender: TObject);
    procedure mnuOpenClick(Sender: TObject);
    procedure mnuReportClick(Sender: TObject);
    procedure mnuAboutClick(Sender: TObject);
  private
    FStock: TStockList;
    procedure FillList;
  end;

var
  frmMain: TfrmMain;

implementation

uses
  StockReports, AboutForm;

{$R *.DFM}

procedure TfrmMain.FormCreate(Sender: TObject);
begin
  FStock := TStockList.Create;
end;

procedure TfrmMain.FormDestroy(Sender: TObject);
var
  I: Integer;
begin
  for I := 0 to FStock.Count - 1 do
    FStock[I].Free;
  FStock.Free;
end;

procedure TfrmMain.FillList;
var
  I: Integer;
begin
  lvStock.Items.BeginUpdate;
  try
    lvStock.Items.Clear;
    for I := 0 to FStock.Count - 1 do
      with lvStock.Items.Add do
      begin
        Caption := FStock[I].Code;
        SubItems.Add(FStock[I].Name);
        SubItems.Add(IntToStr(FStock[I].Quantity));
      end;
  finally
    lvStock.Items.EndUpdate;
  end;
end;

procedure TfrmMain.mnuOpenClick(Sender: TObject);
begin
  if dlgOpen.Execute then
  begin
    try
      FStock.LoadFromFile(dlgOpen.FileName);
    except
      on E: Exception do
        ShowMessage('Cannot open ' + dlgOpen.FileName + ': ' + E.Message);
    end;
    FillList;
  end;
end;

procedure TfrmMain.mnuReportClick(Sender: TObject);
begin
  WriteStockReport(FStock, memReport.Lines);
end;

procedure TfrmMain.mnuAboutClick(Sender: TObject);
begin
  with TfrmAbout.Create(Self) do
  try
    ShowModal;
  finally
    Free;
  end;
end;

end.
