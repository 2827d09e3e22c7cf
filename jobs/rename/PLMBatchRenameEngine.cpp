// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/rename/PLMBatchRenameEngine.h"

#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMFolderNameIndex.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParallelChunks.h"
#include "platform/PLMRegularExpression.h"
#include "platform/PLMSafeName.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kMinimumPadding = 1;
constexpr qint64 kMaximumPadding = 12;

// The user's template in PCRE2's syntax: "$1" stays a group, "\x" is the
// character x itself (so "\$" is a dollar sign and "\\" a backslash), and a
// dollar sign that starts no group is literal.
QString pcreTemplate(const QString &replacement)
{
    QString out;
    out.reserve(replacement.size() + 8);
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == u'\\' && i + 1 < replacement.size()) {
            const QChar next = replacement.at(++i);
            out += next == u'$' ? QStringLiteral("$$") : QString(next);
        } else if (c == u'$') {
            const bool group = i + 1 < replacement.size() && replacement.at(i + 1).isDigit();
            out += group ? QStringLiteral("$") : QStringLiteral("$$");
        } else {
            out += c;
        }
    }
    return out;
}

// Locale-independent, as file names must not change with the user's
// language: Qt's case mappings are Unicode's default ones.
QString capitalized(const QString &text)
{
    const QString lowered = text.toLower();
    QList<qsizetype> starts;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, lowered);
    for (qsizetype at = 0; at >= 0 && at < lowered.size(); at = words.toNextBoundary()) {
        if (words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) {
            starts.append(at);
        }
    }
    // From the end: an upper-case form may be longer ("ß" is "SS").
    QString out = lowered;
    for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
        const qsizetype length = out.at(*it).isHighSurrogate() && *it + 1 < out.size() ? 2 : 1;
        out.replace(*it, length, out.mid(*it, length).toUpper());
    }
    return out;
}

QString applyCase(const QString &text, qint64 transform)
{
    switch (transform) {
    case 1:
        return text.toLower();
    case 2:
        return text.toUpper();
    case 3:
        return capitalized(text);
    default:
        return text;
    }
}

// Find and replace with the expression compiled once for a whole plan.
class NameTransformer
{
public:
    explicit NameTransformer(const PLMBatchRenameOptions &options) : m_options(options)
    {
        if (!options.findText.isEmpty() && options.regularExpression) {
            m_expression.emplace(options.findText,
                                 options.caseSensitive ? PLMRegularExpression::NoOptions
                                                       : PLMRegularExpression::CaseInsensitive);
            m_template = pcreTemplate(options.replacementText);
        }
    }

