// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMCommandRows.h"

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "ui/PLMMenuItems.h"
#include "window/chrome/PLMChromeColors.h"
#include "window/layout/PLMCommandOutputFeed.h"
#include "window/layout/PLMMainWindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the widgets around a main window's command line and function keys, colours them from the
// settings, and routes command output to a PLMCommandOutputFeed. The constructor builds the rows
// first and colours them last, because colouring works on the widgets already built. Appended text
// passes through here to the feed, which keeps the transcript and fills the view; this code
// decides only whether the output bar is open. Widgets are held in QPointers, as a window that
// took a row in may destroy it first, so most uses check for null.
constexpr int kCommandRowMinimumHeight = 28;
constexpr int kFunctionRowMinimumHeight = 28;
// In device-independent pixels. Both ways of opening the bar, new output and showing the command
// bar again, use this height.
constexpr int kCommandOutputOpenHeight = 92;

// The function-key row's commands; each button reads "View - F3", the
// action's short word and its first key.
constexpr PLMCommand kFunctionButtons[] = {
    PLMCommand::View, PLMCommand::Edit, PLMCommand::Copy, PLMCommand::Move, PLMCommand::NewFolder, PLMCommand::Delete,
};

// The button is returned without a parent; the layout it is added to gives it one. It shows only
// an icon, so the accessible name is what a screen reader can read out. With NoFocus, a click
// leaves the keyboard focus where it was, for example in the command field.
QToolButton *outputButton(const QString &icon, const QString &description, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(icon));
    button->setAccessibleName(description);
    button->setToolTip(toolTip);
    button->setFixedSize(24, 22);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// `actionOf` is used only while the function row is built and is not kept, so it may refer to
// things that do not outlive this call.
PLMCommandRows::PLMCommandRows(const std::function<QAction *(PLMCommand)> &actionOf, QObject *parent) : QObject(parent)
{
    buildCommandRow();
    buildCommandOutputBar();
    m_commandAreaSpacer = new QWidget;
    m_commandAreaSpacer->setFixedHeight(0);
    buildFunctionRow(actionOf);
    applyColours();
    // The command bar is shown when the window's saved choice says so.
    m_commandRow->hide();
}

// Runs while the feed still exists: the feed is a child of this object and goes later, in the
// QObject destructor. It holds the view through a QPointer, so deleting the output bar here leaves
// it with null, not a dangling pointer.
PLMCommandRows::~PLMCommandRows()
{
    // A row placed in a window belongs to it; one never placed is ours.
    for (QWidget *row : {static_cast<QWidget *>(m_commandRow), static_cast<QWidget *>(m_commandOutputBar),
                         m_commandAreaSpacer.data(), static_cast<QWidget *>(m_functionRow)}) {
        // A row its window has already destroyed reads as null here and is skipped, so nothing is
        // deleted twice. Deleting a row takes its child widgets with it.
        if (row && !row->parentWidget()) {
            delete row;
        }
    }
}

void PLMCommandRows::setSelectedPath(const QString &text, const QString &toolTip)
{
    if (m_selectedPathLabel) {
        m_selectedPathLabel->setFullText(text);
        m_selectedPathLabel->setToolTip(toolTip);
    }
}

QString PLMCommandRows::selectedPathText() const
{
    return m_selectedPathLabel ? m_selectedPathLabel->fullText() : QString();
}

QString PLMCommandRows::selectedPathToolTip() const
{
    return m_selectedPathLabel ? m_selectedPathLabel->toolTip() : QString();
}

