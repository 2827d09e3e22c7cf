// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMArchiveCompression.h"

#include "core/PLMErrors.h"
#include "jobs/archives/PLMArchiveToolLog.h"
#include "jobs/archives/PLMEncryptedZip.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMTreeWalk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Compresses a set of files and folders into one new archive and blocks the caller until that is
// done, has failed or was cancelled. PLMCreateArchive checks the names, sets up a work folder and
// a hidden output folder, and then either writes an encrypted zip in this process or runs the
// format's tool once for each group of sources. While a tool runs, a loop polls it at this
// interval for cancellation, progress and output. The archive gets its final name only after the
// last run has succeeded, and the two folder objects clean up on every return.
constexpr double kPollSeconds = 0.25;

QByteArray lastComponent(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// "/a/b" gives "/a", while "/a" gives "/" and not an empty path, which could not be opened as a
// folder.
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Where the tool writes: a hidden folder of ours beside the archive, so that
// the tool's own temporaries (zip's "zi…") land there too; recorded in the
// temporaries journal for as long as it exists. The archive's suffix is the
// format's extension, which the tool goes by.
class HiddenOutput
{
public:
    HiddenOutput(const QString &archivePath, const QString &extension)
    {
        m_folder = QFile::encodeName(QFileInfo(archivePath).path()) + "/.plm-"
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        // Mode 0700 keeps other users out of the half-written archive. The folder must be new: if
        // the name exists, mkdir fails and the error is kept for the caller.
        if (::mkdir(m_folder.constData(), 0700) != 0) {
            m_error = errno;
            return;
        }
        m_journal = PLMTemporaryJournal::recordPath(m_folder);
        m_path = QFile::decodeName(m_folder) + QStringLiteral("/archive.") + extension;
    }
    ~HiddenOutput() { discard(); }
    HiddenOutput(const HiddenOutput &) = delete;
    HiddenOutput &operator=(const HiddenOutput &) = delete;

    int error() const { return m_error; }
    const QString &path() const { return m_path; }
    QByteArray bytes() const { return QFile::encodeName(m_path); }

    void discard()
    {
        // After a failed mkdir the folder is not ours, so it is left alone. Clearing the name at
        // the end makes a second call do nothing, which lets the destructor follow an explicit
        // discard.
        if (m_error == 0 && !m_folder.isEmpty()) {
            (void)PLMRemoveTree(m_folder);
            // The journal entry is closed only after the removal, so the folder stays on record
            // while anything of it may be left.
            PLMTemporaryJournal::done(m_journal);
            m_folder.clear();
        }
    }

private:
    QByteArray m_folder;
    QString m_path;
    quint64 m_journal = 0;
    int m_error = 0;
};

// The folder of the program's own temporaries for one run (the name list,
// links to the sources), removed with it.
class WorkFolder
{
public:
    // A constructor cannot return the failure, so it is kept in m_error and the caller has to ask
    // error() before using path(), which is empty then.
    WorkFolder()
    {
        const PLMResult<QString> made = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("plm-compress-"));
        if (made) {
            m_path = *made;
        } else {
            m_error = made.error();
        }
    }
    ~WorkFolder()
    {
        if (!m_path.isEmpty()) {
            (void)PLMRemoveTree(QFile::encodeName(m_path));
        }
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    const PLMOptionalError &error() const { return m_error; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    PLMOptionalError m_error;
};

// Whether the folder of `path` has (next to) no room left for us.
bool volumeIsFull(const QByteArray &path)
{
    struct statvfs volume {
    };
    // A volume that cannot be asked counts as not full, so the caller keeps the error it already
    // has.
    if (::statvfs(parentOf(path).constData(), &volume) != 0) {
        return false;
    }
    // With blocks of 4096 bytes, 15 free ones (61440 bytes) count as full and 16 (65536 bytes) do
    // not. f_bavail leaves out the blocks reserved for root.
    return quint64(volume.f_bavail) * volume.f_frsize < 64 * 1024;
}

// What zip and 7-Zip are given for `name` in `directory`: every item below
// it by its path, as they would otherwise follow links; folders only where
// `folders` says so (7-Zip takes a folder with all it holds) and always when
// empty. Sources from several folders are links in a folder of ours: the
// top one is followed, nothing below it. Neither file, folder nor link (a
// socket, a pipe, a device) goes in `leftOut`, as no tool can store it.
void listItems(const QByteArray &directory, const QByteArray &name, bool top, bool folders, QList<QByteArray> &items,
               QList<QByteArray> &leftOut)
{
    const QByteArray path = directory + '/' + name;
    struct stat status {
    };
    // Only a top item is looked at through its link. Below it lstat sees the links themselves, so
    // a link back to a parent folder cannot make the recursion endless.
    if ((top ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status)) != 0) {
        items.append(name); // the tool says what is wrong with it
        return;
    }
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
        items.append(name);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        leftOut.append(name);
        return;
    }
    DIR *folder = ::opendir(path.constData());
    // A folder that cannot be read is still listed, which leaves it to the tool to report the
    // problem.
    if (folder == nullptr) {
        items.append(name);
        return;
    }
    std::vector<QByteArray> children = PLMFolderEntryNames(folder);
    ::closedir(folder);
    // The order in which a folder is read is not defined; sorting gives the same archive order on
    // each run.
    std::sort(children.begin(), children.end());
    struct stat own {
    };
    // For a source that is itself a link to a folder, zip's -y would store the name as a link
    // while the items below need it to be a folder. So only its contents are listed.
    const bool followedLink = top && ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode);
    // A folder d with files a and b gives d, d/a and d/b for zip, but only d/a and d/b for 7-Zip.
    // An empty d is listed for both, as it would otherwise be lost.
    if ((folders && !followedLink) || children.empty()) {
        items.append(name);
    }
    for (const QByteArray &child : children) {
        listItems(directory, name + '/' + child, false, folders, items, leftOut);
    }
}

