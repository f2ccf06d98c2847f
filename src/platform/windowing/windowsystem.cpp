#include "windowsystem.h"

#include "displaysystem.h"
#include "platform/wayland/waylanddisplaysystem.h"
#include "platform/wayland/waylandprobe.h"
#include "platform/x11/x11displaysystem.h"
#include "platform/x11/x11probe.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QStringList>
#include <qpa/qplatformintegrationfactory_p.h>

const char* const NoDisplayMessage
    = "Keine grafische Anzeige gefunden; bitte eine in DISPLAY (X11, etwa :0) "
      "oder WAYLAND_DISPLAY (Wayland, etwa wayland-0) angeben.";

namespace {

// Platforms other than these two (offscreen, vnc, ...) need no display of
// theirs, or Qt itself reports what they lack. What an X server that
// answers but cannot be used lacks goes to `why`, unless something is there
// already.
bool Answers(const QByteArray& platform, QString* why)
{
    const QByteArray name = platform.split(':').first();
    if (name.startsWith("wayland"))
        return CompositorAnswers();
    if (name != "xcb")
        return true;
    return XServerAnswers(why);
}

// The platforms Qt can start on, by the names its plugins answer to: those
// in Qt's plugin folders as Qt's own loader finds them (the one Qt then
// starts the platform through, so that the folders are read once), and
// those in QT_QPA_PLATFORM_PLUGIN_PATH, read from their metadata without
// loading them.
QStringList InstalledPlatforms()
{
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    };
    for (const QString& name : QPlatformIntegrationFactory::keys())
        add(name);
    for (const QString& folder : qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts)) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData().value(u"MetaData").toObject();
            for (const auto key : meta.value(u"Keys").toArray())
                add(key.toString());
        }
    }
    names.sort();
    return names;
}

bool Installed(const QByteArray& platform, const QStringList& installed)
{
    return installed.contains(QString::fromLocal8Bit(platform.split(':').first()), Qt::CaseInsensitive);
}

QString UnknownPlatformMessage(const QByteArray& platform, const QStringList& installed)
{
    return QStringLiteral("Die in QT_QPA_PLATFORM genannte Plattform „%1“ gibt es nicht; vorhanden sind: %2.")
        .arg(QString::fromLocal8Bit(platform.split(':').first()), installed.join(QStringLiteral(", ")));
}

} // namespace

QByteArray ChooseWindowSystem(QString* whyNone)
{
    QString why;
    QList<QByteArray> platforms{"xcb", "wayland"};
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    // A list is tried in its order, as Qt would.
    if (!asked.isEmpty())
        platforms = asked.split(';');
    platforms.removeAll(QByteArray());
    if (platforms.isEmpty())
        platforms = {"xcb", "wayland"};
    // Qt passes over a name it has no plugin for, and aborts in English
    // when none is left.
    const QStringList installed = asked.isEmpty() ? QStringList() : InstalledPlatforms();
    QByteArray unknown;
    for (const QByteArray& platform : platforms) {
        if (!asked.isEmpty() && !Installed(platform, installed)) {
            if (unknown.isEmpty())
                unknown = platform;
            continue;
        }
        if (Answers(platform, &why))
            return platform;
    }
    if (why.isEmpty() && !unknown.isEmpty())
        why = UnknownPlatformMessage(unknown, installed);
    *whyNone = why.isEmpty() ? QString::fromUtf8(NoDisplayMessage) : why;
    return {};
}

const TDisplaySystem& DisplaySystem()
{
    static const TX11DisplaySystem x11;
    static const TWaylandDisplaySystem wayland;
    static const TDisplaySystem plain;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return x11;
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland;
    return plain;
}
