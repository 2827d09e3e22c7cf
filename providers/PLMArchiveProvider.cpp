// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMArchiveProvider.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "core/PLMItem.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMCopyFile.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTrash.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchivePasswordError.h"
#include "providers/PLMListingOrder.h"
#include "providers/PLMTimedListing.h"
#include "providers/private/PLMArchiveLibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>

#include <QLocale>
#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Lists, extracts and edits archives through URLs that hold the archive's path in the query and an
// entry path in the URL path. Listing and extraction go to 7-Zip, zipinfo or the in-process reader
// by format; extracted data lands in a private folder, is cleaned there, then merged into the
// destination. An edit comes as a planner and a mutator: the planner drives an in-process rewrite,
// the mutator changes an unpacked tree that is packed again. Edits of one archive are serialized
// by a lock per resolved path, and passwords sit in one process-wide table. The virtual calls at
// the end run this work on queues.
constexpr double kListingTimeoutSeconds = 600;

const QString kCancelledMessage = QStringLiteral("Archive extraction cancelled.");

// The suffix is stored with its dot and in lower case, because formatForArchiveFileURL lower-cases
// the file name before it compares. An upper-case letter in a row would therefore keep that row
// from matching.
struct SuffixRow {
    const char *suffix;
    PLMArchiveFormat format;
};

// Tested in this order: the first suffix that ends the name wins.
const SuffixRow kSuffixes[] = {
    {".zip", PLMArchiveFormat::Zip},           {".7z", PLMArchiveFormat::SevenZip},
    {".tar", PLMArchiveFormat::Tar},           {".tgz", PLMArchiveFormat::TarGzip},
    {".tar.gz", PLMArchiveFormat::TarGzip},    {".tbz", PLMArchiveFormat::TarBzip2},
    {".tbz2", PLMArchiveFormat::TarBzip2},     {".tar.bz2", PLMArchiveFormat::TarBzip2},
    {".txz", PLMArchiveFormat::TarXz},         {".tar.xz", PLMArchiveFormat::TarXz},
    {".tlz", PLMArchiveFormat::TarLzma},       {".tar.lzma", PLMArchiveFormat::TarLzma},
    {".tz", PLMArchiveFormat::TarCompress},    {".taz", PLMArchiveFormat::TarCompress},
    {".tar.z", PLMArchiveFormat::TarCompress}, {".rar", PLMArchiveFormat::Rar},
    {".xar", PLMArchiveFormat::Xar},           {".xip", PLMArchiveFormat::Xip},
    {".iso", PLMArchiveFormat::Iso},           {".cpio", PLMArchiveFormat::Cpio},
    {".pax", PLMArchiveFormat::Pax},           {".ar", PLMArchiveFormat::Ar},
    {".shar", PLMArchiveFormat::Shar},         {".arc", PLMArchiveFormat::Other},
    {".arj", PLMArchiveFormat::Other},         {".lha", PLMArchiveFormat::Other},
    {".lzh", PLMArchiveFormat::Other},         {".cab", PLMArchiveFormat::Other},
};

QString bsdtarPath()
{
    return QStringLiteral("/usr/bin/bsdtar");
}

// The mutex guards the hash, which listing and extraction jobs read from other threads than the
// one that may be setting a password. Take it for each access and copy the value out before it is
// released.
struct PasswordTable {
    QMutex mutex;
    QHash<QByteArray, QString> passwords; // by the archive path's bytes
};

// A function-local static is built on first use, and C++ makes that first use safe across threads
// by itself. The mutex inside is then needed for the contents alone.
PasswordTable &passwordTable()
{
    static PasswordTable table;
    return table;
}

// One lock per archive path, so two edits of one file never interleave.
std::shared_ptr<std::mutex> editLockForPath(const QByteArray &path)
{
    // This mutex guards the map of locks and is released on return; it does not guard the archive.
    // The caller has to lock the returned mutex itself and hold the shared pointer for as long as
    // it does.
    static QMutex mutex;
    // Weak pointers let a lock die with its last editor. A later call for the same path finds an
    // expired pointer, gets null from lock(), and stores a fresh mutex under that key, while
    // callers that overlap share the one still alive.
    static QHash<QByteArray, std::weak_ptr<std::mutex>> locks;
    QMutexLocker locker(&mutex);
    std::shared_ptr<std::mutex> lock = locks.value(path).lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        locks.insert(path, lock);
    }
    return lock;
}

// runTool uses this on a failed tool's output to choose between the password code 1717 and the
// plain failure 1701. The match works on lower-cased English text, which is why runTool fixes the
// locale. PLMListErrorAsksForArchivePassword holds the same word list, so a word added here
// belongs there too.
bool mentionsPassword(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *word : {"password", "passphrase", "encrypted", "wrong pass", "data error"}) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// Lines decoded one by one, so that one bad name never costs the listing.
QString decodeOutput(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes); // invalid sequences become U+FFFD
}

QStringList outputLines(const QString &output)
{
    QString text = output;
    // CR LF pairs are folded first; were lone CRs turned first, one pair would become two line
    // ends. After both steps "a\r\nb\rc" splits into three lines. A final newline yields an empty
    // last line, which the parsers pass over.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// A half-open range [start, end) in the line, not a copy of the text, so that a caller can cut the
// rest of the line at an exact position and keep the blanks in it.
struct Token {
    qsizetype start;
    qsizetype end;
};

// Splits at runs of blanks and tabs and leaves out empty tokens. "a  bc" gives {0, 1} and {3, 5}.
// A line of blanks gives an empty list, so callers must check the count before they index into it.
QList<Token> tokenize(const QString &line)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        const qsizetype start = i;
        while (i < line.size() && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t')) {
            ++i;
        }
        tokens.append({start, i});
    }
    return tokens;
}

// Tools that print names of archives made on Windows (zipinfo, 7-Zip) show
// their "\" separators; a tar member's "\" is part of its name.
enum class Backslash { Separates, IsAName };

// Gathers the rows of one listing in the order they arrive, under the rules that hold for every
// parser: paths are normalized first, then empty ones, ones refused by isSafeEntryPath and
// repeated ones are dropped. Of two rows with the same path the first one stays. Because
// normalizing comes before the duplicate check, "docs/" and "docs" count as one path.
class ListingBuilder
{
public:
    explicit ListingBuilder(Backslash backslash = Backslash::Separates) : m_backslash(backslash) { }

    void add(QString rawPath, bool directory, quint64 size)
    {
        // With Separates, "docs\a.txt" becomes "docs/a.txt" before it is checked, so that a ".."
        // between backslashes is also seen as a component. With IsAName the backslash stays a
        // character of the name.
        if (m_backslash == Backslash::Separates) {
            rawPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
        const QString path = PLMArchiveProvider::normalizedEntryPath(rawPath);
        if (path.isEmpty() || !PLMArchiveProvider::isSafeEntryPath(path) || m_seen.contains(path)) {
            return;
        }
        m_seen.insert(path);
        // Folders are given size 0 whatever the tool printed, so adding up the sizes of a listing
        // counts file data alone.
        m_rows.append({path, directory, directory ? 0 : size});
    }
    PLMArchiveListing rows() const { return m_rows; }

private:
    Backslash m_backslash;
    QSet<QString> m_seen;
    PLMArchiveListing m_rows;
};

// Long listings (zipinfo -l, bsdtar -tv): the name is what follows the
// single blank after the date column, so leading and double blanks survive.
PLMArchiveListing parseColumns(const QString &output, int nameToken, int sizeToken, bool skipZipHeaders)
{
    ListingBuilder builder;
    bool sawRow = false;
    for (QString line : outputLines(output)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (skipZipHeaders
            && (trimmed.startsWith(QLatin1String("Archive:")) || trimmed.startsWith(QLatin1String("Zip file size:"))
                || trimmed.contains(QLatin1String(" bytes uncompressed")))) {
            continue;
        }
        const QList<Token> tokens = tokenize(line);
        // The name token's index must exist, so a row needs nameToken + 1 tokens: 10 for zipinfo,
        // 9 for a tar listing. Shorter lines, such as headers, do not count as rows. This check
        // also covers the reads of tokens[sizeToken] and tokens[nameToken - 1] below, as both
        // indexes are smaller.
        if (tokens.size() < nameToken + 1) {
            continue;
        }
        sawRow = true;
        const QString permissions = line.mid(tokens[0].start, tokens[0].end - tokens[0].start);
        bool sizeOk = false;
        quint64 size
            = line.mid(tokens[sizeToken].start, tokens[sizeToken].end - tokens[sizeToken].start).toULongLong(&sizeOk);
        // A size column that is not a number, as a device's "major,minor" would be, leaves the row
        // in the listing with size 0 instead of losing the item.
        if (!sizeOk) {
            size = 0;
        }
        // Counts one character past the end of the token before the name, not from the name
        // token's own start. For "... 10:20  a  b.txt" the result is " a  b.txt": the first blank
        // after the time is the separator, the second one belongs to the name.
        QString path = line.mid(tokens[nameToken - 1].end + 1);
        if (permissions.startsWith(QLatin1Char('l'))) {
            // Verbose listings show a link as "name -> target". The cut is made at the last arrow,
            // and an arrow at position 0 is left alone, as cutting there would leave no name at
            // all. "current -> releases/3" becomes "current".
            const qsizetype arrow = path.lastIndexOf(QLatin1String(" -> "));
            if (arrow > 0) {
                path.truncate(arrow);
            }
        } else if (permissions.startsWith(QLatin1Char('h'))) {
            const qsizetype link = path.lastIndexOf(QLatin1String(" link to "));
            if (link > 0) {
                path.truncate(link);
            }
        }
        builder.add(path, permissions.startsWith(QLatin1Char('d')) || path.endsWith(QLatin1Char('/')), size);
    }
    // Only output without a single row-shaped line is a plain list of names:
    // rows that were all refused leave an empty listing, not the header lines.
    return sawRow ? builder.rows() : PLMArchiveProvider::listingEntriesFromPlainToolOutput(output);
}

// Builds the one error that stands for a cancel. extractArchiveFileURL later recognizes it with
// PLMErrorIsCancellation and then keeps nothing of what was written.
PLMErrorValue cancelledError()
{
    return PLMCancellationError(kCancelledMessage);
}

// A tool's failure in our words, the tool's last line after them; a password
// failure (1717) and every other error stay as they are.
PLMErrorValue inOurWords(const PLMErrorValue &error, const QString &archive, const char *failedTo)
{
    // Only the plain tool failure, 1701, is put into new words. Code 1717 has to pass through
    // unchanged, since the pane asks for a password on it.
    if (error.code() != kPLMArchiveToolFailedError) {
        return error;
    }
    QString detail;
    // Keeps the last line that is not blank, since a failed run's error text can be the tool's
    // whole output. Output of "Scanning\n\nERROR: bad header\n" for a.7z becomes: “a.7z” could not
    // be read: ERROR: bad header. A detail that already ends with a full stop gets no second one.
    for (const QString &line : error.localizedDescription().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            detail = line.trimmed();
        }
    }
    QString message
        = QStringLiteral("“%1” could not be %2").arg(QFileInfo(archive).fileName(), QLatin1String(failedTo));
    if (!detail.isEmpty()) {
        message += QStringLiteral(": ") + detail;
    }
    if (!message.endsWith(QLatin1Char('.'))) {
        message += QLatin1Char('.');
    }
    return PLMError(kPLMArchiveToolFailedError, message);
}

QString toolName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Gives the stored password as lines for the tool's standard input, so it does not appear among
// the process arguments. `times` is 1 for listing and extracting and 2 for packing, where the
// password is asked for and then confirmed. No stored password gives nullopt, which packFolder
// also uses to decide whether to encrypt.
std::optional<QByteArray> passwordInput(const QUrl &archiveFileURL, int times)
{
    const std::optional<QString> password = PLMArchiveProvider::passwordForArchiveFileURL(archiveFileURL);
    if (!password) {
        return std::nullopt;
    }
    QByteArray input;
    for (int i = 0; i < times; ++i) {
        input += password->toUtf8() + '\n';
    }
    return input;
}

// Reads errno, so it must be called straight after the system call that failed, before another
// call can change it.
PLMResult<void> fileError(const QString &path, PLMFileAccess access = PLMFileAccess::Write)
{
    return PLMErrorValue::fromFileErrno(errno, path, access);
}

