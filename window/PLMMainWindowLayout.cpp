// SPDX-License-Identifier: GPL-3.0-or-later
// The view tree of a main window, built once by the construction: the three
// nested splits with the two panes and the places of the sidebar, preview and
// shelf, then the status row, command bar, output bar, spacer and
// function-key row.
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "platform/PLMDispatch.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/PLMMainWindowWidgets.h"
#include "window/PLMStableSplitView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kStatusRowMinimumHeight = 24;
constexpr int kCommandRowMinimumHeight = 28;
constexpr int kFunctionRowMinimumHeight = 28;

// The function-key row: title and the command whose action it runs.
struct FunctionButton {
    const char *title;
    PLMCommand command;
};
constexpr FunctionButton kFunctionButtons[] = {
    {"View - F3", 3}, {"Edit - F4", 4}, {"Copy - F5", 5}, {"Move - F6", 6}, {"New Folder - F7", 8}, {"Delete - F8", 9},
};

QColor settingColour(const char *key, QPalette::ColorRole fallback)
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), QApplication::palette().color(fallback));
}

QWidget *placeholder(const char *name)
{
    auto *view = new QWidget;
    view->setObjectName(QLatin1String(name));
    view->hide();
    return view;
}

QFont monospacedDigitFont(int pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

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

void PLMMainWindowController::buildUI()
{
    // Both panes start at home; the tab sessions restore their places.
    const QUrl home = QUrl::fromLocalFile(QDir::homePath() + u'/');
    m_leftPane = new PLMFilePaneViewController(home, {}, this);
    m_rightPane = new PLMFilePaneViewController(home, {}, this);
    m_leftPane->setPaneIdentifier(QStringLiteral("left"));
    m_rightPane->setPaneIdentifier(QStringLiteral("right"));
    m_leftPane->setDelegate(this);
    m_rightPane->setDelegate(this);

    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("PLMMainWindowRoot"));
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    commandWindow()->setCentralWidget(root);

    buildSplitViews();
    rootLayout->addWidget(m_mainShelfSplitView, 1);
    buildStatusRow();
    rootLayout->addWidget(m_statusRow);
    buildCommandRow();
    rootLayout->addWidget(m_commandRow);
    buildCommandOutputBar();
    rootLayout->addWidget(m_commandOutputBar);
    m_commandAreaSpacer = new QWidget;
    m_commandAreaSpacer->setFixedHeight(0);
    rootLayout->addWidget(m_commandAreaSpacer);
    buildFunctionRow();
    rootLayout->addWidget(m_functionRow);
    applyRowColours();

    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        pane->reloadSelectingDefault(true);
    }
    setActivePane(m_leftPane);
    // The AI bar shows once the bar visibility is restored and the command
    // bar can run something; the status and function-key rows show.
    m_commandRow->hide();
    updateSelectedPathLabel();
}

