object frmAbout: TfrmAbout
  Left = 320
  Top = 240
  BorderStyle = bsDialog
  Caption = 'About Inventory'
  ClientHeight = 150
  ClientWidth = 300
  Position = poScreenCenter
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object lblTitle: TLabel
    Left = 16
    Top = 16
    Width = 120
    Height = 20
    Caption = 'Inventory'
    Font.Height = -16
    Font.Style = [fsBold]
  end
  object lblVersion: TLabel
    Left = 16
    Top = 48
    Width = 200
    Height = 13
    Caption = 'Version'
  end
  object imgLogo: TImage
    Left = 240
    Top = 16
    Width = 32
    Height = 32
  end
  object btnOK: TButton
    Left = 112
    Top = 112
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 0
  end
end
