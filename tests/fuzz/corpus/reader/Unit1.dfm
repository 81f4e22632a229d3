object Form1: TForm1
  Left = 200
  Top = 107
  Width = 435
  Height = 300
  Caption = 'Form1'
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Icon = 'MAINICON'
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Image1: TImage
    Left = 16
    Top = 16
    Width = 105
    Height = 105
    Picture = 'BUTTONUP'
    OnMouseDown = Image1MouseDown
    OnMouseUp = Image1MouseUp
  end
  object Image2: TImage
    Left = 160
    Top = 24
    Width = 105
    Height = 105
    Picture = 'BUTTONUP'
  end
  object Image3: TImage
    Left = 256
    Top = 152
    Width = 105
    Height = 105
    Picture = 'BUTTONDOWN'
  end
  object Timer1: TTimer
    Interval = 0
    OnTimer = Timer1Timer
  end
  object Timer2: TTimer
    Interval = 0
    OnTimer = Timer2Timer
  end
  object Image4: TImage
    Left = 312
    Top = 16
    Width = 250
    Height = 200
    Picture = 'ABOUTCARD'
    Visible = False
    OnClick = Image4Click
  end
end