// Uses lstat, so a link whose target is missing still counts as present. The edits ask this before
// they write under a name, and such a link takes the name just as a file does.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Returns an empty array when the link cannot be read. linkStaysInsideBytes treats an empty target
// as leading outside, so a failed read leads to refusal. One byte of the buffer stays unused, as
// readlink adds no terminator.
QByteArray readLinkAt(const QByteArray &path)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), buffer.data(), buffer.size() - 1);
    return n < 0 ? QByteArray() : buffer.left(n);
}

// Whether the link at `linkPath` (inside `root`) leads to a place inside
// `root`, resolved component by component as the kernel would, through
// further links: an absolute target, a ".." above `root` or a loop is
// outside, and so is a link that leads to nothing: what comes there later
// (an item of the same name in the folder it is moved to) decides where.
bool linkStaysInsideBytes(const QByteArray &link, const QByteArray &top)
{
    // `top` must come without a trailing slash, since one is added here. The link has to lie below
    // `top`: a link that is itself `top` yields false. The slash in the comparison keeps
    // "/s/docs2/l" from counting as below "/s/docs".
    if (!link.startsWith(QByteArray(top + '/'))) {
        return false;
    }
    // `resolved` holds the components below `top` walked so far and `pending` those still to walk.
    // For top "/s" and link "/s/a/b/l" with target "../c/x", resolved starts as [a, b]; ".." takes
    // off b, then "/s/a/c" and "/s/a/c/x" are looked up in turn. One more ".." than there are
    // components is an escape from `top`.
    QList<QByteArray> resolved = link.mid(top.size() + 1).split('/');
    resolved.removeLast(); // the link's own folder, a real one
    QByteArray target = readLinkAt(link);
    QList<QByteArray> pending;
    int hops = 0;
    for (;;) {
        // One pass of the outer loop follows one link. The bound of 40 ends loops such as a -> b
        // -> a, which would otherwise never stop; it is also the number of links Linux follows in
        // one path lookup.
        if (target.isEmpty() || target.startsWith('/') || ++hops > 40) {
            return false;
        }
        // The target goes in front of what was still to be walked: with link d -> e and "d/f"
        // pending, the walk goes on with "e/f". Dropping the rest would judge only where the first
        // link leads.
        pending = target.split('/') + pending;
        bool followed = false;
        while (!pending.isEmpty()) {
            const QByteArray component = pending.takeFirst();
            if (component.isEmpty() || component == ".") {
                continue;
            }
            if (component == "..") {
                if (resolved.isEmpty()) {
                    return false;
                }
                resolved.removeLast();
                continue;
            }
            const QByteArray candidate = top + '/' + (resolved + QList<QByteArray>{component}).join('/');
            struct stat st;
            // Each component is looked up on disk, so a target that does not exist, or that goes
            // through something that cannot be entered, ends as outside.
            if (::lstat(candidate.constData(), &st) != 0) {
                return false;
            }
            // The link's own name is not added to `resolved`, because its target is relative to
            // the folder that holds it. The next pass then starts from that folder.
            if (S_ISLNK(st.st_mode)) {
                target = readLinkAt(candidate);
                followed = true;
                break;
            }
            resolved.append(component);
        }
        if (!followed) {
            return true;
        }
    }
}

// After a tool wrote `root`: no link leads outside, no set-id bit stays, and
// every folder is ours to change and remove. Listed by bytes and changed only
// where a mode is off: a QDir listing and a chmod for each of 100,000 files
// cost nearly as much again as the extraction.
void sanitizeTree(const QByteArray &folder, const QString &root)
{
    // A folder that cannot be opened is passed over without an error. The mode fix below is made
    // on a subfolder before the walk enters it, so that one the archive had locked can be opened.
    DIR *dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return;
    }
    // Subfolders are noted and entered after this folder is closed, so the walk holds one open
    // directory at a time however deep the tree goes.
    QList<QByteArray> subfolders;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        const QByteArray native = folder + '/' + name;
        struct stat st;
        if (::lstat(native.constData(), &st) != 0) {
            continue;
        }
        // Tested on the lstat result and before the mode is touched: chmod follows links and would
        // change the mode of the target.
        if (S_ISLNK(st.st_mode)) {
            if (!linkStaysInsideBytes(native, QFile::encodeName(QDir::cleanPath(root)))) {
                ::unlink(native.constData());
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            ::unlink(native.constData()); // devices and pipes have no place here
            continue;
        }
        // Clears set-user-id and set-group-id, then gives the owner the access that later steps
        // need: read, write and search on folders, read and write on files. A file with mode 04555
        // becomes 0755, and so does a folder with 0555; a file with 0644 is unchanged and costs no
        // chmod.
        mode_t mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
        if (S_ISDIR(st.st_mode)) {
            mode |= S_IRWXU;
        } else {
            mode |= S_IRUSR | S_IWUSR;
        }
        if (mode != (st.st_mode & 07777)) {
            ::chmod(native.constData(), mode);
        }
        if (S_ISDIR(st.st_mode)) {
            subfolders.append(native);
        }
    }
    ::closedir(dir);
    for (const QByteArray &subfolder : subfolders) {
        sanitizeTree(subfolder, root);
    }
}

// The in-process extraction makes no special file, set-id bit or locked
// folder, so of what it wrote only the links need a look: each one checked
// again after a removal, as a link may have led inside through one removed.
void removeLinksLeadingOutside(const QByteArray &folder, QList<QByteArray> links)
{
    const QString root = QFile::decodeName(folder);
    // Goes over the list again after a pass that removed something. A further pass needs at least
    // one removal, and a removed link leaves the list, so the loop ends. The links are given as
    // paths relative to `folder`.
    for (bool removed = true; removed && !links.isEmpty();) {
        removed = false;
        for (auto link = links.begin(); link != links.end();) {
            const QByteArray native = folder + '/' + *link;
            struct stat st;
            if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
                link = links.erase(link); // replaced by a later item
                continue;
            }
            if (linkStaysInsideBytes(native, folder)) {
                ++link;
                continue;
            }
            ::unlink(native.constData());
            link = links.erase(link);
            removed = true;
        }
    }
}

// Copies without following links, names as their bytes: a link is copied as a
// link when its target stays inside `linkRoot`, else left out; what is left
// out (such links, and items that are neither file, folder nor link) is
// named in `leftOut` when given, as a path below the top `source`.
PLMResult<void> copyTree(const QByteArray &source, const QByteArray &target, const QByteArray &linkRoot,
                         QList<QByteArray> *leftOut = nullptr, const QByteArray &below = {})
{
    // Leaving an item out is a success for the copy, so its siblings are still copied; the caller
    // learns of it through `leftOut`. The name starts with the top item: for source "/s/docs" a
    // link "l" in its folder "a" is noted as "docs/a/l", and the top item itself as "docs".
    const auto leaveOut = [&] {
        if (leftOut != nullptr) {
            leftOut->append(below.isEmpty() ? source.mid(source.lastIndexOf('/') + 1) : below);
        }
        return PLMResult<void>::success();
    };
    struct stat st;
    if (::lstat(source.constData(), &st) != 0) {
        return fileError(QFile::decodeName(source), PLMFileAccess::Read);
    }
    if (S_ISLNK(st.st_mode)) {
        // An empty `linkRoot` means links are copied as they are, which is how files from disk
        // enter an unpacked tree. With a `linkRoot`, a link that is the copied item itself does
        // not lie below it and is left out as well.
        if (!linkRoot.isEmpty() && !linkStaysInsideBytes(source, linkRoot)) {
            return leaveOut();
        }
        // The target text is copied, not resolved, so a relative link means the same place within
        // the copied tree.
        if (::symlink(readLinkAt(source).constData(), target.constData()) != 0) {
            return fileError(QFile::decodeName(target));
        }
        return PLMResult<void>::success();
    }
    if (S_ISDIR(st.st_mode)) {
        // The owner bits are forced on so that the entries can be written into the new folder:
        // 0555 becomes 0755. mkdir fails when the name is taken, so the target must not exist yet,
        // and two trees are not merged by this function.
        if (::mkdir(target.constData(), (st.st_mode & 0777) | S_IRWXU) != 0) {
            return fileError(QFile::decodeName(target));
        }
        DIR *folder = ::opendir(source.constData());
        if (folder == nullptr) {
            return fileError(QFile::decodeName(source), PLMFileAccess::Read);
        }
        // The names are read in full and the folder closed before the recursion, so depth does not
        // use up descriptors. Sorting makes the order of copying, and with it the order in
        // `leftOut`, independent of the file system.
        std::vector<QByteArray> names = PLMFolderEntryNames(folder);
        ::closedir(folder);
        std::sort(names.begin(), names.end());
        for (const QByteArray &name : names) {
            PLMResult<void> copied
                = copyTree(source + '/' + name, target + '/' + name, linkRoot, leftOut,
                           below.isEmpty() ? source.mid(source.lastIndexOf('/') + 1) + '/' + name : below + '/' + name);
            if (!copied) {
                return copied;
            }
        }
        return PLMResult<void>::success();
    }
    if (!S_ISREG(st.st_mode)) {
        return leaveOut();
    }
    // O_NOFOLLOW makes the open fail if the item has become a link since the lstat above, instead
    // of reading the file the link leads to.
    const PLMFileDescriptor from(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.isValid()) {
        return fileError(QFile::decodeName(source), PLMFileAccess::Read);
    }
    // O_EXCL makes the copy fail on a name that is taken instead of writing over it. The unlink
    // after a failed copy depends on that: without it the file removed there might be one that
    // existed before.
    const PLMFileDescriptor to(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      st.st_mode & 0777 & ~mode_t(S_ISUID | S_ISGID)));
    if (!to.isValid()) {
        return fileError(QFile::decodeName(target));
    }
    PLMCopyDataState state;
    if (PLMResult<void> data = PLMCopyFileData(from.get(), st, to.get(), state, {}); !data) {
        // Made by this copy (O_EXCL): a half of the member must not stay
        // behind under its name.
        ::unlink(target.constData());
        return data;
    }
    ::fchmod(to.get(), st.st_mode & 0777 & ~mode_t(S_ISUID | S_ISGID));
    return PLMResult<void>::success();
}

// `root` joined with a safe entry path, never through a link inside it.
PLMResult<QString> safeChildPath(const QString &entryPath, const QString &root)
{
    // Returns `root` itself for an empty path, which is how a destination at the top of an archive
    // arrives here. The path need not exist, as the edits use this to find where a new item goes.
    const QString path = PLMArchiveProvider::normalizedEntryPath(entryPath);
    if (!PLMArchiveProvider::isSafeEntryPath(path)) {
        return PLMError(kPLMArchiveUnsafePathError, QStringLiteral("Archive item path is not safe."));
    }
    if (path.isEmpty()) {
        return root;
    }
    const std::optional<QString> joined = PLMSafeJoinRelativePath(root, path);
    if (!joined) {
        return PLMError(kPLMArchiveUnsafePathError, QStringLiteral("Archive item path is not safe."));
    }
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked = root;
    // The last component is not tested, since replacing, renaming or deleting an item that is
    // itself a link is allowed. The folders on the way are: with "a" a link to "/etc", "a/hosts"
    // is refused, as a write there would land outside `root`. A component that does not exist
    // passes.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        walked += QLatin1Char('/') + components[i];
        struct stat st;
        if (::lstat(QFile::encodeName(walked).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return PLMError(kPLMArchiveUnsafePathError, QStringLiteral("Archive item path is not safe."));
        }
    }
    return *joined;
}

