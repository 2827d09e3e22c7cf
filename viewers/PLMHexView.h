// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "viewers/PLMHexRows.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QUrl>

#include <functional>
#include <memory>

class QKeyEvent;

// A hexadecimal dump of a whole file of any size (PLMHexRows). Rows are
// virtual: nothing is as tall as the file, the vertical scroll bar counts
// rows (scaled when there are more than an int holds) and only the visible
// rows are drawn. Their bytes are read on a worker in blocks around the
// viewport; a row not read yet shows its offset until its text arrives. At
// most 2,048 formatted rows are kept.
//
// Keys go to the key handler first; what it does not take scrolls the view.
// Main thread only.
class PLMHexView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kCachedRows = 2048;

    explicit PLMHexView(QWidget *parent = nullptr);
    ~PLMHexView() override;

    // Shows the file from its first row; a path that is no regular file
    // leaves the view empty. The file is looked at and opened on a worker.
    void loadURL(const QUrl &url);
    const QUrl &url() const { return m_url; }
    // Known once the worker opened the file; 0 before and for an empty view.
    quint64 fileSize() const { return m_fileSize; }
    bool isOpen() const { return m_source != nullptr; }

    void setKeyHandler(std::function<bool(QKeyEvent *)> handler) { m_keyHandler = std::move(handler); }
    void setRowFont(const QFont &font);
    void setColors(const QColor &background, const QColor &text);
    int rowHeight() const { return m_rowHeight; }

    quint64 topRow() const { return m_topRow; }
    void scrollToRow(quint64 row);
    quint64 visibleRowCount() const;
    // The text drawn for a row: its formatted text once read, else its offset.
    QString displayedRowText(quint64 row) const;
    bool isRowCached(quint64 row) const { return m_cache.contains(row); }

    // The scroll bar's range stands for this many rows at most, one a step.
    static constexpr int kScrollBarMaximum = 1 << 30;

Q_SIGNALS:
    // The file was opened (or refused) on the worker.
    void loaded();
    // Row texts arrived from the worker and were drawn.
    void rowsArrived();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    quint64 maximumTopRow() const;
    void updateScrollBars();
    void requestVisibleRows();

    QUrl m_url;
    std::shared_ptr<PLMHexRowSource> m_source;
    quint64 m_fileSize = 0;
    quint64 m_topRow = 0;
    quint64 m_generation = 0;
    QCache<quint64, QString> m_cache;
    // The span a worker is reading now; asked again only when the view
    // leaves it.
    quint64 m_pendingFirst = 0;
    quint64 m_pendingCount = 0;
    int m_rowHeight = 0;
    int m_charWidth = 0;
    bool m_settingScrollBar = false;
    QColor m_background;
    QColor m_text;
    std::function<bool(QKeyEvent *)> m_keyHandler;
    PLMLifetime m_lifetime;
};
