// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMAboutWindowController.h"

#include "core/PLMProductLinks.h"
#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#ifndef PELMAR_BUILD_TIMESTAMP
// Builds the About window and supplies its texts, its addresses and the way a link is opened.
// makeAboutWindow() puts the whole window together from label() and linkButton(), reading the
// static helpers of the controller for what to show. A click on a link comes back through
// openURLString(), which checks the address before the desktop gets it. The window is finished
// before the controller's own members exist, so the constructor finds the version label again by
// its object name.
#define PELMAR_BUILD_TIMESTAMP ""
#endif
#ifndef PELMAR_VERSION
#error "the build names the version (PELMAR_VERSION)"
#endif

namespace {

constexpr char kLicenceURL[] = "https://www.gnu.org/licenses/gpl-3.0.html";
// Set in makeAboutWindow() and looked up in the constructor; if the two differed, m_versionLabel
// would stay null.
constexpr char kVersionLabelName[] = "aboutVersionLabel";

// The label has no parent yet; the layout it is added to gives it one. Dimming changes the
// WindowText colour only, so it shows only when the role is WindowText, as it is for every dimmed
// label here.
QLabel *label(const QString &text, int pointSize, QFont::Weight weight, QPalette::ColorRole role, bool dim = false)
{
    auto *result = new QLabel(text);
    QFont font = result->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    result->setFont(font);
    result->setForegroundRole(role);
    // Wrapping makes the height depend on the width, which is why the window's first height is
    // computed with heightForWidth().
    result->setWordWrap(true);
    result->setAlignment(Qt::AlignCenter);
    if (dim) {
        QPalette palette = result->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.55);
        palette.setColor(QPalette::WindowText, color);
        result->setPalette(palette);
    }
    return result;
}

QPushButton *linkButton(const QString &title, const QString &url, int pointSize)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(title);
    QFont font = button->font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    font.setUnderline(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    // The address is captured by value, because the caller's string may be gone by the time of the
    // click. The result is dropped: a link that can't be opened does nothing visible here.
    QObject::connect(button, &QPushButton::clicked, [url] { PLMAboutWindowController::openURLString(url); });
    return button;
}