void PLMMainWindowController::buildSplitViews()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    auto *paneSplit = new PLMTabEdgeDropSplitView;
    paneSplit->setObjectName(QStringLiteral("PLMPaneSplit"));
    paneSplit->edgeDropHandler = [this](const QString &pane, qint64 tab, QPointF point) {
        Q_UNUSED(point);
        Q_UNUSED(tab);
        // Detaching tabs comes with the tab sessions.
        notAvailableYet(QStringLiteral("Moving the %1 pane's tab to a new window")
                            .arg(pane == QLatin1String("right") ? QStringLiteral("right") : QStringLiteral("left")));
    };
    paneSplit->dividerRange = [paneSplit](int, double, double) {
        return PLMPaneDividerRange(paneSplit->width(), paneSplit->handleWidth());
    };
    m_paneSplitView = paneSplit;
    m_paneSplitFraction
        = PLMUsedPaneSplitFraction(settings.layoutValueForKey(QLatin1String(PLMMainPaneSplitFractionKey)));
    m_leftPaneView = m_leftPane->view();
    m_rightPaneView = m_rightPane->view();
    for (QWidget *view : {m_leftPaneView.data(), m_rightPaneView.data()}) {
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        view->setMinimumWidth(int(kPLMPaneMinimumDragWidth));
        paneSplit->addWidget(view);
    }
    paneSplit->setStretchFactor(0, 1);
    paneSplit->setStretchFactor(1, 1);
    paneSplit->resizeHandler = [this] { paneSplitDidResize(); };
    connect(paneSplit, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_paneSplitView); });

    m_sidebarView = placeholder("PLMWorkspaceSidebar");
    m_sidePreviewView = placeholder("PLMSidePreview");
    m_workspaceSidebarWidth
        = PLMUsedWorkspaceSidebarWidth(settings.layoutValueForKey(QLatin1String(PLMWorkspaceSidebarWidthKey)));
    m_sidePreviewWidth = PLMUsedSidePreviewWidth(settings.layoutValueForKey(QLatin1String(PLMSidePreviewWidthKey)));

    auto *panels = new PLMStableSplitView(Qt::Horizontal);
    panels->setObjectName(QLatin1String(PLMWorkspacePanelSplitAutosaveName));
    panels->addWidget(m_sidebarView);
    panels->addWidget(paneSplit);
    panels->addWidget(m_sidePreviewView);
    // The sidebar and preview keep their widths; the panes take the rest.
    panels->setStretchFactor(0, 0);
    panels->setStretchFactor(1, 1);
    panels->setStretchFactor(2, 0);
    panels->dividerRange = [this, panels](int index, double proposedMin, double proposedMax) {
        const PLMPanelState state{isSidebarVisible(), isSidePreviewVisible(), double(m_sidePreviewView->width()),
                                  double(m_sidebarView->geometry().right() + 1)};
        return PLMWorkspaceDividerRange(index, panels->width(), panels->handleWidth(), state, proposedMin, proposedMax);
    };
    connect(panels, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_workspacePanelSplitView); });
    m_workspacePanelSplitView = panels;

    m_collectShelfView = placeholder("PLMCollectShelf");
    m_collectShelfHeight
        = PLMUsedCollectShelfHeight(settings.layoutValueForKey(QLatin1String(PLMCollectShelfHeightKey)));
    auto *shelf = new PLMStableSplitView(Qt::Vertical);
    shelf->setObjectName(QStringLiteral("PLMMainShelfSplit"));
    shelf->addWidget(panels);
    shelf->addWidget(m_collectShelfView);
    shelf->setStretchFactor(0, 1);
    shelf->setStretchFactor(1, 0);
    shelf->setMinimumHeight(int(kPLMPanelAreaMinimumHeight));
    shelf->dividerRange = [shelf](int, double proposedMin, double proposedMax) {
        return PLMMainShelfDividerRange(shelf->height(), shelf->handleWidth(), proposedMin, proposedMax);
    };
    connect(shelf, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_mainShelfSplitView); });
    m_mainShelfSplitView = shelf;
}

void PLMMainWindowController::buildStatusRow()
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMStatusRow"));
    row->stackLayout()->setContentsMargins(10, 6, 10, 6);
    row->stackLayout()->setSpacing(10);
    const auto openTarget = [this] { openStatusTaskTarget(); };

    m_statusLabel = new PLMStatusTextLabel(Qt::ElideMiddle);
    m_statusLabel->setObjectName(QStringLiteral("PLMStatusLabel"));
    m_statusLabel->setFullText(m_statusMessage);
    m_statusLabel->clickHandler = openTarget;
    row->stackLayout()->addWidget(m_statusLabel, 1);

    m_statusProgress = new PLMClickableProgressIndicator;
    m_statusProgress->setRange(0, 1000);
    m_statusProgress->setValue(0);
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedWidth(180);
    m_statusProgress->clickHandler = openTarget;
    m_statusProgress->hide();
    row->stackLayout()->addWidget(m_statusProgress);

    m_statusPercentLabel = new PLMStatusTextLabel(Qt::ElideNone);
    m_statusPercentLabel->setFont(monospacedDigitFont(11, QFont::DemiBold));
    m_statusPercentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusPercentLabel->setFixedWidth(42);
    m_statusPercentLabel->clickHandler = openTarget;
    m_statusPercentLabel->hide();
    row->stackLayout()->addWidget(m_statusPercentLabel);

    m_statusTransferInfoLabel = new PLMStatusTextLabel(Qt::ElideRight);
    m_statusTransferInfoLabel->setFont(monospacedDigitFont(11, QFont::Normal));
    m_statusTransferInfoLabel->setMaximumWidth(280);
    m_statusTransferInfoLabel->clickHandler = openTarget;
    m_statusTransferInfoLabel->hide();
    row->stackLayout()->addWidget(m_statusTransferInfoLabel);

    m_feedbackButton = new PLMHoverExpandingFeedbackButton;
    connect(m_feedbackButton, &QToolButton::clicked, this, [this] { openFeedbackPage(); });
    // No page, no button: never a link to a placeholder.
    m_feedbackButton->setVisible(!PLMFeedbackPageURL().isEmpty());
    row->stackLayout()->addWidget(m_feedbackButton);
    row->setFixedHeight(std::max(row->sizeHint().height(), kStatusRowMinimumHeight));
    row->setBackgroundColorProvider([] { return settingColour(PLMSettingMainStatusBarColor, QPalette::Window); });
    m_statusRow = row;
}