// The bytes of the extracted item at `entryPath` (checked by safeChildPath)
// below `root`. A listing reads a name that is not UTF-8 with U+FFFD, so a
// component that is not there as written is the one name on disk that reads
// the same; none when no name or more than one does, or when a folder on the
// way is a link.
std::optional<QByteArray> extractedItemBytes(const QByteArray &root, const QString &entryPath)
{
    QByteArray walked = root;
    const QStringList components = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        QByteArray name = QFile::encodeName(components[i]);
        struct stat st;
        if (::lstat(QByteArray(walked + '/' + name).constData(), &st) != 0) {
            // Looks for the name by how it decodes. The byte string "caf\xE9" is listed as "caf"
            // and U+FFFD; written back as UTF-8 that is a different byte string, so the lstat
            // above fails. The scan then compares each name on disk in its decoded form.
            DIR *folder = ::opendir(walked.constData());
            if (folder == nullptr) {
                return std::nullopt;
            }
            const std::vector<QByteArray> names = PLMFolderEntryNames(folder);
            ::closedir(folder);
            name.clear();
            for (const QByteArray &candidate : names) {
                if (QFile::decodeName(candidate) == components[i]) {
                    // Two names such as "caf\xE9" and "caf\xE8" decode to the same text, so the
                    // listing cannot say which of them was meant. No result is returned rather
                    // than one of the two at random.
                    if (!name.isEmpty()) {
                        return std::nullopt;
                    }
                    name = candidate;
                }
            }
            if (name.isEmpty() || ::lstat(QByteArray(walked + '/' + name).constData(), &st) != 0) {
                return std::nullopt;
            }
        }
        // lstat does not follow links, so a link on the way is not a folder here and ends the
        // search, even where it leads to one. The last component may be of any type.
        if (i + 1 < components.size() && !S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        walked += '/' + name;
    }
    return walked;
}

// A free path for `name` (bytes) in `folder`: the name itself, else
// "name 2.ext", "name 3.ext" and on.
QByteArray uniqueDestinationBytes(const QByteArray &name, const QByteArray &folder)
{
    const QByteArray first = folder + '/' + name;
    struct stat st;
    if (::lstat(first.constData(), &st) != 0) {
        return first;
    }
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot does not start an extension and a final dot has none behind it: ".profile"
    // becomes ".profile 2" and "a.tar.gz" becomes "a.tar 2.gz".
    const bool hasExtension = dot > 0 && dot + 1 < name.size();
    const QByteArray base = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    // Finding a name free does not reserve it; the copy that follows creates it in a way that
    // fails if it was taken meanwhile. Any lstat failure ends the search, so a folder that cannot
    // be reached does not keep the loop counting.
    for (quint64 n = 2;; ++n) {
        const QByteArray path = folder + '/' + base + ' ' + QByteArray::number(n) + extension;
        if (::lstat(path.constData(), &st) != 0) {
            return path;
        }
    }
}

PLMResult<void> makePath(const QString &path)
{
    // QDir::mkpath succeeds when the folder is already there and reports only true or false, so a
    // failure is given as a permission error whatever its cause was.
    if (!QDir().mkpath(path)) {
        return PLMErrorValue::fromFileErrno(EACCES, path, PLMFileAccess::Write);
    }
    return PLMResult<void>::success();
}

// The bsdtar options that write exactly the class's format: "-a" would go by
// the suffix and, for example, write a tar into "Photos.ZIP".
QStringList bsdtarFormatOptions(PLMArchiveFormat format)
{
    switch (format) {
    case PLMArchiveFormat::Zip:
        return {QStringLiteral("--format"), QStringLiteral("zip")};
    case PLMArchiveFormat::Tar:
        return {QStringLiteral("--format"), QStringLiteral("pax")};
    case PLMArchiveFormat::TarGzip:
        return {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("-z")};
    case PLMArchiveFormat::TarBzip2:
        return {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("-j")};
    case PLMArchiveFormat::TarXz:
        return {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("-J")};
    case PLMArchiveFormat::TarLzma:
        return {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("--lzma")};
    case PLMArchiveFormat::TarCompress:
        return {QStringLiteral("--format"), QStringLiteral("ustar"), QStringLiteral("-Z")};
    case PLMArchiveFormat::Cpio:
        return {QStringLiteral("--format"), QStringLiteral("newc")};
    case PLMArchiveFormat::Pax:
        return {QStringLiteral("--format"), QStringLiteral("pax")};
    case PLMArchiveFormat::Ar:
        return {QStringLiteral("--format"), QStringLiteral("ar")};
    case PLMArchiveFormat::Shar:
        return {QStringLiteral("--format"), QStringLiteral("shar")};
    default:
        // An empty list means that bsdtar is not used to write this format, and packFolder turns
        // it into the read-only error. 7z also ends up here, but packFolder handles it before
        // asking.
        return {};
    }
}

// Top-level names of `root` as "./name", so that none reads as an option or
// as bsdtar's "@archive"; listed by bytes, as a name need not be UTF-8.
QList<QByteArray> packMembers(const QString &root)
{
    QList<QByteArray> members;
    DIR *folder = ::opendir(QFile::encodeName(root).constData());
    if (folder == nullptr) {
        return members;
    }
    std::vector<QByteArray> names = PLMFolderEntryNames(folder);
    ::closedir(folder);
    // The order readdir gives depends on the file system. Sorting the bytes gives the same member
    // order for the same tree.
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        members.append("./" + name);
    }
    return members;
}

// Zip archives with encrypted members: zipinfo marks them with an upper-case
// text/binary flag.
bool zipHasEncryptedMembers(const QUrl &archiveFileURL)
{
    PLMResult<QString> output = PLMArchiveProvider::runTool({QStringLiteral("/usr/bin/zipinfo"),
                                                             {QStringLiteral("-l")},
                                                             {},
                                                             {},
                                                             nullptr,
                                                             kListingTimeoutSeconds,
                                                             {PLMCleanLocalPathBytes(archiveFileURL)}});
    // When zipinfo fails, the answer rests on whether its text speaks of a password. Other
    // failures give false, and editArchive then goes on to read the members itself and reports
    // what it finds.
    if (!output) {
        return mentionsPassword(output.error().localizedDescription());
    }
    for (const QString &line : outputLines(*output)) {
        const QList<Token> tokens = tokenize(line);
        if (tokens.size() >= 10) {
            // Token 4 is zipinfo's type column: in "-rw-r--r--  3.0 unx  1234 Bx  600 defN
            // 24-Jan-02 10:20 a.bin" it is "Bx". The capital B or T marks encryption, while "bx"
            // and "tx" are plain members. One such member is enough for true.
            const QChar flag = line[tokens[4].start];
            if (flag == QLatin1Char('B') || flag == QLatin1Char('T')) {
                return true;
            }
        }
    }
    return false;
}

PLMResult<void> packFolder(const QString &root, const QUrl &archiveFileURL, const QString &output)
{
    const PLMArchiveFormat format = PLMArchiveProvider::formatForArchiveFileURL(archiveFileURL);
    QList<QByteArray> members = packMembers(root);
    if (format == PLMArchiveFormat::SevenZip) {
        const QString sevenZip = PLMArchiveProvider::sevenZipToolPath();
        if (sevenZip.isEmpty()) {
            return PLMError(kPLMArchiveNoSevenZipError, QStringLiteral("7z/7zz is required to update 7Z archives."));
        }
        // "-spd" turns off wildcard matching, so a member called "a*.txt" means that one file, and
        // "--" ends the switches. The tool runs with `root` as its working folder, which is what
        // the "./name" members are relative to.
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-y"), QStringLiteral("-bd"),
                              QStringLiteral("-spd")};
        // The password is sent twice, to match the prompt and its confirmation. "-p" without a
        // value makes 7-Zip ask for it, and "-mhe=on" encrypts the headers too, so that the names
        // are hidden as well. Without a stored password the new archive is not encrypted.
        const std::optional<QByteArray> input = passwordInput(archiveFileURL, 2);
        if (input) {
            arguments << QStringLiteral("-p") << QStringLiteral("-mhe=on");
        }
        arguments << QStringLiteral("--") << output;
        // The members as their bytes: a name that is not UTF-8 stays itself.
        PLMResult<QString> run = PLMArchiveProvider::runTool({sevenZip, arguments, root, input, nullptr, 0, members});
        return run ? PLMResult<void>::success()
                   : PLMResult<void>(inOurWords(run.error(), PLMCleanLocalPath(archiveFileURL), "changed"));
    }
    const QStringList formatOptions = bsdtarFormatOptions(format);
    if (formatOptions.isEmpty()) {
        return PLMError(kPLMArchiveReadOnlyError, QStringLiteral("This archive format is read-only in Pelmar."));
    }
    // A tree whose last entry was deleted has no top-level names, so the folder itself is given as
    // the one member.
    if (members.isEmpty()) {
        members.append(".");
    }
    // The names go in on standard input, NUL-separated, so that their bytes
    // reach bsdtar as they are.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("-f"), output};
    // "--null" makes bsdtar split the list from "-T -" at NUL, the one byte that cannot occur in a
    // path; a name with a newline in it would otherwise be read as two. "-C" comes before the list
    // because the names are relative to `root`.
    arguments << formatOptions << QStringLiteral("-C") << root << QStringLiteral("--null") << QStringLiteral("-T")
              << QStringLiteral("-");
    QByteArray names;
    for (const QByteArray &member : std::as_const(members)) {
        names += member + '\0';
    }
    PLMResult<QString> run = PLMArchiveProvider::runTool({bsdtarPath(), arguments, {}, names, nullptr, 0});
    return run ? PLMResult<void>::success() : PLMResult<void>(run.error());
}

} // namespace

PLMArchiveProvider::PLMArchiveProvider(std::chrono::milliseconds timeLimit)
    : m_queue(std::make_shared<PLMReplaceableQueue>(QStringLiteral("com.quillbay.pelmar.archive-provider")))
    , m_timeLimit(timeLimit)
{
    // Makes sure the password table is built before this constructor finishes. Statics are
    // destroyed in the reverse order of their completion, so a provider that is itself static is
    // destroyed before the table.
    passwordTable();
}

bool PLMListErrorAsksForArchivePassword(const PLMErrorValue &error)
{
    // The code is tested first, as it needs no guess from text. The words below are the same as in
    // mentionsPassword and must be kept in step with it. An error that merely has "password" in
    // its description, whatever its domain, also counts.
    if (error.is(PLMErrorDomain, kPLMArchivePasswordError)) {
        return true;
    }
    const QString text = error.localizedDescription().toLower();
    for (const char *word : {"password", "passphrase", "encrypted", "wrong pass", "data error"}) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

bool PLMArchiveProvider::canHandleURL(const QUrl &url) const
{
    return url.scheme() == QLatin1String(PLMArchiveURLScheme);
}

QStringList PLMArchiveLocations::supportedArchiveSuffixes()
{
    QStringList suffixes;
    for (const SuffixRow &row : kSuffixes) {
        suffixes.append(QLatin1String(row.suffix));
    }
    return suffixes;
}

PLMArchiveFormat PLMArchiveLocations::formatForArchiveFileURL(const QUrl &url)
{
    // The decoded name is used, so percent-encoding in the URL does not hide the suffix, and it is
    // lower-cased, so "Photos.ZIP" is a zip. Only the name decides; the file is not opened and
    // need not exist.
    const QString name = url.fileName(QUrl::FullyDecoded).toLower();
    for (const SuffixRow &row : kSuffixes) {
        if (name.endsWith(QLatin1String(row.suffix))) {
            return row.format;
        }
    }
    return PLMArchiveFormat::Unsupported;
}

bool PLMArchiveLocations::isSupportedArchiveFileURL(const QUrl &url)
{
    // An archive inside another archive has a URL that is not a local file, so it is not supported
    // here whatever its suffix.
    return url.isLocalFile() && formatForArchiveFileURL(url) != PLMArchiveFormat::Unsupported;
}

bool PLMArchiveLocations::isWritableArchiveFileURL(const QUrl &url)
{
    // The switch names the formats that an edit can write, in-process or through a tool; a format
    // left out falls to false and its archives are read-only. editArchive and
    // rebuildArchiveFileURL ask this first, so a new format needs a writer as well as a case here.
    switch (formatForArchiveFileURL(url)) {
    case PLMArchiveFormat::Zip:
    case PLMArchiveFormat::Tar:
    case PLMArchiveFormat::TarGzip:
    case PLMArchiveFormat::TarBzip2:
    case PLMArchiveFormat::TarXz:
    case PLMArchiveFormat::TarLzma:
    case PLMArchiveFormat::TarCompress:
    case PLMArchiveFormat::Cpio:
    case PLMArchiveFormat::Pax:
    case PLMArchiveFormat::Ar:
    case PLMArchiveFormat::Shar:
        return true;
    case PLMArchiveFormat::SevenZip:
        return !PLMArchiveProvider::sevenZipToolPath().isEmpty();
    default:
        return false;
    }
}

// Builds the one form of URL that the functions below take apart. For /home/u/a b.zip and entry
// "docs/x" the path is "/docs/x" and the query "archive=/home/u/a%20b.zip". An empty entry path
// gives "/", the top of the archive.
QUrl PLMArchiveLocations::archiveURLForFileURL(const QUrl &fileURL, const QString &entryPath)
{
    QUrl url;
    url.setScheme(QLatin1String(PLMArchiveURLScheme));
    url.setHost(QStringLiteral("browse"));
    // DecodedMode takes the entry path literally, so a "%" or "?" in a member's name is encoded
    // instead of being read as URL syntax.
    url.setPath(QLatin1Char('/') + entryPath, QUrl::DecodedMode);
    // Percent-encoding works on the path's bytes, so a path that is not UTF-8 comes back
    // unchanged. "&" becomes %26 and "%" becomes %25, which lets fileURLForArchiveURL split at "&"
    // without cutting a path. StrictMode keeps QUrl from correcting the text given to it.
    url.setQuery(QStringLiteral("archive=")
                     + QString::fromLatin1(PLMCleanLocalPathBytes(fileURL).toPercentEncoding(QByteArrayLiteral("/"))),
                 QUrl::StrictMode);
    return url;
}

std::optional<QUrl> PLMArchiveLocations::fileURLForArchiveURL(const QUrl &archiveURL)
{
    // Split by hand and decoded to bytes: the path need not be UTF-8, which
    // QUrlQuery's decoded text would turn into U+FFFD, naming another file.
    const QByteArray query = archiveURL.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        // "archive=" has 8 characters, so a value of at least one is required; "archive=" alone
        // counts as no archive. The first item that fits is taken.
        if (item.startsWith("archive=") && item.size() > 8) {
            return PLMFileURLFromBytes(QByteArray::fromPercentEncoding(item.mid(8)));
        }
    }
    return std::nullopt;
}

