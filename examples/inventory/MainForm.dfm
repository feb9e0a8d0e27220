object frmMain: TfrmMain
  Left = 200
  Top = 120
  Width = 640
  Height = 480
  Caption = 'Inventory'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Menu = MainMenu
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  PixelsPerInch = 96
  TextHeight = 13
  object lvStock: TListView
    Left = 0
    Top = 0
    Width = 632
    Height = 300
    Align = alTop
    Columns = <
      item
        Caption = 'Code'
        Width = 80
      end
      item
        Caption = 'Name'
        Width = 300
      end
      item
        Caption = 'Quantity'
        Width = 80
      end>
    TabOrder = 0
    ViewStyle = vsReport
  end
  object memReport: TMemo
    Left = 0
    Top = 300
    Width = 632
    Height = 134
    Align = alClient
    Font.Name = 'Courier New'
    Lines.Strings = (
      'Open a stock file, then choose'
      'File | Report.')
    ScrollBars = ssVertical
    TabOrder = 1
  end
  object dlgOpen: TOpenDialog
    Filter = 'Stock files (*.stk)|*.stk|All files (*.*)|*.*'
    Left = 560
    Top = 16
  end
  object MainMenu: TMainMenu
    Left = 520
    Top = 16
    object mnuFile: TMenuItem
      Caption = '&File'
      object mnuOpen: TMenuItem
        Caption = '&Open...'
        ShortCut = 16463
        OnClick = mnuOpenClick
      end
      object mnuReport: TMenuItem
        Caption = '&Report'
        OnClick = mnuReportClick
      end
    end
    object mnuAbout: TMenuItem
      Caption = '&About'
      OnClick = mnuAboutClick
    end
  end
end