void PLMMainWindowController::buildCommandRow()
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMCommandRow"));
    row->stackLayout()->setContentsMargins(10, 6, 10, 6);
    row->stackLayout()->setSpacing(10);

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
    tools->tabHandler = [this] { switchPane(); };
    m_commandToolPopup = tools;
    row->stackLayout()->addWidget(tools);

    m_commandYoloCheckbox = new QCheckBox(QStringLiteral("Yolo"));
    m_commandYoloCheckbox->setToolTip(
        QStringLiteral("Allow the selected AI CLI to run with its full-access / bypass-permissions mode."));
    m_commandYoloCheckbox->setChecked(PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingCommandYolo)));
    m_commandYoloCheckbox->setEnabled(false);
    row->stackLayout()->addWidget(m_commandYoloCheckbox);

    m_commandTokenLabel = new QLabel(QStringLiteral("Tokens: 0"));
    m_commandTokenLabel->setFont(monospacedDigitFont(11, QFont::Normal));
    row->stackLayout()->addWidget(m_commandTokenLabel);

    m_commandField = new QComboBox;
    m_commandField->setObjectName(QStringLiteral("PLMCommandField"));
    m_commandField->setEditable(true);
    m_commandField->setMaxVisibleItems(12);
    m_commandField->setMinimumWidth(360);
    m_commandField->lineEdit()->setPlaceholderText(QStringLiteral("Running commands is not available yet"));
    // Shown, not usable, until commands can run from here.
    m_commandField->setEnabled(false);
    row->stackLayout()->addWidget(m_commandField, 1);
    row->setFixedHeight(std::max(row->sizeHint().height(), kCommandRowMinimumHeight));
    row->setBackgroundColorProvider([] { return settingColour(PLMSettingAIBarColor, QPalette::Window); });
    m_commandRow = row;
}

void PLMMainWindowController::buildCommandOutputBar()
{
    auto *bar = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    bar->setObjectName(QStringLiteral("PLMCommandOutputBar"));
    bar->stackLayout()->setContentsMargins(4, 2, 4, 2);
    bar->stackLayout()->setSpacing(4);
    m_commandOutputView = new QPlainTextEdit;
    m_commandOutputView->setReadOnly(true);
    m_commandOutputView->setFrameShape(QFrame::NoFrame);
    m_commandOutputView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_commandOutputView->setFont(monospacedDigitFont(11, QFont::Normal));
    m_commandOutputView->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Copy"), m_commandOutputView);
    connect(copy, &QAction::triggered, m_commandOutputView.data(), &QPlainTextEdit::copy);
    auto *selectAll = new QAction(QStringLiteral("Select All"), m_commandOutputView);
    connect(selectAll, &QAction::triggered, m_commandOutputView.data(), &QPlainTextEdit::selectAll);
    auto *separator = new QAction(m_commandOutputView);
    separator->setSeparator(true);
    auto *clear = new QAction(QStringLiteral("Clear"), m_commandOutputView);
    connect(clear, &QAction::triggered, this, [this] { clearCommandOutput(); });
    m_commandOutputView->addActions({copy, selectAll, separator, clear});
    bar->stackLayout()->addWidget(m_commandOutputView, 1);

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
    column->addStretch(1);
    column->addWidget(copyAll);
    column->addWidget(clearAll);
    bar->stackLayout()->addWidget(buttons);
    bar->setFixedHeight(0);
    bar->hide();
    bar->setBackgroundColorProvider([] { return settingColour(PLMSettingCommandOutputBarColor, QPalette::Base); });
    m_commandOutputBar = bar;
}

