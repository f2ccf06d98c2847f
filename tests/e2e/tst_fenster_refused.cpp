// Starts on displays the program cannot use or must choose among: none,
// a refusing or too shallow X server, shallow screens that work, and X
// preferred where one answers.

#include "desktop.h"

#include <algorithm>

#include <QTemporaryDir>

namespace {

// The program run to its end in `env`, as a start that is refused; ok once
// it ended by itself.
Result RunToItsEnd(const QProcessEnvironment& env)
{
    QProcess process;
    EndsWithTest(process);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PTALVEK_PROGRAM), {});
    Result r;
    r.ok = process.waitForFinished(patience) && process.exitStatus() == QProcess::NormalExit;
    r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

} // namespace

class TestRefused : public DesktopTest {
    Q_OBJECT

private slots:
    void withoutDisplaySaysSoInGerman_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("nothing named") << QString() << QString();
        QTest::newRow("X display without server") << "DISPLAY" << UnusedDisplay();
        QTest::newRow("Wayland socket that is not there") << "WAYLAND_DISPLAY" << "wayland-none";
        // What the user asks for is not there either.
        QTest::newRow("X11 asked for") << "QT_QPA_PLATFORM" << "xcb";
        QTest::newRow("Wayland asked for") << "QT_QPA_PLATFORM" << "wayland";
    }

    // Neither an X display nor a Wayland socket: one German sentence that
    // says how to name one, and exit code 1, not Qt's English abort.
    void withoutDisplaySaysSoInGerman()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        if (!variable.isEmpty())
            env.insert(variable, value);
        const Result ended = RunToItsEnd(env);
        QVERIFY2(ended.ok, "the program did not end by itself");
        QCOMPARE(ended.code, 1);
        QCOMPARE(ended.out, QByteArray());
        const QString err = QString::fromUtf8(ended.err);
        QCOMPARE(err.count(u'\n'), 1);
        CHECK(err.contains("Keine grafische Anzeige gefunden"_L1) && err.contains("DISPLAY"_L1)
                  && err.contains("WAYLAND_DISPLAY"_L1),
              u"unexpected message: "_s + err);
    }

    void unusableXServerSaysWhy_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("connection refused") << QStringList() << "/dev/null"
                                            << QStringList{u"hat die Verbindung abgelehnt"_s, u"XAUTHORITY"_s, u"xhost"_s};
        // Qt would paint nothing there and crash once a field has the focus.
        QTest::newRow("8-bit screen") << QStringList{u"--depth"_s, u"8"_s} << QString()
                                      << QStringList{u"Farbtiefe von 8 Bit"_s, u"mindestens 15 Bit"_s};
    }

    // An X server that answers but cannot be used is not reported as a
    // missing display: one German sentence names the server at DISPLAY and
    // what is wrong, and the program ends with exit code 1 before any window.
    void unusableXServerSaysWhy()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, authority);
        QFETCH(QStringList, said);
        Desktop* desktop = options.isEmpty() ? Open(false) : OpenOther(false, options);
        CHECK(desktop, startProblem_);
        QProcessEnvironment env = desktop->Environment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        if (!authority.isEmpty())
            env.insert(u"XAUTHORITY"_s, authority);
        const Result ended = RunToItsEnd(env);
        QVERIFY2(ended.ok, "the program did not end by itself");
        QCOMPARE(ended.code, 1);
        QCOMPARE(ended.out, QByteArray());
        const QString err = QString::fromUtf8(ended.err);
        const QString display = env.value(u"DISPLAY"_s);
        CHECK(err.count(u'\n') == 1 && err.contains(display)
                  && std::all_of(said.begin(), said.end(), [&](const QString& part) { return err.contains(part); }),
              u"said: "_s + err);
        CHECK(desktop->Windows(u"^Talvek$"_s).isEmpty(), "a window was shown");
    }

    void shallowScreensWork_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("15 bits") << 15;
        QTest::newRow("16 bits") << 16;
        QTest::newRow("30 bits") << 30;
    }

    // Screens of fewer or more bits than 24 that Qt can paint on still take
    // the window: painted, and closed as always.
    void shallowScreensWork()
    {
        QFETCH(int, depth);
        const auto [desktop, program] = Start(OpenOther(false, {u"--depth"_s, QString::number(depth)}));
        CHECK(program, startProblem_);
    }

    // In a Wayland session that offers an X display, the program takes the
    // X display unless told otherwise.
    void prefersXWhereOneAnswers()
    {
        Desktop* desktop = OpenOther(false, {u"--server"_s, u"xwayland"_s});
        CHECK(desktop, startProblem_);
        QProcessEnvironment env = desktop->Environment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        // Where Qt by itself would take Wayland.
        env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        QProcess process;
        EndsWithTest(process);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(PTALVEK_PROGRAM), {});
        bool onX = false;
        Poll(patience, [&] {
            onX = !desktop->Windows(u"^Talvek$"_s).isEmpty();
            return onX || process.state() == QProcess::NotRunning;
        });
        const QByteArray output = process.readAll();
        process.kill();
        process.waitForFinished(5000);
        CHECK(onX, u"no X window titled Talvek on Xwayland: "_s + QString::fromLocal8Bit(output));
    }
};

QTEST_GUILESS_MAIN(TestRefused)
#include "tst_fenster_refused.moc"
