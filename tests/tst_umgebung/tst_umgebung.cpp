// The program started in a hostile environment, as a process of its own on
// the X display in DISPLAY (a private Xvfb, started around the test by
// scripts/private-display): what it cannot work with it says in one German
// line and ends with exit code 1; what it can it works with, and it leaves
// nothing behind.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

namespace {

struct Ended {
    int code = -1;
    QString err;
};

QProcessEnvironment Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // What the program says is all that may be on standard error: the leak
    // check of a sanitized build keeps its table of suppressions to itself.
    if (SANITIZED)
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   env.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":print_suppressions=0"));
    return env;
}

// Run to its end, or killed after 10 s (code -1).
Ended Run(const QProcessEnvironment& env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    Ended ended;
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        return ended;
    }
    ended.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    ended.err = QString::fromUtf8(program.readAllStandardError());
    return ended;
}

// Whether an X window of that name appears within 10 s.
bool WindowAppears(const QString& name)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                            QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                            u'^' + name + u'$'});
    if (!search.waitForFinished(10000)) {
        search.kill();
        search.waitForFinished();
        return false;
    }
    return search.exitCode() == 0;
}

} // namespace

class tst_umgebung : public QObject {
    Q_OBJECT

private slots:
    void unknownPlatformSaysWhichThereAre_data();
    void unknownPlatformSaysWhichThereAre();
    void withoutRuntimeFolderLeavesNothing_data();
    void withoutRuntimeFolderLeavesNothing();
    void xcbOutOfMemoryIsNoLostDisplay();
    void addressSpaceLimit_data();
    void addressSpaceLimit();
};

void tst_umgebung::unknownPlatformSaysWhichThereAre_data()
{
    QTest::addColumn<QString>("asked");
    QTest::newRow("one name") << "nichtda";
    QTest::newRow("with an option") << "nichtda:fontengine=freetype";
    QTest::newRow("a list of unknown names") << "nichtda;garnicht";
}

// Qt would abort with a core and its own list, in English.
void tst_umgebung::unknownPlatformSaysWhichThereAre()
{
    QFETCH(QString, asked);
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), asked);
    const Ended ended = Run(env);
    QCOMPARE(ended.code, 1);
    QVERIFY2(ended.err.count(u'\n') == 1
                 && ended.err.contains(QStringLiteral("Die in QT_QPA_PLATFORM genannte Plattform „nichtda“ gibt es "
                                                      "nicht; vorhanden sind: "))
                 && ended.err.contains(QStringLiteral(" offscreen, ")) && ended.err.contains(QStringLiteral(" xcb."))
                 && ended.err.contains(QStringLiteral(" wayland, ")),
             qPrintable(ended.err));
}

void tst_umgebung::withoutRuntimeFolderLeavesNothing_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("closed") << false;
    QTest::newRow("killed") << true;
}

// Without XDG_RUNTIME_DIR the program runs, says nothing, and leaves no
// folder in the temporary one, whether it is closed or killed.
void tst_umgebung::withoutRuntimeFolderLeavesNothing()
{
    QFETCH(bool, killed);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment env = Environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temporary.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    QVERIFY(WindowAppears(QStringLiteral("Talvek")));
    if (killed) {
        program.kill();
    } else {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                      QStringLiteral("^Talvek$"), QStringLiteral("windowfocus"),
                                                      QStringLiteral("--sync"), QStringLiteral("key"),
                                                      QStringLiteral("alt+c")});
    }
    QVERIFY(program.waitForFinished(10000));
    if (!killed) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// xcb closes the connection when it cannot allocate what it reads: the
// server is still there, and the program says what did happen.
void tst_umgebung::xcbOutOfMemoryIsNoLostDisplay()
{
    if (SANITIZED)
        QSKIP("the sanitizers' allocator cannot be preloaded over");
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAILALLOC));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    QVERIFY(WindowAppears(QStringLiteral("Talvek")));
    ::kill(pid_t(program.processId()), SIGUSR1);
    // Something for it to read: the keyboard comes to its window.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                  QStringLiteral("^Talvek$"), QStringLiteral("windowfocus"),
                                                  QStringLiteral("key"), QStringLiteral("Tab")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QStringLiteral("Der Arbeitsspeicher reicht für die Verbindung zum X-Server nicht mehr aus; das Programm "
                            "wird beendet.\n"));
}

void tst_umgebung::addressSpaceLimit_data()
{
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("starts");
    // Where fontconfig crashes on the first field.
    QTest::newRow("100 MB") << 100 << false;
    QTest::newRow("just too little") << 127 << false;
    QTest::newRow("enough") << 160 << true;
}

// Under a limit too small (ulimit -v) the program says so before anything
// can crash; under one that suffices it starts and closes as ever.
void tst_umgebung::addressSpaceLimit()
{
    if (SANITIZED)
        QSKIP("the sanitizers reserve terabytes of address space");
    QFETCH(int, megabytes);
    QFETCH(bool, starts);
    QProcess program;
    program.setProcessEnvironment(Environment());
    program.setChildProcessModifier([megabytes] {
        const rlimit limit{rlim_t(megabytes) << 20, rlim_t(megabytes) << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    if (starts) {
        QVERIFY(WindowAppears(QStringLiteral("Talvek")));
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                      QStringLiteral("^Talvek$"), QStringLiteral("windowfocus"),
                                                      QStringLiteral("--sync"), QStringLiteral("key"),
                                                      QStringLiteral("alt+c")});
    }
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), starts ? 0 : 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             starts ? QString()
                    : QStringLiteral("ptalvek: Der Adressraum des Programms ist auf %1 MB begrenzt (ulimit -v); es "
                                     "braucht mindestens 128 MB.\n")
                          .arg(megabytes));
}

QTEST_GUILESS_MAIN(tst_umgebung)

#include "tst_umgebung.moc"