void PLMMainWindowController::buildFunctionRow()
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMFunctionRow"));
    row->stackLayout()->setSpacing(2);
    for (const FunctionButton &entry : kFunctionButtons) {
        auto *button = new PLMFunctionBarButton(QString::fromLatin1(entry.title));
        button->setPlmDrawsTrailingSeparator(&entry != &std::end(kFunctionButtons)[-1]);
        const PLMCommand command = entry.command;
        connect(button, &QPushButton::clicked, this, [this, command] { runFunctionRowAction(command); });
        row->stackLayout()->addWidget(button, 1);
        m_functionButtons.append(button);
    }
    row->setFixedHeight(std::max(row->sizeHint().height(), kFunctionRowMinimumHeight));
    row->setBackgroundColorProvider([] { return settingColour(PLMSettingButtonBarColor, QPalette::Button); });
    m_functionRow = row;
}

void PLMMainWindowController::applyRowColours()
{
    for (PLMAdaptiveWindowStackView *row :
         {m_statusRow.data(), m_commandRow.data(), m_commandOutputBar.data(), m_functionRow.data()}) {
        if (row) {
            row->refreshAdaptiveBackground();
        }
    }
    m_statusNormalTextColor = settingColour(PLMSettingMainStatusBarTextColor, QPalette::WindowText);
    if (m_statusLabel) {
        m_statusLabel->setTextColor(m_statusNormalTextColor);
    }
    if (m_feedbackButton) {
        m_feedbackButton->applyForegroundColor(m_statusNormalTextColor);
    }
    const QColor buttonBackground = settingColour(PLMSettingButtonBarColor, QPalette::Button);
    const QColor buttonText = settingColour(PLMSettingButtonBarTextColor, QPalette::ButtonText);
    for (PLMFunctionBarButton *button : functionButtons()) {
        button->setPlmBackgroundColor(buttonBackground);
        button->setPlmTextColor(buttonText);
    }
    if (m_commandTokenLabel) {
        QPalette palette = m_commandTokenLabel->palette();
        palette.setColor(QPalette::WindowText, settingColour(PLMSettingAIBarTextColor, QPalette::WindowText));
        m_commandTokenLabel->setPalette(palette);
    }
    const QColor splitter = PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingPaneSplitterColor), {});
    for (PLMStableSplitView *split : {m_paneSplitView.data(), m_workspacePanelSplitView.data()}) {
        if (split) {
            split->setPaneDividerColor(splitter);
        }
    }
}

QWidget *PLMMainWindowController::statusRow() const
{
    return m_statusRow;
}

QWidget *PLMMainWindowController::commandRow() const
{
    return m_commandRow;
}

QWidget *PLMMainWindowController::commandOutputBar() const
{
    return m_commandOutputBar;
}

QWidget *PLMMainWindowController::functionRow() const
{
    return m_functionRow;
}

QList<PLMFunctionBarButton *> PLMMainWindowController::functionButtons() const
{
    QList<PLMFunctionBarButton *> buttons;
    for (const QPointer<PLMFunctionBarButton> &button : m_functionButtons) {
        if (button) {
            buttons.append(button);
        }
    }
    return buttons;
}

QComboBox *PLMMainWindowController::commandField() const
{
    return m_commandField;
}

PLMCommandBarPopUpButton *PLMMainWindowController::commandToolPopup() const
{
    return m_commandToolPopup;
}

PLMHoverExpandingFeedbackButton *PLMMainWindowController::feedbackButton() const
{
    return m_feedbackButton;
}

void PLMMainWindowController::clearCommandOutput()
{
    m_commandOutputTranscript.clear();
    if (m_commandOutputView) {
        m_commandOutputView->clear();
    }
    hideCommandOutput();
    if (m_commandTokenLabel) {
        m_commandTokenLabel->setText(QStringLiteral("Tokens: 0"));
    }
}

void PLMMainWindowController::hideCommandOutput()
{
    if (m_commandOutputBar) {
        m_commandOutputBar->setFixedHeight(0);
        m_commandOutputBar->hide();
    }
}

void PLMMainWindowController::copyAllCommandOutput()
{
    QApplication::clipboard()->setText(m_commandOutputTranscript);
}
