// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMLocationIcons.h"

#include "core/PLMFileTypeByName.h"

#include "providers/PLMProvider.h"
#include "providers/PLMTrashProvider.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace {

// Drawings are given in fractions of the side with the origin at the lower
// left and y growing upwards; the painter is flipped once to match.
using Drawing = std::function<void(QPainter &painter, double s)>;

// Builds a square picture for a location, either by painting vector shapes, by asking the icon
// theme, or by loading a bundled PNG. PLMResourceIconForURL sorts a URL into the Trash, a provider
// kind or a local file, and a picture that cannot be found falls back to a drawn one. The drawn
// icons pass a lambda to PLMDrawIcon, which prepares the canvas and the flipped axes that the
// shape helpers rely on. Two replaceable callbacks, kept behind one mutex in Seams, supply saved
// connections and local icons.
QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

QColor whiteAlpha(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// Runs one drawing on a fresh canvas. The translate and scale together send a point (x, y) to (x,
// size - y), so with size 64 the drawing's y = 64 is the top row. Both must come before the
// drawing runs.
QImage PLMDrawIcon(int size, const Drawing &drawing)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the area outside the rounded
    // base would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, size);
    painter.scale(1, -1);
    drawing(painter, size);
    return image;
}

// Turns fractions into pixels: with s = 100, (0.61, 0.57, 0.18, 0.17) covers x from 61 to 79 and y
// from 57 to 74, counted from the bottom.
QRectF frac(double s, double x, double y, double w, double h)
{
    return QRectF(x * s, y * s, w * s, h * s);
}

void PLMDrawBase(QPainter &p, double s, const QColor &top, const QColor &bottom)
{
    // The gradient starts at y = s, which is the upper edge once the axis is flipped, so `top`
    // really is the colour at the top.
    QLinearGradient gradient(0, s, 0, 0);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, s, s), 0.23 * s, 0.23 * s);
    p.fillPath(path, gradient);
}

// The rectangle and radius are already in pixels here, unlike the points and width of line() and
// the points of polygon(), which are fractions. Callers scale them with frac() and `* s`.
void fillRounded(QPainter &p, const QRectF &rect, double radius, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, color);
}

// Round caps reach half the width past each end point, while flat caps stop exactly there. The pen
// is switched off again afterwards, so shapes drawn later get no outline unless they set a pen
// themselves.
void line(QPainter &p, double s, QPointF from, QPointF to, double width, const QColor &color, bool round)
{
    p.setPen(QPen(color, width * s, Qt::SolidLine, round ? Qt::RoundCap : Qt::FlatCap));
    p.drawLine(from * s, to * s);
    p.setPen(Qt::NoPen);
}

void PLMDrawFolder(QPainter &p, const QRectF &r, const QColor &color)
{
    // Maps the unit square onto r, so one outline serves any rectangle. In the FTP icon, at(0.14,
    // 0.25) lands at x = 0.10 + 0.14 * 0.80 = 0.212 and y = 0.13 + 0.25 * 0.74 = 0.315 of the
    // side.
    auto at = [&](double a, double b) { return QPointF(r.x() + a * r.width(), r.y() + b * r.height()); };
    QPainterPath path(at(0.14, 0.25));
    path.lineTo(at(0.14, 0.63));
    path.cubicTo(at(0.14, 0.70), at(0.20, 0.75), at(0.28, 0.75));
    path.lineTo(at(0.43, 0.75));
    path.lineTo(at(0.51, 0.66));
    path.lineTo(at(0.82, 0.66));
    path.cubicTo(at(0.87, 0.66), at(0.90, 0.62), at(0.90, 0.56));
    path.lineTo(at(0.90, 0.25));
    path.cubicTo(at(0.90, 0.19), at(0.86, 0.15), at(0.80, 0.15));
    path.lineTo(at(0.24, 0.15));
    path.cubicTo(at(0.18, 0.15), at(0.14, 0.19), at(0.14, 0.25));
    path.closeSubpath();
    p.fillPath(path, color);
}