QString PLMArchiveLocations::entryPathForArchiveURL(const QUrl &archiveURL)
{
    QString path = archiveURL.path(QUrl::FullyDecoded);
    // The first slash belongs to the URL and not to the entry, as archiveURLForFileURL put it
    // there. For the top of an archive the result is an empty string, which callers use as the
    // mark of the archive itself.
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    return normalizedEntryPath(path);
}

// Brings the spellings that tools and URLs use to one form, because paths are compared as plain
// strings afterwards. "./docs//a/" first becomes "./docs/a/", then "docs/a/", then "docs/a"; "/"
// becomes empty. ".." is left in place for isSafeEntryPath to refuse.
QString PLMArchiveLocations::normalizedEntryPath(const QString &input)
{
    QString path = input;
    path.replace(QLatin1String("//"), QLatin1String("/"));
    while (path.startsWith(QLatin1String("./"))) {
        path.remove(0, 2);
    }
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.size() >= 2 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

bool PLMArchiveLocations::isSafeEntryPath(const QString &input)
{
    const QString path = normalizedEntryPath(input);
    // Empty stands for the top of the archive and is accepted. Callers that need an item inside,
    // such as replaceArchiveEntryURL and renameEntry, have to test for emptiness themselves.
    if (path.isEmpty()) {
        return true;
    }
    // Every component must be a name of its own: no "..", no NUL.
    for (const QString &component : path.split(QLatin1Char('/'))) {
        // The whole component is compared, so names such as "..data" or "a..b" remain allowed.
        // "docs/../../x" is refused at its first "..", even where the steps up would stay inside.
        if (component == QLatin1String("..") || component.contains(QChar(0))) {
            return false;
        }
    }
    return path != QLatin1String("/");
}

void PLMArchiveLocations::setPassword(const QString &password, const QUrl &archiveFileURL)
{
    // Setting and reading must build the key in the same way, from the URL's cleaned path bytes. A
    // URL without a local path gives an empty key and is ignored, so that such URLs do not share
    // one entry.
    const QByteArray key = PLMCleanLocalPathBytes(archiveFileURL);
    if (key.isEmpty()) {
        return;
    }
    PasswordTable &table = passwordTable();
    QMutexLocker locker(&table.mutex);
    if (password.isEmpty()) {
        table.passwords.remove(key);
    } else {
        table.passwords.insert(key, password);
    }
}

std::optional<QString> PLMArchiveLocations::passwordForArchiveFileURL(const QUrl &archiveFileURL)
{
    const QByteArray key = PLMCleanLocalPathBytes(archiveFileURL);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    PasswordTable &table = passwordTable();
    QMutexLocker locker(&table.mutex);
    const auto it = table.passwords.constFind(key);
    // Returns a copy taken under the lock, so a later setPassword does not change a password that
    // a running job already holds.
    return it == table.passwords.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString PLMArchiveProvider::sevenZipToolPath()
{
    // "7zz" is tried before "7z", so where both are installed the first is used. An empty string
    // means that neither was found, and callers choose another reader or refuse.
    for (const char *name : {"7zz", "7z"}) {
        if (std::optional<QString> path = PLMExecutablePathForName(QLatin1String(name))) {
            return *path;
        }
    }
    return {};
}

// Runs one tool to its end and returns its output as text. An exit with status 0 is the one
// success. A cancel, a timeout, a signal and any other status each become an error, and output
// printed before the failure survives only as the text of that error.
PLMResult<QString> PLMArchiveProvider::runTool(const ToolRun &run)
{
    if (run.cancellation && run.cancellation->isCancelled()) {
        return cancelledError();
    }
    QProcessEnvironment environment = PLMCommandExecutionEnvironment();
    // The fixed locale keeps messages in English, as mentionsPassword and the "Empty zipfile" test
    // look for English words, and makes the tools print names as UTF-8, which decodeOutput
    // expects.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    PLMLongRunningProcess::Request request;
    request.executablePath = run.toolPath;
    request.arguments = run.arguments;
    request.byteArguments = run.nameArguments;
    request.environment = environment.toStringList();
    request.workingDirectory = QFile::encodeName(run.workingDirectory);
    request.standardInput = run.standardInput;
    // No controlling terminal to ask a password on, and a process group to
    // end as a whole.
    request.ownSession = true;
    PLMOptionalError launchError;
    const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(request, &launchError);
    if (!process) {
        return PLMErrorValue::fromErrno(ENOENT,
                                        QStringLiteral("%1 could not be started: %2")
                                            .arg(toolName(run.toolPath), launchError->localizedDescription()));
    }
    QByteArray output;
    // Zero or less means no time limit. Listings pass 600, which becomes 600000 milliseconds;
    // extraction and packing pass 0, as their length depends on the archive.
    QDeadlineTimer deadline = run.timeoutSeconds > 0 ? QDeadlineTimer(qint64(run.timeoutSeconds * 1000))
                                                     : QDeadlineTimer(QDeadlineTimer::Forever);
    bool cancelled = false;
    bool timedOut = false;
    // The waits are short so that a cancel or an expired deadline is noticed soon. Output is
    // collected on the way and once more after the loop, for what arrived between the last wait
    // and the exit.
    while (!process->waitForExit(0.025)) {
        output += process->takeOutput();
        // Once the process was told to end, the loop goes on waiting for it but asks neither
        // question again, so terminate is sent once. When it returns the process is gone and no
        // longer writes into the folder that the caller is about to remove.
        if (cancelled || timedOut) {
            continue;
        }
        cancelled = run.cancellation && run.cancellation->isCancelled();
        timedOut = deadline.hasExpired();
        if (cancelled || timedOut) {
            process->terminate();
        }
    }
    output += process->takeOutput();
    // A cancel is reported before a timeout, in case both were seen in the same round, and either
    // one before the exit status, which here would only show that the process was ended.
    if (cancelled) {
        return cancelledError();
    }
    if (timedOut) {
        return PLMError(kPLMArchiveToolFailedError,
                        QStringLiteral("%1 did not finish in time.").arg(toolName(run.toolPath)));
    }
    const QString text = decodeOutput(output);
    if (process->signalled() || process->terminationStatus() != 0) {
        // A process ended by a signal has no exit status of its own, so -1 is shown in its place
        // when there is no output to quote.
        const int status = process->signalled() ? -1 : process->terminationStatus();
        const QString message = text.trimmed().isEmpty()
            ? QStringLiteral("%1 exited with status %2.").arg(toolName(run.toolPath)).arg(status)
            : text;
        return PLMError(mentionsPassword(text) ? kPLMArchivePasswordError : kPLMArchiveToolFailedError, message);
    }
    return text;
}

PLMArchiveListing PLMArchiveProvider::listingEntriesFromPlainToolOutput(const QString &output)
{
    // The plain form has one name on a line and no types or sizes, so a folder is known by its
    // final slash alone and sizes are 0. Lines are trimmed, so blanks at either end of a name are
    // lost here, unlike in parseColumns.
    ListingBuilder builder;
    for (const QString &line : outputLines(output)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            builder.add(trimmed, trimmed.endsWith(QLatin1Char('/')), 0);
        }
    }
    return builder.rows();
}

PLMArchiveListing PLMArchiveProvider::parseZipInfoLongListing(const QString &output)
{
    // In a zipinfo row token 0 holds the permissions, 1 and 2 the version and system, 3 the size,
    // 4 the type, 5 the packed size, 6 the method, 7 and 8 date and time, and 9 the name.
    return parseColumns(output, 9, 3, true);
}

PLMArchiveListing PLMArchiveProvider::parseTarVerboseListing(const QString &output)
{
    // In a verbose tar row the tokens are permissions, link count, owner, group, size at 4, then
    // month, day and time or year at 5 to 7, and the name at 8.
    return parseColumns(output, 8, 4, false);
}

// 7-Zip's "-slt" records. With "-ba" there is no "----------" line, so a
// record starts at every "Path = " line.
PLMArchiveListing PLMArchiveProvider::parseSevenZipStructuredListing(const QString &output)
{
    ListingBuilder builder;
    QString path;
    bool directory = false;
    quint64 size = 0;
    // Ends the record being read and resets the fields even when there is no path, so that a size
    // or folder mark does not pass to the next record. "Path = docs", "Folder = +", "Path =
    // docs/a", "Size = 5" gives a folder "docs" of size 0 and a file "docs/a" of 5.
    auto flush = [&] {
        if (!path.isEmpty()) {
            builder.add(path, directory, size);
        }
        path.clear();
        directory = false;
        size = 0;
    };
    bool sawSeparator = false;
    for (const QString &line : outputLines(output)) {
        if (line.startsWith(QLatin1String("----------"))) {
            // Without -ba the archive's own record comes before this line.
            path.clear();
            sawSeparator = true;
        } else if (line.startsWith(QLatin1String("Path = "))) {
            flush();
            // "Path = " has 7 characters, and the rest is taken untrimmed, so blanks at the ends
            // of a name survive. The values of the other fields are trimmed or only tested for how
            // they begin.
            path = line.mid(7);
        } else if (line.startsWith(QLatin1String("Folder = "))) {
            directory = line.mid(9).trimmed() == QLatin1String("+");
        } else if (line.startsWith(QLatin1String("Size = "))) {
            // Folders may come with an empty size, which toLongLong reads as 0. Values below 1 are
            // set to 0 before the cast, as a negative number would become a huge unsigned one.
            const qint64 value = line.mid(7).trimmed().toLongLong();
            size = value < 1 ? 0 : quint64(value);
        } else if (line.startsWith(QLatin1String("Attributes = ")) && line.mid(13).startsWith(QLatin1Char('D'))) {
            directory = true;
        } else if (line.startsWith(QLatin1String("Type = ")) && !sawSeparator) {
            path.clear(); // the archive's header record
        }
    }
    // The last record has no "Path = " line after it that would end it.
    flush();
    return builder.rows();
}

PLMResult<PLMArchiveListing> PLMArchiveProvider::listingEntriesForArchiveURL(const QUrl &archiveFileURL)
{
    // The path's bytes reach the system and the tools; the text is for messages.
    const QByteArray archiveBytes = PLMCleanLocalPathBytes(archiveFileURL);
    const QString archive = QFile::decodeName(archiveBytes);
    const PLMArchiveFormat format = formatForArchiveFileURL(archiveFileURL);
    // The path must be absolute, as it is given to tools in whose arguments a relative one could
    // depend on the working folder. A URL that is not a local file fails here even when its name
    // has a known suffix.
    if (format == PLMArchiveFormat::Unsupported || !archiveBytes.startsWith('/')) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    const QString sevenZip = sevenZipToolPath();
    // Without 7-Zip, both formats fall through to the in-process reader below. For 7z that makes
    // listing possible where extractArchiveFileURL refuses.
    const bool viaSevenZip
        = (format == PLMArchiveFormat::SevenZip || format == PLMArchiveFormat::Other) && !sevenZip.isEmpty();
    if (viaSevenZip) {
        // The stored password is passed for 7z only. Without it, an archive with encrypted headers
        // fails to list, and runTool turns the tool's words into 1717.
        const std::optional<QByteArray> input
            = format == PLMArchiveFormat::SevenZip ? passwordInput(archiveFileURL, 1) : std::nullopt;
        PLMResult<QString> output = runTool({sevenZip,
                                             {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                                              QStringLiteral("-y"), QStringLiteral("-spd"), QStringLiteral("--")},
                                             {},
                                             input,
                                             nullptr,
                                             kListingTimeoutSeconds,
                                             {archiveBytes}});
        if (!output) {
            return inOurWords(output.error(), archive, "read");
        }
        return parseSevenZipStructuredListing(*output);
    }
    if (format == PLMArchiveFormat::Zip) {
        PLMResult<QString> output = runTool({QStringLiteral("/usr/bin/zipinfo"),
                                             {QStringLiteral("-l")},
                                             {},
                                             {},
                                             nullptr,
                                             kListingTimeoutSeconds,
                                             {archiveBytes}});
        if (!output) {
            // zipinfo prints nothing useful for an empty archive; that is an empty listing.
            if (output.error().localizedDescription().contains(QLatin1String("Empty zipfile"))) {
                return PLMArchiveListing();
            }
            return inOurWords(output.error(), archive, "read");
        }
        return parseZipInfoLongListing(*output);
    }
    // Everything else, RAR and xar included, is read by libarchive in-process:
    // names come as they are stored, with no escapes to undo.
    PLMResult<QList<PLMArchiveMember>> members = PLMReadArchiveMembers(archiveBytes);
    // These errors go back as the reader made them; inOurWords is meant for the output of tools.
    if (!members) {
        return members.error();
    }
    ListingBuilder builder(Backslash::IsAName);
    for (const PLMArchiveMember &member : *members) {
        builder.add(member.path, member.directory, member.size);
    }
    return builder.rows();
}

// Reads the whole archive's listing and picks out one level of it, since archives store full paths
// and not folders. Opening a subfolder therefore costs as much as opening the top. An entry path
// that nothing matches gives a list with the parent entry alone, not an error.
PLMResult<PLMItemList> PLMArchiveProvider::listFolder(const QUrl &url, PLMHiddenItems hidden)
{
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(url);
    if (!archiveFile) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    const QString entryPath = entryPathForArchiveURL(url);
    PLMResult<PLMArchiveListing> rows = listingEntriesForArchiveURL(*archiveFile);
    if (!rows) {
        return rows.error();
    }
    // The slash at the end keeps "docs2/a" out of the listing of "docs". At the top the prefix is
    // empty and every path starts with it.
    const QString prefix = entryPath.isEmpty() ? QString() : entryPath + QLatin1Char('/');
    QUrl parentURL;
    // Up from the top of the archive leads to the local folder that holds the archive file.
    // Elsewhere it leads one level up inside: from "a/b" to "a", and from "a", which has no slash,
    // to the top.
    if (entryPath.isEmpty()) {
        parentURL = PLMFileURLFromBytes(PLMLocalParentPathBytes(*archiveFile));
    } else {
        const qsizetype slash = entryPath.lastIndexOf(QLatin1Char('/'));
        parentURL = archiveURLForFileURL(*archiveFile, slash < 0 ? QString() : entryPath.left(slash));
    }
    struct Child {
        bool directory;
        quint64 size;
        QString entryPath;
    };
    // The hash finds a child again when more rows belong to it, and `order` remembers when each
    // name was first met, as a QHash has no order of its own.
    QHash<QString, Child> children;
    QStringList order;
    for (const PLMArchiveListingEntry &row : *rows) {
        const QString lastComponent = row.path.section(QLatin1Char('/'), -1);
        if (hidden == PLMHiddenItems::Skip && lastComponent.startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (!row.path.startsWith(prefix)) {
            continue;
        }
        const QString rest = row.path.mid(prefix.size());
        if (rest.isEmpty()) {
            continue;
        }
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? rest : rest.left(slash);
        if (name.isEmpty()) {
            continue;
        }
        // A path that goes on after the name makes the child a folder, even when the archive has
        // no entry for that folder. From "docs/a/b.txt" alone, the top shows a folder "docs" and
        // "docs" shows a folder "a".
        const bool directory = slash >= 0 || row.directory;
        const QString childPath = normalizedEntryPath(prefix + name);
        auto it = children.find(name);
        if (it == children.end()) {
            children.insert(name, {directory, directory ? 0 : row.size, childPath});
            order.append(name);
        } else if (directory) {
            it->directory = true;
            it->size = 0;
        } else if (!it->directory && row.path == childPath) {
            it->size = row.size;
        }
    }
    PLMItemList items;
    items.append(PLMMakeParentEntry(parentURL));
    for (const QString &name : order) {
        const Child &child = children[name];
        items.append(
            PLMItem::itemWithName(name, archiveURLForFileURL(*archiveFile, child.entryPath),
                                  child.directory ? PLMItemKindFolder : PLMItemKindFile, child.size, {}, {},
                                  child.directory ? QStringLiteral("folder") : QStringLiteral("archive item")));
    }
    PLMSortListing(items);
    return items;
}

void PLMArchiveProvider::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    // The job captures copies of the URL and the option and calls static functions, so it does not
    // touch this provider while it runs. The queue is handed over as a shared pointer.
    PLMRunTimedLocalListing(
        m_queue,
        [url, hidden](const PLMTimedListingFinish &finish) {
            PLMResult<PLMItemList> items = listFolder(url, hidden);
            if (items) {
                finish(std::move(items).value(), std::nullopt);
            } else {
                finish({}, items.error());
            }
        },
        std::move(completion), m_timeLimit);
}

namespace {

// Moves what an extraction wrote into `to`: new names by a rename that never
// replaces, folders into folders of the same name (never through a link),
// and other items over items of the same name that are not folders, as tar
// does. Names stay the bytes they were.
PLMResult<void> mergeInto(const QByteArray &from, const QByteArray &to)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(from.constData());
    if (!dir) {
        return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(from), PLMFileAccess::Read);
    }
    // The names are collected before anything is moved, because renaming entries out of a folder
    // while readdir walks it may make it skip some.
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        const QByteArray source = from + '/' + name;
        const QByteArray target = to + '/' + name;
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            continue;
        }
        // errno is saved at once, as the lstat that follows may change it.
        int error = errno;
        struct stat targetStat;
        const bool targetExists = ::lstat(target.constData(), &targetStat) == 0;
        // Some file systems and kernels do not support RENAME_NOREPLACE and answer with one of
        // these codes, which says nothing about the target. A plain rename is then made if the
        // lstat found the name free; if it is taken, the case goes on as EEXIST.
        if ((error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) && !targetExists) {
            if (::rename(source.constData(), target.constData()) == 0) {
                continue;
            }
            error = errno;
        } else if (targetExists) {
            error = EEXIST;
        }
        struct stat sourceStat;
        if (error != EEXIST || ::lstat(source.constData(), &sourceStat) != 0) {
            return PLMErrorValue::fromFileErrno(error, QFile::decodeName(target), PLMFileAccess::Write);
        }
        // The types come from lstat, so a link to a folder is not a folder here and nothing is
        // merged through it. The emptied source folder stays behind and goes when the caller
        // removes the stage.
        if (S_ISDIR(sourceStat.st_mode) && S_ISDIR(targetStat.st_mode)) {
            if (PLMResult<void> merged = mergeInto(source, target); !merged) {
                return merged;
            }
        } else if (S_ISDIR(sourceStat.st_mode) || S_ISDIR(targetStat.st_mode)
                   || ::rename(source.constData(), target.constData()) != 0) {
            return PLMErrorValue::fromFileErrno(S_ISDIR(targetStat.st_mode) ? EISDIR : EEXIST,
                                                QFile::decodeName(target), PLMFileAccess::Write);
        }
    }
    return PLMResult<void>::success();
}