// Can be run again at any time: it changes only colours and palettes, and passes over widgets that
// are gone.
void PLMCommandRows::applyColours()
{
    for (PLMAdaptiveWindowStackView *row : {m_commandRow.data(), m_commandOutputBar.data(), m_functionRow.data()}) {
        if (row) {
            row->refreshAdaptiveBackground();
        }
    }
    // The command row alone decides between dark and light, and the function keys, spacer,
    // controls and output view all take their colours from this one answer.
    const PLMChromeColors colors = PLMResolvedChromeColors(PLMWindowIsDark(m_commandRow));
    const bool gradient = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingUseButtonBarGradient));
    for (PLMFunctionBarButton *button : functionButtons()) {
        button->setPlmBackgroundColor(colors.buttonBarBackground);
        button->setPlmTextColor(colors.buttonBarText);
        button->setPlmUsesGradient(gradient);
    }
    PLMSetWindowLayerBackground(m_commandAreaSpacer, colors.buttonBarBackground);
    // Changes a copy of the widget's own palette and sets it back, so its other roles stay. Three
    // text roles are set because widget kinds draw with different ones; a QLabel uses WindowText.
    const auto setText = [](QWidget *widget, const QColor &text) {
        if (widget) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Text, text);
            palette.setColor(QPalette::ButtonText, text);
            widget->setPalette(palette);
        }
    };
    setText(m_commandTokenLabel, colors.commandText);
    if (m_selectedPathLabel) {
        m_selectedPathLabel->setTextColor(colors.commandText);
    }
    // The command bar's controls sit on a background of their own, mixed
    // from the bar and its text so that they read on any bar.
    for (QWidget *control :
         {static_cast<QWidget *>(m_commandField.data()), static_cast<QWidget *>(m_commandToolPopup.data()),
          static_cast<QWidget *>(m_commandYoloCheckbox.data())}) {
        if (!control) {
            continue;
        }
        QPalette palette = control->palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window}) {
            palette.setColor(role, colors.commandControlBackground);
        }
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
            palette.setColor(role, colors.commandControlText);
        }
        QColor placeholder = colors.commandControlText;
        // The hint text keeps the control's text colour at 62% opacity, an alpha of about 158 out
        // of 255, so it looks fainter than typed text on whatever background is mixed.
        placeholder.setAlphaF(0.62f);
        palette.setColor(QPalette::PlaceholderText, placeholder);
        control->setPalette(palette);
        // Makes Qt fill the widget with its Window colour before it paints. Without it the check
        // box, which draws no background of its own, would show the row's colour behind its text.
        control->setAutoFillBackground(true);
    }
    if (m_commandOutputView) {
        QPalette palette = m_commandOutputView->palette();
        palette.setColor(QPalette::Base, colors.outputBackground);
        palette.setColor(QPalette::Text, colors.outputText);
        m_commandOutputView->setPalette(palette);
    }
}

void PLMCommandRows::buildCommandRow()
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMCommandRow"));
    row->stackLayout()->setContentsMargins(10, 6, 10, 6);
    row->stackLayout()->setSpacing(10);

    // A long path loses its middle, so both its start and the folder name at its end stay readable
    // within the 238 pixels set below.
    m_selectedPathLabel = new PLMStatusTextLabel(Qt::ElideMiddle);
    m_selectedPathLabel->setObjectName(QStringLiteral("PLMSelectedPathLabel"));
    QFont pathFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathFont.setPointSize(12);
    pathFont.setWeight(QFont::Medium);
    m_selectedPathLabel->setFont(pathFont);
    m_selectedPathLabel->setMaximumWidth(238);
    m_selectedPathLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->stackLayout()->addWidget(m_selectedPathLabel);

    auto *tools = new PLMCommandBarPopUpButton;
    tools->setObjectName(QStringLiteral("PLMCommandToolPopup"));
    // The terminal is always offered; the AI tools once they are detected.
    tools->addItem(QStringLiteral("Terminal"), QStringLiteral("terminal"));
    // Signal connected to signal: the chooser's tabPressed() is passed on as this object's own, so
    // listeners need not know the chooser.
    connect(tools, &PLMCommandBarPopUpButton::tabPressed, this, &PLMCommandRows::tabPressed);
    m_commandToolPopup = tools;
    row->stackLayout()->addWidget(tools);

    m_commandYoloCheckbox = new QCheckBox(QStringLiteral("Yolo"));
    m_commandYoloCheckbox->setToolTip(
        QStringLiteral("Allow the selected AI CLI to run with its full-access / bypass-permissions mode."));
    m_commandYoloCheckbox->setChecked(PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingCommandYolo)));
    // Shows the saved choice but cannot be changed until someone enables it through
    // commandYoloCheckbox().
    m_commandYoloCheckbox->setEnabled(false);
    row->stackLayout()->addWidget(m_commandYoloCheckbox);

    m_commandTokenLabel = new QLabel(QStringLiteral("Tokens: 0"));
    m_commandTokenLabel->setFont(PLMMonospacedDigitFont(11, QFont::Normal));
    row->stackLayout()->addWidget(m_commandTokenLabel);

    m_commandField = new QComboBox;
    m_commandField->setObjectName(QStringLiteral("PLMCommandField"));
    m_commandField->setEditable(true);
    m_commandField->setMaxVisibleItems(12);
    m_commandField->setMinimumWidth(360);
    // The only item with a stretch factor, so the field takes the width the others leave over.
    row->stackLayout()->addWidget(m_commandField, 1);
    // Measured once all the controls are in, since the hint depends on them. A hint of 24 gives a
    // row of 28, a hint of 34 gives 34.
    row->setFixedHeight(std::max(row->sizeHint().height(), kCommandRowMinimumHeight));
    // Passed as a function, not a colour, so each call looks the setting up afresh.
    row->setBackgroundColorProvider([row] { return PLMRowSettingColour(PLMSettingAIBarColor, QPalette::Window, row); });
    m_commandRow = row;
}

