object ShapesForm: TShapesForm
  Left = 200
  Top = 120
  Caption = 'Shapes'
  OnCreate = FormCreate
  object DrawButton: TButton
    Caption = 'Draw'
    Hint = 'Draws the'#13'shape'
    OnClick = DrawButtonClick
  end
  object Notes: TMemo
    Lines.Strings = (
      'first'
      'second')
  end
  object Panel: TPanel
    Align = alTop
    object Inner: TLabel
      Caption = 'caf'#233
    end
  end
end