QWidget *makeAboutWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("About PelmarFileManager"));
    window->setMinimumSize(560, 400);
    window->setAutoFillBackground(true);

    // The texts scroll when a smaller window or larger fonts leave them too
    // little room, instead of losing their first and last lines.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so the texts wrap to the window. This is needed
    // because the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scroll);

    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(26, 26, 26, 26);
    outer->setSpacing(16);
    // Centred by stretches, not by the layout's alignment: an aligned item
    // gets its size hint, too short for a wrapped text at the width it is
    // given, which then loses its first and last lines.
    outer->addStretch(1);

    auto *inner = new QVBoxLayout;
    inner->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(86, 86));
    icon->setAlignment(Qt::AlignCenter);
    inner->addWidget(icon);
    inner->addWidget(label(QStringLiteral("PelmarFileManager"), 31, QFont::Bold, QPalette::WindowText));
    inner->addWidget(
        label(QStringLiteral("A fast dual-pane commander for Linux."), 14, QFont::Medium, QPalette::WindowText, true));
    QLabel *versionLabel
        = label(PLMAboutWindowController::aboutVersionString(), 12, QFont::DemiBold, QPalette::WindowText, true);
    versionLabel->setObjectName(QLatin1String(kVersionLabelName));
    inner->addWidget(versionLabel);
    QLabel *built = label(PLMAboutWindowController::aboutBuildTimestampString(QLatin1String(PELMAR_BUILD_TIMESTAMP)),
                          10, QFont::Normal, QPalette::WindowText, true);
    built->setToolTip(QStringLiteral("Build timestamp"));
    inner->addWidget(built);
    outer->addLayout(inner);

    const QString product = PLMAboutWindowController::productURL();
    if (!product.isEmpty()) {
        // Only the host is shown, while the click opens the full address. Aligning this item is
        // fine, unlike the wrapped texts: a button doesn't wrap, so its size hint fits.
        outer->addWidget(linkButton(QStringLiteral("Website: ") + QUrl(product).host(), product, 13), 0,
                         Qt::AlignCenter);
    }
    QLabel *description = label(QStringLiteral("Commander-style navigation, archive browsing, remote resources, "
                                               "command tools, and a clean two-pane workflow built for fast daily "
                                               "file management."),
                                13, QFont::Normal, QPalette::WindowText);
    outer->addWidget(description);

    auto *links = new QHBoxLayout;
    links->setSpacing(6);
    links->addStretch(1);
    // A new label for each call, since one widget can't stand in two places of the row.
    const auto separator = [] { return label(QStringLiteral("·"), 12, QFont::Medium, QPalette::WindowText, true); };
    // Each optional link brings its own separator: with a product address the row has three links
    // and two dots, without one just the licence and no dot.
    if (!product.isEmpty()) {
        links->addWidget(linkButton(QStringLiteral("Privacy Policy"), product + QStringLiteral("/privacy"), 12));
        links->addWidget(separator());
    }
    links->addWidget(linkButton(QStringLiteral("Licence (GPL-3.0)"), PLMAboutWindowController::licenceURL(), 12));
    if (!product.isEmpty()) {
        links->addWidget(separator());
        links->addWidget(linkButton(QStringLiteral("Feedback"), product + QStringLiteral("/feedback"), 12));
    }
    links->addStretch(1);
    outer->addLayout(links);
    // Pairs with the stretch at the top: with equal factors, 100 spare pixels become 50 above and
    // 50 below.
    outer->addStretch(1);
    // Set only after the body's layout is filled, because a layout added later would leave the
    // body unseen. The scroll area owns the body from here on.
    scroll->setWidget(body);
    PLMApplySystemWindowAppearance(window);
    // Tall enough for every line at the default width.
    constexpr int kWidth = 620;
    // A body needing 400 pixels gives a window 440 high, one needing 510 gives 510.
    window->resize(kWidth, std::max(440, body->heightForWidth(kWidth)));
    return window;
}

} // namespace

// The label belongs to the window, not to this object; the QPointer turns null when the label is
// deleted.
PLMAboutWindowController::PLMAboutWindowController(QObject *parent) : PLMWindowController(makeAboutWindow(), parent)
{
    // Found once the members exist: the window is made before them.
    m_versionLabel = window()->findChild<QLabel *>(QLatin1String(kVersionLabelName));
}

// Centres on every call, so a window the user moved returns to the centre when shown again.
void PLMAboutWindowController::showWindow()
{
    center();
    PLMWindowController::showWindow();
}

QString PLMAboutWindowController::aboutVersionString()
{
    return QStringLiteral("Version ") + version();
}

QString PLMAboutWindowController::version()
{
    // QStringLiteral takes only a string literal, so the build must define PELMAR_VERSION with its
    // quotes.
    return QStringLiteral(PELMAR_VERSION);
}

QString PLMAboutWindowController::aboutBuildTimestampString(const QString &timestamp)
{
    return QStringLiteral("Built: ") + (timestamp.isEmpty() ? QStringLiteral("Unknown") : timestamp);
}

// Strict parsing refuses malformed text instead of repairing it. "notes.txt" parses as a relative
// URL but has no scheme, so it gives false. True means that the desktop took the request, not that
// a page was loaded.
bool PLMAboutWindowController::openURLString(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

// Callers must test for an empty result before appending a path: "/privacy" alone has no scheme,
// and openURLString() would refuse it.
QString PLMAboutWindowController::productURL()
{
    return PLMProductURL();
}

QString PLMAboutWindowController::licenceURL()
{
    return QLatin1String(kLicenceURL);
}
