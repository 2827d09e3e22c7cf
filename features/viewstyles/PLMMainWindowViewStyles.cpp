// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/viewstyles/PLMMainWindowViewStyles.h"

#include "core/PLMErrors.h"
#include "customisation/PLMViewStyleStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileReplacing.h"
#include "ui/PLMAlert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Saves the active pane's layout as named styles in the shared store and applies, renames,
// duplicates, deletes, exports and imports them. showViewStyles() is the hub: its sheet returns a
// style identifier and an Action, and the answer callback calls the matching method. Sheets and
// file panels do not block, so the work happens in callbacks that first check this object still
// exists and look the style up again by identifier. File reading and writing run on a global queue
// and report back on the main thread, ending with fileOperationFinished.
enum class Action { Apply, Rename, Duplicate, Delete, Export, Import };

// A field that has been destroyed reads the same as a blank one, so callers test only for an empty
// name.
QString trimmedText(const QPointer<QLineEdit> &field)
{
    return field ? field->text().trimmed() : QString();
}

QLineEdit *nameField(const QString &text, const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("PLMViewStyleNameField"));
    field->setFixedSize(320, 24);
    field->setPlaceholderText(placeholder);
    field->setText(text);
    // Selected whole, so that typing replaces the proposed name.
    field->selectAll();
    return field;
}

// A switch of the state: a boolean, a number other than 0, or a text that
// reads as one ("true", "yes", "1"); anything else is off.
bool stateSwitch(const QVariantMap &state, const char *key)
{
    // A missing key gives an invalid QVariant, which falls to the default case and reads as off.
    const QVariant value = state.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // NaN compares unequal to 0, so without the finite test it would switch the state on.
        return std::isfinite(number) && number != 0;
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        bool ok = false;
        const double number = text.toDouble(&ok);
        // After trimming and lowering, " YES " and "0.5" are on; "0", "on" and an empty text are
        // off.
        return text == QLatin1String("true") || text == QLatin1String("yes") || (ok && number != 0);
    }
    default:
        return false;
    }
}

// The pop-up's titles: a name used more than once gets its rank, so that
// every style stays reachable ("Wide", "Wide (2)").
QStringList distinctTitles(const QList<PLMViewStyle> &styles)
{
    QHash<QString, int> seen;
    QStringList titles;
    for (const PLMViewStyle &style : styles) {
        // A name not seen before starts at 0 in the hash, so its first use counts 1 and stays
        // bare. Wide, Narrow, Wide gives "Wide", "Narrow", "Wide (2)". The titles keep the order
        // of the styles, which showViewStyles() relies on when it pairs them by index.
        const int count = ++seen[style.name];
        titles.append(count == 1 ? style.name : QStringLiteral("%1 (%2)").arg(style.name, QString::number(count)));
    }
    return titles;
}

} // namespace

PLMMainWindowViewStyles::PLMMainWindowViewStyles(PLMWindowHost &host) : QObject(host.hostObject()), m_window(host)
{
}

PLMMainWindowViewStyles::~PLMMainWindowViewStyles() = default;

// Finds the object among the direct children of the host object, where the constructor puts it, or
// makes it there. The result is therefore never null, and commands work whether or not attach()
// ran first.
PLMMainWindowViewStyles &PLMMainWindowViewStyles::of(PLMWindowHost &host)
{
    if (auto *existing
        = host.hostObject()->findChild<PLMMainWindowViewStyles *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowViewStyles(host);
}

void PLMMainWindowViewStyles::attach(PLMWindowHost &host)
{
    host.offerService<PLMViewStyleService>(of(host));
}

QString PLMMainWindowViewStyles::proposedExportFileName(const QString &styleName)
{
    QString name = styleName;
    // A slash would be read as a folder separator in the save panel: "Photos/Wide" is proposed as
    // "Photos-Wide" plus the extension.
    name.replace(u'/', u'-');
    return name + QStringLiteral(".pelmar-view-styles.json");
}

// Decides whether applying a style touches the preview pane at all. Styles saved with the box
// unticked do not get this key from saveCurrentViewStyle().
bool PLMMainWindowViewStyles::stateIncludesPreview(const QVariantMap &state)
{
    return stateSwitch(state, PLMViewStylePreviewIncludedKey);
}

std::optional<double> PLMMainWindowViewStyles::previewWidthForState(const QVariantMap &state)
{
    const QVariant value = state.value(QLatin1String(PLMViewStylePreviewWidthKey));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return std::nullopt;
    }
    const double width = value.toDouble();
    if (!std::isfinite(width)) {
        return std::nullopt;
    }
    return width;
}

