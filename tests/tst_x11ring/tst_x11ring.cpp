// The ring of segments through which a push sends an image that lies
// outside a segment, read from a protocol trace: a child of the test pushes
// through it on a display that xtrace forwards to the X server in DISPLAY
// (a private Xvfb, started around the test by scripts/private-display),
// with fills that keep the server behind after every push. A segment may
// carry a put again only once the server has said that it handled a mark
// sent after the segment's last put: until then the server may still read
// it. The trace shows it whatever the timing, as the answers come in it
// before what the child sent once it had them; a pixel test could only
// catch the server reading a segment in the microseconds it is rewritten.
// A mark that segments share is asked for once for each of them, and must
// not wait for a later answer once its own has been taken.

#include "../xtracelog.h"
#include "platform/testhooks.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11push.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

using namespace xtracelog;

constexpr char childSwitch[] = "--push-through-the-ring";

// Three rounds of the ring's eight segments and a little more.
constexpr int pushes = 30;

constexpr uint16_t lagSide = 4096;

// Keeps the server busy on Qt's connection for some milliseconds, with one
// request that fills a pixmap of its own, larger than a cache holds, four
// times over: what is sent next waits behind it, while the child's next
// push passes xtrace in some microseconds.
void SendLag(xcb_connection_t* connection, xcb_pixmap_t pixmap, xcb_gcontext_t gc)
{
    const std::vector<xcb_rectangle_t> again(4, xcb_rectangle_t{0, 0, lagSide, lagSide});
    xcb_poly_fill_rectangle(connection, pixmap, gc, uint32_t(again.size()), again.data());
}

// The child: pushes of drawing from an image outside any segment, each
// followed by a lag, on the witness or (refused) on Qt's connection.
int PushThroughTheRing(int argc, char** argv, bool onWitness)
{
    QGuiApplication application(argc, argv);
    // As the program does: the witness opens at the first mark.
    WatchXServer();
    RefuseWitness(!onWitness);
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    constexpr uint16_t side = 256;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, side, side, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 24, pixmap, screen->root, lagSide, lagSide);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    std::unique_ptr<X11Push> push = X11Push::For(connection, window);
    if (!push || !push->SharesMemory())
        return 3;
    QImage image(side, side, QImage::Format_RGB32);
    const QRect all = image.rect();
    for (int i = 0; i < pushes; ++i) {
        image.fill(QColor::fromHsv(i * 12, 255, 255));
        push->Send(image, {&all, 1}, true);
        SendLag(connection, pixmap, gc);
    }
    WaitForXServer();
    push.reset();
    return 0;
}

// What the trace says of the ring: its puts, the marks the push sent on
// the connection they went on, and which marks the server has answered,
// in the order xtrace passed them on.
struct Ring {
    QStringList wrong;
    int puts = 0;
    int marksSent = 0;
    int marksHeard = 0;
    // Per segment: the first mark sent after its last put.
    QHash<QString, int> freedBy;
    // The marks sent as changes of the witness's marker, in order, and
    // those sent as GetInputFocus, by sequence number.
    QList<int> markerChanges;
    int markerChangesHeard = 0;
    QHash<QString, int> markOfRequest;
};