void polygon(QPainter &p, double s, std::initializer_list<QPointF> points, const QColor &color)
{
    QPolygonF shape;
    for (const QPointF &point : points) {
        shape << point * s;
    }
    QPainterPath path;
    path.addPolygon(shape);
    path.closeSubpath();
    p.fillPath(path, color);
}

// Tries the names in order and takes the first that yields a picture, so callers list the most
// specific name first. A null image means that the theme has none of them, and callers must test
// for it.
QImage themeIcon(const QStringList &names, int size)
{
    for (const QString &name : names) {
        const QImage image = QIcon::fromTheme(name).pixmap(size, size).toImage();
        if (!image.isNull()) {
            // The theme may hand back a pixmap of another size than the one asked for; scaling
            // keeps the promise of a size by size result.
            return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

QImage bundledServiceIcon(const QString &name, int size)
{
    QImage image(QStringLiteral(":/service-icons/%1.png").arg(name));
    if (image.isNull()) {
        return {};
    }
    return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The mutex guards both functions. Readers copy a function out under the lock and call the copy
// after releasing it, so a callback may take its time or even use the setters without a deadlock.
struct Seams {
    QMutex mutex;
    std::function<std::optional<PLMConnectionIconInfo>(const QString &)> connectionLookup;
    std::function<QImage(const QUrl &, bool, int)> localIcon;
};

Seams &seams()
{
    static Seams instance;
    return instance;
}

QImage defaultLocalIcon(const QUrl &url, bool directory, int size)
{
    if (directory) {
        QImage folder = themeIcon({QStringLiteral("folder")}, size);
        if (folder.isNull()) {
            // No icon theme: a plain drawn folder.
            folder = PLMDrawIcon(
                size, [](QPainter &p, double s) { PLMDrawFolder(p, QRectF(0, 0, s, s), rgb(84, 160, 230)); });
        }
        return folder;
    }
    static QMimeDatabase database;
    // Only the name in the URL decides the type; the file is not opened. For image/png the theme
    // is asked for "image-png", then "image-x-generic", then the plain text icon, and the process
    // icon is the last resort.
    const QMimeType type = database.mimeTypeForName(PLMFileTypeNameForFileName(url.fileName()));
    QImage image = themeIcon({type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}, size);
    return image.isNull() ? PLMProcessIcon(size) : image;
}

} // namespace

// An empty function is allowed and means that no connection is known.
void PLMSetConnectionIconLookup(std::function<std::optional<PLMConnectionIconInfo>(const QString &identifier)> lookup)
{
    QMutexLocker locker(&seams().mutex);
    seams().connectionLookup = std::move(lookup);
}

void PLMSetIconForURLWithoutFileAccess(std::function<QImage(const QUrl &url, bool directory, int size)> icon)
{
    QMutexLocker locker(&seams().mutex);
    seams().localIcon = std::move(icon);
}

QImage PLMFTPIcon(int size, bool secureShellBadge)
{
    return PLMDrawIcon(size, [secureShellBadge](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(35, 122, 210), rgb(12, 45, 90));
        PLMDrawFolder(p, frac(s, 0.10, 0.13, 0.80, 0.74), rgb(111, 206, 255));
        line(p, s, {0.5, 0.2}, {0.5, 0.08}, 0.07, Qt::white, true);
        line(p, s, {0.34, 0.08}, {0.66, 0.08}, 0.07, Qt::white, true);
        if (secureShellBadge) {
            fillRounded(p, frac(s, 0.61, 0.57, 0.18, 0.17), 0.04 * s, rgb(36, 216, 144));
        }
    });
}

QImage PLMS3Icon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(255, 166, 59), rgb(78, 34, 14));
        fillRounded(p, frac(s, 0.19, 0.17, 0.62, 0.66), 0.08 * s, rgb(255, 247, 223));
        // Each bar is 0.13 high and they start 0.20 apart, which leaves gaps of 0.07 inside the
        // pale panel.
        for (double y : {0.25, 0.45, 0.65}) {
            fillRounded(p, frac(s, 0.26, y, 0.48, 0.13), 0.04 * s, rgb(255, 139, 31));
        }
    });
}

