// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMStoredApplicationOpening.h"

#include "core/PLMWorkspaceOpening.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "platform/PLMDispatch.h"

// The stored setting is resolved on a serial queue and the result carried back to the main thread,
// where it leads either to `missing` or to the status line, `opening` and an asynchronous open.
// The window may close during either wait, so it is tested after both.
void PLMOpenURLsWithStoredApplication(PLMWindowHost &host, const QList<QUrl> &urls, const QString &stored,
                                      std::optional<QUrl> (*resolve)(const QString &), const QString &action,
                                      std::function<void()> opening, std::function<void()> missing)
{
    const PLMWindowHostPointer window(host);
    auto resolved = [window, urls, action, opening = std::move(opening),
                     missing = std::move(missing)](std::optional<QUrl> application) {
        if (!window) {
            return;
        }
        if (!application) {
            missing();
            return;
        }
        window->setStatusMessage(QStringLiteral("%1 %2").arg(action, PLMDisplayNameForURLs(urls)));
        opening();
        PLMWorkspaceOpenURLsWithApplicationAsync(
            urls, application->isLocalFile() ? application->toLocalFile() : application->toString(),
            [window](PLMOptionalError error) {
                if (error && window) {
                    window->showError(*error);
                }
            });
    };
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.stored-application"))
        ->async([stored, resolve, resolved = std::move(resolved)]() mutable {
            // Only `resolve` runs here; `resolved` is just moved onward, since its window guard
            // must be read on the thread that destroys the window.
            std::optional<QUrl> application = resolve(stored);
            PLMDispatch::async([resolved = std::move(resolved), application]() mutable { resolved(application); });
        });
}