// What the archive says its files hold, all together, as 7-Zip lists it.
PLMResult<quint64> declaredDataSize(const QUrl &archiveFileURL)
{
    PLMResult<PLMArchiveListing> rows = PLMArchiveProvider::listingEntriesForArchiveURL(archiveFileURL);
    if (!rows) {
        return rows.error();
    }
    quint64 total = 0;
    for (const PLMArchiveListingEntry &row : *rows) {
        total += row.size;
    }
    return total;
}

} // namespace

// The steps depend on their order: check the format and the room, write into a private stage
// inside the destination, clean the stage, merge it, remove it. Cleaning has to come before the
// merge, since afterwards the new items could not be told from older ones. The destination must
// already exist.
PLMResult<void> PLMArchiveProvider::extractArchiveFileURL(const QUrl &archiveFileURL, const QString &destination,
                                                          const PLMCancellationToken *cancellation)
{
    if (cancellation && cancellation->isCancelled()) {
        return cancelledError();
    }
    const QByteArray archiveBytes = PLMCleanLocalPathBytes(archiveFileURL);
    const QString archive = QFile::decodeName(archiveBytes);
    const PLMArchiveFormat format = formatForArchiveFileURL(archiveFileURL);
    if (format == PLMArchiveFormat::Unsupported || !archiveBytes.startsWith('/')) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    const QString sevenZip = sevenZipToolPath();
    const bool viaSevenZip
        = (format == PLMArchiveFormat::SevenZip || format == PLMArchiveFormat::Other) && !sevenZip.isEmpty();
    // Other formats that 7-Zip would read go on to the in-process extraction when it is not
    // installed; 7z is refused instead.
    if (format == PLMArchiveFormat::SevenZip && !viaSevenZip) {
        return PLMError(kPLMArchiveUnsupportedError,
                        QStringLiteral("7z/7zz is required to extract 7Z archives on this computer."));
    }
    struct statvfs volume;
    const QByteArray nativeDestination = QFile::encodeName(destination);
    if (::statvfs(nativeDestination.constData(), &volume) != 0) {
        return PLMErrorValue::fromFileErrno(errno, destination, PLMFileAccess::Write);
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. With 250000 blocks
    // of 4096 bytes this is 1024000000 bytes. The widening to 64 bits comes before the
    // multiplication, so the product is not cut where the fields are narrower.
    const quint64 available = quint64(volume.f_bavail) * quint64(volume.f_frsize);
    const auto doesNotFit = [&](quint64 declared) {
        const QLocale locale;
        return PLMErrorValue::fromErrno(ENOSPC,
                                        QStringLiteral("“%1” needs %2, but only %3 are free where it "
                                                       "would be extracted.")
                                            .arg(QFileInfo(archive).fileName(),
                                                 locale.formattedDataSize(qint64(declared)),
                                                 locale.formattedDataSize(qint64(available))));
    };
    // What does not fit is refused before anything is written.
    if (viaSevenZip) {
        // 7-Zip runs as a process that does not take our limit, so the sizes are read from its
        // listing first. That costs one more run of the tool, and a missing password already shows
        // up here.
        PLMResult<quint64> declared = declaredDataSize(archiveFileURL);
        if (!declared) {
            return declared.error();
        }
        if (*declared > available) {
            return doesNotFit(*declared);
        }
    }
    // The extraction writes into a private folder of its own, so that the
    // clean-up below sees nothing that was there before.
    QByteArray stage = nativeDestination + "/.plm-extract-XXXXXX";
    if (!::mkdtemp(stage.data())) {
        return PLMErrorValue::fromFileErrno(errno, destination, PLMFileAccess::Write);
    }
    const QString staging = QFile::decodeName(stage);
    PLMResult<void> result = PLMResult<void>::success();
    // Set when the archive as a whole is refused, because its headers cannot be counted or its
    // total does not fit. What was written until then is dropped, unlike after a failure on one
    // item.
    bool keepNothing = false;
    if (viaSevenZip) {
        const std::optional<QByteArray> input
            = format == PLMArchiveFormat::SevenZip ? passwordInput(archiveFileURL, 1) : std::nullopt;
        // 7-Zip leaves out links whose targets lead outside the destination.
        PLMResult<QString> run
            = runTool({sevenZip,
                       {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"), QStringLiteral("-spd"),
                        QStringLiteral("-o") + staging, QStringLiteral("--")},
                       {},
                       input,
                       cancellation,
                       0,
                       {archiveBytes}});
        if (!run) {
            result = inOurWords(run.error(), archive, "extracted");
        }
    } else {
        // In-process: the password (of a zip) never reaches a command line,
        // and the data written is held to what the archive declares. The
        // headers are added up beside the extraction, not before it: those
        // of a compressed archive are only reached by decompressing it all. No
        // entry is written beyond the free room by what it declares, and a
        // total too large stops the extraction once it is known; an archive
        // whose headers are damaged keeps nothing, as when they were read
        // first.
        PLMCancellationToken extraction = cancellation ? cancellation->makeChild() : PLMCancellationToken();
        // A child token, so the counting thread can stop the extraction without marking the
        // caller's token. That keeps the two causes apart below: with the caller's token
        // untouched, a cancelled extraction was stopped by the count.
        std::atomic<bool> stopCounting{false};
        std::future<PLMResult<quint64>> counted
            = std::async(std::launch::async, [&archiveBytes, &stopCounting, extraction, available]() mutable {
                  PLMResult<quint64> total = PLMDeclaredArchiveDataSize(archiveBytes, &stopCounting);
                  if (!total || *total > available) {
                      extraction.cancel();
                  }
                  return total;
              });
        QList<QByteArray> links;
        result = PLMExtractArchiveInProcess(archiveBytes, staging, passwordForArchiveFileURL(archiveFileURL),
                                            &extraction, available, &links);
        // After a success or a cancel the total no longer matters, so the count is told to stop.
        // Otherwise get() below would wait until the whole archive had been read a second time.
        if (result || (cancellation && cancellation->isCancelled())) {
            stopCounting = true;
        }
        // After a failure the count decides what stays; a cancel then must
        // not wait for a whole compressed archive to be read.
        PLMCancellationToken::Registration stopOnCancel;
        if (cancellation) {
            stopOnCancel = cancellation->onCancel([&stopCounting] { stopCounting = true; });
        }
        const PLMResult<quint64> total = counted.get();
        // After a failure the count may know the real cause: the extraction reports a cancel when
        // the count stopped it, and the user should see the damaged header or the missing room. A
        // good extraction is not overruled by the count, as it may have been stopped before its
        // end.
        if (!result && !(cancellation && cancellation->isCancelled())) {
            if (!total) {
                result = total.error();
                keepNothing = true;
            } else if (*total > available) {
                result = doesNotFit(*total);
                keepNothing = true;
            }
        }
        removeLinksLeadingOutside(stage, links);
    }
    if (viaSevenZip) {
        // 7-Zip gives no list of what it wrote, so the whole stage is walked. The in-process way
        // returns its links and needs no walk.
        sanitizeTree(stage, staging);
    }
    // Works out to: keep after a success and after an ordinary failure, drop after a cancel, after
    // 1718 and where keepNothing is set. With one bad member among a hundred, the ninety-nine that
    // came out still reach the destination while the error is returned.
    const bool keep = !keepNothing
        && (result || (!PLMErrorIsCancellation(result.error()) && result.error().code() != kPLMArchiveOverflowError));
    if (keep) {
        // What came out stays, also beside a refused item, as with tar.
        if (PLMResult<void> merged = mergeInto(stage, nativeDestination); !merged && result) {
            result = merged;
        }
    }
    (void)PLMRemoveTree(stage, PLMLockedFolders::Unlock);
    return result;
}

QString PLMArchiveProvider::uniqueDestinationForName(const QString &name, const QString &folder)
{
    return QFile::decodeName(uniqueDestinationBytes(QFile::encodeName(name), QFile::encodeName(folder)));
}

PLMResult<void> PLMArchiveProvider::extractArchiveEntryURLs(const QList<QUrl> &entryURLs, const QUrl &destinationFolder,
                                                            const PLMCancellationToken *cancellation)
{
    if (entryURLs.isEmpty() || !destinationFolder.isLocalFile()) {
        return PLMResult<void>::success();
    }
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(entryURLs.first());
    if (!archiveFile) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    for (const QUrl &url : entryURLs) {
        const std::optional<QUrl> other = fileURLForArchiveURL(url);
        // The cleaned path bytes are compared, not the URLs, since two entries of one archive
        // differ in their URL paths by nature. This runs over the whole list before anything is
        // extracted.
        if (!other || PLMCleanLocalPathBytes(*other) != PLMCleanLocalPathBytes(*archiveFile)) {
            return PLMError(kPLMArchiveOneArchiveError, QStringLiteral("Copy from one archive at a time."));
        }
    }
    PLMResult<QString> staging = PLMStagingRoot::makeUniqueFolder(QStringLiteral("plm-archive-"));
    if (!staging) {
        return staging.error();
    }
    // The whole archive is unpacked even for one entry, and once for all of them. A failure here,
    // also on a member that was not asked for, copies nothing to the destination.
    PLMResult<void> result = extractArchiveFileURL(*archiveFile, *staging, cancellation);
    if (result) {
        const QByteArray destination = PLMCleanLocalPathBytes(destinationFolder);
        const QByteArray stagingBytes = QFile::encodeName(*staging);
        QSet<QString> handled;
        QList<QByteArray> leftOut;
        for (const QUrl &url : entryURLs) {
            const QString entryPath = entryPathForArchiveURL(url);
            // The top of the archive has no name to copy under and is passed over, and an entry
            // given twice is copied once; without `handled` the second one would arrive as "name
            // 2".
            if (entryPath.isEmpty() || handled.contains(entryPath)) {
                continue;
            }
            handled.insert(entryPath);
            if (PLMResult<QString> safe = safeChildPath(entryPath, *staging); !safe) {
                result = safe.error();
                break;
            }
            const std::optional<QByteArray> extracted = extractedItemBytes(stagingBytes, entryPath);
            if (!extracted) {
                result = PLMError(kPLMArchiveItemNotFoundError,
                                  QStringLiteral("Extracted item not found: %1").arg(entryPath));
                break;
            }
            const QByteArray name = extracted->mid(extracted->lastIndexOf('/') + 1);
            // The extracted item is its own link root: a link in it is copied only if it leads to
            // a place inside that item. One from "docs/l" to "../other" is inside the archive but
            // outside "docs", so it goes to `leftOut`. A taken name gets a number instead of being
            // replaced.
            result = copyTree(*extracted, uniqueDestinationBytes(name, destination), *extracted, &leftOut);
            if (!result) {
                break;
            }
        }
        // What could not come out is named, so that a move keeps it in place.
        if (result && !leftOut.isEmpty()) {
            QStringList names;
            for (const QByteArray &missed : std::as_const(leftOut)) {
                names.append(QFile::decodeName(missed));
            }
            result = PLMError(kPLMArchiveItemNotFoundError,
                              QStringLiteral("These archive items could not be copied out (a link leading outside "
                                             "what was copied, or a special file): %1")
                                  .arg(names.join(QStringLiteral(", "))));
        }
    }
    (void)PLMRemoveTree(QFile::encodeName(*staging), PLMLockedFolders::Unlock);
    return result;
}

PLMResult<QUrl> PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(const QUrl &entryURL,
                                                                          const PLMCancellationToken *cancellation)
{
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(entryURL);
    const QString entryPath = entryPathForArchiveURL(entryURL);
    if (!archiveFile || entryPath.isEmpty()) {
        return PLMError(kPLMArchiveSelectFileError, QStringLiteral("Select a file inside the archive."));
    }
    PLMResult<QString> folder = PLMStagingRoot::makeUniqueFolder(QStringLiteral("plm-archive-open-"));
    if (!folder) {
        return folder.error();
    }
    // On success the folder is not removed here, because the returned URL points into it. On the
    // two failures below it is, as nobody else learns its path.
    PLMResult<void> extracted = extractArchiveFileURL(*archiveFile, *folder, cancellation);
    if (!extracted) {
        (void)PLMRemoveTree(QFile::encodeName(*folder), PLMLockedFolders::Unlock);
        return extracted.error();
    }
    PLMResult<QUrl> item = extractedEntryFileURL(entryURL, *folder);
    if (!item) {
        (void)PLMRemoveTree(QFile::encodeName(*folder), PLMLockedFolders::Unlock);
    }
    return item;
}

PLMResult<QUrl> PLMArchiveProvider::extractedEntryFileURL(const QUrl &entryURL, const QString &folder)
{
    const QString entryPath = entryPathForArchiveURL(entryURL);
    if (entryPath.isEmpty()) {
        return PLMError(kPLMArchiveSelectFileError, QStringLiteral("Select a file inside the archive."));
    }
    PLMResult<QString> path = safeChildPath(entryPath, folder);
    // safeChildPath goes first, as it refuses unsuitable paths and links on the way;
    // extractedItemBytes relies on that check and finds the bytes on disk. The message below then
    // tells a refused path from an item that is not there.
    const std::optional<QByteArray> item
        = path ? extractedItemBytes(QFile::encodeName(folder), entryPath) : std::nullopt;
    if (!item) {
        return path
            ? PLMError(kPLMArchiveItemNotFoundError, QStringLiteral("Extracted item not found: %1").arg(entryPath))
            : path.error();
    }
    return PLMFileURLForPathBytes(*item);
}

namespace {

const QString kUnsafePathMessage = QStringLiteral("Archive item path is not safe.");
// The new archive in the edit folder: not named after the archive, whose name
// need not be text the tools can take.
constexpr char kEditOutputName[] = "/.new-archive";

// The file an edit writes: the target of a link to the archive, so that the
// link stays a link.
PLMResult<QByteArray> resolvedArchivePath(const QUrl &archiveFileURL)
{
    const QByteArray archive = PLMCleanLocalPathBytes(archiveFileURL);
    char resolved[PATH_MAX];
    if (!::realpath(archive.constData(), resolved)) {
        return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(archive), PLMFileAccess::Read);
    }
    return QByteArray(resolved);
}

// A private folder beside the archive, on its own file system: the private
// temporary root is small, and the final rename must not cross file systems.
PLMResult<QByteArray> makeEditFolder(const QByteArray &archive)
{
    // The caller owns the folder and has to remove it on success and on failure. If the archive's
    // folder cannot be written to, this is where the edit ends, with the archive untouched.
    const QByteArray folder = archive.left(archive.lastIndexOf('/'));
    QByteArray templ = folder + "/.plm-edit-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(folder), PLMFileAccess::Write);
    }
    (void)PLMTemporaryJournal::recordPath(templ);
    return templ;
}

