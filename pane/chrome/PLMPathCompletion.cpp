// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMPathCompletion.h"

#include "core/PLMErrors.h"
#include "platform/PLMNameOrder.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
// Turns text typed as a path into an existing file or folder, or completes its last component
// against the folders on disk. Resolving expands the tilde, joins relative text to the shown
// folder, cleans the path and ends in one stat. Completing splits the text, lists the folder named
// by the first part and extends the name by what the matches share. No state is kept between
// calls, and failures come back inside the result.
QString collapsedSlashes(QString text)
{
    // One replace pass does not look again at what it wrote: "///" becomes "//" and needs a second
    // pass to reach "/".
    while (text.contains(QLatin1String("//"))) {
        text.replace(QLatin1String("//"), QLatin1String("/"));
    }
    return text;
}

// The home folder of `user` from the user database; none when unknown.
std::optional<QString> homeOfUser(const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) {
        size = 16384;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    for (;;) {
        passwd entry{};
        passwd *found = nullptr;
        const int result = getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles until it has reached 1 MiB; after
        // that ERANGE ends the search like other errors.
        if (result == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0 || found == nullptr || found->pw_dir == nullptr) {
            return std::nullopt;
        }
        // pw_dir points into `buffer`, so the text must be copied before the function returns.
        return QString::fromLocal8Bit(found->pw_dir);
    }
}

bool isDirectoryEntry(int folder, const dirent *entry)
{
    if (entry->d_type == DT_DIR) {
        return true;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
        return false;
    }
    // Links count by what they point at.
    struct stat info {
    };
    // Flag 0 makes fstatat follow links; a dangling link fails and so is not offered.
    return fstatat(folder, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

struct FolderNames {
    QStringList names;
    PLMOptionalError error;
};

// Visible folders of `path` whose names begin with `prefix`, ignoring case.
FolderNames matchingFolders(const QString &path, const QString &prefix)
{
    FolderNames result;
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        result.error = PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
        return result;
    }
    // On success the stream owns the descriptor and closedir closes it; only the failure branch
    // may close it directly. The descriptor stays open during the loop, where isDirectoryEntry
    // resolves names against it.
    DIR *folder = fdopendir(descriptor);
    if (folder == nullptr) {
        // errno is read before close, which could overwrite it.
        result.error = PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
        close(descriptor);
        return result;
    }
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue; // hidden, and "." and ".."
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(prefix, Qt::CaseInsensitive) && isDirectoryEntry(descriptor, entry)) {
            result.names.append(name);
        }
    }
    closedir(folder);
    std::sort(result.names.begin(), result.names.end(),
              [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });
    return result;
}

QString commonPrefixIgnoringCase(const QStringList &names)
{
    // Starts from the first name, whose letter case the result keeps, and shortens it against each
    // name: "Documents" and "Downloads" leave "Do". An empty list gives an empty string.
    QString prefix = names.value(0);
    for (const QString &name : names) {
        qsizetype length = 0;
        while (length < prefix.size() && length < name.size()
               && prefix.at(length).toCaseFolded() == name.at(length).toCaseFolded()) {
            ++length;
        }
        prefix.truncate(length);
    }
    return prefix;
}

PLMErrorValue invalidPath(const QString &message)
{
    return PLMError(kPLMTypedPathInvalidError, message);
}
} // namespace

PLMTypedPathParts PLMSplitTypedPath(const QString &text)
{
    QString path = collapsedSlashes(text);
    if (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    // The root stands for both parts. Completing it then finds nothing, as no file name begins
    // with a slash.
    if (path == QLatin1String("/")) {
        return {path, path};
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return {QString(), path};
    }
    if (slash == 0) {
        return {QStringLiteral("/"), path.mid(1)};
    }
    return {path.left(slash), path.mid(slash + 1)};
}

QString PLMExpandTildeInPath(const QString &path)
{
    if (!path.startsWith(u'~')) {
        return path;
    }
    const qsizetype slash = path.indexOf(u'/');
    // For "~bob/x" the slash is at 4, so the user is the 3 characters "bob" and the rest is "/x";
    // without a slash, -1 takes everything to the end.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return QDir::homePath() + rest;
    }
    if (const std::optional<QString> home = homeOfUser(user)) {
        return *home + rest;
    }
    return path;
}

