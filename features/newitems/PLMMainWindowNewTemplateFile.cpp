// SPDX-License-Identifier: GPL-3.0-or-later
// New from Template: the chooser, the name sheet and the creation of a
// template's file in any kind of folder the active pane shows.
#include "features/newitems/PLMMainWindowNewItems.h"

#include "core/PLMErrors.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "features/newitems/PLMNewConnectionFile.h"
#include "features/newitems/PLMNewItemSupport.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/newitems/PLMNewItemFiles.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "ui/PLMAlert.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using PLMNewItemSupport::Created;
using PLMNewItemSupport::CreationDone;
using PLMNewItemSupport::folderText;
using PLMNewItemSupport::paneListsName;
using PLMNewItemSupport::runCreation;
using PLMNewItemSupport::runOffMainThread;

using Window = PLMWindowHostPointer;
using Pane = QPointer<PLMPane>;

// Turns a stored template and a typed name into a new file in the active pane's folder.
// newFileFromTemplate only gathers the template and the name in a sheet; createNewFileFromTemplate
// then makes the checks, renders the content and gives runCreation a step that picks one route by
// folder kind. Local and archive files are written off the main thread, while device and
// connection files finish in a provider or upload callback. Whatever the route, the outcome is a
// Created holding a URL or an error, handed to the creation's done callback.
enum PLMTemplateFileErrorCode : qint64 {
    kInvalidTemplateNameError = 1985,
    kTemplateFolderError = 1986,
    kTemplateWriteError = 1987,
    kTemplateStagingError = 1988,
    kTemplateArchiveError = 1989,
};

const char kTemplateFolderMessage[]
    = "Templates can create files in local folders, connections, writable archives, and supported devices.";

Created writeLocal(const QUrl &target, const QByteArray &data)
{
    // Asks the disk, whereas createNewFileFromTemplate compared the name only with what the pane
    // lists. A file the pane doesn't show is caught here and gets a message of its own.
    if (PLMPathExists(PLMCleanLocalPathBytes(target))) {
        return {{}, PLMError(kTemplateWriteError, QStringLiteral("A file with that name already exists."))};
    }
    const PLMResult<void> written = PLMWriteNewFile(target, data);
    if (!written) {
        return {{}, written.error()};
    }
    return {target, std::nullopt};
}

// Writes the data to a staged file first, because the archive provider adds files by URL and not
// from memory. Blocks until the archive has been updated, so it is run off the main thread.
Created addToArchive(const QUrl &folder, const QString &name, const QByteArray &data)
{
    const PLMResult<QUrl> staged = PLMStageNewFile(QStringLiteral("plm-template-"), name, data);
    if (!staged) {
        return {{}, staged.error()};
    }
    const PLMResult<void> added = PLMArchiveProvider::addFileURLs({*staged}, folder, false, false);
    // Done before the result is looked at, so the staging folder goes away whether or not the add
    // succeeded.
    PLMRemoveStagingFolderOf(*staged);
    if (!added) {
        return {{}, added.error()};
    }
    const std::optional<QUrl> archive = PLMArchiveProvider::fileURLForArchiveURL(folder);
    // Builds the new entry's path without doubled slashes: "docs/" is trimmed to "docs" and gives
    // "docs/a.txt", while the archive's root leaves an empty entry and gives just "a.txt".
    QString entry = PLMArchiveProvider::entryPathForArchiveURL(folder);
    while (entry.endsWith(u'/')) {
        entry.chop(1);
    }
    if (!archive) {
        return {{},
                PLMError(kTemplateArchiveError, QStringLiteral("The template could not be added to this archive."))};
    }
    return {PLMArchiveProvider::archiveURLForFileURL(*archive, entry.isEmpty() ? name : entry + u'/' + name),
            std::nullopt};
}

