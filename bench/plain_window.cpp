// The yardstick for the program's start-up and memory: a plain Qt Widgets
// window of the same size and title with the same six controls at the same
// places, three line edits and three push buttons, written the ordinary way.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Talvek"));
    window.setGeometry(211, 122, 704, 505);

    for (int top : {280, 304, 336}) {
        auto* edit = new QLineEdit(QStringLiteral("0"), &window);
        edit->setGeometry(616, top, 57, 21);
    }
    auto* draw = new QPushButton(QStringLiteral("Talvek zeichnen"), &window);
    draw->setGeometry(576, 368, 97, 25);
    auto* clear = new QPushButton(QStringLiteral("Löschen"), &window);
    clear->setGeometry(576, 400, 97, 25);
    auto* close = new QPushButton(window.style()->standardIcon(QStyle::SP_DialogCloseButton),
                                  QStringLiteral("S&chließen"), &window);
    close->setGeometry(576, 432, 97, 25);
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);

    window.show();
    close->setFocus();
    return application.exec();
}
