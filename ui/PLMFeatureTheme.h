// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>

#include <functional>

class QAbstractItemView;
class QAbstractScrollArea;
class QComboBox;
class QLineEdit;
class QWidget;

// Tool-window themes: the user's appearance colours (read anew at every call
// from the settings store, each with the system colour as fallback) applied
// through palettes, with text kept readable by the WCAG contrast rule.
// Main thread only; a null widget is ignored.
//
// Controls get their colours through their palettes; borders and corner
// radii, which palettes cannot say, through a style sheet of our own (marked
// so that the system reset removes ours and nothing else).
//
// Left out: title-bar colours. Under server-side decorations a program cannot
// colour its window's title bar. Scroll bars keep the style's own unless
// PLMInstallFeatureScrollers themes them.

// The icon theme every program of ours starts with: the desktop's own, else
// Breeze (which the program depends on), Breeze also standing in for icons
// the desktop's theme lacks; and the data folders' "icons" looked in even
// where the platform names none (the offscreen platform looks nowhere).
// Main thread, before the first icon is drawn.
void PLMUseStandardIconTheme();

QColor PLMFeatureBackgroundColor();
QColor PLMFeatureTextColor();
QColor PLMFeatureSelectionColor();
QColor PLMFeatureSelectionTextColor();
QColor PLMFeatureEditorBackgroundColor();
QColor PLMFeatureEditorTextColor();

// WCAG 2 relative luminance and contrast ratio.
double PLMFeatureRelativeLuminance(const QColor &color);
double PLMFeatureContrastRatio(const QColor &a, const QColor &b);
// a + (b - a) * t per red, green, blue and alpha; t clamped to 0 … 1.
QColor PLMFeatureBlendColor(const QColor &a, const QColor &b, double t);
// The text colour when its contrast with the background is at least 4.5,
// else black or white, whichever reads better (black on a tie).
QColor PLMFeatureReadableTextColor(const QColor &text, const QColor &background);
// Dark when the background's luminance is below 0.34.
bool PLMFeatureIsDarkBackground(const QColor &background);
// Whether the application's palette is dark (judged from its window colour;
// judged again whenever asked, as palettes change with the desktop theme).
bool PLMApplicationPaletteIsDark();

enum class PLMFeatureAppearance { Light, Dark };
// Dark when the background is dark (see PLMFeatureIsDarkBackground).
PLMFeatureAppearance PLMFeatureAppearanceForBackground(const QColor &background);

// Follows whether the palette of the watched object (a widget, or the
// application) is dark, judging it again on palette and theme change events;
// `changed` runs when the judgement turns. Main thread only.
class PLMFeatureDarknessWatcher : public QObject
{
public:
    PLMFeatureDarknessWatcher(QObject *watched, std::function<void(bool dark)> changed);
    bool isDark() const { return m_dark; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool judge() const;

    QObject *m_watched;
    std::function<void(bool)> m_changed;
    bool m_dark;
};

// Control themes. Text is made readable against the background.
// Search and other text fields: background, text, a faint border (radius 6
// for a small field, else 7), placeholder at 62 %, the selection colours.
void PLMApplyFeatureSearchFieldTheme(QLineEdit *field, const QColor &background, const QColor &text);
// Pop-up buttons, their items included.
void PLMApplyFeaturePopupTheme(QComboBox *popup, const QColor &background, const QColor &text);
// Any button (pop-up buttons included): a face blended 5.5 % towards the text.
void PLMApplyFeatureButtonTheme(QWidget *button, const QColor &background, const QColor &text);
// Labels: the appearance text colour.
void PLMApplyFeatureLabelTheme(QWidget *label);
// Editable fields: the search-field theme in the editor colours.
void PLMApplyFeatureEditableFieldTheme(QLineEdit *field);
// Text views (QPlainTextEdit, QTextEdit): editor colours and selection.
void PLMApplyFeatureTextViewTheme(QAbstractScrollArea *textView);
// Always-visible, small scroll bars in the themed colours on both axes (a
// caller that wraps text may turn the horizontal one off afterwards).
void PLMInstallFeatureScrollers(QAbstractScrollArea *scrollView);
// Tables and outlines: background, grid in the pane splitter colour, no
// alternating rows.
void PLMApplyFeatureTableTheme(QAbstractItemView *table);
// The view and every widget below it, depth-first, each by its kind.
void PLMApplyFeatureViewTheme(QWidget *view);
// Return tables and text views to the system look.
void PLMApplySystemTableAppearance(QAbstractItemView *table);
void PLMApplySystemTextViewAppearance(QAbstractScrollArea *textView);

// The user's appearance colours for a whole window (internal viewer and
// editor): window, base, text, highlight and button roles, then the view
// tree theme on what it holds.
void PLMApplyFeatureWindowTheme(QWidget *window);

// Returns a window and what it holds to the system's own look (labels keep
// their text colour).
void PLMApplySystemWindowAppearance(QWidget *window);
