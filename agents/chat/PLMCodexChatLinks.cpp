// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatLinks.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"
#include "viewers/PLMInternalEditorWindowController.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Opens the links of a chat. openLink passes web addresses on, ignores other links that are not
// local, and has a local path checked on a worker within this limit. The result comes back to
// openFileLink, which gives a folder to the folder opener and a file to the configured editor or
// to an internal editor window. Failures are reported through statusMessage. Callbacks that come
// back to this object later are wrapped by m_lifetime, which the destructor ends.
constexpr auto kLinkCheckLimit = 2000ms;

// Missing also stands for things that exist but are neither a regular file nor a folder.
enum class LinkTarget { Missing, File, Folder };

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling one as
// missing. Any failure, such as a folder that may not be searched, also reads as missing. The call
// can block, so it belongs on a worker.
LinkTarget linkTargetAt(const QByteArray &path)
{
    struct stat status {
    };
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0) {
        return LinkTarget::Missing;
    }
    if (S_ISDIR(status.st_mode)) {
        return LinkTarget::Folder;
    }
    // A device or a FIFO would hang or flood an editor.
    return S_ISREG(status.st_mode) ? LinkTarget::File : LinkTarget::Missing;
}

} // namespace

PLMCodexChatLinks::PLMCodexChatLinks(const FolderOpener &folderOpener, QObject *parent)
    : QObject(parent), m_folderOpener(folderOpener)
{
}

PLMCodexChatLinks::~PLMCodexChatLinks()
{
    m_lifetime.end();
}

void PLMCodexChatLinks::openLink(const QUrl &url)
{
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        PLMWorkspaceOpenURLAsync(url, m_lifetime.guard([this](PLMOptionalError error) {
            if (error) {
                Q_EMIT statusMessage(error->localizedDescription());
            }
        }));
        return;
    }
    // Other schemes, such as "mailto:", do nothing and give no message.
    if (!url.isLocalFile()) {
        return;
    }
    // Whether it exists, and what it is, is asked on a worker under a time
    // limit: the link may point into a mount that no longer answers.
    const QByteArray path = PLMCleanLocalPathBytes(url);
    auto opened = m_lifetime.guard([this](const QByteArray &found, LinkTarget target) {
        if (target == LinkTarget::Missing) {
            Q_EMIT statusMessage(QStringLiteral("Linked file was not found."));
            return;
        }
        openFileLink(QFile::decodeName(found), target == LinkTarget::Folder);
    });
    auto notFound = m_lifetime.guard([this] { Q_EMIT statusMessage(QStringLiteral("Linked file was not found.")); });
    PLMRunTimedWork(
        kLinkCheckLimit,
        [path, opened]() mutable -> PLMBlock {
            QByteArray found = path;
            // The whole path is tried first, so a file whose name really ends in ":12" is found
            // under that name.
            LinkTarget target = linkTargetAt(found);
            if (target == LinkTarget::Missing) {
                // "file.cpp:12" or "file.cpp:12:5": the file, at a line.
                static const QRegularExpression position(QStringLiteral(":\\d+(:\\d+)?$"));
                // Latin-1 makes one character of each byte, so the match position is also a byte
                // offset into `path`. In "é.c:12" the colon is at byte 4, as "é" takes two bytes
                // in UTF-8; decoded text would give 3 and cut the name short.
                const QRegularExpressionMatch match = position.match(QString::fromLatin1(path));
                if (match.hasMatch()) {
                    // For "file.cpp:12:5" the match starts at 8, which leaves "file.cpp".
                    found = path.left(match.capturedStart());
                    target = linkTargetAt(found);
                }
            }
            // The worker only returns the outcome as a block; it does not call `opened` itself,
            // since that emits signals and opens windows.
            return [opened, found, target]() mutable { opened(found, target); };
        },
        notFound);
}

void PLMCodexChatLinks::openFileLink(const QString &path, bool folder)
{
    if (folder) {
        // Without a folder opener, a link to a folder does nothing.
        if (m_folderOpener) {
            m_folderOpener(QUrl::fromLocalFile(path));
        }
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const QString editor = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingEditFilesWith));
    const auto internal = [this, url] { keepEditorWindow(new PLMInternalEditorWindowController(url)); };
    if (!PLMAppCatalog::namesEditorApplication(editor)) {
        internal();
        return;
    }
    // A file the agent named never goes to the default application: the
    // configured editor when it resolves to one, else the internal editor.
    auto resolved = m_lifetime.guard([this, url, internal](const std::optional<QUrl> &application) {
        // The setting names an editor, but no application was found for it.
        if (!application) {
            internal();
            return;
        }
        PLMWorkspaceOpenURLsWithApplicationAsync(
            {url}, application->isLocalFile() ? application->toLocalFile() : application->toString(),
            m_lifetime.guard([this](PLMOptionalError error) {
                if (error) {
                    Q_EMIT statusMessage(error->localizedDescription());
                }
            }));
    });
    // The lookup runs on a worker, and its result is sent back before `resolved` is called,
    // because that may create an editor window.
    PLMDispatch::globalQueue()->async([editor, resolved = std::move(resolved)]() mutable {
        const std::optional<QUrl> application = PLMAppCatalog::editorApplicationForStoredValue(editor);
        PLMDispatch::async([resolved = std::move(resolved), application]() mutable { resolved(application); });
    });
}

// Takes ownership of `object`: it is deleted at once if it is no window controller or has no
// window, otherwise after its window closes.
void PLMCodexChatLinks::keepEditorWindow(QObject *object)
{
    auto *controller = qobject_cast<PLMWindowController *>(object);
    if (controller == nullptr || controller->window() == nullptr) {
        delete object;
        return;
    }
    // The window lives until it closes, whatever happens to the chat.
    const QPointer<PLMWindowController> kept(controller);
    // The list does not own the controllers; an entry turns null when its controller is deleted.
    m_editorWindows.append(QPointer<QObject>(controller));
    new PLMWindowCloseWatcher(
        controller->window(),
        [kept] {
            if (kept) {
                // Deleted later, not here, because this runs while the controller's own window is
                // still closing.
                kept->deleteLater();
            }
        },
        controller);
    controller->showWindow();
    controller->center();
}