// The new archive takes the old one's place as every save does: owner,
// mode, attributes and other names stay.
PLMResult<void> putInPlace(const QByteArray &output, const QByteArray &archive)
{
    return PLMReplaceFileContents(output, archive);
}

bool isAtOrBelow(const QString &path, const QString &top)
{
    // A bare prefix is not enough: "docs2" starts with "docs" but is not below it. Reading the
    // character at top.size() stays within the string, because a path that starts with `top` and
    // differs from it is longer. An empty `top` is the whole archive.
    return top.isEmpty() || path == top || (path.startsWith(top) && path.at(top.size()) == QLatin1Char('/'));
}

QString joinedEntryPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// What an archive holds, for deciding an edit before anything is written.
class Members
{
public:
    explicit Members(QList<PLMArchiveMember> list) : m_list(std::move(list))
    {
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            m_index.insert(m_list[i].path, i);
            // Records the path and its ancestors: "a/b/c.txt" adds "a/b/c.txt", "a/b" and "a".
            // Reaching one that is already there ends the walk, since its ancestors were recorded
            // together with it; this keeps large archives with deep folders cheap.
            for (QString path = m_list[i].path; !path.isEmpty() && !m_occupied.contains(path);
                 path = path.section(QLatin1Char('/'), 0, -2)) {
                m_occupied.insert(path);
            }
        }
    }

    const PLMArchiveMember *at(const QString &path) const
    {
        // Finds only what the archive lists itself, so a folder known just from the paths below it
        // gives null. If a path is listed twice, the later member is returned. The pointer is into
        // this object's list and lasts as long as the object.
        const auto it = m_index.constFind(path);
        return it == m_index.constEnd() ? nullptr : &m_list[*it];
    }
    // Listed itself, or a folder because something lies below it.
    bool occupied(const QString &path) const { return path.isEmpty() || m_occupied.contains(path); }
    // Every component of `folder`, the last one included, is a folder of the
    // archive or not there yet: never a link or a file to write through.
    PLMResult<void> checkFolderPath(const QString &folder) const
    {
        if (!PLMArchiveProvider::isSafeEntryPath(folder)) {
            return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
        }
        QString prefix;
        for (const QString &component : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            prefix = joinedEntryPath(prefix, component);
            const PLMArchiveMember *member = at(prefix);
            // Null passes, for a folder that is implied or still to be made. Writing below a
            // member that is not a folder would give the archive a path that goes through a file
            // or a link.
            if (member && !member->directory) {
                return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
            }
        }
        return PLMResult<void>::success();
    }
    // Folder entries for the components of `folder` the archive does not have.
    void addMissingFolders(const QString &folder, PLMArchiveRewrite &rewrite) const
    {
        QString prefix;
        for (const QString &component : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            prefix = joinedEntryPath(prefix, component);
            // With "a" present, "a/b/c" adds "a/b" and then "a/b/c", so a parent comes before what
            // lies in it. An addition with an empty source path stands for a folder, as it has no
            // file to read from.
            if (!occupied(prefix)) {
                rewrite.additions.append({prefix, QByteArray()});
            }
        }
    }
    const QList<PLMArchiveMember> &list() const { return m_list; }