// Moves the finished archive to its reserved name; anything else removes it.
PLMOptionalError finishArchive(const PLMOptionalError &error, HiddenOutput &hidden, const QString &archivePath)
{
    if (error) {
        hidden.discard();
        return error;
    }
    // The rename fails if something has taken the name in the meantime, so an existing file is
    // never overwritten; the new archive is then dropped and the error returned. Both paths lie in
    // the same folder tree, so no data is copied.
    if (const auto renamed = PLMRenameNoReplace(hidden.bytes(), QFile::encodeName(archivePath)); !renamed) {
        hidden.discard();
        return renamed.error();
    }
    hidden.discard();
    return std::nullopt;
}

} // namespace

// Maps the bytes read to the range from 0.02 to 0.9035, which leaves the end of the bar for the
// steps after reading. Half read gives 0.02 + 0.93 * 0.5 = 0.485. An unknown or zero total stands
// still at 0.0665 instead of dividing by zero.
double PLMCompressionProgress(quint64 bytesRead, quint64 totalBytes)
{
    const double ratio = totalBytes == 0 ? 0.05 : double(bytesRead) / double(totalBytes);
    return 0.02 + 0.93 * std::min(ratio, 0.95);
}

// The sum serves as the measure for progress only. Sources that cannot be examined are skipped
// here, and the failure shows up when the archive is written.
quint64 PLMTotalSizeForURLs(const QList<QUrl> &sources)
{
    quint64 total = 0;
    for (const QUrl &url : sources) {
        const QByteArray path = PLMCleanLocalPathBytes(url);
        struct stat status {
        };
        if (::lstat(path.constData(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            PLMWalkTree(path, {PLMTreeStatus::NonFolders, false}, [&total](const PLMTreeEntry &entry) {
                // Links, sockets and devices inside a folder add nothing; a source that is a link
                // itself adds just the length of the link, as lstat does not follow it.
                if (entry.hasStatus && S_ISREG(entry.mode)) {
                    total += entry.size;
                }
                return PLMTreeStep::Enter;
            });
        } else {
            total += quint64(status.st_size);
        }
    }
    return total;
}

// Gives 0 when the process is gone or its counters may not be read, so a caller has to remember
// the highest value itself. The rchar counter covers all that the process reads, its libraries and
// name list included, and can therefore pass the total size of the sources.
quint64 PLMProcessBytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toULongLong();
        }
    }
    return 0;
}

