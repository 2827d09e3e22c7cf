// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/agents/PLMMainWindowAgents.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMTimedWork.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowWidgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A search directory on a dead mount must not keep the chooser waiting for
// ever: past this, only Terminal is offered in this window.
constexpr auto kDetectionLimit = 15s;

// Yolo is confirmed once per run of the program, for every window.
bool s_yoloConfirmed = false;

// Terminal is the plain choice, not an AI tool, so the Yolo box, its warning mark and the token
// label are shown only when this returns false.
bool isTerminal(const QString &tool)
{
    return tool == QLatin1String(PLMCommandToolTerminal);
}

} // namespace

PLMMainWindowAgents::PLMMainWindowAgents(PLMMainWindowController &window) : QObject(&window), m_window(window)
{
}

PLMMainWindowAgents::~PLMMainWindowAgents() = default;

// The window owns its instance as a direct QObject child, so this looks for that child first and
// creates one only when there is none. Qt deletes it together with the window, so callers must
// neither delete it nor keep the reference longer than the window lives.
PLMMainWindowAgents &PLMMainWindowAgents::of(PLMMainWindowController &window)
{
    if (auto *existing = window.findChild<PLMMainWindowAgents *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowAgents(window);
}

// Fills the popup at once with no detected tools, so Terminal is on offer while the two searches
// run in the background. Call it once per window, because a second call would insert another mark
// and connect the signals twice.
void PLMMainWindowAgents::start()
{
    PLMCommandRows *rows = m_window.rows();
    if (QCheckBox *yolo = rows->commandYoloCheckbox()) {
        m_yoloMark = new QLabel(QStringLiteral("⚠ Yolo: full access"));
        m_yoloMark->setObjectName(QStringLiteral("PLMCommandYoloMark"));
        m_yoloMark->setToolTip(QStringLiteral("The AI tool runs without asking before it changes files or runs "
                                              "commands."));
        m_yoloMark->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c62828; border-radius: 3px; "
                                                 "padding: 1px 5px; font-weight: 600; }"));
        m_yoloMark->hide();
        if (auto *layout
            = qobject_cast<QBoxLayout *>(yolo->parentWidget() ? yolo->parentWidget()->layout() : nullptr)) {
            layout->insertWidget(layout->indexOf(yolo) + 1, m_yoloMark);
        }
        // QCheckBox emits clicked() for the user's clicks but not for setChecked(), so
        // yoloClicked() can change the box itself without being called again.
        connect(yolo, &QCheckBox::clicked, this, [this](bool checked) { yoloClicked(checked); });
    }
    // Likewise activated() reports the user's choice and not an index set by code, which is why
    // selectCommandTool() and the refill call commandToolChanged() themselves.
    connect(rows->commandToolPopup(), &QComboBox::activated, this, [this] { commandToolChanged(); });
    configureCommandToolPopupWithTools({});
    detectCommandToolsAsync();
    detectDefaultTerminalAsync();
}

void PLMMainWindowAgents::detectCommandToolsAsync()
{
    // Taken here, so that the worker reads nothing of the window.
    const QStringList directories = PLMCommandSearchDirectories();
    const QStringList order = PLMCommandToolOrder();
    // One callback serves both the result and the time limit, so commandToolsDetected() is emitted
    // either way. An empty result leaves Terminal as the one entry. The guard ties the callback to
    // this object's lifetime, since it uses members.
    auto found = m_lifetime.guard([this](const PLMDetectedCommandTools &tools) {
        m_detectedCommandTools = tools;
        configureCommandToolPopupWithTools(tools);
        Q_EMIT commandToolsDetected();
    });
    PLMRunTimedWork(
        kDetectionLimit,
        [directories, order, found]() mutable -> PLMBlock {
            // The init-capture runs the search as part of the timed work; the returned block only
            // hands the finished result to the callback.
            return [found, tools = PLMDetectCommandTools(order, directories)]() mutable { found(tools); };
        },
        [found]() mutable { found(PLMDetectedCommandTools()); });
}

void PLMMainWindowAgents::configureCommandToolPopupWithTools(const PLMDetectedCommandTools &tools)
{
    QComboBox *popup = m_window.rows()->commandToolPopup();
    // Must be read before clear() drops the entries. An empty popup passes on an empty string,
    // because selectedCommandTool() would answer Terminal there although nobody had chosen it.
    const QString before = popup->count() > 0 ? selectedCommandTool() : QString();
    const QString saved = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingCommandTool));
    // Keeps commandToolChanged() from storing a choice the user did not make. The first fill lists
    // Terminal alone, so without this flag a saved AI tool would be overwritten with Terminal
    // before detection could offer it again.
    m_configuringCommandToolPopup = true;
    popup->clear();
    for (const QString &tool : PLMCommandToolOrder()) {
        if (!tools.value(tool).isEmpty()) {
            popup->addItem(PLMCommandToolTitle(tool), tool);
        }
    }
    // Added without a condition, so the popup has an entry even when no tool was found.
    popup->addItem(QStringLiteral("Terminal"), QLatin1String(PLMCommandToolTerminal));
    popup->setCurrentIndex(popup->findData(PLMChooseCommandTool(tools, saved, before)));
    commandToolChanged();
    m_configuringCommandToolPopup = false;
}