// Reports through `done` exactly once per outcome: directly when staging fails, otherwise from the
// upload's completion. The completion holds its own copy of `done`, since the reference may be
// gone by then.
void uploadToDevice(PLMWindowHost &window, const QUrl &folder, const QString &name, const QByteArray &data,
                    const CreationDone &done)
{
    // The window's own device provider: the one its device transfers use.
    PLMDeviceProvider &device = window.service<PLMWindowTransfersService>()->deviceProvider();
    const PLMResult<QUrl> staged = PLMStageNewFile(QStringLiteral("plm-template-"), name, data);
    if (!staged) {
        done({{}, staged.error()});
        return;
    }
    // The staged file has to exist until the upload ends, so its folder is removed in the
    // completion and not after this call.
    device.uploadLocalFileURLs(
        {*staged}, folder, PLMDeviceSources::Keep, [] { return false; },
        [staged = *staged, done](QList<QUrl> urls, PLMOptionalError error) {
            PLMRemoveStagingFolderOf(staged);
            // value(0) yields an empty URL when the upload returned none, as after an error, where
            // indexing the list would be invalid.
            done({urls.value(0), std::move(error)});
        });
}

} // namespace

// An unknown identifier or a name that expands to nothing ends quietly; an invalid name, an
// unsuitable folder or a name already listed shows an error. All of this happens before
// runCreation, so a refused request starts no work.
void PLMMainWindowNewItems::createNewFileFromTemplate(PLMWindowHost &window, const QString &identifier,
                                                      const QString &requestedName)
{
    PLMNewFileTemplateStore &store = PLMNewFileTemplateStore::sharedStore();
    const std::optional<PLMNewFileTemplate> stored = store.templateWithIdentifier(identifier);
    if (!stored) {
        return;
    }
    // A copy takes the requested name so that its tokens are expanded like those of a template's
    // pattern. `stored` stays as it was for the rendering and the status text below.
    PLMNewFileTemplate named = *stored;
    named.setSuggestedFileName(requestedName);
    const QString name = PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(named);
    if (name.isEmpty()) {
        return;
    }
    const Pane pane(window.activePane());
    // The folder is fixed here and passed on by value, so moving the pane elsewhere during the
    // creation doesn't change where the file goes.
    const QUrl folder = pane->currentURL();
    // Checks the expanded name, not the typed one, as expansion can change the text.
    if (const std::optional<QString> invalid = PLMNewFileTemplateStore::fileNameValidationError(name)) {
        window.showError(PLMError(kInvalidTemplateNameError, *invalid));
        return;
    }
    const PLMNewItemFolderKind kind = PLMNewItemFolderKindForURL(folder);
    if (pane->isFlattened() || kind == PLMNewItemFolderKind::None) {
        window.showError(PLMError(kTemplateFolderError, QString::fromUtf8(kTemplateFolderMessage)));
        return;
    }
    if (paneListsName(pane, name)) {
        window.showError(PLMNewItemFileExistsError());
        return;
    }
    // Rendered with the final name before any work is handed off, so the routes below deal only in
    // bytes and never touch the template store.
    const QByteArray data = PLMNewFileTemplateStore::renderContentForTemplate(*stored, name).toUtf8();
    // A template called "Notes" with the name "a.txt" gives "Created a.txt from Notes".
    const QString status = QStringLiteral("Created %1 from %2").arg(name, stored->name);
    runCreation(window, pane, folder, QStringLiteral("New File"),
                [&window, kind, folder, name, data, status](const CreationDone &done) {
                    // The pane that asked keeps its focus.
                    const auto finish = [done, status](Created created) {
                        // Set on every result, failures included, so the routes below need to
                        // supply only a URL or an error.
                        created.status = status;
                        created.focus = false;
                        done(created);
                    };
                    switch (kind) {
                    case PLMNewItemFolderKind::Local: {
                        const QUrl target = PLMChildFileURL(folder, QFile::encodeName(name));
                        // The work captures copies of the target and data and no window or pane;
                        // the result comes back through the second callback.
                        runOffMainThread(
                            window, [target, data] { return writeLocal(target, data); },
                            [finish](PLMWindowHost &, Created created) { finish(std::move(created)); });
                        return;
                    }
                    case PLMNewItemFolderKind::Archive:
                        runOffMainThread(
                            window, [folder, name, data] { return addToArchive(folder, name, data); },
                            [finish](PLMWindowHost &, Created created) { finish(std::move(created)); });
                        return;
                    case PLMNewItemFolderKind::Device:
                        uploadToDevice(window, folder, name, data, finish);
                        return;
                    case PLMNewItemFolderKind::Connection:
                        PLMCreateConnectionFile(window, folder, name, data, QStringLiteral("plm-template-"),
                                                [finish](PLMWindowHost &, const QUrl &created, PLMOptionalError error) {
                                                    finish({created, std::move(error)});
                                                });
                        return;
                    // Already refused before runCreation, but it still calls `done` so that no
                    // case leaves the creation without an answer.
                    case PLMNewItemFolderKind::None:
                        done({});
                        return;
                    }
                });
}

