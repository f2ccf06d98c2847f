#include "startchecks.h"

#include "platform/base/runtime.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray programName = "ptalvek";

constexpr rlim_t megabyte = rlim_t{1} << 20;
constexpr rlim_t kilobyte = rlim_t{1} << 10;

// Below this limit of its address space (ulimit -v) the program cannot be
// relied on: at 90 MB Qt runs out while it starts, at 100 MB fontconfig or
// Qt's painting crashes, at 110 MB Qt warns in English that its own shared
// memory cannot be mapped; from 120 MB on it starts, draws and shows its
// boxes.
constexpr rlim_t leastAddressSpace = 128 * megabyte;

// Below this limit of its data (ulimit -d: the memory it writes, its
// threads' stacks among it) fontconfig cannot read its configuration, Qt's
// colour tables cannot be allocated, or painting the window crashes; with
// its threads fitted to the limit it starts and draws at scale 1 from 8 MB
// on (at scale 2 from 16 MB, at 3 from 24 MB).
constexpr rlim_t leastData = 16 * megabyte;

// Below this limit of its stack (ulimit -s) fontconfig's parser and libX11
// run out of stack while Qt starts; from 96 KB on it starts and draws.
constexpr rlim_t leastStack = 256 * kilobyte;

// The stack each further thread gets under a limit of memory. glibc gives
// every thread the stack limit's size, 8 MB by default, and counts it as
// data: Qt's pool starts a thread for each core to convert a large picture,
// and the threads' stacks alone went past the limit. Qt's threads need
// little; all of them ran with 96 KB.
constexpr size_t threadStack = 512 * 1024;

// How many copies of the surface's picture the way to the screen holds at
// most: the image itself, the segment a push goes through, Qt's own
// backing store. The least limits above hold them at scale 1.
constexpr qint64 pictureCopies = 3;

// The largest coordinate X11 (16 bits, signed) and Qt's painting (16.16
// fixed point) address.
constexpr int largestCoordinate = 32767;

rlim_t Limit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return RLIM_INFINITY;
    return limit.rlim_cur;
}

void EndUnlessAtLeast(int resource, rlim_t least, rlim_t unit, const char* unitName, const char* what,
                      const char* option)
{
    const rlim_t limit = Limit(resource);
    if (limit == RLIM_INFINITY || limit >= least)
        return;
    EndStart(QStringLiteral("%1 ist auf %2 %3 begrenzt (ulimit %4); es braucht mindestens %5 %3.")
                 .arg(QLatin1String(what))
                 .arg(qulonglong(limit / unit))
                 .arg(QLatin1String(unitName), QLatin1String(option))
                 .arg(qulonglong(least / unit)));
}

// Under a limit of memory every further thread gets a stack of its own
// size. (The arenas glibc gives further threads need no such care: where
// the address space has no room for one, a thread shares another's.)
void FitThreadsToLimits()
{
    if (Limit(RLIMIT_AS) == RLIM_INFINITY && Limit(RLIMIT_DATA) == RLIM_INFINITY)
        return;
    pthread_attr_t attributes;
    size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > threadStack
        && pthread_attr_setstacksize(&attributes, threadStack) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

std::function<void()>& WhenMade()
{
    static std::function<void()> call;
    return call;
}

// A folder made for the runtime folder in `temporary`, open, and already
// removed from it; -1 where none can be made there.
int RemovedFolder(const QByteArray& temporary)
{
    QByteArray path = temporary + "/ptalvek-XXXXXX";
    if (!mkdtemp(path.data()))
        return -1;
    const int descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rmdir(path.constData());
    return descriptor;
}

} // namespace

void SetProgramName(const char* programFile)
{
    programName = QFileInfo(QString::fromLocal8Bit(programFile)).fileName().toLocal8Bit();
}

void EndStart(const QString& message)
{
    // Written at once: stdio would format an unbuffered stream through a
    // buffer of 8 KB on a stack that may have less left.
    const QByteArray line = programName + ": " + message.toLocal8Bit() + '\n';
    std::fflush(stderr);
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t now = write(STDERR_FILENO, line.constData() + written, size_t(line.size() - written));
        if (now <= 0)
            break;
        written += now;
    }
    std::exit(1);
}

void EndStart(std::exception_ptr escaped)
{
    QString message;
    try {
        std::rethrow_exception(escaped);
    } catch (const Exception& error) {
        message = error.Message();
    } catch (const std::bad_alloc&) {
        message = ErrorMessages::OutOfMemory;
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    }
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        message += QLatin1Char('.');
    EndStart(message);
}

