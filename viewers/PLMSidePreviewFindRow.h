// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class PLMSidePreviewPanelHost;
class PLMSidePreviewTextPages;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

// Find in the side preview's text page: Ctrl+F shows and focuses the find
// row, Ctrl+G and Shift+Ctrl+G (and Return, Shift+Return in the field) step;
// past the page's first or last match the file is searched as bytes on a
// worker and the page holding the hit is loaded. Every match on the visible
// lines is painted. The panel places row(). Main thread only.
class PLMSidePreviewFindRow final : public QObject
{
    Q_OBJECT

public:
    PLMSidePreviewFindRow(PLMSidePreviewPanelHost &host, PLMSidePreviewTextPages &pages, QWidget *panel);
    ~PLMSidePreviewFindRow() override;

    QWidget *row() const { return m_row; }
    QLineEdit *field() const { return m_field; }

    void setQuery(const QString &query);
    void next();
    void previous();
    // Ctrl+F, Ctrl+G and Shift+Ctrl+G while a text page is shown.
    bool handleKey(QKeyEvent *event);
    // Forgets the matches and stops a search beyond the page.
    void clear();
    void hideRow();
    // Paints the matches on the lines in view again.
    void applyHighlights();

    const QString &query() const { return m_query; }
    const QList<qsizetype> &matches() const { return m_matches; }
    int currentIndex() const { return m_currentIndex; }
    QString matchLabelText() const;
    bool isFindingBeyondPage() const { return m_cancel != nullptr; }
    // The matches painted: those on the visible lines.
    int highlightedCount() const;

private:
    void refresh();
    void select(int index);
    void keepCurrentInView();
    void findBeyondPage(int direction, qsizetype characterPosition, quint64 startOffset);
    void cancelBeyondPage();

    PLMSidePreviewPanelHost &m_host;
    PLMSidePreviewTextPages &m_pages;
    QWidget *m_row = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_matchLabel = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QString m_query;
    QList<qsizetype> m_matches;
    int m_currentIndex = -1;
    std::shared_ptr<std::atomic<bool>> m_cancel; // the search beyond the page in flight
    qsizetype m_pendingPosition = -1;            // where a hit found beyond the page starts in its page
    int m_pendingDirection = 0;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
