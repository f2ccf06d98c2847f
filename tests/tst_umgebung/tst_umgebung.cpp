// The program started in a hostile environment, as a process of its own on
// the X display in DISPLAY (a private Xvfb, started around the test by
// scripts/private-display): what it cannot work with it says in one German
// line and ends with exit code 1; what it can it works with, and it leaves
// nothing behind.

#include "platform/application/startchecks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
Ended Run(const QProcessEnvironment& env, const QString& file = QStringLiteral(PTALVEK_PROGRAM))
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(file, {});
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

// Closes the program's window with its access key, as a user would.
void CloseWindow()
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                  QStringLiteral("^Talvek$"), QStringLiteral("windowfocus"),
                                                  QStringLiteral("--sync"), QStringLiteral("key"),
                                                  QStringLiteral("alt+c")});
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

class tst_umgebung : public QObject {
    Q_OBJECT

private slots:
    void unknownPlatformSaysWhichThereAre_data();
    void unknownPlatformSaysWhichThereAre();
    void unusableDisplaySaysWhy_data();
    void unusableDisplaySaysWhy();
    void platformWithOptionsStarts();
    void misspeltDescriptionEndsInGerman();
    void withoutRuntimeFolderLeavesNothing_data();
    void withoutRuntimeFolderLeavesNothing();
    void killedAsTheRuntimeFolderIsMadeLeavesNothing();
    void xcbOutOfMemoryIsNoLostDisplay();
    void limitsAndScales_data();
    void limitsAndScales();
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

void tst_umgebung::unusableDisplaySaysWhy_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("said");
    const QString unnamed = QStringLiteral("ptalvek: Der Wert von DISPLAY („nonsense“) nennt keine X-Anzeige und kann "
                                           "nicht verwendet werden; eine X-Anzeige wird etwa als :0 oder rechner:0 "
                                           "angegeben.\n");
    QTest::newRow("no display's form") << "xcb" << "nonsense" << unnamed;
    // The platform's options do not keep the display from being asked.
    QTest::newRow("no display's form, xcb with an option") << "xcb:nograb" << "nonsense" << unnamed;
    // The private server has one screen, 0.
    const QString fifth = qEnvironmentVariable("DISPLAY") + QStringLiteral(".5");
    QTest::newRow("a screen the server lacks")
        << "xcb" << fifth << QStringLiteral("ptalvek: Der X-Server an DISPLAY (%1) hat keinen Bildschirm 5.\n").arg(fifth);
}

// A DISPLAY that names nothing usable is said to be so, not taken for one
// that is missing.
void tst_umgebung::unusableDisplaySaysWhy()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, said);
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("DISPLAY"), display);
    const Ended ended = Run(env);
    QCOMPARE(ended.code, 1);
    QCOMPARE(ended.err, said);
}