PLMTypedPathResolution PLMResolveTypedPath(const QString &text, const QUrl &currentURL)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {std::nullopt, invalidPath(QStringLiteral("Enter a path."))};
    }
    QString path = PLMExpandTildeInPath(trimmed);
    // A "~user" that could not be expanded still starts with a tilde and is therefore treated as a
    // name in the shown folder.
    if (!path.startsWith(u'/')) {
        if (!currentURL.isLocalFile()) {
            return {std::nullopt, invalidPath(QStringLiteral("Relative breadcrumb paths need a local folder."))};
        }
        path = currentURL.toLocalFile() + u'/' + path;
    }
    // Cleaning works on the text alone: ".." drops the component before it without looking at
    // links.
    const QString standardized = QDir::cleanPath(path);
    struct stat info {
    };
    if (stat(QFile::encodeName(standardized).constData(), &info) != 0) {
        return {std::nullopt,
                PLMError(kPLMTypedPathNotFoundError, QStringLiteral("Path not found: %1").arg(standardized))};
    }
    return {PLMTypedPathTarget{QUrl::fromLocalFile(standardized), S_ISDIR(info.st_mode)}, std::nullopt};
}

PLMPathCompletion PLMCompleteTypedPath(const QString &text, const QUrl &currentURL)
{
    PLMPathCompletion completion;
    // Kept verbatim, unlike the trimmed text of resolving, because the breadcrumb code compares it
    // with the field before applying the answer.
    completion.typedText = text;
    const PLMTypedPathParts parts = PLMSplitTypedPath(text);
    auto fail = [&completion](const QString &message) {
        completion.statusText = message;
        completion.beep = true;
        return completion;
    };

    // "~" or "~user" alone: its home folder, when there is one.
    if (parts.parentPart.isEmpty() && parts.partialName.startsWith(u'~')) {
        if (PLMExpandTildeInPath(parts.partialName) == parts.partialName) {
            return fail(QStringLiteral("No matching folder"));
        }
        completion.completedText = parts.partialName + u'/';
        completion.selectionStart = completion.completedText->size();
        completion.statusText = QStringLiteral("Path completed");
        return completion;
    }

    QString folder;
    const QString parent = PLMExpandTildeInPath(parts.parentPart);
    if (parent.startsWith(u'/')) {
        folder = parent;
    } else if (!currentURL.isLocalFile()) {
        return fail(QStringLiteral("Relative breadcrumb paths need a local folder."));
    } else {
        folder = currentURL.toLocalFile() + u'/' + parent;
    }
    if (parts.partialName.isEmpty()) {
        return fail(QStringLiteral("No matching folder"));
    }
    const FolderNames found = matchingFolders(QDir::cleanPath(folder), parts.partialName);
    if (found.error) {
        const QString message = found.error->localizedDescription();
        return fail(message.isEmpty() ? QStringLiteral("No matching folder") : message);
    }
    completion.matches = found.names;
    if (found.names.isEmpty()) {
        return fail(QStringLiteral("No matching folder"));
    }
    const QString common = commonPrefixIgnoringCase(found.names);
    const QString count = QStringLiteral("%1 matching folders").arg(found.names.size());
    // Nothing to add, as for "do" with "Documents" and "Downloads", whose shared "Do" is no
    // longer: the count is reported with a beep, and `matches` stays filled.
    if (common.size() <= parts.partialName.size()) {
        return fail(count);
    }
    QString before;
    if (parts.parentPart == QLatin1String("/")) {
        before = QStringLiteral("/");
    } else if (!parts.parentPart.isEmpty()) {
        before = parts.parentPart + u'/';
    }
    // The parent goes back unexpanded, with its tilde, while the name takes the spelling on disk.
    // "~/pro" with the single match "Projects" becomes "~/Projects"; the selection starts at 2 + 3
    // = 5 and has length 8 - 3 = 5, which covers "jects".
    completion.completedText = before + common;
    completion.selectionStart = before.size() + parts.partialName.size();
    completion.selectionLength = common.size() - parts.partialName.size();
    completion.statusText = found.names.size() == 1 ? QStringLiteral("Path completed") : count;
    return completion;
}