void EndUnlessLimitsSuffice()
{
    EndUnlessAtLeast(RLIMIT_STACK, leastStack, kilobyte, "KB", "Der Stapel des Programms", "-s");
    EndUnlessAtLeast(RLIMIT_AS, leastAddressSpace, megabyte, "MB", "Der Adressraum des Programms", "-v");
    EndUnlessAtLeast(RLIMIT_DATA, leastData, megabyte, "MB", "Der Datenbereich des Programms", "-d");
    FitThreadsToLimits();
}

namespace {

// What the memory leaves for the pictures beyond their size at scale 1, in
// bytes.
qint64 ScaleBudget()
{
    const qint64 pages = sysconf(_SC_PHYS_PAGES);
    const qint64 pageSize = sysconf(_SC_PAGESIZE);
    qint64 budget = pages > 0 && pageSize > 0 ? pages * pageSize / 8 : std::numeric_limits<qint64>::max();
    const auto leftBeyond = [&budget](int resource, rlim_t least) {
        const rlim_t limit = Limit(resource);
        if (limit != RLIM_INFINITY)
            budget = std::min(budget, qint64(limit - std::min(limit, least)));
    };
    leftBeyond(RLIMIT_AS, leastAddressSpace);
    leftBeyond(RLIMIT_DATA, leastData);
    return budget;
}

} // namespace

void EndUnlessScaleFits(int designedWidth, int designedHeight)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal ratio = screen->devicePixelRatio();
    const qreal width = designedWidth * ratio;
    const qreal height = designedHeight * ratio;
    const QString factor = QString::number(ratio, 'g', 10);
    if (!(width <= largestCoordinate && height <= largestCoordinate))
        EndStart(QStringLiteral("Der Skalierungsfaktor %1 ist zu groß: bei ihm wäre das Fenster %2 × %3 Bildpunkte "
                                "groß; X11 und Qt reichen bis %4.")
                     .arg(factor, QString::number(width, 'g', 6), QString::number(height, 'g', 6))
                     .arg(largestCoordinate));
    const auto picture = [](qreal w, qreal h) { return qint64(w) * qint64(h) * 4; };
    const qint64 more = pictureCopies * (picture(width, height) - picture(designedWidth, designedHeight));
    const qint64 budget = ScaleBudget();
    if (more > budget)
        EndStart(QStringLiteral("Der Skalierungsfaktor %1 ist zu groß: bei ihm brauchen die Bilder des Fensters "
                                "%2 MB mehr Arbeitsspeicher als bei 1; frei sind dafür %3 MB (ein Achtel des "
                                "Arbeitsspeichers, und was ulimit -v und -d über das Nötigste hinaus lassen).")
                     .arg(factor)
                     .arg((more + (1 << 20) - 1) >> 20)
                     .arg(budget >> 20));
}

StartRuntimeFolder::StartRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray temporary = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    descriptor_ = RemovedFolder(temporary);
    // A TMPDIR that takes no folder (a file, /proc) is Qt's own temporary
    // folder too, where it would fail to make its own, in English.
    if (descriptor_ < 0 && temporary != "/tmp")
        descriptor_ = RemovedFolder("/tmp");
    if (WhenMade())
        WhenMade()();
    if (descriptor_ < 0)
        return;
    // Qt looks at the folder itself, not at a link to it; the "." is looked
    // up in the removed folder through the descriptor's link.
    qputenv("XDG_RUNTIME_DIR", "/proc/self/fd/" + QByteArray::number(descriptor_) + "/.");
    given_ = true;
}

StartRuntimeFolder::~StartRuntimeFolder()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    if (given_)
        qunsetenv("XDG_RUNTIME_DIR");
}

void StartRuntimeFolder::CallWhenMade(std::function<void()> call)
{
    WhenMade() = std::move(call);
}

void LoadGermanTexts(QApplication* qt)
{
    // Qt's own texts (an edit field's context menu, for one) in German.
    auto* translator = new QTranslator(qt);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// Lines keep the program's pixel rule in logical pixels, and only a whole
// scale makes each of their pixels an even block on the screen: a
// fractional factor of the screen goes to the nearest whole one, and so
// does a global one set by the user.
void RoundScaleFactors()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    bool given = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (given && asked > 0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(std::max(1.0, std::round(asked)), 'g', 17));
}
