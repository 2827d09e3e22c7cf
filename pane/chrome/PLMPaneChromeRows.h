// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPointer>

class PLMAdaptiveBackgroundView;
struct PLMPaneChromeColors;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QString;
class QToolButton;
class QWidget;

// The rows around a pane's content: the resource bar, the tab row, the
// breadcrumb row with the history and favourites buttons, the filter row
// (hidden until the filter shows it) and the statistics bar. The row
// widgets are children of the pane's root view, which stacks them; the
// tab, breadcrumb and filter rows are containers whose owners set the
// content widget. Main thread.
class PLMPaneChromeRows
{
public:
    explicit PLMPaneChromeRows(QWidget *parent);

    PLMAdaptiveBackgroundView *resourceBar() const { return m_resourceBar; }
    PLMAdaptiveBackgroundView *tabRow() const { return m_tabRow; }
    PLMAdaptiveBackgroundView *pathRow() const { return m_pathRow; }
    PLMAdaptiveBackgroundView *filterRow() const { return m_filterRow; }
    PLMAdaptiveBackgroundView *statsRow() const { return m_statsRow; }
    QToolButton *historyButton() const { return m_historyButton; }
    QToolButton *favoritesButton() const { return m_favoritesButton; }

    // The pane's resource pop-up and info line take the places of the bar's
    // stand-ins (which are deleted); the bar sets their size and font.
    void setResourceBarWidgets(QWidget *popup, QLabel *info);
    // Content of the container rows; the row takes ownership and replaces
    // (and deletes) what it held.
    void setTabRowContent(QWidget *content);
    void setBreadcrumbContent(QWidget *content);
    void setFilterRowContent(QWidget *content);

    void setStatusText(const QString &text);
    void setProgressVisible(bool visible);
    void setGrantAccessButton(bool visible, const QString &title, const QString &toolTip);

    // Backgrounds from the settings, text in the resolved colours.
    void applyColours(const PLMPaneChromeColors &colours);

    // The chrome's font at `points` in the application's family.
    static QFont font(double points, QFont::Weight weight);

private:
    void buildResourceBar(QWidget *parent);
    void styleResourceBarWidgets();
    void buildTabRow(QWidget *parent);
    void buildPathRow(QWidget *parent);
    void buildFilterRow(QWidget *parent);
    void buildStatsRow(QWidget *parent);
    static void replaceContent(QHBoxLayout *layout, QPointer<QWidget> &slot, QWidget *content);

    PLMAdaptiveBackgroundView *m_resourceBar = nullptr;
    QPointer<QWidget> m_volumeButton;
    QPointer<QLabel> m_volumeInfoLabel;
    PLMAdaptiveBackgroundView *m_tabRow = nullptr;
    QHBoxLayout *m_tabLayout = nullptr;
    QPointer<QWidget> m_tabContent;
    QToolButton *m_addTabButton = nullptr;
    PLMAdaptiveBackgroundView *m_pathRow = nullptr;
    QHBoxLayout *m_pathLayout = nullptr;
    QPointer<QWidget> m_breadcrumbContent;
    QToolButton *m_historyButton = nullptr;
    QToolButton *m_favoritesButton = nullptr;
    PLMAdaptiveBackgroundView *m_filterRow = nullptr;
    QHBoxLayout *m_filterLayout = nullptr;
    QPointer<QWidget> m_filterContent;
    PLMAdaptiveBackgroundView *m_statsRow = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_grantAccessButton = nullptr;
    QProgressBar *m_spinner = nullptr;
};
