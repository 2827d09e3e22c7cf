// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestFakeRemote.h"

#include "core/PLMErrors.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes `bytes` with O_EXCL, as a provider must; false when it could not.
bool writeExclusive(const QString &path, const QByteArray &bytes, int mode)
{
    // O_EXCL makes an existing name fail, a symbolic link included, so nothing already at `path`
    // is overwritten or followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode & 07777);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure. The fchmod() that follows sets the exact mode, because
    // open() applies the umask: 0666 under umask 022 would stay 0644.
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
    // Queued timers share m_state and may fire after this object is gone. They check this flag
    // before they touch the object or call a completion, so a request still pending at destruction
    // is never answered.
    m_state->alive = false;
}

QUrl PLMTestFakeRemote::url(const QByteArray &encodedPath)
{
    // The path stays percent-encoded, so "/a%2Fb" remains one name instead of becoming two path
    // components.
    return QUrl(QStringLiteral("plm-connection://fake") + QString::fromLatin1(encodedPath), QUrl::StrictMode);
}

void PLMTestFakeRemote::script(const QByteArray &encodedPath, Script script)
{
    // Lookups use the URL's fully encoded path, so the key has to be in that form: "/a%20b", not
    // "/a b". A second script for the same path replaces the first.
    m_scripts.insert(encodedPath, std::move(script));
}