void PLMMainWindowNewItems::newFileFromTemplate(PLMWindowHost &window, const QString &identifier)
{
    PLMNewFileTemplateStore &store = PLMNewFileTemplateStore::sharedStore();
    // The sheet is answered later, when the window may have closed, so the callbacks test this
    // guard before using it.
    const Window guard(window);
    if (!identifier.isEmpty()) {
        const std::optional<PLMNewFileTemplate> stored = store.templateWithIdentifier(identifier);
        if (!stored) {
            return;
        }
        QMessageBox *alert
            = PLMAlert(QStringLiteral("New %1").arg(stored->name), folderText(window.activePane()->currentURL()));
        PLMConfigureAlertButtons(alert, {QStringLiteral("Create"), QStringLiteral("Cancel")});
        auto *field = new QLineEdit(PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(*stored), alert);
        field->setObjectName(QStringLiteral("newItemNameField"));
        field->setFixedSize(330, 24);
        field->setPlaceholderText(QStringLiteral("File name"));
        field->selectAll();
        PLMSetAlertAccessoryView(alert, field);
        const QPointer<QLineEdit> text(field);
        // Carries the identifier rather than the template. createNewFileFromTemplate looks it up
        // again, so a template removed while the sheet was open creates nothing.
        PLMBeginAlertSheet(alert, window.window(), [guard, text, identifier](PLMAlertAnswer response) {
            if (response == PLMAlertAnswer::FirstButton && guard && text) {
                createNewFileFromTemplate(*guard, identifier, text->text());
            }
        });
        PLMFocusNameField(field);
        return;
    }
    const QList<PLMNewFileTemplate> templates = store.templates();
    // Without templates there is nothing to choose, and templates.first() below needs a non-empty
    // list.
    if (templates.isEmpty()) {
        return;
    }
    QMessageBox *alert
        = PLMAlert(QStringLiteral("New from Template"), QStringLiteral("Choose a template and confirm the file name."));
    PLMConfigureAlertButtons(alert,
                             {QStringLiteral("Create"), QStringLiteral("Manage Templates…"), QStringLiteral("Cancel")});
    auto *stack = new QWidget(alert);
    stack->setFixedWidth(340);
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *chooser = new QComboBox(stack);
    chooser->setObjectName(QStringLiteral("templateChooser"));
    for (const PLMNewFileTemplate &entry : templates) {
        // The identifier travels as the item's data, so templates that share a name remain
        // distinct. The first item added becomes the current one, which matches the name the field
        // starts with.
        chooser->addItem(entry.name, entry.identifier);
    }
    auto *field
        = new QLineEdit(PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(templates.first()), stack);
    field->setObjectName(QStringLiteral("newItemNameField"));
    layout->addWidget(chooser);
    layout->addWidget(field);
    // Another choice replaces what was typed with that template's name.
    QObject::connect(chooser, &QComboBox::activated, field, [chooser, field] {
        if (const auto chosen
            = PLMNewFileTemplateStore::sharedStore().templateWithIdentifier(chooser->currentData().toString())) {
            field->setText(PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(*chosen));
        }
    });
    PLMSetAlertAccessoryView(alert, stack);
    const QPointer<QComboBox> choice(chooser);
    const QPointer<QLineEdit> text(field);
    PLMBeginAlertSheet(alert, window.window(), [guard, choice, text](PLMAlertAnswer response) {
        // The chooser and field belong to the alert, so they are tracked by QPointer and may be
        // gone along with the window.
        if (!guard || !choice || !text) {
            return;
        }
        // Answers follow the button order given above: first is Create, second is Manage
        // Templates. Cancel matches neither and does nothing.
        if (response == PLMAlertAnswer::FirstButton) {
            createNewFileFromTemplate(*guard, choice->currentData().toString(), text->text());
        } else if (response == PLMAlertAnswer::SecondButton) {
            guard->handleCommand(PLMCommand::ManageNewFileTemplates);
        }
    });
    PLMFocusNameField(field);
}