void PLMMainWindowViewStyles::reopenManager()
{
    // Callers are inside the answer callback of a sheet, so the manager opens from a later turn of
    // the main queue, after that callback has returned. Tying the block to m_lifetime drops it if
    // this object ends first.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { showViewStyles(); });
}

void PLMMainWindowViewStyles::saveCurrentViewStyle()
{
    PLMPane *pane = m_window.activePane();
    // Without an active pane the field starts empty, and an empty name saves nothing.
    const QString proposed = pane ? QStringLiteral("%1 View").arg(pane->displayNameForCurrentURL()) : QString();
    QMessageBox *alert = PLMAlert(QStringLiteral("Save View Style"),
                                  QStringLiteral("Save this pane’s layout, columns, sorting, and chrome visibility "
                                                 "for reuse in any folder. Folder location and selection are never "
                                                 "included."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Save"), QStringLiteral("Cancel")});
    auto *accessory = new QWidget;
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);
    QLineEdit *field = nameField(proposed, QStringLiteral("Style name"));
    auto *includePreview = new QCheckBox(QStringLiteral("Include Preview Pane visibility and width"));
    includePreview->setObjectName(QStringLiteral("PLMViewStyleIncludePreview"));
    stack->addWidget(field);
    stack->addWidget(includePreview);
    PLMSetAlertAccessoryView(alert, accessory);
    // The answer arrives after this method has returned, when the widgets or this object may
    // already be destroyed. The callback therefore holds weak pointers and checks each before use.
    const QPointer<QLineEdit> weakField(field);
    const QPointer<QCheckBox> weakCheck(includePreview);
    const QPointer<PLMMainWindowViewStyles> self(this);
    PLMBeginAlertSheet(alert, m_window.window(), [self, weakField, weakCheck](PLMAlertAnswer answer) {
        const QString name = trimmedText(weakField);
        if (!self || answer != PLMAlertAnswer::FirstButton || name.isEmpty()) {
            return;
        }
        // The pane that is active when the sheet ends.
        PLMPane *active = self->m_window.activePane();
        if (!active) {
            return;
        }
        // Starts from the pane's own state; the preview keys are added only when the box is
        // ticked. A style saved without them leaves the preview pane as it is when applied.
        QVariantMap state = active->viewStyle().dictionary();
        state.insert(QStringLiteral("version"), 2);
        if (weakCheck && weakCheck->isChecked()) {
            state.insert(QLatin1String(PLMViewStylePreviewIncludedKey), true);
            // Visibility and width are read when the sheet is answered, like the pane's state, not
            // when it was opened.
            if (const PLMWindowPanelsService *panels = self->m_window.service<PLMWindowPanelsService>()) {
                state.insert(QLatin1String(PLMViewStylePreviewVisibleKey), panels->isSidePreviewVisible());
                state.insert(QLatin1String(PLMViewStylePreviewWidthKey), panels->sidePreviewWidth());
            }
        }
        PLMViewStyle style;
        style.name = name;
        style.state = state;
        PLMViewStyleStore::sharedStore().saveStyle(style);
        self->m_window.setStatusMessage(QStringLiteral("Saved view style: %1").arg(name));
    });
    field->setFocus();
}

void PLMMainWindowViewStyles::showViewStyles()
{
    const QList<PLMViewStyle> styles = PLMViewStyleStore::sharedStore().styles();
    // With nothing to manage, the save sheet takes the manager's place. This is also what follows
    // when the last style is deleted and reopenManager() runs.
    if (styles.isEmpty()) {
        saveCurrentViewStyle();
        return;
    }
    QMessageBox *alert = PLMAlert(
        QStringLiteral("View Styles"),
        QStringLiteral("Choose a saved style and an action. Applying a style never changes the folder or selection."));
    PLMConfigureAlertButtons(alert,
                             {QStringLiteral("Continue"), QStringLiteral("Save Current…"), QStringLiteral("Done")});
    auto *accessory = new QWidget;
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *stylePopup = new QComboBox;
    stylePopup->setObjectName(QStringLiteral("PLMViewStylePopup"));
    stylePopup->setFixedSize(340, 26);
    const QStringList titles = distinctTitles(styles);
    for (qsizetype i = 0; i < styles.size(); ++i) {
        // The identifier travels as the item's data because the title may carry a rank such as
        // "(2)" and is not the stored name.
        stylePopup->addItem(titles.at(i), styles.at(i).identifier);
    }
    auto *actionPopup = new QComboBox;
    actionPopup->setObjectName(QStringLiteral("PLMViewStyleActionPopup"));
    actionPopup->setFixedSize(340, 26);
    const QList<std::pair<QString, Action>> actions = {
        {QStringLiteral("Apply"), Action::Apply},         {QStringLiteral("Rename"), Action::Rename},
        {QStringLiteral("Duplicate"), Action::Duplicate}, {QStringLiteral("Delete"), Action::Delete},
        {QStringLiteral("Export…"), Action::Export},      {QStringLiteral("Import…"), Action::Import},
    };
    for (const auto &[title, action] : actions) {
        // The action is stored as a number in the item's data and cast back in the callback, so
        // the rows can be reordered without changing what they do.
        actionPopup->addItem(title, int(action));
    }
    stack->addWidget(stylePopup);
    stack->addWidget(actionPopup);
    PLMSetAlertAccessoryView(alert, accessory);
    const QPointer<QComboBox> weakStyle(stylePopup);
    const QPointer<QComboBox> weakAction(actionPopup);
    const QPointer<PLMMainWindowViewStyles> self(this);
    PLMBeginAlertSheet(alert, m_window.window(), [self, weakStyle, weakAction](PLMAlertAnswer answer) {
        if (!self) {
            return;
        }
        // Handled before the pop-ups are checked, since saving the current layout needs no chosen
        // style.
        if (answer == PLMAlertAnswer::SecondButton) {
            self->saveCurrentViewStyle();
            return;
        }
        if (answer != PLMAlertAnswer::FirstButton || !weakStyle || !weakAction) {
            return;
        }
        const QString identifier = weakStyle->currentData().toString();
        PLMViewStyleStore &store = PLMViewStyleStore::sharedStore();
        // Duplicate and Delete return to the manager from here, Rename after its own sheet is
        // answered. Apply, Export and Import leave it closed.
        switch (Action(weakAction->currentData().toInt())) {
        case Action::Apply:
            self->applyViewStyleWithIdentifier(identifier);
            break;
        case Action::Rename:
            self->renameViewStyleWithIdentifier(identifier);
            break;
        case Action::Duplicate:
            // The style may have been removed while the sheet was open. Nothing is saved then, but
            // the manager still reopens with the current list.
            if (std::optional<PLMViewStyle> style = store.styleWithIdentifier(identifier)) {
                // The copy needs an identifier of its own to stay apart from the original; keeping
                // the old one would make this a save of the same style, as in a rename.
                style->identifier = PLMViewStyleIdentifier();
                style->name += QStringLiteral(" Copy");
                store.saveStyle(*style);
                self->m_window.setStatusMessage(QStringLiteral("View style duplicated"));
            }
            self->reopenManager();
            break;
        case Action::Delete:
            store.removeStyleWithIdentifier(identifier);
            self->m_window.setStatusMessage(QStringLiteral("View style deleted"));
            self->reopenManager();
            break;
        case Action::Export:
            self->exportViewStyleWithIdentifier(identifier);
            break;
        case Action::Import:
            self->importViewStyles();
            break;
        }
    });
}

void PLMMainWindowViewStyles::applyViewStyleWithIdentifier(const QString &identifier)
{
    const std::optional<PLMViewStyle> style = PLMViewStyleStore::sharedStore().styleWithIdentifier(identifier);
    PLMPane *pane = m_window.activePane();
    if (!style || !pane) {
        return;
    }
    // The pane's layout goes first, then the preview's width, then its visibility, so a preview
    // that was hidden appears at the saved width.
    pane->viewStyle().apply(style->state);
    PLMWindowPanelsService *panels = m_window.service<PLMWindowPanelsService>();
    if (panels && stateIncludesPreview(style->state)) {
        // A width that is missing or not a finite number keeps the present one, while visibility
        // is still applied. A state with the text "300" as width and true for visible shows the
        // preview at its old width.
        if (const std::optional<double> width = previewWidthForState(style->state)) {
            panels->setSidePreviewWidth(*width);
        }
        // A missing visibility key reads as off, so an included preview without one is hidden.
        panels->setSidePreviewVisible(stateSwitch(style->state, PLMViewStylePreviewVisibleKey));
    }
    // Kept outside the preview test because the pane's layout has just been applied even when the
    // style says nothing about the preview.
    if (panels) {
        panels->updateViewModeControl();
    }
    m_window.setStatusMessage(QStringLiteral("Applied view style: %1").arg(style->name));
}

void PLMMainWindowViewStyles::renameViewStyleWithIdentifier(const QString &identifier)
{
    // This copy only supplies the name shown in the field; the rename itself works on a fresh
    // lookup.
    const std::optional<PLMViewStyle> style = PLMViewStyleStore::sharedStore().styleWithIdentifier(identifier);
    if (!style) {
        return;
    }
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Rename View Style"), QStringLiteral("Give this reusable layout a distinct name."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Rename"), QStringLiteral("Cancel")});
    QLineEdit *field = nameField(style->name, {});
    PLMSetAlertAccessoryView(alert, field);
    const QPointer<QLineEdit> weakField(field);
    const QPointer<PLMMainWindowViewStyles> self(this);
    PLMBeginAlertSheet(alert, m_window.window(), [self, weakField, identifier](PLMAlertAnswer answer) {
        if (!self) {
            return;
        }
        const QString name = trimmedText(weakField);
        PLMViewStyleStore &store = PLMViewStyleStore::sharedStore();
        if (answer == PLMAlertAnswer::FirstButton && !name.isEmpty()) {
            // Looked up again so that changes made to the style while the sheet was open are kept,
            // and a style deleted meanwhile is not brought back by saving an old copy.
            if (std::optional<PLMViewStyle> current = store.styleWithIdentifier(identifier)) {
                current->name = name;
                store.saveStyle(*current);
            }
        }
        // Runs for each answer, so cancelling or leaving the name empty also leads back to the
        // manager, with the style unchanged.
        self->reopenManager();
    });
    field->setFocus();
}