QString PLMMainWindowAgents::selectedCommandTool() const
{
    const QString tool = m_window.rows()->commandToolPopup()->currentData().toString();
    // An empty popup, or one with no current entry, gives empty data and counts as Terminal.
    return tool.isEmpty() ? QLatin1String(PLMCommandToolTerminal) : tool;
}

// A tool that is not in the popup is ignored, and the present choice and the saved setting stay as
// they are.
void PLMMainWindowAgents::selectCommandTool(const QString &tool)
{
    QComboBox *popup = m_window.rows()->commandToolPopup();
    if (const int index = popup->findData(tool); index >= 0) {
        popup->setCurrentIndex(index);
        commandToolChanged();
    }
}

// Brings the rest of the row in line with the popup's current entry and saves that entry, except
// while the popup is being refilled. The mark is updated last because it depends on the same
// choice.
void PLMMainWindowAgents::commandToolChanged()
{
    PLMCommandRows *rows = m_window.rows();
    const QString tool = selectedCommandTool();
    const bool aiTool = !isTerminal(tool);
    rows->commandYoloCheckbox()->setVisible(aiTool);
    rows->commandTokenLabel()->setVisible(aiTool);
    rows->commandYoloCheckbox()->setEnabled(aiTool);
    if (!m_configuringCommandToolPopup) {
        PLMSettingsStore::sharedStore().setString(tool, QLatin1String(PLMSettingCommandTool));
    }
    updateYoloMark();
}

bool PLMMainWindowAgents::isYoloMarkShown() const
{
    // isHidden() tells whether the mark itself was hidden, so the answer does not change when a
    // parent widget is not visible.
    return m_yoloMark && !m_yoloMark->isHidden();
}

void PLMMainWindowAgents::updateYoloMark()
{
    if (m_yoloMark) {
        m_yoloMark->setVisible(!isTerminal(selectedCommandTool())
                               && m_window.rows()->commandYoloCheckbox()->isChecked());
    }
}

void PLMMainWindowAgents::yoloClicked(bool checked)
{
    QCheckBox *yolo = m_window.rows()->commandYoloCheckbox();
    const auto save = [this](bool on) {
        PLMSettingsStore::sharedStore().setBool(on, QLatin1String(PLMSettingCommandYolo));
        updateYoloMark();
    };
    // Turning Yolo off needs no question, and neither does turning it on after an earlier
    // agreement in this run.
    if (!checked || s_yoloConfirmed) {
        save(checked);
        return;
    }
    // Off until the user agrees.
    yolo->setChecked(false);
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Let AI tools act without asking?"),
        QStringLiteral("With Yolo on, the selected AI tool runs in its full-access mode: it may change, move and "
                       "delete files, run any command and reach the network without asking first. Prompts give it "
                       "the paths of the selected items."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Turn On Yolo"), QStringLiteral("Cancel")});
    // The box may be destroyed while the sheet is open; the callback then finds null and changes
    // nothing.
    const QPointer<QCheckBox> box(yolo);
    PLMBeginAlertSheet(alert, m_window.window(), m_lifetime.guard([box, save](PLMAlertAnswer answer) {
        if (answer != PLMAlertAnswer::FirstButton || !box) {
            return;
        }
        s_yoloConfirmed = true;
        // Must come before save(), whose updateYoloMark() reads the box. Any other answer leaves
        // the box off and the saved setting untouched.
        box->setChecked(true);
        save(true);
    }));
}

void PLMMainWindowAgents::detectDefaultTerminalAsync()
{
    // The flag marks a finished detection, whatever value it gave. When the time limit passes,
    // nothing is stored, so a later start() tries again.
    if (PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingTerminalAppDetected))) {
        return;
    }
    PLMRunTimedWork(
        kDetectionLimit,
        []() -> PLMBlock {
            // The value is computed as part of the timed work, and the settings are written in the
            // returned block. It captures nothing of this object, so it needs no lifetime guard.
            return [value = PLMAppCatalog::detectedDefaultTerminalValue()] {
                PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
                // Another window may have stored its answer meanwhile.
                if (!settings.boolForKey(QLatin1String(PLMSettingTerminalAppDetected))) {
                    settings.setString(value, QLatin1String(PLMSettingTerminalApp));
                    settings.setBool(true, QLatin1String(PLMSettingTerminalAppDetected));
                }
            };
        },
        [] {});
}
