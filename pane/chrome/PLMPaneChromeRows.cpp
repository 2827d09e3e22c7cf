// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMPaneChromeRows.h"

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "pane/widgets/PLMChromeColors.h"
#include "pane/widgets/PLMDownwardPopUpButton.h"
#include "ui/PLMMenuItems.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int kResourceBarHeight = 21;
constexpr int kTabRowHeight = 22;
constexpr int kFilterRowHeight = 27;
constexpr int kStatsRowHeight = 21;
constexpr PLMCommand kShowHistoryCommand = PLMCommand::ShowHistory;
constexpr PLMCommand kShowFavoritesCommand = PLMCommand::ShowFavorites;

QHBoxLayout *rowLayout(QWidget *row, int spacing, QMargins margins)
{
    // Passing the row to the constructor installs the layout on it, so the row owns the layout and
    // widgets added later become the row's children.
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// "History (Meta+H)": the command's first binding in this system's key
// names; the bare title when it has none.
QString toolTipForCommand(const QString &title, PLMCommand command)
{
    return PLMToolTipWithKey(title, command);
}

QToolButton *iconButton(const QString &symbol, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The symbol name is first translated into an icon theme name. If the theme lacks that icon,
    // QIcon::fromTheme gives an empty one and the tool tip still names the button.
    button->setIcon(QIcon::fromTheme(PLMIconNameForSymbol(symbol)));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(toolTip);
    button->setFixedSize(22, 20);
    return button;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Starts from the widget's own palette so that its other colours stay. Three roles are set
    // because widgets draw text with different ones: a label uses WindowText, a button ButtonText.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}
} // namespace

PLMPaneChromeRows::PLMPaneChromeRows(QWidget *parent)
{
    buildResourceBar(parent);
    buildTabRow(parent);
    buildPathRow(parent);
    buildFilterRow(parent);
    buildStatsRow(parent);
}

QFont PLMPaneChromeRows::font(double points, QFont::Weight weight)
{
    // Starts from the application font, so family and style follow the desktop and only size and
    // weight differ. `points` must be above zero, as Qt requires.
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

void PLMPaneChromeRows::buildResourceBar(QWidget *parent)
{
    m_resourceBar = new PLMAdaptiveBackgroundView(parent);
    m_resourceBar->setFixedHeight(kResourceBarHeight);
    QHBoxLayout *layout = rowLayout(m_resourceBar, 6, QMargins(6, 1, 6, 1));
    // Stand-ins until the pane hands over its pop-up and info line.
    auto *button = new QToolButton(m_resourceBar);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_volumeButton = button;
    m_volumeInfoLabel = new QLabel(m_resourceBar);
    styleResourceBarWidgets();
    layout->addWidget(m_volumeButton);
    layout->addWidget(m_volumeInfoLabel, 1);
}

void PLMPaneChromeRows::styleResourceBarWidgets()
{
    m_volumeButton->setFont(font(8.5, QFont::Medium));
    // Together with the Maximum policy below, the button takes the width its title needs, but
    // never more than 220 pixels.
    m_volumeButton->setMaximumWidth(220);
    m_volumeButton->setFixedHeight(18);
    m_volumeButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_volumeInfoLabel->setFont(font(8.5, QFont::Normal));
    // Ignored makes the layout disregard the label's text width, so a long info line is clipped
    // and does not force the pane wider.
    m_volumeInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PLMPaneChromeRows::setResourceBarWidgets(QWidget *popup, QLabel *info)
{
    // The cast holds because `buildResourceBar` installs a QHBoxLayout on this row.
    auto *layout = static_cast<QHBoxLayout *>(m_resourceBar->layout());
    // Null leaves the present widget in place. The comparison with the current one matters too:
    // handing over the same widget again would otherwise delete it.
    if (popup != nullptr && popup != m_volumeButton) {
        // The old widget must still be in the layout for the swap to find it. `replaceWidget`
        // returns the old layout item, which the caller has to delete, and does not delete the old
        // widget, so both need a delete.
        delete layout->replaceWidget(m_volumeButton, popup);
        delete m_volumeButton;
        m_volumeButton = popup;
    }
    if (info != nullptr && info != m_volumeInfoLabel) {
        delete layout->replaceWidget(m_volumeInfoLabel, info);
        delete m_volumeInfoLabel;
        m_volumeInfoLabel = info;
    }
    // Repeated for the new widgets, which arrive with their own fonts and size rules. Text colours
    // are not set here; they come from `applyColours`.
    styleResourceBarWidgets();
}

void PLMPaneChromeRows::buildTabRow(QWidget *parent)
{
    m_tabRow = new PLMAdaptiveBackgroundView(parent);
    m_tabRow->setFixedHeight(kTabRowHeight);
    m_tabLayout = rowLayout(m_tabRow, 0, QMargins(4, 1, 4, 1));
    // Added first, so it has index 0 and pushes the add button to the right edge.
    // `setTabRowContent` looks for it there.
    m_tabLayout->addStretch(1);
    m_addTabButton = new QToolButton(m_tabRow);
    m_addTabButton->setText(QStringLiteral("+"));
    m_addTabButton->setAutoRaise(true);
    m_addTabButton->setFixedSize(24, 20);
    m_tabLayout->addWidget(m_addTabButton);
}

void PLMPaneChromeRows::buildPathRow(QWidget *parent)
{
    m_pathRow = new PLMAdaptiveBackgroundView(parent);
    m_pathLayout = rowLayout(m_pathRow, 10, QMargins(6, 1, 6, 1));
    // The same arrangement as in the tab row: the stretch at index 0 holds both buttons right
    // until `setBreadcrumbContent` removes it.
    m_pathLayout->addStretch(1);
    m_historyButton = iconButton(QStringLiteral("list.bullet"),
                                 toolTipForCommand(QStringLiteral("History"), kShowHistoryCommand), m_pathRow);
    m_favoritesButton = iconButton(QStringLiteral("star.fill"),
                                   toolTipForCommand(QStringLiteral("Favorites"), kShowFavoritesCommand), m_pathRow);
    m_pathLayout->addWidget(m_historyButton);
    m_pathLayout->addWidget(m_favoritesButton);
    // A minimum and not a fixed height, unlike the other rows, so taller breadcrumb content can
    // make this row grow.
    m_pathRow->setMinimumHeight(22);
}

void PLMPaneChromeRows::buildFilterRow(QWidget *parent)
{
    m_filterRow = new PLMAdaptiveBackgroundView(parent);
    m_filterRow->setFixedHeight(kFilterRowHeight);
    m_filterLayout = rowLayout(m_filterRow, 6, QMargins(6, 2, 6, 2));
    // Hidden from the start; setting its content does not show it, so whoever opens the filter
    // must show the row as well.
    m_filterRow->hide();
}

void PLMPaneChromeRows::buildStatsRow(QWidget *parent)
{
    m_statsRow = new PLMAdaptiveBackgroundView(parent);
    m_statsRow->setFixedHeight(kStatsRowHeight);
    QHBoxLayout *layout = rowLayout(m_statsRow, 6, QMargins(6, 2, 6, 2));
    m_statusLabel = new QLabel(QStringLiteral("0 bytes selected / 0 bytes in 0 file(s), 0 dir(s)"), m_statsRow);
    m_statusLabel->setFont(font(8.5, QFont::Normal));
    // As with the info line, a long status text must not set a minimum width for the pane.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_grantAccessButton = new QPushButton(QStringLiteral("Grant Access"), m_statsRow);
    m_grantAccessButton->setFont(font(8.5, QFont::Medium));
    m_grantAccessButton->hide();
    m_spinner = new QProgressBar(m_statsRow);
    // A range from 0 to 0 makes QProgressBar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setMaximumSize(60, 12);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    layout->addWidget(m_statusLabel, 1);
    layout->addWidget(m_grantAccessButton);
    layout->addWidget(m_spinner);
}

void PLMPaneChromeRows::replaceContent(QHBoxLayout *layout, QPointer<QWidget> &slot, QWidget *content)
{
    // Deleting the old content also takes it out of the layout. The slot is a QPointer, so content
    // destroyed elsewhere reads as null here and the delete does nothing. `content` must be a
    // different widget from the one in the slot, as that one is gone before the insert.
    delete slot.data();
    slot = content;
    if (content != nullptr) {
        // Index 0 puts the content left of the row's buttons, and the stretch factor of 1 gives it
        // the remaining width.
        layout->insertWidget(0, content, 1);
    }
}

void PLMPaneChromeRows::setTabRowContent(QWidget *content)
{
    // The stretch that holds the add button right goes once content exists.
    if (m_tabLayout->count() > 0 && m_tabLayout->itemAt(0)->spacerItem() != nullptr) {
        // `takeAt` hands the item to the caller, hence the delete. On later calls index 0 holds a
        // widget, whose `spacerItem` is null, so the removal is not repeated.
        delete m_tabLayout->takeAt(0);
    }
    replaceContent(m_tabLayout, m_tabContent, content);
    // A tab strip brings its own add button.
    m_addTabButton->setVisible(content == nullptr);
}

void PLMPaneChromeRows::setBreadcrumbContent(QWidget *content)
{
    // The bar's own empty area opens the typed path: it takes the row's
    // room, so the stretch that held the buttons right goes.
    if (content != nullptr && m_pathLayout->count() > 0 && m_pathLayout->itemAt(0)->spacerItem() != nullptr) {
        delete m_pathLayout->takeAt(0);
    }
    replaceContent(m_pathLayout, m_breadcrumbContent, content);
}

void PLMPaneChromeRows::setFilterRowContent(QWidget *content)
{
    replaceContent(m_filterLayout, m_filterContent, content);
}

void PLMPaneChromeRows::setStatusText(const QString &text)
{
    m_statusLabel->setText(text);
}

void PLMPaneChromeRows::setProgressVisible(bool visible)
{
    m_spinner->setVisible(visible);
}

void PLMPaneChromeRows::setGrantAccessButton(bool visible, const QString &title, const QString &toolTip)
{
    // An empty title keeps the text the button already has, at first "Grant Access". The tool tip
    // is replaced in any case, so an empty one clears it.
    if (!title.isEmpty()) {
        m_grantAccessButton->setText(title);
    }
    m_grantAccessButton->setToolTip(toolTip);
    m_grantAccessButton->setVisible(visible);
}

void PLMPaneChromeRows::applyColours(const PLMPaneChromeColors &c)
{
    // Backgrounds are handed over as functions of the palette, whereas the text colours below are
    // fixed values from `c`, so new text colours need another call.
    m_resourceBar->setBackgroundColorProvider([](const QPalette &palette) {
        return PLMChromeSettingColor(PLMSettingResourceBarColor, PLMResourceBarFallbackColor(palette));
    });
    m_tabRow->setBackgroundColorProvider([](const QPalette &palette) {
        // The tab row shares the resource bar's setting and differs only in its fallback colour.
        return PLMChromeSettingColor(PLMSettingResourceBarColor, PLMTabBarFallbackColor(palette));
    });
    auto breadcrumb = [](const QPalette &palette) {
        return PLMChromeSettingColor(PLMSettingBreadcrumbBarColor, PLMBreadcrumbBarFallbackColor(palette));
    };
    m_pathRow->setBackgroundColorProvider(breadcrumb);
    m_filterRow->setBackgroundColorProvider(breadcrumb);
    m_statsRow->setBackgroundColorProvider([](const QPalette &palette) {
        return PLMConfiguredChromeColor(PLMSettingStatsBarColor, PLMStatsBarFallbackColor(palette));
    });
    setTextColour(m_volumeButton, c.resourceBarText);
    setTextColour(m_volumeInfoLabel, c.resourceBarText);
    if (auto *popup = qobject_cast<PLMDownwardPopUpButton *>(m_volumeButton.data())) {
        popup->setTitleColor(c.resourceBarText);
    }
    setTextColour(m_addTabButton, c.tabText);
    setTextColour(m_statusLabel, c.statsText);
}
