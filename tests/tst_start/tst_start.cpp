// What the program says to the X server before its window is mapped, read
// from a protocol trace: the program runs as a process of its own on a
// display that xtrace (Debian package xtrace) forwards to the X server in
// DISPLAY (a private Xvfb, started around the test by
// scripts/private-display). Every question the program asks the server of
// its own before the map holds the map up by a round trip; those its push
// needs (the surface's window, the server's MIT-SHM, the first segment)
// come after it, and the scroll area's scroll bars are no X windows.

#include "../xtracelog.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace xtracelog;

// The first line from the client that matches `pattern`, from `from` on;
// -1 where there is none.
qsizetype FindRequest(const QList<Line>& log, const QString& pattern, qsizetype from = 0)
{
    const QRegularExpression request(pattern);
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].fromClient && request.match(log[i].text).hasMatch())
            return i;
    return -1;
}

qsizetype CountRequests(const QList<Line>& log, const QString& pattern, qsizetype from, qsizetype to)
{
    qsizetype count = 0;
    for (qsizetype i = FindRequest(log, pattern, from); i >= 0 && i < to; i = FindRequest(log, pattern, i + 1))
        ++count;
    return count;
}

// The X server's root window, from the answer to the connection's setup.
QString RootWindow(const QList<Line>& log)
{
    static const QRegularExpression root(QStringLiteral("roots=\\{root=(0x[0-9a-f]+)"));
    for (const Line& line : log)
        if (const QRegularExpressionMatch match = root.match(line.text); match.hasMatch())
            return match.captured(1);
    return {};
}

// The window created on the root as the program's own (Qt's helper windows
// on the root are a few pixels small).
QString TopLevelWindow(const QList<Line>& log, const QString& root)
{
    const QRegularExpression created(
        QStringLiteral("CreateWindow .*window=(0x[0-9a-f]+) parent=%1 x=\\S+ y=\\S+ width=(\\d+)").arg(root));
    for (const Line& line : log)
        if (const QRegularExpressionMatch match = created.match(line.text);
            line.fromClient && match.hasMatch() && match.captured(2).toInt() > 100)
            return match.captured(1);
    return {};
}

// The first window created in `parent`.
QString FirstChild(const QList<Line>& log, const QString& parent)
{
    const QRegularExpression created(QStringLiteral("CreateWindow .*window=(0x[0-9a-f]+) parent=%1 ").arg(parent));
    for (const Line& line : log)
        if (const QRegularExpressionMatch match = created.match(line.text); line.fromClient && match.hasMatch())
            return match.captured(1);
    return {};
}

} // namespace

class tst_start : public QObject {
    Q_OBJECT

private slots:
    void ownQuestionsComeAfterTheMap();
};

void tst_start::ownQuestionsComeAfterTheMap()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xtrace")).isEmpty())
        QFAIL("xtrace is not installed (scripts/install-deps test)");
    TracedDisplay traced;
    QVERIFY(traced.Start());
    QTRY_VERIFY(Listens(traced.display));
    const QString& logPath = traced.log;

    QProcess program;
    program.setProcessEnvironment(traced.Environment());
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    const auto endProgram = qScopeGuard([&] { End(program); });
    // The push asks its questions at its first push, an expose's, which
    // follows the map at once where no window manager runs.
    QTRY_VERIFY_WITH_TIMEOUT(FindRequest(ReadLog(logPath), QStringLiteral("GetGeometry ")) >= 0, 10000);
    End(program);
    End(traced.trace);

    const QList<Line> log = ReadLog(logPath);
    const QString root = RootWindow(log);
    const QString window = TopLevelWindow(log, root);
    QVERIFY2(!window.isEmpty(), "no window of the program's in the trace");
    const qsizetype mapped = FindRequest(log, QStringLiteral("MapWindow window=%1$").arg(window));
    QVERIFY2(mapped >= 0, "the window was not mapped");

    // The scroll area's viewport, and in it the surface.
    const QString surface = FirstChild(log, FirstChild(log, window));
    QVERIFY2(!surface.isEmpty(), "no surface window in the trace");

    // Before the map: nothing of the push's, nor of the witness's; the
    // MIT-SHM version only as Qt asks it, once.
    const QString ofTheSurface = QStringLiteral("(GetGeometry drawable|GetWindowAttributes window)=%1").arg(surface);
    QCOMPARE(CountRequests(log, ofTheSurface, 0, mapped), 0);
    QCOMPARE(CountRequests(log, QStringLiteral("MIT-SHM-Request\\(\\d+,0\\)"), 0, mapped), 1);
    QCOMPARE(CountRequests(log, QStringLiteral("MIT-SHM-Request\\(\\d+,6\\)"), 0, mapped), 0);
    QCOMPARE(CountRequests(log, QStringLiteral("_TALVEK_SHOWN"), 0, mapped), 0);
    // The viewport is the one X window in the window: the surface lies in
    // it, and the scroll bars beside it are painted.
    QCOMPARE(CountRequests(log, QStringLiteral("CreateWindow .*parent=%1 ").arg(window), 0, mapped), 1);

    // After it, the push's three questions all go out before the first
    // answer is waited for.
    const qsizetype asked = FindRequest(log, ofTheSurface, mapped);
    QVERIFY2(asked > mapped, "the push asked nothing of the surface's window");
    const qsizetype answered = [&] {
        for (qsizetype i = asked; i < log.size(); ++i)
            if (!log[i].fromClient && log[i].connection == log[asked].connection
                && QRegularExpression(QStringLiteral("^[0-9a-f]+:\\d+: Reply to ")).match(log[i].text).hasMatch())
                return i;
        return log.size();
    }();
    QCOMPARE(CountRequests(log, ofTheSurface, asked, answered), 2);
    QCOMPARE(CountRequests(log, QStringLiteral("MIT-SHM-Request\\(\\d+,0\\)"), asked, answered), 1);
}

QTEST_GUILESS_MAIN(tst_start)

#include "tst_start.moc"
