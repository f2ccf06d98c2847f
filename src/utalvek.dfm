object ftalvek: Tftalvek
  Left = 211
  Top = 122
  Width = 704
  Height = 505
  Caption = 'Talvek'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 528
    Top = 304
    Width = 86
    Height = 13
    Caption = 'Verzerrungsfaktor:'
  end
  object Label2: TLabel
    Left = 576
    Top = 336
    Width = 36
    Height = 13
    Caption = 'Winkel:'
  end
  object Label3: TLabel
    Left = 560
    Top = 280
    Width = 48
    Height = 13
    Caption = 'Zeitfaktor:'
  end
  object BitBtn1: TBitBtn
    Left = 576
    Top = 432
    Width = 97
    Height = 25
    TabOrder = 0
    Kind = bkClose
  end
  object bzeichnen: TButton
    Left = 576
    Top = 368
    Width = 97
    Height = 25
    Caption = 'Talvek zeichnen'
    TabOrder = 1
    OnClick = bzeichnenClick
  end
  object efaktor: TEdit
    Left = 616
    Top = 304
    Width = 57
    Height = 21
    TabOrder = 2
    Text = '0'
  end
  object ewinkel: TEdit
    Left = 616
    Top = 336
    Width = 57
    Height = 21
    TabOrder = 3
    Text = '0'
  end
  object Button1: TButton
    Left = 576
    Top = 400
    Width = 97
    Height = 25
    Caption = 'Löschen'
    TabOrder = 4
    OnClick = Button1Click
  end
  object ezeit: TEdit
    Left = 616
    Top = 280
    Width = 57
    Height = 21
    TabOrder = 5
    Text = '0'
  end
end
