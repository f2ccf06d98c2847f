#pragma once

// The main window: three fields for the distortion factor, the step angle
// and the delay, and the buttons that draw, clear and close. Its layout,
// texts and bindings are the description in utalvek.dfm; the class only
// publishes the controls and the two handlers under the names it uses.

#include "platform/forms/forms.h"
#include "ugraftool.h"

class Tftalvek : public TForm {
    Q_OBJECT
    Q_PROPERTY(TBitBtn* BitBtn1 MEMBER BitBtn1)
    Q_PROPERTY(TButton* bzeichnen MEMBER bzeichnen)
    Q_PROPERTY(TEdit* efaktor MEMBER efaktor)
    Q_PROPERTY(TEdit* ewinkel MEMBER ewinkel)
    Q_PROPERTY(TLabel* Label1 MEMBER Label1)
    Q_PROPERTY(TLabel* Label2 MEMBER Label2)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TEdit* ezeit MEMBER ezeit)
    Q_PROPERTY(TLabel* Label3 MEMBER Label3)

public:
    TBitBtn* BitBtn1 = nullptr;
    TButton* bzeichnen = nullptr;
    TEdit* efaktor = nullptr;
    TEdit* ewinkel = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TButton* Button1 = nullptr;
    TEdit* ezeit = nullptr;
    TLabel* Label3 = nullptr;

public slots:
    // Turns the emblem step by step about the window's centre.
    void bzeichnenClick(TObject* Sender);
    // Repaints the window, which removes whatever was drawn on it.
    void Button1Click(TObject* Sender);
};

extern Tftalvek* ftalvek;
// The emblem's points, written afresh for every step of the draw command.
extern TPunktFeld Punkte;

// Message of a delay below zero, which would hold the program for weeks.
inline const QString NegativerZeitfaktor =
    QStringLiteral("'%s' ist kein gültiger Zeitfaktor: erlaubt sind 0 bis 2147483647 Millisekunden");