private:
    QList<PLMArchiveMember> m_list;
    QHash<QString, qsizetype> m_index;
    QSet<QString> m_occupied;
};

using Planner = std::function<PLMResult<PLMArchiveRewrite>(const Members &)>;

struct WriterChoice {
    const char *fallbackFormat = nullptr;
    PLMArchiveFilter filter = PLMArchiveFilter::None;
};

// Formats rewritten in-process; 7z (which may need its password on the way
// out) is rebuilt by its tool.
std::optional<WriterChoice> inProcessWriter(PLMArchiveFormat format)
{
    switch (format) {
    case PLMArchiveFormat::Zip:
        return WriterChoice{"zip", PLMArchiveFilter::None};
    case PLMArchiveFormat::Tar:
    case PLMArchiveFormat::Pax:
        return WriterChoice{"paxr", PLMArchiveFilter::None};
    case PLMArchiveFormat::TarGzip:
        return WriterChoice{"paxr", PLMArchiveFilter::Gzip};
    case PLMArchiveFormat::TarBzip2:
        return WriterChoice{"paxr", PLMArchiveFilter::Bzip2};
    case PLMArchiveFormat::TarXz:
        return WriterChoice{"paxr", PLMArchiveFilter::Xz};
    case PLMArchiveFormat::TarLzma:
        return WriterChoice{"paxr", PLMArchiveFilter::Lzma};
    case PLMArchiveFormat::TarCompress:
        return WriterChoice{"ustar", PLMArchiveFilter::Compress};
    case PLMArchiveFormat::Cpio:
        return WriterChoice{"newc", PLMArchiveFilter::None};
    case PLMArchiveFormat::Ar:
        return WriterChoice{"ar", PLMArchiveFilter::None};
    default:
        return std::nullopt;
    }
}

// Unpacks, lets the mutator change the tree, packs it and only then replaces the archive; a step
// runs if the one before it succeeded, so up to the last step the old file is untouched. The
// caller must hold the edit lock of `archive`. Reading goes through the URL, writing to the
// resolved path.
PLMResult<void> rebuildLocked(const QUrl &archiveFileURL, const QByteArray &archive,
                              const PLMArchiveProvider::Mutator &mutator)
{
    struct stat original;
    // An archive that cannot be reached is reported before a folder is made beside it.
    if (::stat(archive.constData(), &original) != 0) {
        return fileError(QFile::decodeName(archive), PLMFileAccess::Read);
    }
    PLMResult<QByteArray> editFolder = makeEditFolder(archive);
    if (!editFolder) {
        return editFolder.error();
    }
    // The archive tools take text paths: a folder whose name is not text
    // would become a look-alike one that nothing removes.
    if (QFile::encodeName(QFile::decodeName(*editFolder)) != *editFolder) {
        (void)PLMRemoveTree(*editFolder, PLMLockedFolders::Unlock);
        return PLMError(kPLMArchiveToolFailedError,
                        QStringLiteral("The archive tools cannot work in a folder whose name is not valid text."));
    }
    // The tree and the new archive lie side by side in the edit folder. Were the output inside
    // `root`, the packing tool would find its own unfinished archive among the members.
    const QString root = QFile::decodeName(*editFolder) + QStringLiteral("/root");
    const QString output = QFile::decodeName(*editFolder) + QLatin1String(kEditOutputName);
    PLMResult<void> result = makePath(root);
    if (result) {
        result = PLMArchiveProvider::extractArchiveFileURL(archiveFileURL, root);
    }
    if (result) {
        result = mutator(root);
    }
    if (result) {
        result = packFolder(root, archiveFileURL, output);
    }
    if (result) {
        result = putInPlace(QFile::encodeName(output), archive);
    }
    (void)PLMRemoveTree(*editFolder, PLMLockedFolders::Unlock);
    return result;
}

