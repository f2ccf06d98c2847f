#pragma once

// The keyboard's way back from a closing dialog to the window it belongs
// to. What the user types from the moment the dialog closes is meant for
// the window, in order: keys that still reached the dialog (the window
// system gave them to it while the program was busy with the key that
// closed it) are sent on to the window at once. The keyboard itself stays
// the desktop's: the desktop gives the window the focus when it will, and
// a key typed before that goes where the desktop sends it. The handover
// ends once the window is active, or after two seconds, and then deletes
// itself.

#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;
class QWindow;

class KeyHandover : public QObject {
    Q_OBJECT

public:
    // Begun as `dialog` closes and before it is hidden, so that no key can
    // fall between the two. A child of `owner`, so that a program that ends
    // before the handover does takes it down with the window.
    KeyHandover(QWidget* dialog, QWidget* owner);
    KeyHandover(const KeyHandover&) = delete;
    KeyHandover& operator=(const KeyHandover&) = delete;

    // The longest the handover lasts.
    static constexpr std::chrono::milliseconds longest{2000};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void End();

    QPointer<QWidget> owner_;
    QPointer<QWindow> dialogWindow_;
    bool ended_ = false;
};