PLMDownloadCancel PLMTestFakeRemote::downloadURL(const QUrl &remoteURL, const QUrl &localFileURL,
                                                 PLMDownloadProgress progress, PLMErrorCompletion completion)
{
    const QByteArray encodedPath = remoteURL.path(QUrl::FullyEncoded).toUtf8();
    const Script script = scriptFor(remoteURL, Download);
    std::shared_ptr<State> state = m_state;
    state->requested.append(remoteURL);
    // Counts from the call until finish(), and uploads share the counter: two downloads and an
    // upload begun before any of them ends make mostAtOnce 3.
    state->mostAtOnce = std::max(state->mostAtOnce, ++state->running);

    // Content and mode are settled during the call, so a change to the source file within the
    // latency does not reach the download.
    QByteArray content;
    int mode = 0644;
    if (script.content) {
        content = *script.content;
    } else {
        // A name the folder lacks leaves the content empty and the mode 0644, and the download
        // still succeeds; a server error has to be scripted.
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
    // Shared by the timer and the cancel function: whichever finishes first sets it, and the other
    // then does nothing, so `completion` runs at most once.
    auto ended = std::make_shared<bool>(false);
    auto finish = [state, ended, completion](PLMOptionalError error) {
        if (*ended || !state->alive) {
            return;
        }
        *ended = true;
        --state->running;
        completion(std::move(error));
    };

    // Written during the call, before the latency, so the partial file is there however early the
    // cancel comes. Five bytes of content leave two.
    if (script.waitForCancel) {
        if (writeExclusive(local, content.left(content.size() / 2), mode)) {
            state->written.append(local);
        }
    }
    QTimer::singleShot(script.latency, [state, ended, script, progress, finish, local, content, mode] {
        if (*ended || !state->alive) {
            return;
        }
        // Reports go out before the outcome is decided, so a download that fails or waits for its
        // cancel can show progress first.
        for (const Report &report : script.reports) {
            progress(report.fraction, report.completedBytes, report.totalBytes);
        }
        // Leaves the download counted as running; from here only the cancel function can finish
        // it.
        if (script.waitForCancel) {
            return;
        }
        // Checked before the write, so a scripted error leaves no local file.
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
    // Counts each call, even one after the download has ended. The zero timer puts the completion
    // off to the event loop, so the caller is never re-entered from its own cancel.
    return [state, finish] {
        ++state->cancels;
        QTimer::singleShot(0, [finish] { finish(PLMCancellationError(QStringLiteral("Download cancelled."))); });
    };
}

QString PLMTestFakeRemote::localPath(const QUrl &url) const
{
    // Decoding turns "%2F" into a real separator: "/a%2Fb" maps to a/b below the folder. Such
    // names need scripted content to be served as one name.
    return m_folder + QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
}

PLMTestFakeRemote::Script PLMTestFakeRemote::scriptFor(const QUrl &url, Operation operation) const
{
    QByteArray encodedPath = url.path(QUrl::FullyEncoded).toUtf8();
    auto found = m_scripts.constFind(encodedPath);
    // Folder URLs may end in a slash, so "/docs/" also finds a script set for "/docs". An exact
    // match comes first, and the root "/" is left whole.
    if (found == m_scripts.constEnd() && encodedPath.endsWith('/') && encodedPath.size() > 1) {
        encodedPath.chop(1);
        found = m_scripts.constFind(encodedPath);
    }
    // A script whose mask leaves out this operation counts as none: with operations List | Delete
    // (18), an upload (4) gives 18 & 4 = 0 and gets the default, an immediate success without
    // reports.
    if (found == m_scripts.constEnd() || (found->operations & operation) == 0) {
        return {};
    }
    return *found;
}

void PLMTestFakeRemote::later(const Script &script, std::function<void()> answer) const
{
    // Even a latency of zero goes through the timer, so the answer never runs inside the caller.
    // Answers may capture the fake itself, since they run only while `alive` is set.
    QTimer::singleShot(script.latency, [state = m_state, answer = std::move(answer)] {
        if (state->alive) {
            answer();
        }
    });
}

void PLMTestFakeRemote::addListedItem(const QByteArray &folderEncodedPath, PLMItemRef item)
{
    // The key has no trailing slash except for the root, "/": listURL() trims its own path to that
    // form before the lookup.
    m_listedItems[folderEncodedPath].append(std::move(item));
}

bool PLMTestFakeRemote::canHandleURL(const QUrl &url) const
{
    return url.scheme() == scheme();
}

void PLMTestFakeRemote::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    m_state->listed.append(url);
    const Script script = scriptFor(url, List);
    QByteArray folderPath = url.path(QUrl::FullyEncoded).toUtf8();
    if (folderPath.size() > 1 && folderPath.endsWith('/')) {
        folderPath.chop(1);
    }
    const PLMItemList extra = m_listedItems.value(folderPath.isEmpty() ? QByteArray("/") : folderPath);
    // The scripted items were copied at the call, but the folder is read only when the answer is
    // due, so files added during the latency are listed.
    later(script, [this, url, hidden, script, extra, completion] {
        if (script.errorCode != 0) {
            completion({}, PLMError(script.errorCode, QStringLiteral("The server answered %1.").arg(script.errorCode)));
            return;
        }
        const QDir folder(localPath(url));
        if (!folder.exists()) {
            completion({}, PLMError(550, QStringLiteral("The folder does not exist.")));
            return;
        }
        PLMItemList items;
        // Links are followed, as a server lists them.
        const QFileInfoList entries
            = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (hidden == PLMHiddenItems::Skip && entry.fileName().startsWith(u'.')) {
                continue;
            }
            // True for a link to a folder as well, which is therefore listed as a folder with size
            // 0.
            const bool directory = entry.isDir();
            items.append(PLMItem::itemWithName(
                entry.fileName(),
                PLMConnectionURLByAppendingName(url, entry.fileName(),
                                                directory ? PLMItemIsDirectory::Yes : PLMItemIsDirectory::No),
                directory ? PLMItemKindFolder : PLMItemKindFile, directory ? 0 : quint64(entry.size()), {}, {},
                std::nullopt));
        }
        // Added after the loop, so these items are neither filtered as hidden nor sorted among the
        // folder's own.
        items.append(extra);
        completion(items, std::nullopt);
    });
}

void PLMTestFakeRemote::createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion)
{
    // The script is looked up under the new folder's own URL, not its parent's: to fail "new" in
    // "/docs", script "/docs/new".
    const QUrl url = PLMConnectionURLByAppendingName(parent, name, PLMItemIsDirectory::Yes);
    const Script script = scriptFor(url, Create);
    later(script, [this, url, script, completion] {
        if (script.errorCode != 0) {
            completion(PLMError(script.errorCode, QStringLiteral("The server answered %1.").arg(script.errorCode)));
            return;
        }
        // mkdir() makes a single level, so an absent parent gives 550 just as an existing folder
        // does.
        if (!QDir().mkdir(localPath(url))) {
            completion(PLMError(550, QStringLiteral("Could not create the folder.")));
            return;
        }
        completion(std::nullopt);
    });
}