QImage PLMGoogleDriveIcon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(32, 63, 102), rgb(10, 18, 31));
        // The three bands overlap and later ones cover earlier ones: yellow hides part of green
        // near the top, and blue hides the lower end of yellow. Reordering them changes the
        // visible shape.
        polygon(p, s, {{0.50, 0.86}, {0.80, 0.34}, {0.63, 0.34}, {0.39, 0.76}}, rgb(52, 168, 83));
        polygon(p, s, {{0.20, 0.34}, {0.50, 0.86}, {0.61, 0.66}, {0.37, 0.24}}, rgb(251, 188, 5));
        polygon(p, s, {{0.20, 0.34}, {0.37, 0.24}, {0.80, 0.24}, {0.80, 0.34}}, rgb(66, 133, 244));
    });
}

QImage PLMDropboxIcon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(35, 112, 232), rgb(9, 39, 100));
        // Each centre gets a flattened rhombus. For (0.36, 0.62) the corners are (0.36, 0.76),
        // (0.54, 0.66), (0.36, 0.54) and (0.18, 0.66).
        for (QPointF c : {QPointF(0.36, 0.62), QPointF(0.64, 0.62), QPointF(0.50, 0.38)}) {
            polygon(p, s,
                    {{c.x(), c.y() + 0.14},
                     {c.x() + 0.18, c.y() + 0.04},
                     {c.x(), c.y() - 0.08},
                     {c.x() - 0.18, c.y() + 0.04}},
                    Qt::white);
        }
    });
}

QImage PLMWebDAVIcon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(52, 142, 214), rgb(32, 70, 118));
        PLMDrawFolder(p, frac(s, 0.11, 0.18, 0.78, 0.64), rgb(232, 246, 255));
        // The ring needs a pen and no brush, or the ellipse would be filled. Its centre is (0.50,
        // 0.43), where the two lines below cross.
        p.setPen(QPen(whiteAlpha(0.92), 0.045 * s));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(frac(s, 0.34, 0.27, 0.32, 0.32));
        p.setPen(Qt::NoPen);
        line(p, s, {0.31, 0.43}, {0.69, 0.43}, 0.035, whiteAlpha(0.92), false);
        line(p, s, {0.50, 0.28}, {0.50, 0.58}, 0.035, whiteAlpha(0.92), false);
    });
}

QImage PLMCodexIcon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(54, 91, 210), rgb(139, 91, 232));
        line(p, s, {0.5, 0.18}, {0.5, 0.82}, 0.065, Qt::white, true);
        line(p, s, {0.18, 0.5}, {0.82, 0.5}, 0.065, Qt::white, true);
        line(p, s, {0.28, 0.28}, {0.72, 0.72}, 0.065, Qt::white, true);
        line(p, s, {0.72, 0.28}, {0.28, 0.72}, 0.065, Qt::white, true);
        // Painted last so that it covers the point where the four strokes meet.
        fillRounded(p, frac(s, 0.37, 0.37, 0.26, 0.26), 0.07 * s, rgb(235, 246, 255));
    });
}

QImage PLMProcessIcon(int size)
{
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(95, 101, 115), rgb(31, 35, 45));
        p.setPen(QPen(Qt::white, 0.09 * s));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(frac(s, 0.22, 0.22, 0.56, 0.56));
        p.setPen(Qt::NoPen);
        fillRounded(p, frac(s, 0.44, 0.44, 0.12, 0.12), 0.03 * s, Qt::white);
    });
}

QImage PLMDeviceIcon(int size)
{
    // Painted from back to front: base, body, screen, then a bar that lies inside the screen.
    return PLMDrawIcon(size, [](QPainter &p, double s) {
        PLMDrawBase(p, s, rgb(55, 134, 235), rgb(92, 111, 137));
        fillRounded(p, frac(s, 0.24, 0.12, 0.52, 0.76), 0.08 * s, rgb(229, 242, 255));
        fillRounded(p, frac(s, 0.34, 0.20, 0.32, 0.50), 0.05 * s, rgb(73, 159, 255));
        line(p, s, {0.36, 0.24}, {0.64, 0.24}, 0.055, Qt::white, false);
    });
}