PLMOptionalError PLMCreateArchive(const PLMCompressionRequest &request, const PLMCompressionHooks &hooks)
{
    if (request.sources.isEmpty()) {
        return PLMError(kPLMArchiveToolFailedError, QStringLiteral("There is nothing to compress."));
    }

    // A private folder for the name list and, when needed, the links.
    const WorkFolder work;
    if (work.error()) {
        return work.error();
    }
    const QByteArray workPath = QFile::encodeName(work.path());

    QList<QByteArray> paths;
    for (const QUrl &url : request.sources) {
        paths.append(PLMCleanLocalPathBytes(url));
    }
    QByteArray directory = parentOf(paths.first());
    bool oneFolder = true;
    for (const QByteArray &path : paths) {
        // One source with another parent is enough to turn this off for good; it decides below
        // between working in the real folder and working through links.
        oneFolder = oneFolder && parentOf(path) == directory;
    }
    QList<QByteArray> names;
    QSet<QByteArray> seen;
    for (const QByteArray &path : paths) {
        const QByteArray name = lastComponent(path);
        // Names are compared without their folders: /a/x and /b/x collide, and so does the same
        // path given twice. The links made below need this too, as two of them could not share a
        // name.
        if (seen.contains(name)) {
            return PLMError(kPLMArchiveNameRefusedError,
                            QStringLiteral("More than one item is named “%1”; an archive cannot hold both.")
                                .arg(QFile::decodeName(name)));
        }
        seen.insert(name);
        // names and paths stay parallel: the loops below pair them by index.
        names.append(name);
    }
    // Each source from several folders keeps its own name: a link named
    // after it, for the tools that follow links given by name.
    const QByteArray links = workPath + "/sources";
    if (!oneFolder) {
        if (::mkdir(links.constData(), 0700) != 0) {
            return PLMErrorValue::fromErrno(errno);
        }
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (::symlink(paths[i].constData(), QByteArray(links + '/' + names[i]).constData()) != 0) {
                return PLMErrorValue::fromErrno(errno);
            }
        }
        // From here on the names are looked up in the folder of links, and the sources' real
        // folders are reached only through paths.
        directory = links;
    }

    // Created after the work folder and thus destroyed before it. An early return below needs no
    // clean-up of its own, since the destructor removes the partial archive.
    HiddenOutput hidden(request.archivePath, request.format.identifier);
    if (hidden.error() != 0) {
        return PLMErrorValue::fromFileErrno(hidden.error(), request.archivePath, PLMFileAccess::Write);
    }
    const QString hiddenPath = hidden.path();
    if (request.format.identifier == QLatin1String("zip") && !request.password.isEmpty()) {
        if (hooks.log) {
            hooks.log(QStringLiteral("zip %1").arg(QFileInfo(request.archivePath).fileName()));
        }
        const quint64 total = PLMTotalSizeForURLs(request.sources);
        QElapsedTimer sinceReport;
        sinceReport.start();
        PLMOptionalError error
            = PLMWriteEncryptedZip(hiddenPath, directory, names, std::clamp(request.level, 0, 9), request.password,
                                   hooks.isCancelled, [&](quint64 bytesRead) {
                                       // The writer may report far more often than anyone can see,
                                       // so reports are held to one in 250 milliseconds.
                                       if (hooks.progress && sinceReport.elapsed() >= qint64(kPollSeconds * 1000)) {
                                           sinceReport.restart();
                                           hooks.progress(PLMCompressionProgress(bytesRead, total));
                                       }
                                   });
        // Told with the name the user chose, not the hidden one.
        if (error && !PLMErrorIsCancellation(*error)
            && (error->code() == PLMFileWriteOutOfSpaceError || volumeIsFull(hidden.bytes()))) {
            error = PLMErrorValue::fromFileErrno(ENOSPC, request.archivePath, PLMFileAccess::Write);
        }
        return finishArchive(error, hidden, request.archivePath);
    }
    // zip and 7-Zip keep links as links only for the items they are given
    // one by one, so they never see the links to sources from several
    // folders: they run once in each folder and add to the same archive.
    const bool zip = request.format.identifier == QLatin1String("zip");
    struct Group {
        QByteArray directory;
        QList<QByteArray> names;
    };
    QList<Group> groups;
    // For /a/x, /b/y and /a/z, zip gets two groups, x and z in /a and y in /b, in the order in
    // which the folders first appear. The other tools get a single group of x, y and z in the
    // folder of links.
    if (oneFolder || !(zip || request.format.identifier == QLatin1String("7z"))) {
        groups.append({directory, names});
    } else {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QByteArray parent = parentOf(paths[i]);
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&parent](const Group &each) { return each.directory == parent; });
            if (group == groups.end()) {
                groups.append({parent, {}});
                group = groups.end() - 1;
            }
            group->names.append(names[i]);
        }
    }
    const quint64 total = PLMTotalSizeForURLs(request.sources);
    quint64 readBefore = 0;
    // Each group adds to the same hidden archive, so the runs must follow one another. If one
    // fails, the groups already stored are dropped with it.
    for (const Group &group : std::as_const(groups)) {
        PLMArchiveJob job;
        job.format = request.format;
        job.archivePath = hiddenPath;
        job.names = group.names;
        if (zip || request.format.identifier == QLatin1String("7z")) {
            QList<QByteArray> items;
            QList<QByteArray> leftOut;
            for (const QByteArray &name : std::as_const(group.names)) {
                // The folder entries are wanted by zip alone: 7-Zip would add everything below a
                // listed folder by itself, and the items would come twice.
                listItems(group.directory, name, true, zip, items, leftOut);
            }
            if (!leftOut.isEmpty() && hooks.log) {
                QStringList shown;
                for (const QByteArray &item : std::as_const(leftOut)) {
                    shown.append(QFile::decodeName(item));
                }
                hooks.log(QStringLiteral("Left out (a socket, pipe or device cannot be stored): %1")
                              .arg(shown.join(QStringLiteral(", "))));
            }
            if (items.isEmpty()) {
                return PLMError(kPLMArchiveToolFailedError, QStringLiteral("There is nothing to compress."));
            }
            job.names = items;
        }
        job.listFilePath = work.path() + QStringLiteral("/names.txt");
        job.level = request.level;
        job.password = request.password;
        job.recoveryRecord = request.recoveryRecord;
        job.encodeFileNames = request.encodeFileNames;
        // Only true when the links were made above; with one common folder the group works in that
        // folder and the names are taken as they are.
        job.namesAreLinks = group.directory == links;
        auto built = PLMArchiveCommandFor(job);
        if (const auto *error = std::get_if<PLMErrorValue>(&built)) {
            return *error;
        }
        const PLMArchiveCommand &command = std::get<PLMArchiveCommand>(built);
        // Only the 7z and rar branches fill this. The file is opened anew for each group, which
        // empties it, so no names of the previous group remain.
        if (!command.listFile.isEmpty()) {
            QFile list(job.listFilePath);
            if (!list.open(QIODevice::WriteOnly) || list.write(command.listFile) != command.listFile.size()) {
                return PLMErrorValue::fromErrno(EIO);
            }
        }

        QStringList environment = hooks.baseEnvironment;
        for (const QString &entry : command.environment) {
            // The key keeps its equals sign, so that LANG= replaces LANG=C but leaves LANGUAGE=de
            // in place.
            const QString key = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            environment.erase(std::remove_if(environment.begin(), environment.end(),
                                             [&](const QString &e) { return e.startsWith(key); }),
                              environment.end());
            environment.append(entry);
        }
        if (hooks.log) {
            hooks.log(QStringLiteral("%1 %2").arg(QFileInfo(command.program).fileName(),
                                                  QFileInfo(request.archivePath).fileName()));
        }

        PLMOptionalError launchError;
        PLMLongRunningProcess::Request launch{
            command.program, command.arguments, environment, group.directory,
            command.standardInput.isEmpty() ? std::nullopt : std::optional<QByteArray>(command.standardInput)};
        if (!command.terminalPassword.isEmpty()) {
            launch.terminalSecret = command.terminalPassword;
            launch.terminalAnswers = command.terminalAnswers;
        }
        const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(launch, &launchError);
        if (!process) {
            return launchError;
        }
        if (hooks.started) {
            hooks.started(process);
        }
        PLMArchiveToolLog output;
        QString lastLines; // for telling a full volume
        const auto forward = [&hooks, &lastLines](const QStringList &lines) {
            if (lines.isEmpty()) {
                return;
            }
            // Output arrives in pieces, so the last 4096 characters are kept across the polls.
            // That is enough to find the message about a full disk without holding the whole
            // output.
            lastLines = QString(lastLines + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))).right(4096);
            if (hooks.log) {
                hooks.log(lines.join(QLatin1Char('\n')));
            }
        };
        bool cancelled = false;
        quint64 lastRead = 0;
        for (;;) {
            // The signal is sent once, and the loop then goes on until the process has really
            // ended; only after that may its output folder be removed.
            if (!cancelled && hooks.isCancelled && hooks.isCancelled()) {
                cancelled = true;
                process->terminate();
            }
            // Read before waiting: after the exit the numbers are gone.
            const quint64 read = PLMProcessBytesRead(process->processGroup());
            // The counter reads 0 once the process is gone, so the maximum keeps the last real
            // value for readBefore.
            lastRead = std::max(lastRead, read);
            if (!cancelled && hooks.progress) {
                hooks.progress(PLMCompressionProgress(readBefore + read, total));
            }
            // This wait also paces the loop: it returns as soon as the process ends, or after a
            // quarter of a second.
            const bool exited = process->waitForExit(kPollSeconds);
            // Taken after the wait, so that what the tool wrote just before it ended is not
            // missed; finish() then hands over what the log still holds.
            forward(output.take(process->takeOutput()));
            if (exited) {
                forward(output.finish());
                break;
            }
        }

        // A cancelled run counts as failed even if the tool managed to exit with status 0.
        if (cancelled || process->signalled() || process->terminationStatus() != 0 || process->promptRefused()) {
            // bsdtar says only "Write error": the volume itself tells, while the
            // partial archive still fills it.
            const bool full = !cancelled
                && (lastLines.contains(QLatin1String("No space left on device"))
                    || lastLines.contains(QLatin1String("Disk quota exceeded")) || volumeIsFull(hidden.bytes()));
            hidden.discard();
            if (cancelled) {
                return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError,
                                     QStringLiteral("Operation cancelled."));
            }
            // A full volume is reported before a refused password or a bare exit status, since it
            // tells the user what to do.
            if (full) {
                return PLMErrorValue::fromFileErrno(ENOSPC, request.archivePath, PLMFileAccess::Write);
            }
            if (process->promptRefused()) {
                return PLMError(
                    kPLMArchiveToolFailedError,
                    QStringLiteral("%1 did not accept the password.").arg(QFileInfo(command.program).fileName()));
            }
            return PLMError(kPLMArchiveToolFailedError,
                            QStringLiteral("Archive tool exited with status %1.").arg(process->terminationStatus()));
        }
        // Lets the next group continue the bar: after a first group that read 300 of 1000 bytes,
        // the second starts at 300.
        readBefore += lastRead;
    }
    return finishArchive(std::nullopt, hidden, request.archivePath);
}