void PLMCommandRows::buildCommandOutputBar()
{
    auto *bar = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    bar->setObjectName(QStringLiteral("PLMCommandOutputBar"));
    bar->stackLayout()->setContentsMargins(4, 2, 4, 2);
    bar->stackLayout()->setSpacing(4);
    m_commandOutputView = new QPlainTextEdit;
    m_commandOutputView->setReadOnly(true);
    m_commandOutputView->setFrameShape(QFrame::NoFrame);
    // No text is out of reach without the bar, as QPlainTextEdit wraps lines at the widget's width
    // by default.
    m_commandOutputView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_commandOutputView->setFont(PLMMonospacedDigitFont(11, QFont::Normal));
    // With this policy Qt builds the context menu from the widget's own actions, so the menu holds
    // exactly what addActions() is given below, in that order.
    m_commandOutputView->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Copy"), m_commandOutputView);
    connect(copy, &QAction::triggered, m_commandOutputView.data(), &QPlainTextEdit::copy);
    auto *selectAll = new QAction(QStringLiteral("Select All"), m_commandOutputView);
    connect(selectAll, &QAction::triggered, m_commandOutputView.data(), &QPlainTextEdit::selectAll);
    auto *separator = new QAction(m_commandOutputView);
    separator->setSeparator(true);
    auto *clear = new QAction(QStringLiteral("Clear"), m_commandOutputView);
    // Goes through clearCommandOutput() and not the view's own clear(), which would leave the
    // feed's transcript and waiting text in place.
    connect(clear, &QAction::triggered, this, [this] { clearCommandOutput(); });
    m_commandOutputView->addActions({copy, selectAll, separator, clear});
    bar->stackLayout()->addWidget(m_commandOutputView, 1);
    // The feed is owned by this object, not by the bar, so the transcript outlives the output
    // widgets. That is why the methods below use m_commandOutput without a null check while they
    // check the widgets.
    m_commandOutput = new PLMCommandOutputFeed(m_commandOutputView, this);

    auto *buttons = new QWidget;
    buttons->setFixedWidth(26);
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QToolButton *hide
        = outputButton(QStringLiteral("window-close"), QStringLiteral("Hide output"), QStringLiteral("Hide output"));
    QToolButton *copyAll = outputButton(QStringLiteral("edit-copy"), QStringLiteral("Copy all output"),
                                        QStringLiteral("Copy all output to clipboard"));
    QToolButton *clearAll = outputButton(QStringLiteral("edit-clear"), QStringLiteral("Clear output"),
                                         QStringLiteral("Clear output and AI context"));
    connect(hide, &QToolButton::clicked, this, [this] { hideCommandOutput(); });
    connect(copyAll, &QToolButton::clicked, this, [this] { copyAllCommandOutput(); });
    connect(clearAll, &QToolButton::clicked, this, [this] { clearCommandOutput(); });
    column->addWidget(hide);
    // Pushes Hide to the top and the other two to the bottom. An open bar leaves 92 - 2 - 2 = 88
    // pixels, enough for three buttons of 22 and the gaps between them.
    column->addStretch(1);
    column->addWidget(copyAll);
    column->addWidget(clearAll);
    bar->stackLayout()->addWidget(buttons);
    // Closed means both zero height and hidden; isCommandOutputOpen() tests both, so they have to
    // change together.
    bar->setFixedHeight(0);
    bar->hide();
    bar->setBackgroundColorProvider(
        [bar] { return PLMRowSettingColour(PLMSettingCommandOutputBarColor, QPalette::Base, bar); });
    m_commandOutputBar = bar;
}