// Names are compared exactly, including case. Among the FTP transfer types only "sftp" gets the
// badge; "ftps-explicit" gets the plain FTP icon.
QImage PLMConnectionProviderIcon(const QString &provider, const QString &transferType, int size)
{
    if (provider == QLatin1String("ftp")) {
        return PLMFTPIcon(size, transferType == QLatin1String("sftp"));
    }
    if (provider == QLatin1String("amazon-s3") || provider == QLatin1String("google-drive")
        || provider == QLatin1String("dropbox")) {
        QImage bundled = bundledServiceIcon(provider, size);
        if (!bundled.isNull()) {
            return bundled;
        }
        // The last branch stands for "google-drive" because the condition above admits just three
        // names. A fourth name added there needs its own branch here.
        return provider == QLatin1String("amazon-s3")
            ? PLMS3Icon(size)
            : (provider == QLatin1String("dropbox") ? PLMDropboxIcon(size) : PLMGoogleDriveIcon(size));
    }
    if (provider == QLatin1String("webdav")) {
        return PLMWebDAVIcon(size);
    }
    if (provider == QLatin1String("codex")) {
        return PLMCodexIcon(size);
    }
    return PLMProcessIcon(size);
}

QImage PLMConnectionIcon(const PLMConnectionIconInfo &connection, int size)
{
    return PLMConnectionProviderIcon(connection.provider, connection.transferType, size);
}

QImage PLMResourceIconForURL(const QUrl &url, int size)
{
    // Tested before the provider kind and the local-file branch, so a file inside a Trash folder
    // gets the trash icon and not that of its type.
    if (PLMTrashProvider::isTrashURL(url) || PLMTrashProvider::URLLooksInsideTrash(url)) {
        QImage trash = themeIcon({QStringLiteral("user-trash-full"), QStringLiteral("user-trash")}, size);
        return trash.isNull() ? PLMProcessIcon(size) : trash;
    }
    switch (PLMProviderKindForURL(url)) {
    case PLMProviderKind::Applications: {
        const QIcon own = QGuiApplication::windowIcon();
        if (!own.isNull()) {
            return own.pixmap(size, size).toImage().scaled(size, size);
        }
        QImage icon = themeIcon({QStringLiteral("applications-all"), QStringLiteral("applications-other")}, size);
        return icon.isNull() ? PLMProcessIcon(size) : icon;
    }
    case PLMProviderKind::Process:
        return PLMProcessIcon(size);
    case PLMProviderKind::Codex:
    case PLMProviderKind::CodexChat:
        return PLMCodexIcon(size);
    case PLMProviderKind::Connection: {
        std::function<std::optional<PLMConnectionIconInfo>(const QString &)> lookup;
        {
            QMutexLocker locker(&seams().mutex);
            lookup = seams().connectionLookup;
        }
        // The host part of the URL is the connection's identifier. Without a lookup, or when it
        // finds nothing, the process icon is used.
        const std::optional<PLMConnectionIconInfo> connection = lookup ? lookup(url.host()) : std::nullopt;
        return connection ? PLMConnectionIcon(*connection, size) : PLMProcessIcon(size);
    }
    case PLMProviderKind::Device:
        return PLMDeviceIcon(size);
    default:
        break;
    }
    if (url.isLocalFile()) {
        std::function<QImage(const QUrl &, bool, int)> local;
        {
            QMutexLocker locker(&seams().mutex);
            local = seams().localIcon;
        }
        // The trailing slash is the only sign of a folder, since the disk is not asked: "/home/a/"
        // is a folder and "/home/a" is taken for a file.
        const bool directory = url.path().endsWith(QLatin1Char('/'));
        return local ? local(url, directory, size) : defaultLocalIcon(url, directory, size);
    }
    return PLMProcessIcon(size);
}
