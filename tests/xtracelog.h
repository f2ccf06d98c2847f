#pragma once

// A protocol trace of what a client and the X server say to each other:
// xtrace (Debian package xtrace) listens on a display number of the test's
// own and forwards it to the X server in DISPLAY, writing every request,
// reply, event and error to a log the test then reads.

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace xtracelog {

// One line of xtrace's log: the connection, whether the client sent it
// (a request) or the server (a reply, an event, an error), the sequence
// number and the rest.
struct Line {
    QString connection;
    bool fromClient = false;
    QString text;
};

inline QList<Line> ReadLog(const QString& path)
{
    QFile file(path);
    QList<Line> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    static const QRegularExpression shape(QStringLiteral("^(\\d+):([<>]):(.*)$"));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QRegularExpressionMatch match = shape.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1), match.captured(2) == u'<', match.captured(3)});
    }
    return lines;
}

// The cookie of the display in DISPLAY, written for `display` into a file
// of its own, so that a connection through xtrace is let in.
inline bool WriteCookie(const QString& display, const QString& file)
{
    QProcess list;
    list.start(QStringLiteral("xauth"), {QStringLiteral("list"), qEnvironmentVariable("DISPLAY")});
    if (!list.waitForFinished(5000))
        return false;
    const QStringList fields = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n').value(0).split(u' ',
                                                                                                           Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return false;
    return QProcess::execute(QStringLiteral("xauth"), {QStringLiteral("-q"), QStringLiteral("-f"), file, QStringLiteral("add"), display,
                                                       fields[1], fields[2]})
        == 0;
}

// A display number that nothing listens on, held by its lock file as an X
// server holds it (with the pid, as X servers write it), so that neither a
// server nor this test run in another tree at the same time takes it; the
// caller removes the lock file.
inline int ReserveDisplayNumber(QString* lock)
{
    for (int number = 90;; ++number) {
        const QString path = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (file < 0)
            continue;
        const QByteArray pid = QByteArray::number(getpid()).rightJustified(10, ' ') + '\n';
        const bool written = write(file, pid.constData(), size_t(pid.size())) == pid.size();
        close(file);
        if (!written) {
            QFile::remove(path);
            continue;
        }
        *lock = path;
        return number;
    }
}

// Starts xtrace on `display`, forwarding to DISPLAY and logging to `log`.
inline void StartTrace(QProcess& trace, const QString& display, const QString& log)
{
    trace.start(QStringLiteral("xtrace"), {QStringLiteral("-n"), QStringLiteral("-k"), QStringLiteral("-D"), display,
                                           QStringLiteral("-d"), qEnvironmentVariable("DISPLAY"),
                                           QStringLiteral("-o"), log});
}

// Whether xtrace listens on `display` yet.
inline bool Listens(const QString& display)
{
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display.mid(1)));
}

// Ends a process of the test's, and waits for it.
inline void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// A display of the test's own that xtrace forwards to the X server in
// DISPLAY, its cookie and its log in a folder of their own; the trace is
// ended and the display number given back with it.
struct TracedDisplay {
    QTemporaryDir folder;
    QString lock;
    QString display;
    QString cookie;
    QString log;
    QProcess trace;

    ~TracedDisplay()
    {
        End(trace);
        if (!lock.isEmpty())
            QFile::remove(lock);
    }

    // Reserves the number, writes the cookie and starts xtrace; false
    // where the folder or the cookie cannot be had. The caller waits until
    // it `Listens`.
    bool Start()
    {
        if (!folder.isValid())
            return false;
        display = QStringLiteral(":%1").arg(ReserveDisplayNumber(&lock));
        cookie = folder.filePath(QStringLiteral("cookie"));
        if (!WriteCookie(display, cookie))
            return false;
        log = folder.filePath(QStringLiteral("trace"));
        StartTrace(trace, display, log);
        return true;
    }

    // What a client of the traced display needs, on Qt's xcb platform.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XAUTHORITY"), cookie);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
};

} // namespace xtracelog