void PLMCommandRows::buildFunctionRow(const std::function<QAction *(PLMCommand)> &actionOf)
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMFunctionRow"));
    row->stackLayout()->setSpacing(2);
    for (const PLMCommand &command : kFunctionButtons) {
        auto *button = new PLMFunctionBarButton(QString());
        // Finds the last button by address, so `command` must stay a reference into the array; a
        // copy would never match. Of the six, the first five draw a separator and Delete does not.
        button->setPlmDrawsTrailingSeparator(&command != &std::end(kFunctionButtons)[-1]);
        // A command without an action still gets its button, with empty text, so the other keys
        // keep their places and widths.
        if (QAction *action = actionOf(command)) {
            button->setAction(action);
        }
        row->stackLayout()->addWidget(button, 1);
        m_functionButtons.append(button);
    }
    row->setFixedHeight(std::max(row->sizeHint().height(), kFunctionRowMinimumHeight));
    row->setBackgroundColorProvider(
        [row] { return PLMRowSettingColour(PLMSettingButtonBarColor, QPalette::Button, row); });
    m_functionRow = row;
}

QWidget *PLMCommandRows::commandRow() const
{
    return m_commandRow;
}

QWidget *PLMCommandRows::commandOutputBar() const
{
    return m_commandOutputBar;
}

QWidget *PLMCommandRows::functionRow() const
{
    return m_functionRow;
}

// Destroyed buttons are left out, so a position in the result matches kFunctionButtons only while
// all of them exist.
QList<PLMFunctionBarButton *> PLMCommandRows::functionButtons() const
{
    QList<PLMFunctionBarButton *> buttons;
    for (const QPointer<PLMFunctionBarButton> &button : m_functionButtons) {
        if (button) {
            buttons.append(button);
        }
    }
    return buttons;
}

QComboBox *PLMCommandRows::commandField() const
{
    return m_commandField;
}

PLMCommandBarPopUpButton *PLMCommandRows::commandToolPopup() const
{
    return m_commandToolPopup;
}

QCheckBox *PLMCommandRows::commandYoloCheckbox() const
{
    return m_commandYoloCheckbox;
}

QLabel *PLMCommandRows::commandTokenLabel() const
{
    return m_commandTokenLabel;
}

QPlainTextEdit *PLMCommandRows::commandOutputView() const
{
    return m_commandOutputView;
}

// The signal goes out last, so a directly connected listener finds the feed already cleared, the
// bar closed and the count reset.
void PLMCommandRows::clearCommandOutput()
{
    m_commandOutput->clear();
    hideCommandOutput();
    if (m_commandTokenLabel) {
        m_commandTokenLabel->setText(QStringLiteral("Tokens: 0"));
    }
    Q_EMIT commandOutputCleared();
}

void PLMCommandRows::appendCommandOutput(const QString &text, bool earlierDropped)
{
    // Empty text still goes on when earlier output was lost, because the feed has to record that
    // loss.
    if (text.isEmpty() && !earlierDropped) {
        return;
    }
    // isHidden() tells whether the row itself was hidden, not whether it is on screen, so this
    // also works before the window is shown. A bar the user closed opens again with the next
    // output. While the command bar is hidden, text is only stored, and setCommandBarVisible()
    // opens the bar later.
    if (m_commandRow && !m_commandRow->isHidden() && m_commandOutputBar) {
        m_commandOutputBar->setFixedHeight(kCommandOutputOpenHeight);
        m_commandOutputBar->show();
    }
    m_commandOutput->append(text, earlierDropped);
}

QString PLMCommandRows::commandOutputTranscript() const
{
    return m_commandOutput->transcript();
}

bool PLMCommandRows::isCommandOutputPending() const
{
    return m_commandOutput->isFeeding();
}

// Does not wait for the view: text may still be on its way when this returns, which
// isCommandOutputPending() tells.
void PLMCommandRows::flushCommandOutput()
{
    m_commandOutput->catchUp();
}

void PLMCommandRows::setCommandBarVisible(bool visible)
{
    if (m_commandRow) {
        m_commandRow->setVisible(visible);
    }
    if (!visible) {
        hideCommandOutput();
    } else if (!m_commandOutput->isEmpty() && m_commandOutputBar) {
        m_commandOutputBar->setFixedHeight(kCommandOutputOpenHeight);
        m_commandOutputBar->show();
    }
}

bool PLMCommandRows::isCommandOutputOpen() const
{
    return m_commandOutputBar && !m_commandOutputBar->isHidden() && m_commandOutputBar->height() > 0;
}

// Only closes the bar. The transcript stays, and the feed is not told to stop.
void PLMCommandRows::hideCommandOutput()
{
    if (m_commandOutputBar) {
        m_commandOutputBar->setFixedHeight(0);
        m_commandOutputBar->hide();
    }
}

void PLMCommandRows::copyAllCommandOutput()
{
    // Taken from the feed, not the view, which keeps fewer lines in a long run and may lag behind
    // the output.
    QApplication::clipboard()->setText(m_commandOutput->transcript());
}
