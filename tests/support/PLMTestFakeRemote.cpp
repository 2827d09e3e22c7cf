// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestFakeRemote.h"

#include "core/PLMErrors.h"

#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes `bytes` with O_EXCL, as a provider must; false when it could not.
bool writeExclusive(const QString &path, const QByteArray &bytes, int mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode & 07777);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::fchmod(fd, mode & 07777);
    ::close(fd);
    return written;
}

} // namespace

PLMTestFakeRemote::PLMTestFakeRemote(QString folder) : m_folder(std::move(folder))
{
}

PLMTestFakeRemote::~PLMTestFakeRemote()
{
    m_state->alive = false;
}

QUrl PLMTestFakeRemote::url(const QByteArray &encodedPath)
{
    return QUrl(QStringLiteral("plm-connection://fake") + QString::fromLatin1(encodedPath), QUrl::StrictMode);
}

void PLMTestFakeRemote::script(const QByteArray &encodedPath, Script script)
{
    m_scripts.insert(encodedPath, std::move(script));
}

PLMDownloadCancel PLMTestFakeRemote::downloadURL(const QUrl &remoteURL, const QUrl &localFileURL,
                                                 PLMDownloadProgress progress, PLMErrorCompletion completion)
{
    const QByteArray encodedPath = remoteURL.path(QUrl::FullyEncoded).toUtf8();
    const Script script = m_scripts.value(encodedPath);
    std::shared_ptr<State> state = m_state;
    state->requested.append(remoteURL);
    state->mostAtOnce = std::max(state->mostAtOnce, ++state->running);

    QByteArray content;
    int mode = 0644;
    if (script.content) {
        content = *script.content;
    } else {
        QFile source(m_folder + QFile::decodeName(QByteArray::fromPercentEncoding(encodedPath)));
        if (source.open(QIODevice::ReadOnly)) {
            content = source.readAll();
            struct stat info;
            if (::stat(QFile::encodeName(source.fileName()).constData(), &info) == 0) {
                mode = int(info.st_mode & 07777);
            }
        }
    }
    if (script.mode) {
        mode = *script.mode;
    }
    const QString local = localFileURL.toLocalFile();
    auto ended = std::make_shared<bool>(false);
    auto finish = [state, ended, completion](PLMOptionalError error) {
        if (*ended || !state->alive) {
            return;
        }
        *ended = true;
        --state->running;
        completion(std::move(error));
    };

    if (script.waitForCancel) {
        if (writeExclusive(local, content.left(content.size() / 2), mode)) {
            state->written.append(local);
        }
    }
    QTimer::singleShot(script.latency, [state, ended, script, progress, finish, local, content, mode] {
        if (*ended || !state->alive) {
            return;
        }
        for (const Report &report : script.reports) {
            progress(report.fraction, report.completedBytes, report.totalBytes);
        }
        if (script.waitForCancel) {
            return;
        }
        if (script.errorCode != 0) {
            finish(PLMError(script.errorCode, QStringLiteral("The server answered %1.").arg(script.errorCode)));
            return;
        }
        if (!writeExclusive(local, content, mode)) {
            finish(PLMErrorValue::fromFileErrno(errno, local, PLMFileAccess::Write));
            return;
        }
        state->written.append(local);
        finish(std::nullopt);
    });
    return [state, finish] {
        ++state->cancels;
        QTimer::singleShot(0, [finish] { finish(PLMCancellationError(QStringLiteral("Download cancelled."))); });
    };
}
