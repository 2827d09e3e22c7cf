// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QAbstractButton;
class QLabel;
class QSlider;
class QToolButton;
class QWidget;

// The side preview's page row: previous and next page, a slider over the
// whole file that acts on release, and the range shown. It asks for pages by
// its signals; the pages tell it what they show. Main thread only.
class PLMSidePreviewPageRow final : public QObject
{
    Q_OBJECT

public:
    explicit PLMSidePreviewPageRow(QObject *parent);

    QWidget *row() const { return m_row; }
    QSlider *slider() const { return m_slider; }
    QAbstractButton *nextButton() const;
    QAbstractButton *previousButton() const;

    // The `length` bytes from `offset` of a file of `size` read in pages of
    // `pageSize`; the row shows for a file of more than one page.
    void showRange(quint64 offset, quint64 length, quint64 size, quint64 pageSize);
    void hide();
    bool isShown() const;
    QString labelText() const;
    // Where the slider stands, from 0 to 1.
    double sliderFraction() const;

Q_SIGNALS:
    void previousRequested();
    void nextRequested();
    void sliderReleased();

private:
    QWidget *m_row = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_label = nullptr;
};