void PLMMainWindowViewStyles::exportViewStyleWithIdentifier(const QString &identifier)
{
    const std::optional<PLMViewStyle> style = PLMViewStyleStore::sharedStore().styleWithIdentifier(identifier);
    if (!style) {
        return;
    }
    auto *panel = new QFileDialog(m_window.window());
    panel->setObjectName(QStringLiteral("PLMViewStyleExportPanel"));
    // No member keeps the panel, so it deletes itself when it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->selectFile(proposedExportFileName(style->name));
    const QPointer<PLMMainWindowViewStyles> self(this);
    // With this object as the connection's context, Qt drops the connection when it is destroyed.
    // Cancelling the panel selects no file, so nothing is written. Only the identifier is
    // captured, and the style is read from the store once a path is known.
    connect(panel, &QFileDialog::fileSelected, this, [self, identifier](const QString &path) {
        if (self && !path.isEmpty()) {
            self->exportViewStyleToFile(identifier, path);
        }
    });
    panel->open();
}

void PLMMainWindowViewStyles::exportViewStyleToFile(const QString &identifier, const QString &path)
{
    const std::optional<PLMViewStyle> style = PLMViewStyleStore::sharedStore().styleWithIdentifier(identifier);
    if (!style) {
        return;
    }
    // The data is built here, before the queue is involved, so the background block needs neither
    // the store nor this object. The store takes a list; an export passes just one style.
    PLMResult<QByteArray> data = PLMViewStyleStore::sharedStore().exportData({*style});
    if (!data) {
        m_window.showError(data.error());
        // A failure before any writing starts also ends with the signal, so a listener is not left
        // waiting for a write that never began.
        Q_EMIT fileOperationFinished();
        return;
    }
    // Guarded on this side and only carried through the background block, which does not touch
    // this object itself. If the window goes during the write, the file is still written but
    // nothing is reported.
    auto done = m_lifetime.guard([this](const PLMOptionalError &error) {
        if (error) {
            m_window.showError(*error);
        } else {
            m_window.setStatusMessage(QStringLiteral("View style exported"));
        }
        Q_EMIT fileOperationFinished();
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([path = QFile::encodeName(path), bytes = std::move(data).value(), done = std::move(done)]() mutable {
            // Runs off the main thread with its own copies of the path and the bytes, so a slow
            // disk does not hold up the window.
            const PLMResult<void> written = PLMWriteFileAtomically(path, bytes);
            PLMOptionalError error = written.optionalError();
            // Goes back to the main thread because done shows an error or sets the status text.
            // The lambdas are mutable so that the callback can be moved along from one to the
            // next.
            PLMDispatch::async([done = std::move(done), error = std::move(error)]() mutable { done(error); });
        });
}

void PLMMainWindowViewStyles::importViewStyles()
{
    auto *panel = new QFileDialog(m_window.window());
    panel->setObjectName(QStringLiteral("PLMViewStyleImportPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that already exists can be picked; reading or parsing it can still fail, and
    // that is reported by importViewStylesFromFile().
    panel->setFileMode(QFileDialog::ExistingFile);
    const QPointer<PLMMainWindowViewStyles> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self && !path.isEmpty()) {
            self->importViewStylesFromFile(path);
        }
    });
    panel->open();
}

void PLMMainWindowViewStyles::importViewStylesFromFile(const QString &path)
{
    // Reading and parsing run off the main thread; the store only adds.
    auto done = m_lifetime.guard([this](PLMResult<QList<PLMViewStyle>> &parsed) {
        if (!parsed) {
            m_window.showError(parsed.error());
        } else {
            // Counts what the store returns, not what the file held. The plural follows this
            // number: 1 gives "Imported 1 View Style", 0 and 3 give "Styles".
            const qsizetype count
                = PLMViewStyleStore::sharedStore().addImportedStyles(std::move(parsed).value()).size();
            m_window.setStatusMessage(QStringLiteral("Imported %1 View Style%2")
                                          .arg(count)
                                          .arg(count == 1 ? QString() : QStringLiteral("s")));
        }
        Q_EMIT fileOperationFinished();
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([path, done = std::move(done)]() mutable {
        const PLMResult<QByteArray> read = PLMReadViewStylesFile(path);
        // A read error is passed on as the parse result, so done has one failure path for both
        // steps. The shared pointer lets the next block carry the result without copying the list,
        // and gives done an object it may modify.
        auto parsed = std::make_shared<PLMResult<QList<PLMViewStyle>>>(
            read ? PLMParseViewStylesExchange(*read) : PLMResult<QList<PLMViewStyle>>(read.error()));
        PLMDispatch::async([done = std::move(done), parsed]() mutable { done(*parsed); });
    });
}

void PLMMainWindowViewStyles::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    // The handlers capture nothing and find their object through the host they are given, so one
    // registration serves whichever window runs the command.
    registrar.add(PLMCommand::SaveCurrentViewStyle, T::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).saveCurrentViewStyle(); });
    registrar.add(PLMCommand::ShowViewStyles, T::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).showViewStyles(); });
    registrar.addMenuRun({PLMMenuBarMenu::View,
                          120,
                          "View Styles",
                          "rectangle.3.group square.grid.2x2",
                          {PLMCommand::ShowViewStyles, PLMCommand::SaveCurrentViewStyle}});
}