    PLMResult<QString> transform(const QString &name) const
    {
        QString replaced = name;
        if (m_expression) {
            if (!m_expression->isValid()) {
                return PLMErrorValue(QLatin1String(PLMRegularExpressionErrorDomain), 0, m_expression->errorMessage());
            }
            PLMResult<QString> result = m_expression->replaceAll(name, m_template);
            if (!result) {
                return result.error();
            }
            replaced = std::move(result.value());
        } else if (!m_options.findText.isEmpty()) {
            replaced.replace(m_options.findText, m_options.replacementText,
                             m_options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        }
        return applyCase(replaced, m_options.caseTransform);
    }

private:
    const PLMBatchRenameOptions &m_options;
    std::optional<PLMRegularExpression> m_expression;
    QString m_template;
};

// The pattern with its tokens replaced in one pass, so that a token spelled
// inside an inserted name ("x{n}") is never replaced again. The sequence and
// the date are made only where the pattern places them.
QString expandPattern(const QString &pattern, const QString &base, const QString &extension,
                      const std::function<QString()> &sequence, const std::function<QString()> &date)
{
    static const QString tokens[]
        = {QStringLiteral("{name}"), QStringLiteral("{ext}"), QStringLiteral("{n}"), QStringLiteral("{date}")};
    QString out;
    out.reserve(pattern.size() + base.size() + extension.size() + 16);
    for (qsizetype i = 0; i < pattern.size();) {
        bool replaced = false;
        if (pattern.at(i) == u'{') {
            for (int t = 0; t < 4; ++t) {
                if (QStringView(pattern).mid(i).startsWith(tokens[t])) {
                    out += t == 0 ? base : t == 1 ? extension : t == 2 ? sequence() : date();
                    i += tokens[t].size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += pattern.at(i++);
        }
    }
    return out;
}

struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    // Milliseconds since the epoch: a date is made only for "{date}" (a
    // local date costs more than the stat that read it).
    qint64 modified = 0;
    bool exists = false;
    bool isFolder = false;
    // Read from the folder's name index: compared only with another such.
    bool indexed = false;
};

Entry entryFromStat(const struct stat &info)
{
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return {.device = info.st_dev,
            .inode = info.st_ino,
            .modified = milliseconds,
            .exists = true,
            .isFolder = S_ISDIR(info.st_mode)};
}

using FolderIndexes = QHash<QByteArray, PLMFolderNameIndex>;

// An item's entry from its folder's name index where the plan read one, else
// by lstat through a descriptor of the item's folder, kept for the next item
// of the same folder: a plan re-made after every keystroke asks once or twice
// per item, and a system call each was most of its cost.
class FolderStat
{
public:
    explicit FolderStat(const FolderIndexes &indexes) : m_indexes(indexes) { }
    ~FolderStat() { close(); }

    // `useIndex`: an index may answer, an absent name meaning no item.
    Entry entryAt(const QByteArray &path, bool useIndex)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0) {
            return {};
        }
        const QByteArrayView folder = slash == 0 ? QByteArrayView("/") : QByteArrayView(path).first(slash);
        if (folder != m_folder || m_folder.isNull()) {
            close();
            m_folder = folder.toByteArray();
            const auto found = m_indexes.constFind(m_folder);
            m_index = found == m_indexes.cend() ? nullptr : &found.value();
        }
        if (useIndex && m_index) {
            const PLMFolderNameIndex::Entry *item = m_index->find(QByteArrayView(path).sliced(slash + 1));
            if (!item) {
                return {.indexed = true};
            }
            if (item->type != DT_UNKNOWN) {
                return {.device = m_index->device(),
                        .inode = item->inode,
                        .exists = true,
                        .isFolder = item->type == DT_DIR,
                        .indexed = true};
            }
        }
        if (m_fd < 0 && !m_opened) {
            m_opened = true;
            m_fd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH);
        }
        struct stat info;
        const int result = m_fd >= 0 ? ::fstatat(m_fd, path.constData() + slash + 1, &info, AT_SYMLINK_NOFOLLOW)
                                     : ::lstat(path.constData(), &info);
        return result == 0 ? entryFromStat(info) : Entry{};
    }

private:
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        m_opened = false;
    }

    const FolderIndexes &m_indexes;
    const PLMFolderNameIndex *m_index = nullptr;
    QByteArray m_folder;
    int m_fd = -1;
    bool m_opened = false;
};

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

} // namespace

PLMResult<QString> PLMBatchRenameEngine::transformedName(const QString &name, const PLMBatchRenameOptions &options)
{
    return NameTransformer(options).transform(name);
}