void Follow(const QList<Line>& log, Ring& ring)
{
    static const QRegularExpression put(QStringLiteral("^([0-9a-f]+):.*MIT-SHM-Request\\(\\d+,3\\): PutImage .*shmseg=(0x[0-9a-f]+)"));
    static const QRegularExpression markOnWitness(QStringLiteral("^[0-9a-f]+:.* ChangeProperty .*\"_TALVEK_SHOWN\""));
    static const QRegularExpression markOnQt(QStringLiteral("^([0-9a-f]+):.* GetInputFocus"));
    static const QRegularExpression heardOnWitness(QStringLiteral("PropertyNotify\\(.*\"_TALVEK_SHOWN\""));
    static const QRegularExpression heardOnQt(QStringLiteral("^([0-9a-f]+):\\d+: Reply to GetInputFocus"));
    QString pushConnection;
    for (const Line& line : log) {
        if (line.fromClient) {
            if (const auto m = put.match(line.text); m.hasMatch()) {
                pushConnection = line.connection;
                const QString segment = m.captured(2);
                if (ring.freedBy.contains(segment) && ring.marksHeard < ring.freedBy[segment])
                    ring.wrong << QStringLiteral("put %1 into segment %2 with mark %3 unanswered (%4 answered)")
                                      .arg(ring.puts + 1)
                                      .arg(segment)
                                      .arg(ring.freedBy[segment])
                                      .arg(ring.marksHeard);
                ring.freedBy[segment] = ring.marksSent + 1;
                ++ring.puts;
            } else if (markOnWitness.match(line.text).hasMatch()) {
                ring.markerChanges << ++ring.marksSent;
            } else if (const auto m = markOnQt.match(line.text); m.hasMatch() && line.connection == pushConnection) {
                ring.markOfRequest[m.captured(1)] = ++ring.marksSent;
            }
        } else if (heardOnWitness.match(line.text).hasMatch()) {
            // The server handles one client's requests in order, and tells
            // of the marks in the order they were sent.
            ring.marksHeard = qMax(ring.marksHeard, ring.markerChanges.value(ring.markerChangesHeard++));
        } else if (const auto m = heardOnQt.match(line.text); m.hasMatch() && line.connection == pushConnection) {
            ring.marksHeard = qMax(ring.marksHeard, ring.markOfRequest.value(m.captured(1)));
        }
    }
}

} // namespace

class tst_x11ring : public QObject {
    Q_OBJECT

private slots:
    void segmentComesRoundOnlyOnceRead_data();
    void segmentComesRoundOnlyOnceRead();
    void markStaysHandledOnceAnswered_data();
    void markStaysHandledOnceAnswered();
};

namespace {

void AddMarkWays()
{
    QTest::addColumn<bool>("onWitness");
    QTest::newRow("marks on the witness") << true;
    QTest::newRow("marks on Qt's connection") << false;
}

} // namespace

void tst_x11ring::segmentComesRoundOnlyOnceRead_data()
{
    AddMarkWays();
}

void tst_x11ring::segmentComesRoundOnlyOnceRead()
{
    QFETCH(bool, onWitness);
    if (QStandardPaths::findExecutable(QStringLiteral("xtrace")).isEmpty())
        QFAIL("xtrace is not installed (scripts/install-deps test)");
    TracedDisplay traced;
    QVERIFY(traced.Start());
    QTRY_VERIFY(Listens(traced.display));
    const QString& logPath = traced.log;

    QProcess child;
    child.setProcessEnvironment(traced.Environment());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(childSwitch), onWitness ? QStringLiteral("witness") : QStringLiteral("qt")});
    const auto endChild = qScopeGuard([&] { End(child); });
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    End(traced.trace);

    Ring ring;
    Follow(ReadLog(logPath), ring);
    QCOMPARE(ring.puts, pushes);
    // Every segment came round more than once, each time behind a lagging
    // server.
    QCOMPARE(ring.freedBy.size(), 8);
    QVERIFY2(ring.wrong.isEmpty(), qPrintable(ring.wrong.join(u'\n')));
}

void tst_x11ring::markStaysHandledOnceAnswered_data()
{
    AddMarkWays();
}

// The segments sent between two marks share the later one, and the ring
// asks for it once for each. No answer comes after the mark's here: a
// mark asked again must not wait for one.
void tst_x11ring::markStaysHandledOnceAnswered()
{
    QFETCH(bool, onWitness);
    WatchXServer();
    RefuseWitness(!onWitness);
    const auto allowWitness = qScopeGuard([] { RefuseWitness(false); });
    const DisplayMark mark = MarkDisplay();
    WaitForDisplayMark(mark);
    QVERIFY(DisplayHasHandled(mark));
    QVERIFY(DisplayHasHandled(mark));
    const DisplayMark next = MarkDisplay();
    WaitForDisplayMark(next);
    QVERIFY(DisplayHasHandled(next));
    QVERIFY(DisplayHasHandled(mark));
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], childSwitch) == 0)
        return PushThroughTheRing(1, argv, std::strcmp(argv[2], "witness") == 0);
    QGuiApplication application(argc, argv);
    tst_x11ring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11ring.moc"
