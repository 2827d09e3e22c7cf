// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <functional>

class QAction;

class QPropertyAnimation;

// The small widgets of the main window's rows below the panes. Main thread.

// Whether the desktop asks for less motion (its animation switch is off).
bool PLMWindowReduceMotion();

// Paints `widget`'s background in `colour`; an invalid colour clears it.
void PLMSetWindowLayerBackground(QWidget *widget, const QColor &colour);

// A row colour of the settings (`key`). A chrome colour falls back to its
// built-in light or dark colour in `widget`'s window; any other key to the
// application palette's `fallback`.
QColor PLMRowSettingColour(const char *key, QPalette::ColorRole fallback, const QWidget *widget = nullptr);
// The fixed-width system font at `pointSize` and `weight`, for figures that
// should not jump as they change.
QFont PLMMonospacedDigitFont(int pointSize, QFont::Weight weight);

// A row or column whose background colour comes from a provider, asked again
// whenever the palette or style changes (light and dark switches).
class PLMAdaptiveWindowStackView : public QWidget
{
    Q_OBJECT

public:
    explicit PLMAdaptiveWindowStackView(QBoxLayout::Direction direction, QWidget *parent = nullptr);

    QBoxLayout *stackLayout() const { return m_layout; }
    void setBackgroundColorProvider(std::function<QColor()> provider);
    void refreshAdaptiveBackground();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QBoxLayout *m_layout;
    std::function<QColor()> m_backgroundColorProvider;
};

// A flat function-key button that draws itself: background (optionally a
// faint gradient), a pressed overlay, a trailing separator and a centred
// title that fades when disabled. Given an action, it shows the action's
// short word and its command's first key ("View - F3"), is enabled with it
// and triggers it.
class PLMFunctionBarButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PLMFunctionBarButton(const QString &title, QWidget *parent = nullptr);

    void setAction(QAction *action);
    QAction *action() const { return m_action; }

    void setPlmBackgroundColor(const QColor &colour);
    void setPlmTextColor(const QColor &colour);
    void setPlmUsesGradient(bool uses);
    void setPlmDrawsTrailingSeparator(bool draws);
    bool plmDrawsTrailingSeparator() const { return m_drawsTrailingSeparator; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
    QColor m_textColor;
    bool m_usesGradient = false;
    bool m_drawsTrailingSeparator = false;
    QPointer<QAction> m_action;
};

// A progress bar that reports clicks instead of handling them.
class PLMClickableProgressIndicator : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// A one-line label that elides its text to fit. While something listens to
// clicked() it reports clicks instead of handling them.
class PLMStatusTextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PLMStatusTextLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    void setTextColor(const QColor &colour);
    QColor textColor() const;

    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateElidedText();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

// The command bar's tool chooser: while something listens to tabPressed(),
// Tab and Shift+Tab are reported (the window moves the focus to the other
// pane) instead of moving along the focus chain.
class PLMCommandBarPopUpButton : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

Q_SIGNALS:
    void tabPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool reportsTab() const;
};

// The envelope button at the right end of the status row; it widens to a
// text while the pointer is over it. Shown only when a feedback page is
// configured (PLMFeedbackPageURL).
class PLMHoverExpandingFeedbackButton : public QToolButton
{
    Q_OBJECT

public:
    explicit PLMHoverExpandingFeedbackButton(QWidget *parent = nullptr);

    static constexpr int kCollapsedWidth = 26;
    int expandedWidth() const;
    bool isFeedbackExpanded() const { return m_expanded; }
    void setFeedbackExpanded(bool expanded, bool animated);
    void applyForegroundColor(const QColor &colour);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyTitle();

    bool m_expanded = false;
    quint64 m_animationGeneration = 0;
    QColor m_foregroundColor;
    QPropertyAnimation *m_animation = nullptr;
};