namespace {

// One text per status, shared by the items that carry it.
struct StatusTexts {
    QString localFilesOnly = QLatin1String(kPLMBatchRenameLocalFilesOnly);
    QString invalidFilename = QLatin1String(kPLMBatchRenameInvalidFilename);
    QString invalidExpression = QLatin1String(kPLMBatchRenameInvalidExpression);
    QString unchanged = QLatin1String(kPLMBatchRenameUnchanged);
    QString ready = QLatin1String(kPLMBatchRenameReady);
    QString duplicateResult = QLatin1String(kPLMBatchRenameDuplicateResult);
    QString alreadyExists = QLatin1String(kPLMBatchRenameAlreadyExists);
};

const StatusTexts &statusTexts()
{
    static const StatusTexts texts;
    return texts;
}

// Beside the item's source path; kept small, as every byte of a plan of
// many thousand items is fresh memory to fault in.
struct Planned {
    QByteArray destination;
    Entry sourceEntry;
};

// The new name and destination of the items [begin, end); each slice has
// its own transformer (a compiled expression) and folder descriptor.
void planNames(const QList<QUrl> &urls, const QList<QByteArray> &sources, const PLMBatchRenameOptions &options,
               const FolderIndexes &indexes, qsizetype begin, qsizetype end, PLMBatchRenameItem *items, Planned *paths)
{
    const StatusTexts &texts = statusTexts();
    const QString pattern = options.pattern.isEmpty() ? QStringLiteral("{name}") : options.pattern;
    const bool placesExtension = pattern.contains(QLatin1String("{ext}"));
    const int padding = int(std::clamp(options.sequencePadding, kMinimumPadding, kMaximumPadding));
    const NameTransformer transformer(options);
    // A date needs each item's own stat.
    const bool indexAnswers = !pattern.contains(QLatin1String("{date}"));
    FolderStat stat(indexes);
    // The URLs of the new names, the folder's part encoded once per folder.
    std::optional<PLMFolderEntryURLs> entryURLs;
    QByteArray entryURLsFolder;
    for (qsizetype index = begin; index < end; ++index) {
        const QUrl &url = urls.at(index);
        PLMBatchRenameItem &item = items[index];
        item = {url, url, false, {}};
        if (!url.isLocalFile()) {
            item.status = texts.localFilesOnly;
            continue;
        }
        const QByteArray &source = sources.at(index);
        const Entry entry = stat.entryAt(source, indexAnswers);
        const qsizetype slash = source.lastIndexOf('/');
        const QString name = PLMFileToolNameFromBytes(
            QByteArray::fromRawData(source.constData() + slash + 1, source.size() - slash - 1));
        QString extension;
        if (!entry.isFolder) {
            const qsizetype dot = name.lastIndexOf(u'.');
            if (dot > 0 && dot + 1 < name.size()) {
                extension = name.mid(dot + 1);
            }
        }
        const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
        PLMResult<QString> transformed = transformer.transform(base);
        if (!transformed) {
            const QString description = transformed.error().localizedDescription();
            item.status = description.isEmpty() ? texts.invalidExpression : description;
            continue;
        }
        const qint64 counter = options.sequenceStart + index;
        QString newName = expandPattern(
            pattern, *transformed, extension,
            [padding, counter] { return QString::asprintf("%0*lld", padding, static_cast<long long>(counter)); },
            [&entry] {
                return (entry.exists ? QDateTime::fromMSecsSinceEpoch(entry.modified) : QDateTime::currentDateTime())
                    .toLocalTime()
                    .toString(QStringLiteral("yyyy-MM-dd"));
            });
        bool nameLeftEmpty = false;
        if (options.preserveExtension && !extension.isEmpty() && !placesExtension) {
            nameLeftEmpty = newName.trimmed().isEmpty();
            newName += u'.' + extension;
        }
        newName = std::move(newName).trimmed();
        if (nameLeftEmpty || newName.isEmpty() || PLMRenameNameValidationMessage(newName)) {
            item.status = texts.invalidFilename;
            continue;
        }
        const QByteArray newNameBytes = PLMFileToolNameBytes(newName);
        const QByteArray folder = folderOf(source);
        const QByteArray destination = joined(folder, newNameBytes);
        if (destination != source) {
            if (!entryURLs || folder != entryURLsFolder) {
                entryURLs.emplace(folder);
                entryURLsFolder = folder;
            }
            item.destinationURL
                = entryURLs->url(newNameBytes, entry.isFolder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        }
        item.valid = true;
        item.status = destination == source ? texts.unchanged : texts.ready;
        paths[index] = {destination, entry};
    }
}

// Marks the items [begin, end) whose destination two items share or an item
// outside the plan holds.
void checkDestinations(const QSet<QByteArray> &selected, const QHash<QByteArray, int> &destinationCounts,
                       const FolderIndexes &indexes, qsizetype begin, qsizetype end, PLMBatchRenameItem *items,
                       const QByteArray *sources, const Planned *paths)
{
    const StatusTexts &texts = statusTexts();
    FolderStat stat(indexes);
    for (qsizetype index = begin; index < end; ++index) {
        PLMBatchRenameItem &item = items[index];
        if (!item.valid) {
            continue;
        }
        const Planned &planned = paths[index];
        if (destinationCounts.value(planned.destination) >= 2) {
            item.valid = false;
            item.status = texts.duplicateResult;
            continue;
        }
        if (sources[index] == planned.destination || selected.contains(planned.destination)) {
            continue;
        }
        // An entry from the index is compared with the source's from it.
        const Entry existing = stat.entryAt(planned.destination, planned.sourceEntry.indexed);
        // The source under another spelling is vacated by the rename itself.
        const bool sameItem = existing.exists && planned.sourceEntry.exists
            && existing.device == planned.sourceEntry.device && existing.inode == planned.sourceEntry.inode;
        if (existing.exists && !sameItem) {
            item.valid = false;
            item.status = texts.alreadyExists;
        }
    }
}

// The name indexes of the folders that hold many of the plan's items,
// where the folder is not much larger than what the plan asks of it (its
// size in bytes stands for its count of names).
FolderIndexes indexesForManyItems(const QList<QByteArray> &sources)
{
    constexpr qsizetype kItemsWorthAnIndex = 64;
    constexpr qsizetype kFolderBytesPerItem = 64;
    QHash<QByteArrayView, qsizetype> counts;
    QByteArrayView last;
    qsizetype run = 0;
    const auto flush = [&] {
        if (run > 0) {
            counts[last] += run;
        }
    };
    for (const QByteArray &source : sources) {
        const qsizetype slash = source.lastIndexOf('/');
        const QByteArrayView folder = slash <= 0 ? QByteArrayView() : QByteArrayView(source).first(slash);
        if (folder != last || run == 0) {
            flush();
            last = folder;
            run = 0;
        }
        run += folder.isEmpty() ? 0 : 1;
    }
    flush();
    FolderIndexes indexes;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() < kItemsWorthAnIndex) {
            continue;
        }
        const QByteArray folder = it.key().toByteArray();
        if (std::optional<PLMFolderNameIndex> index
            = PLMFolderNameIndex::read(folder, off_t(it.value() * kFolderBytesPerItem))) {
            indexes.insert(folder, std::move(*index));
        }
    }
    return indexes;
}

} // namespace