// A platform named with options is the platform: the program starts on it.
void tst_umgebung::platformWithOptionsStarts()
{
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb:nograb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    QVERIFY(WindowAppears(QStringLiteral("Talvek")));
    CloseWindow();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A developer's slip in the stored window description ends the start as
// every start that cannot go on: one German line, exit code 1.
void tst_umgebung::misspeltDescriptionEndsInGerman()
{
    const Ended ended = Run(Environment(), QStringLiteral(MISSPELT_PROGRAM));
    QCOMPARE(ended.code, 1);
    QCOMPARE(ended.err, QStringLiteral("ptalvek: Fensterbeschreibung: ftalvek hat keine Eigenschaft Captoin.\n"));
}

void tst_umgebung::withoutRuntimeFolderLeavesNothing_data()
{
    QTest::addColumn<bool>("emptyRuntime");
    QTest::addColumn<QString>("temporaryKind");
    QTest::addColumn<bool>("killed");
    QTest::newRow("closed") << false << "folder" << false;
    QTest::newRow("killed") << false << "folder" << true;
    // An empty XDG_RUNTIME_DIR names no folder either.
    QTest::newRow("empty, closed") << true << "folder" << false;
    QTest::newRow("empty, killed") << true << "folder" << true;
    // A TMPDIR that takes no folder; Qt would fail to make its own there.
    QTest::newRow("TMPDIR a file") << false << "file" << false;
    QTest::newRow("TMPDIR /proc") << false << "proc" << false;
}

// Without XDG_RUNTIME_DIR the program runs, says nothing, and leaves no
// folder in the temporary one, whether it is closed or killed.
void tst_umgebung::withoutRuntimeFolderLeavesNothing()
{
    QFETCH(bool, emptyRuntime);
    QFETCH(QString, temporaryKind);
    QFETCH(bool, killed);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment env = Environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (emptyRuntime)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
    env.insert(QStringLiteral("TMPDIR"), temporary.path());
    const QString file = temporary.filePath(QStringLiteral("datei"));
    if (temporaryKind == QLatin1String("file")) {
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        env.insert(QStringLiteral("TMPDIR"), file);
    } else if (temporaryKind == QLatin1String("proc")) {
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    QVERIFY(WindowAppears(QStringLiteral("Talvek")));
    if (killed)
        program.kill();
    else
        CloseWindow();
    QVERIFY(program.waitForFinished(10000));
    if (!killed) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
    QCOMPARE(Entries(temporary.path()),
             temporaryKind == QLatin1String("file") ? QStringList{QStringLiteral("datei")} : QStringList());
}

// Killed once the runtime folder of the start is made, as early as a kill
// can find it, a child of the test leaves nothing in the temporary folder.
void tst_umgebung::killedAsTheRuntimeFolderIsMadeLeavesNothing()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QByteArray path = temporary.path().toLocal8Bit();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", path.constData(), 1);
        StartRuntimeFolder::CallWhenMade([] { raise(SIGKILL); });
        const StartRuntimeFolder folder;
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child was not killed where the folder is made");
    QCOMPARE(Entries(temporary.path()), QStringList());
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

void tst_umgebung::limitsAndScales_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<QString>("scale");
    // What the program says instead of starting; empty where it starts, and
    // shows its window.
    QTest::addColumn<QString>("said");
    const QString addressSpace = QStringLiteral(
        "ptalvek: Der Adressraum des Programms ist auf %1 MB begrenzt (ulimit -v); es braucht mindestens 128 MB.\n");
    const QString data = QStringLiteral(
        "ptalvek: Der Datenbereich des Programms ist auf %1 MB begrenzt (ulimit -d); es braucht mindestens 16 MB.\n");
    const QString stack = QStringLiteral(
        "ptalvek: Der Stapel des Programms ist auf %1 KB begrenzt (ulimit -s); es braucht mindestens 256 KB.\n");
    // Where fontconfig crashes on the first field.
    QTest::newRow("-v 100 MB") << int(RLIMIT_AS) << 100 * 1024 << "1" << addressSpace.arg(100);
    QTest::newRow("-v 127 MB") << int(RLIMIT_AS) << 127 * 1024 << "1" << addressSpace.arg(127);
    QTest::newRow("-v 128 MB") << int(RLIMIT_AS) << 128 * 1024 << "1" << QString();
    QTest::newRow("-v 160 MB") << int(RLIMIT_AS) << 160 * 1024 << "1" << QString();
    // Where Qt could start no thread and waited for ever, and where it
    // aborted and crashed for want of memory.
    QTest::newRow("-d 15 MB") << int(RLIMIT_DATA) << 15 * 1024 << "1" << data.arg(15);
    QTest::newRow("-d 16 MB") << int(RLIMIT_DATA) << 16 * 1024 << "1" << QString();
    QTest::newRow("-d 18 MB") << int(RLIMIT_DATA) << 18 * 1024 << "1" << QString();
    QTest::newRow("-d 20 MB") << int(RLIMIT_DATA) << 20 * 1024 << "1" << QString();
    // Where fontconfig and libX11 ran out of stack; at 16 KB the system's
    // loader itself can, before the program runs.
    QTest::newRow("-s 32 KB") << int(RLIMIT_STACK) << 32 << "1" << stack.arg(32);
    QTest::newRow("-s 64 KB") << int(RLIMIT_STACK) << 64 << "1" << stack.arg(64);
    QTest::newRow("-s 256 KB") << int(RLIMIT_STACK) << 256 << "1" << QString();
    // The pictures at 4 take 62 MB more than at 1, at 5 98 MB; 72 MB are left.
    QTest::newRow("-v 200 MB at 4") << int(RLIMIT_AS) << 200 * 1024 << "4" << QString();
    QTest::newRow("-v 200 MB at 5")
        << int(RLIMIT_AS) << 200 * 1024 << "5"
        << "ptalvek: Der Skalierungsfaktor 5 ist zu groß: bei ihm brauchen die Bilder des Fensters 98 MB mehr "
           "Arbeitsspeicher als bei 1; frei sind dafür 72 MB (ein Achtel des Arbeitsspeichers, und was ulimit -v und "
           "-d über das Nötigste hinaus lassen).\n";
    QTest::newRow("-d 100 MB at 4") << int(RLIMIT_DATA) << 100 * 1024 << "4" << QString();
    // Qt waited for ever, showing nothing.
    QTest::newRow("1e9") << -1 << 0 << "1e9"
                         << "ptalvek: Der Skalierungsfaktor 1000000000 ist zu groß: bei ihm wäre das Fenster 7.04e+11 × "
                            "5.05e+11 Bildpunkte groß; X11 und Qt reichen bis 32767.\n";
}

// Under a limit too small (ulimit -v, -d, -s), or at a scale whose window
// the screen or the memory cannot hold, the program says so before anything
// can crash or hang; under one that suffices it starts and closes as ever.
void tst_umgebung::limitsAndScales()
{
    QFETCH(int, resource);
    QFETCH(int, kilobytes);
    QFETCH(QString, scale);
    QFETCH(QString, said);
    const bool starts = said.isEmpty();
    if (SANITIZED && (resource == RLIMIT_AS || resource == RLIMIT_DATA))
        QSKIP("the sanitizers reserve terabytes of address space, and write their shadow of it");
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([resource, kilobytes] {
        if (resource < 0)
            return;
        const rlimit limit{rlim_t(kilobytes) << 10, rlim_t(kilobytes) << 10};
        setrlimit(resource, &limit);
    });
    program.start(QStringLiteral(PTALVEK_PROGRAM), {});
    if (starts) {
        QVERIFY(WindowAppears(QStringLiteral("Talvek")));
        CloseWindow();
    }
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), said);
    QCOMPARE(program.exitCode(), starts ? 0 : 1);
}

QTEST_GUILESS_MAIN(tst_umgebung)

#include "tst_umgebung.moc"