// One edit: decided from the archive's members, written as a new archive
// that copies every untouched member as read, then renamed over the old one.
PLMResult<void> editArchive(const QUrl &archiveFileURL, const Planner &planner,
                            const PLMArchiveProvider::Mutator &mutator)
{
    if (!PLMArchiveProvider::isWritableArchiveFileURL(archiveFileURL)) {
        return PLMError(kPLMArchiveReadOnlyError, QStringLiteral("This archive format is read-only in Pelmar."));
    }
    PLMResult<QByteArray> archive = resolvedArchivePath(archiveFileURL);
    if (!archive) {
        return archive.error();
    }
    // Taken before the members are read, so the plan is made from the state that will be replaced.
    // `lock` is declared before `guard` and so outlives it; the map keeps just a weak pointer, and
    // without this one the mutex could go while locked. The mutex is not recursive: a planner or
    // mutator must not start another edit of the same archive.
    const std::shared_ptr<std::mutex> lock = editLockForPath(*archive);
    std::lock_guard<std::mutex> guard(*lock);

    // The format follows the name in the URL, not the resolved file. A link "x.zip" to a file
    // "data" is therefore edited as a zip.
    const PLMArchiveFormat format = PLMArchiveProvider::formatForArchiveFileURL(archiveFileURL);
    const std::optional<WriterChoice> writer = inProcessWriter(format);
    if (!writer) {
        return rebuildLocked(archiveFileURL, *archive, mutator);
    }
    if (format == PLMArchiveFormat::Zip && zipHasEncryptedMembers(archiveFileURL)) {
        // Rewriting would drop the protection: refuse before anything changes.
        return PLMError(kPLMArchiveReadOnlyError,
                        QStringLiteral("Password-protected zip archives cannot be changed in Pelmar."));
    }
    struct stat original;
    if (::stat(archive->constData(), &original) != 0) {
        return fileError(QFile::decodeName(*archive), PLMFileAccess::Read);
    }
    PLMResult<QList<PLMArchiveMember>> members = PLMReadArchiveMembers(*archive);
    if (!members) {
        return members.error();
    }
    PLMResult<PLMArchiveRewrite> plan = planner(Members(*members));
    if (!plan) {
        return plan.error();
    }
    PLMArchiveRewrite rewrite = *plan;
    // Works on the finished plan, as only that says which members go. In tar a hard link usually
    // names another member instead of carrying the data, so taking out one name can concern the
    // others.
    PLMKeepHardLinkedData(*members, rewrite);
    PLMResult<QByteArray> editFolder = makeEditFolder(*archive);
    if (!editFolder) {
        return editFolder.error();
    }
    const QByteArray output = *editFolder + kEditOutputName;
    PLMResult<void> result = PLMResult<void>::success();
    {
        // The inner block closes the descriptor before the file is put in place. Mode 0600 holds
        // only while the archive is being written. O_EXCL is met because the folder was just made
        // and is empty.
        PLMFileDescriptor fd(::open(output.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        result = fd.isValid() ? PLMRewriteArchive(*archive, fd.get(), QFile::decodeName(output), writer->fallbackFormat,
                                                  writer->filter, rewrite)
                              : fileError(QFile::decodeName(output));
    }
    if (result) {
        result = putInPlace(output, *archive);
    }
    (void)PLMRemoveTree(*editFolder, PLMLockedFolders::Unlock);
    return result;
}

} // namespace

// For callers that bring only a mutator: it goes to the unpack and repack way whatever the format
// is, with the same checks and the same lock as editArchive. The mutator gets the path of the
// unpacked tree and runs while the lock is held, so it must not call an edit of this archive.
PLMResult<void> PLMArchiveProvider::rebuildArchiveFileURL(const QUrl &archiveFileURL, const Mutator &mutator)
{
    if (!isWritableArchiveFileURL(archiveFileURL)) {
        return PLMError(kPLMArchiveReadOnlyError, QStringLiteral("This archive format is read-only in Pelmar."));
    }
    PLMResult<QByteArray> archive = resolvedArchivePath(archiveFileURL);
    if (!archive) {
        return archive.error();
    }
    const std::shared_ptr<std::mutex> lock = editLockForPath(*archive);
    std::lock_guard<std::mutex> guard(*lock);
    if (formatForArchiveFileURL(archiveFileURL) == PLMArchiveFormat::Zip && zipHasEncryptedMembers(archiveFileURL)) {
        return PLMError(kPLMArchiveReadOnlyError,
                        QStringLiteral("Password-protected zip archives cannot be changed in Pelmar."));
    }
    return rebuildLocked(archiveFileURL, *archive, mutator);
}

PLMResult<void> PLMArchiveProvider::addFileURLs(const QList<QUrl> &sources, const QUrl &destinationURL,
                                                bool moveSources, bool allowOverwrite)
{
    if (sources.isEmpty()) {
        return PLMResult<void>::success();
    }
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(destinationURL);
    if (!archiveFile) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    const QString entryPath = entryPathForArchiveURL(destinationURL);
    // Name in the archive (text), and the local path as its bytes, which
    // name the file even where they are not UTF-8.
    QList<QPair<QString, QByteArray>> named;
    for (const QUrl &source : sources) {
        if (!source.isLocalFile()) {
            continue;
        }
        const QByteArray local = PLMCleanLocalPathBytes(source);
        const QString name = QFile::decodeName(PLMLocalFileNameBytes(source));
        // One unsuitable name ends the call before the archive is opened, so no part of the list
        // is added. Sources that are not local files are passed over.
        if (!PLMIsSafeFileName(name)) {
            return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
        }
        named.append({name, local});
    }
    const Planner planner = [&](const Members &members) -> PLMResult<PLMArchiveRewrite> {
        if (PLMResult<void> plain = members.checkFolderPath(entryPath); !plain) {
            return plain.error();
        }
        PLMArchiveRewrite rewrite;
        members.addMissingFolders(entryPath, rewrite);
        for (const auto &[name, local] : named) {
            const QString target = joinedEntryPath(entryPath, name);
            // A name counts as taken even if it is just an implied folder. When overwriting, the
            // path is put in both lists: "docs" in `removed` takes out the old item and "docs" in
            // `additions` brings the new one, so a folder is replaced and not merged.
            if (members.occupied(target)) {
                if (!allowOverwrite) {
                    return PLMError(kPLMArchiveContainsNamedError,
                                    QStringLiteral("Archive already contains %1.").arg(name));
                }
                rewrite.removed.append(target);
            }
            rewrite.additions.append({target, local});
        }
        return rewrite;
    };
    const Mutator mutator = [&](const QString &root) -> PLMResult<void> {
        PLMResult<QString> folder = safeChildPath(entryPath, root);
        if (!folder) {
            return folder.error();
        }
        if (PLMResult<void> made = makePath(*folder); !made) {
            return made;
        }
        for (const auto &[name, local] : named) {
            const QString target = *folder + QLatin1Char('/') + name;
            if (exists(target)) {
                if (!allowOverwrite) {
                    return PLMError(kPLMArchiveContainsNamedError,
                                    QStringLiteral("Archive already contains %1.").arg(name));
                }
                // copyTree creates its target and fails on a name that is taken, so the old item
                // has to go first. This happens in the unpacked tree; the archive itself changes
                // when the rebuild is complete.
                if (PLMResult<void> removed = PLMRemoveTree(QFile::encodeName(target), PLMLockedFolders::Unlock);
                    !removed) {
                    return removed;
                }
            }
            if (PLMResult<void> copied = copyTree(local, QFile::encodeName(target), {}); !copied) {
                return copied;
            }
        }
        return PLMResult<void>::success();
    };
    PLMResult<void> result = editArchive(*archiveFile, planner, mutator);
    // The sources go to the trash only after the new archive is in place, so a failed edit loses
    // nothing. One that cannot be trashed stays where it is without changing the result, and
    // listeners are told of those that did go.
    if (result && moveSources) {
        for (const QUrl &source : sources) {
            if (source.isLocalFile() && PLMTrashItemAtURL(source)) {
                PLMNotifyRemovedURLs({source});
            }
        }
    }
    return result;
}

PLMResult<void> PLMArchiveProvider::replaceArchiveEntryURL(const QUrl &entryURL, const QUrl &replacement)
{
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(entryURL);
    const QString entryPath = entryPathForArchiveURL(entryURL);
    if (!archiveFile || entryPath.isEmpty() || !replacement.isLocalFile()) {
        return PLMError(kPLMArchiveSelectFileError, QStringLiteral("Select a file inside the archive."));
    }
    const Planner planner = [&](const Members &members) -> PLMResult<PLMArchiveRewrite> {
        const QString parent = entryPath.section(QLatin1Char('/'), 0, -2);
        if (PLMResult<void> plain = members.checkFolderPath(parent); !plain || !isSafeEntryPath(entryPath)) {
            return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
        }
        PLMArchiveRewrite rewrite;
        // The plan does not ask whether the entry is there: an old one is removed, missing parent
        // folders are added, and the replacement is written under the same path. The replacement
        // file's own name is not used.
        rewrite.removed.append(entryPath);
        members.addMissingFolders(parent, rewrite);
        rewrite.additions.append({entryPath, PLMCleanLocalPathBytes(replacement)});
        return rewrite;
    };
    const Mutator mutator = [&](const QString &root) -> PLMResult<void> {
        PLMResult<QString> target = safeChildPath(entryPath, root);
        if (!target) {
            return target.error();
        }
        (void)PLMRemoveTree(QFile::encodeName(*target), PLMLockedFolders::Unlock);
        if (PLMResult<void> made = makePath(QFileInfo(*target).path()); !made) {
            return made;
        }
        return copyTree(PLMCleanLocalPathBytes(replacement), QFile::encodeName(*target), {});
    };
    return editArchive(*archiveFile, planner, mutator);
}

PLMResult<void> PLMArchiveProvider::createDirectory(const QString &name, const QUrl &parentURL)
{
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(parentURL);
    if (!archiveFile) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    if (!PLMIsSafeFileName(name)) {
        return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
    }
    const QString entryPath = entryPathForArchiveURL(parentURL);
    const Planner planner = [&](const Members &members) -> PLMResult<PLMArchiveRewrite> {
        if (PLMResult<void> plain = members.checkFolderPath(entryPath); !plain) {
            return plain.error();
        }
        const QString folder = joinedEntryPath(entryPath, name);
        if (members.occupied(folder)) {
            return PLMError(kPLMArchiveContainsItemError,
                            QStringLiteral("Archive already contains an item with that name."));
        }
        PLMArchiveRewrite rewrite;
        // Called with the new folder included, this adds its missing parents and the folder
        // itself. For "new" in "a" it adds "a/new", and "a" stays implied if it was. The test
        // above makes sure there is at least one folder to add.
        members.addMissingFolders(folder, rewrite);
        return rewrite;
    };
    const Mutator mutator = [&](const QString &root) -> PLMResult<void> {
        PLMResult<QString> parent = safeChildPath(entryPath, root);
        if (!parent) {
            return parent.error();
        }
        const QString folder = *parent + QLatin1Char('/') + name;
        if (exists(folder)) {
            return PLMError(kPLMArchiveContainsItemError,
                            QStringLiteral("Archive already contains an item with that name."));
        }
        return makePath(folder);
    };
    return editArchive(*archiveFile, planner, mutator);
}

PLMResult<void> PLMArchiveProvider::deleteEntries(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return PLMResult<void>::success();
    }
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(urls.first());
    if (!archiveFile) {
        return PLMError(kPLMArchiveUnsupportedError, QStringLiteral("Unsupported archive format."));
    }
    QStringList entryPaths;
    for (const QUrl &url : urls) {
        const std::optional<QUrl> other = fileURLForArchiveURL(url);
        if (!other || PLMCleanLocalPathBytes(*other) != PLMCleanLocalPathBytes(*archiveFile)) {
            return PLMError(kPLMArchiveOneArchiveError, QStringLiteral("Delete from one archive at a time."));
        }
        const QString entryPath = entryPathForArchiveURL(url);
        // The top of the archive is not an entry and is passed over, so this does not delete the
        // archive file.
        if (!entryPath.isEmpty()) {
            if (!isSafeEntryPath(entryPath)) {
                return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
            }
            entryPaths.append(entryPath);
        }
    }
    const Planner planner = [&](const Members &members) -> PLMResult<PLMArchiveRewrite> {
        PLMArchiveRewrite rewrite;
        rewrite.removed = entryPaths;
        // A folder emptied by the deletion stays, as an empty folder.
        QList<PLMArchiveMember> kept;
        for (const PLMArchiveMember &member : members.list()) {
            if (std::none_of(entryPaths.begin(), entryPaths.end(),
                             [&](const QString &top) { return isAtOrBelow(member.path, top); })) {
                kept.append(member);
            }
        }
        // A second Members built from what will be left, so `occupied` answers whether a folder
        // would still exist after the deletion, either through its own entry or through something
        // below it.
        const Members remaining(kept);
        QSet<QString> emptied;
        for (const QString &entryPath : entryPaths) {
            QString parent = entryPath.section(QLatin1Char('/'), 0, -2);
            for (; !parent.isEmpty(); parent = parent.section(QLatin1Char('/'), 0, -2)) {
                // If "a/b/c.txt" is the one member and is deleted, neither "a/b" nor "a" would be
                // left, so both are added as folders. With a member "a/d.txt" left, "a" still
                // exists and only "a/b" is added. A parent that is itself being deleted, or lies
                // below one that is, is not brought back.
                if (!remaining.occupied(parent) && !emptied.contains(parent)
                    && std::none_of(entryPaths.begin(), entryPaths.end(),
                                    [&](const QString &top) { return isAtOrBelow(parent, top); })) {
                    emptied.insert(parent);
                    rewrite.additions.prepend({parent, QByteArray()});
                }
            }
        }
        return rewrite;
    };
    const Mutator mutator = [&](const QString &root) -> PLMResult<void> {
        for (const QString &entryPath : entryPaths) {
            PLMResult<QString> target = safeChildPath(entryPath, root);
            if (!target) {
                return target.error();
            }
            if (PLMResult<void> removed = PLMRemoveTree(QFile::encodeName(*target), PLMLockedFolders::Unlock);
                !removed) {
                return removed;
            }
        }
        return PLMResult<void>::success();
    };
    return editArchive(*archiveFile, planner, mutator);
}

PLMResult<void> PLMArchiveProvider::renameEntry(const QUrl &url, const QString &name)
{
    const std::optional<QUrl> archiveFile = fileURLForArchiveURL(url);
    const QString entryPath = entryPathForArchiveURL(url);
    if (!archiveFile || entryPath.isEmpty()) {
        return PLMError(kPLMArchiveSelectFileError, QStringLiteral("Select a file inside the archive."));
    }
    if (!PLMIsSafeFileName(name) || !isSafeEntryPath(entryPath)) {
        return PLMError(kPLMArchiveUnsafePathError, kUnsafePathMessage);
    }
    const QString target = joinedEntryPath(entryPath.section(QLatin1Char('/'), 0, -2), name);
    const Planner planner = [&](const Members &members) -> PLMResult<PLMArchiveRewrite> {
        if (!members.occupied(entryPath)) {
            return PLMErrorValue::fromFileErrno(ENOENT, entryPath, PLMFileAccess::Read);
        }
        // Renaming to the name the entry already has also ends here, as the target is then the
        // entry itself.
        if (members.occupied(target)) {
            return PLMError(kPLMArchiveContainsItemError,
                            QStringLiteral("Archive already contains an item with that name."));
        }
        PLMArchiveRewrite rewrite;
        rewrite.renamedFrom = entryPath;
        rewrite.renamedTo = target;
        return rewrite;
    };
    const Mutator mutator = [&](const QString &root) -> PLMResult<void> {
        PLMResult<QString> source = safeChildPath(entryPath, root);
        if (!source) {
            return source.error();
        }
        // The new path is built from the parent of the old one, so a rename cannot move an entry
        // to another folder. PLMIsSafeFileName was asked about the name before the edit began.
        const QString moved = QFileInfo(*source).path() + QLatin1Char('/') + name;
        // rename replaces an existing file without notice, so a taken name has to be found first.
        if (exists(moved)) {
            return PLMError(kPLMArchiveContainsItemError,
                            QStringLiteral("Archive already contains an item with that name."));
        }
        if (::rename(QFile::encodeName(*source).constData(), QFile::encodeName(moved).constData()) != 0) {
            return fileError(moved);
        }
        return PLMResult<void>::success();
    };
    return editArchive(*archiveFile, planner, mutator);
}

void PLMArchiveProvider::createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion)
{
    PLMRunTimedFileSystemChange(
        m_queue, [name, parent] { return createDirectory(name, parent).optionalError(); }, std::move(completion),
        m_timeLimit);
}

void PLMArchiveProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    PLMRunTimedFileSystemChange(
        m_queue,
        [urls] {
            // Listeners are told only after the edit succeeded, and before the completion is given
            // the result. For a failed deletion the entries are still there and nothing is
            // announced.
            PLMOptionalError error = deleteEntries(urls).optionalError();
            if (!error) {
                PLMNotifyRemovedURLs(urls);
            }
            return error;
        },
        std::move(completion), m_timeLimit);
}

void PLMArchiveProvider::renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion)
{
    PLMRunTimedFileSystemChange(
        m_queue, [url, name] { return renameEntry(url, name).optionalError(); }, std::move(completion), m_timeLimit);
}

PLMProviderCapabilities PLMArchiveProvider::capabilitiesForURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String(PLMArchiveURLScheme)) {
        return {};
    }
    // The answer goes by the scheme alone and does not look at the archive. An archive in a format
    // that cannot be written is refused later, by the edit itself, with the read-only error.
    return {.writable = true, .needsStaging = true};
}

void PLMArchiveProvider::getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion)
{
    // A queue of its own for this call, so a long extraction does not hold up listings and edits
    // waiting on m_queue. No time limit and no cancel token are passed on this way.
    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-get"));
    queue->async([url, localFolder, completion = std::move(completion)]() mutable {
        QUrl local;
        PLMOptionalError error = extractArchiveEntryURLs({url}, localFolder).optionalError();
        if (!error) {
            const QString folder = PLMCleanLocalPath(localFolder);
            QString name = normalizedEntryPath(entryPathForArchiveURL(url));
            name = name.mid(name.lastIndexOf(u'/') + 1);
            local = QUrl::fromLocalFile(folder + u'/' + name);
        }
        // On failure `local` is still an empty URL, so the completion should look at the error
        // first. The completion is moved from one lambda to the next, which is why the outer one
        // is mutable.
        PLMDispatch::async(
            [completion = std::move(completion), local, error = std::move(error)] { completion(local, error); });
    });
}

void PLMArchiveProvider::putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                                    PLMErrorCompletion completion)
{
    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-put"));
    queue->async([fileURL, folder, existing, completion = std::move(completion)]() mutable {
        // The source is kept, as moveSources is false. Without Replace, a name that is taken ends
        // with code 1714 and leaves the archive unchanged.
        PLMOptionalError error
            = addFileURLs({fileURL}, folder, false, existing == PLMPutExisting::Replace).optionalError();
        PLMDispatch::async([completion = std::move(completion), error = std::move(error)] { completion(error); });
    });
}