QList<PLMBatchRenameItem> PLMBatchRenameEngine::planForURLs(const QList<QUrl> &urls,
                                                            const PLMBatchRenameOptions &options)
{
    const qsizetype count = urls.size();
    QList<QByteArray> sources(count);
    QList<PLMBatchRenameItem> plan(count);
    std::vector<Planned> paths(static_cast<size_t>(count));
    PLMBatchRenameItem *items = plan.data();
    QByteArray *sourcePaths = sources.data();
    // Most of a plan is per item; a plan large enough to gain runs on a few
    // threads, kept for all of its rounds, as starting them anew for each
    // round cost more than a round's waits.
    constexpr size_t kItemsPerThread = 1024;
    PLMChunkTeam team(size_t(count), kItemsPerThread);
    team.run([&](size_t begin, size_t end) {
        for (auto index = qsizetype(begin); index < qsizetype(end); ++index) {
            sourcePaths[index] = PLMCleanLocalPathBytes(urls.at(index));
        }
    });
    const FolderIndexes indexes = indexesForManyItems(sources);
    team.run([&](size_t begin, size_t end) {
        planNames(urls, sources, options, indexes, qsizetype(begin), qsizetype(end), items, paths.data());
    });
    QSet<QByteArray> selected;
    selected.reserve(count);
    for (const QByteArray &source : std::as_const(sources)) {
        if (!source.isEmpty()) {
            selected.insert(source);
        }
    }
    QHash<QByteArray, int> destinationCounts;
    destinationCounts.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        if (items[index].valid) {
            ++destinationCounts[paths[size_t(index)].destination];
        }
    }
    team.run([&](size_t begin, size_t end) {
        checkDestinations(selected, destinationCounts, indexes, qsizetype(begin), qsizetype(end), items, sourcePaths,
                          paths.data());
    });
    return plan;
}

