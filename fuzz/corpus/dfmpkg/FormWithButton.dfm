object Form1: TForm1
  Left = 192
  Top = 107
  Caption = 'Inventory'#13#10'list'
  Font.Style = [fsBold]
  OnCreate = FormCreate
  object Button1: TButton
    Left = 8
    Width = 75.5
    Caption = '&OK'
    OnClick = Button1Click
  end
end
