// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/chrome/PLMBreadcrumbSegments.h"

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QHBoxLayout;
class QLabel;
class QMenu;
class PLMBreadcrumbButton;

// The field of the typed path in the breadcrumb row. It keeps Return,
// Escape and Tab for the pane (Tab completes instead of moving the focus)
// and says when the focus leaves it for another widget of the window.
class PLMBreadcrumbPathField : public QLineEdit
{
    Q_OBJECT

public:
    explicit PLMBreadcrumbPathField(QWidget *parent = nullptr);

Q_SIGNALS:
    void commitRequested();
    void cancelRequested();
    void completionRequested();
    void editingLeft();

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// The breadcrumb row of a pane: the segments of the shown location
// separated by "›", then an empty area that asks for the typed path, then
// whatever the pane adds at the trailing end (path field, History and
// Favorites buttons; addTrailingWidget).
//
// setSegments() keeps the leading buttons that stand for the same segments
// and rebuilds the rest, so a segment that spring-opened its folder is still
// there when the drag leaves it. Removed buttons are deleted later, so a
// handler may rebuild the bar from inside a segment's event. Main thread.
class PLMBreadcrumbBar : public QWidget
{
    Q_OBJECT

public:
    explicit PLMBreadcrumbBar(QWidget *parent = nullptr);

    void setSegments(const QList<PLMBreadcrumbSegment> &segments);
    qsizetype segmentCount() const { return m_buttons.size(); }
    PLMBreadcrumbButton *segmentAt(qsizetype index) const;
    void addTrailingWidget(QWidget *widget);
    // The typed-path field, in place of the empty area while shown.
    PLMBreadcrumbPathField *pathField() const { return m_pathField; }
    void setPathFieldShown(bool shown);
    // Re-reads the configured colours.
    void applyColors();

    // The icon of a segment; empty: PLMBreadcrumbIconForURL.
    std::function<QIcon(const QUrl &)> iconProvider;
    // The menu of a segment (deleted when it closes).
    std::function<QMenu *(qsizetype index, const QUrl &url)> menuProvider;
    std::chrono::milliseconds springDelay;

Q_SIGNALS:
    void segmentClicked(const QUrl &url);
    void segmentDropped(const QUrl &url, const QList<QUrl> &urls, bool move);
    void segmentSpringOpened(const QUrl &url);
    void segmentSpringCancelled(const QUrl &url);
    // A click right of the last segment.
    void emptyAreaClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PLMBreadcrumbButton *makeSegment(const PLMBreadcrumbSegment &segment, qsizetype index);

    QHBoxLayout *m_segmentLayout = nullptr;
    QHBoxLayout *m_trailingLayout = nullptr;
    QWidget *m_emptyArea = nullptr;
    PLMBreadcrumbPathField *m_pathField = nullptr;
    QList<QPointer<PLMBreadcrumbButton>> m_buttons;
    QList<QPointer<QLabel>> m_separators;
    QList<PLMBreadcrumbSegment> m_segments;
};

// A segment's 14-pixel icon, read without touching the disk.
QIcon PLMBreadcrumbIconForURL(const QUrl &url);