namespace {

struct Step {
    QByteArray source;
    QByteArray temporary;
    QByteArray destination;
};

QString displayName(const QByteArray &path)
{
    return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
}

// The error of the failed move, with every item the rollback could not put
// back named after it.
PLMErrorValue withLeftItems(const PLMErrorValue &failure, const QStringList &left)
{
    if (left.isEmpty()) {
        return failure;
    }
    PLMErrorValue error = failure;
    error.setUserInfoValue(QLatin1String(PLMLocalizedDescriptionKey),
                           QString(failure.localizedDescription() + u' ' + left.join(u' ')));
    return error;
}

QString leftAs(const QByteArray &item, const QByteArray &where)
{
    return QStringLiteral("%1 was left as %2.").arg(displayName(item), displayName(where));
}

// A move's error speaks of the paths it was given; the hidden name is the
// engine's own, so an error about it is told about the user's item instead
// (a source that vanished after planning fails its move to the hidden name).
PLMErrorValue aboutUsersItem(const PLMErrorValue &failure, const Step &step)
{
    if (failure.filePath() != QFile::decodeName(step.temporary)) {
        return failure;
    }
    const int code = PLMPOSIXCodeOfError(failure);
    if (code == 0) {
        PLMErrorValue error = failure;
        error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), QFile::decodeName(step.source));
        return error;
    }
    return PLMErrorValue::fromFileErrno(code, QFile::decodeName(step.source), PLMFileAccess::Write);
}

// Puts the items that sit at their hidden names back at their sources, last
// first. An item whose name was taken meanwhile goes to its planned
// destination if that is free, once every other item is back (so that it
// takes no name another item wants back); only when both are taken does it
// keep the hidden name. Returns where each item not back was left.
QStringList putBack(const std::vector<Step> &steps, const std::vector<std::size_t> &atTemporary)
{
    std::vector<const Step *> stuck;
    for (auto at = atTemporary.rbegin(); at != atTemporary.rend(); ++at) {
        if (!PLMMoveItemNoReplace(steps[*at].temporary, steps[*at].source)) {
            stuck.push_back(&steps[*at]);
        }
    }
    QStringList left;
    for (const Step *step : stuck) {
        if (PLMMoveItemNoReplace(step->temporary, step->destination)) {
            left.append(leftAs(step->source, step->destination));
        } else {
            left.append(QStringLiteral("%1 was left as %2 in %3.")
                            .arg(displayName(step->source), displayName(step->temporary),
                                 QFile::decodeName(folderOf(step->source))));
        }
    }
    return left;
}

} // namespace

PLMResult<void> PLMBatchRenameEngine::applyPlan(const QList<PLMBatchRenameItem> &plan)
{
    std::vector<Step> steps;
    for (const PLMBatchRenameItem &item : plan) {
        if (!item.valid) {
            return PLMErrorValue(QLatin1String(PLMBatchRenameErrorDomain), 1,
                                 QStringLiteral("Resolve all rename conflicts before applying."));
        }
        const QByteArray source = PLMCleanLocalPathBytes(item.sourceURL);
        const QByteArray destination = PLMCleanLocalPathBytes(item.destinationURL);
        if (source != destination) {
            steps.push_back({source, {}, destination});
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const QByteArray name = QStringLiteral(".plm-rename-%1-%2")
                                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                    .arg(k)
                                    .toUtf8();
        steps[k].temporary = joined(folderOf(steps[k].source), name);
        PLMResult<void> moved = PLMMoveItemNoReplace(steps[k].source, steps[k].temporary);
        if (!moved) {
            std::vector<std::size_t> hidden(k);
            std::iota(hidden.begin(), hidden.end(), std::size_t{0});
            return withLeftItems(aboutUsersItem(moved.error(), steps[k]), putBack(steps, hidden));
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        PLMResult<void> moved = PLMMoveItemNoReplace(steps[k].temporary, steps[k].destination);
        if (!moved) {
            // Last placed first, so that every name a later item took is free
            // again before an earlier item wants it back (a swap, a cycle).
            QStringList left;
            std::vector<bool> atTemporary(steps.size(), true);
            for (std::size_t back = k; back-- > 0;) {
                if (!PLMMoveItemNoReplace(steps[back].destination, steps[back].temporary)) {
                    atTemporary[back] = false;
                    left.append(leftAs(steps[back].source, steps[back].destination));
                }
            }
            std::vector<std::size_t> hidden;
            for (std::size_t at = 0; at < steps.size(); ++at) {
                if (atTemporary[at]) {
                    hidden.push_back(at);
                }
            }
            left += putBack(steps, hidden);
            return withLeftItems(aboutUsersItem(moved.error(), steps[k]), left);
        }
    }
    return {};
}
