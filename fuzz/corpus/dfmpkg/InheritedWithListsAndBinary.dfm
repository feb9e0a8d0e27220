inherited Frame2: TFrame2
  Items.Strings = (
    'one'
    'two')
  Picture.Data = {
    0A544269746D6170}
  Collection = <
    item
      Name = 'a'
    end>
  inline Sub: TSub
  end
end