void PLMTestFakeRemote::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    // One scripted error fails the whole request before anything is deleted. With several, the
    // last in the list gives the code and the latency; with none, the answer comes without delay.
    Script failing;
    for (const QUrl &url : urls) {
        if (const Script script = scriptFor(url, Delete); script.errorCode != 0) {
            failing = script;
        }
    }
    later(failing, [this, urls, failing, completion] {
        if (failing.errorCode != 0) {
            completion(PLMError(failing.errorCode, QStringLiteral("The server answered %1.").arg(failing.errorCode)));
            return;
        }
        for (const QUrl &url : urls) {
            // Recorded before the removal and whatever its result, so deleted() lists what was
            // asked for.
            m_state->deleted.append(url);
            const QString path = localPath(url);
            const QFileInfo info(path);
            // A link to a folder is removed as a link; removeRecursively() would empty the folder
            // it points to.
            if (info.isDir() && !info.isSymLink()) {
                QDir(path).removeRecursively();
            } else {
                QFile::remove(path);
            }
        }
        completion(std::nullopt);
    });
}

void PLMTestFakeRemote::renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion)
{
    // Renames consult no script and have no latency, so the only error is a real one.
    later({}, [this, url, name, completion] {
        const QString from = localPath(url);
        // QFile::rename() does not overwrite, so a name already taken ends in 553.
        const bool renamed = QFile::rename(from, QFileInfo(from).path() + u'/' + name);
        completion(renamed ? PLMOptionalError() : PLMError(553, QStringLiteral("Could not rename.")));
    });
}

PLMDownloadCancel PLMTestFakeRemote::uploadFileURL(const QUrl &localFileURL, const QUrl &remoteURL, bool allowOverwrite,
                                                   PLMDownloadProgress progress, PLMErrorCompletion completion)
{
    const Script script = scriptFor(remoteURL, Upload);
    std::shared_ptr<State> state = m_state;
    state->mostAtOnce = std::max(state->mostAtOnce, ++state->running);
    // Works as in downloadURL(): the timer and the cancel function compete, and the first to
    // finish wins.
    auto ended = std::make_shared<bool>(false);
    auto finish = [state, ended, completion](PLMOptionalError error) {
        if (*ended || !state->alive) {
            return;
        }
        *ended = true;
        --state->running;
        completion(std::move(error));
    };
    const QString target = localPath(remoteURL);
    const QString source = localFileURL.toLocalFile();
    QTimer::singleShot(
        script.latency, [state, ended, script, progress, finish, target, source, allowOverwrite, remoteURL] {
            if (*ended || !state->alive) {
                return;
            }
            for (const Report &report : script.reports) {
                // An upload may be started without a progress callback; downloadURL() calls its
                // own unchecked, so a download with scripted reports needs one.
                if (progress) {
                    progress(report.fraction, report.completedBytes, report.totalBytes);
                }
            }
            if (script.waitForCancel) {
                return;
            }
            // Comes before the look at the target, so a scripted error wins over 546 and leaves an
            // existing file untouched.
            if (script.errorCode != 0) {
                finish(PLMError(script.errorCode, QStringLiteral("The server answered %1.").arg(script.errorCode)));
                return;
            }
            if (QFileInfo::exists(target) && !allowOverwrite) {
                finish(PLMError(546, QStringLiteral("An item with that name already exists.")));
                return;
            }
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly)) {
                finish(PLMErrorValue::fromFileErrno(ENOENT, source, PLMFileAccess::Read));
                return;
            }
            // Removing first makes the write create a new file: if the target is a link, the link
            // is replaced and the file it points to keeps its content.
            QFile::remove(target);
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0) {
                finish(PLMError(549, QStringLiteral("Could not write the file.")));
                return;
            }
            // Reached only after a successful write, so uploaded() leaves out refused, failed and
            // cancelled uploads.
            state->uploaded.append(remoteURL);
            finish(std::nullopt);
        });
    return [state, finish] {
        ++state->cancels;
        QTimer::singleShot(0, [finish] { finish(PLMCancellationError(QStringLiteral("Upload cancelled."))); });
    };
}
