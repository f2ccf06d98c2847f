// The yardstick for the program's start-up and memory: a plain Qt Widgets
// window of the same size and title with the same six controls at the same
// places, three line edits and three push buttons, written the ordinary way.
//
//   plain_window [--native]
//
// --native puts the controls on a child widget and makes it and them X
// windows of their own, as the program's surface and controls are: what
// the native windows cost at the start.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Talvek"));
    window.setGeometry(211, 122, 704, 505);
    QWidget* parent = &window;
    const bool native = argc > 1 && std::strcmp(argv[1], "--native") == 0;
    if (native) {
        parent = new QWidget(&window);
        parent->setGeometry(0, 0, 704, 505);
        parent->setAttribute(Qt::WA_NativeWindow);
    }

    for (int top : {280, 304, 336}) {
        auto* edit = new QLineEdit(QStringLiteral("0"), parent);
        edit->setGeometry(616, top, 57, 21);
    }
    auto* draw = new QPushButton(QStringLiteral("Talvek zeichnen"), parent);
    draw->setGeometry(576, 368, 97, 25);
    auto* clear = new QPushButton(QStringLiteral("Löschen"), parent);
    clear->setGeometry(576, 400, 97, 25);
    auto* close = new QPushButton(window.style()->standardIcon(QStyle::SP_DialogCloseButton),
                                  QStringLiteral("S&chließen"), parent);
    close->setGeometry(576, 432, 97, 25);
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);

    if (native)
        for (QWidget* control : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            control->setAttribute(Qt::WA_NativeWindow);
    window.show();
    close->setFocus();
    return application.exec();
}
