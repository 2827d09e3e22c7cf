// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMIOSDeviceBridge.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMNameOrder.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTreeRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads and changes files on an iOS device through the AFC file service of libimobiledevice, which
// is loaded at run time with dlopen. A table of function pointers is resolved first; connect()
// then opens the device and an AFC client on it, and the other device calls go through that pair.
// URLs become absolute AFC paths on the way in, and listings turn paths back into URLs. A file
// sent either way is written under a hidden temporary name and renamed when complete, so an
// interrupted transfer leaves no half-written file under the wanted name. Failures are returned as
// PLMResult errors.
constexpr char PLMIOSDeviceLabel[] = "PelmarFileManager";
constexpr char PLMDownloadCancelledText[] = "Device download cancelled.";
constexpr char PLMUploadCancelledText[] = "Device upload cancelled.";

// An empty check means the caller offers no way to cancel, so the work runs to its end; calling an
// empty std::function would throw.
bool cancelled(const PLMCancelCheck &isCancelled)
{
    return isCancelled && isCancelled();
}

// The returned array owns the bytes. Callers use constData() of the temporary inside a single call
// expression, where it lives until that call returns; the pointer must not be kept longer.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Used in the names of temporary and backup files, so that two transfers into one folder do not
// meet. The result is 36 characters, uppercase, hyphens kept.
QString newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A single component for a name that goes into a path; the error a bad one
// gives is the file system's "invalid name".
std::optional<PLMErrorValue> refuseUnsafeName(const QString &name)
{
    if (PLMIsSafeFileName(name))
        return std::nullopt;
    return PLMErrorValue(QString::fromLatin1(PLMCocoaErrorDomain), PLMFileWriteInvalidFileNameError,
                         QStringLiteral("The name “%1” can’t be used on the device.").arg(name));
}

// For a path without a slash lastIndexOf gives -1, so mid(0) keeps the whole text as the name.
PLMErrorValue nameTakenError(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return PLMErrorValue(QString::fromLatin1(PLMCocoaErrorDomain), PLMFileWriteFileExistsError,
                         QStringLiteral("An item named “%1” already exists on the device.").arg(name));
}

// Gives an empty string for "/" or any path that ends in a slash. move() and downloadURL() rely on
// that to recognise the device root.
QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Compares the text before the first "*" and after the last one; a pattern without "*" must match
// exactly. "libusbmuxd.so*" has the prefix "libusbmuxd.so" and an empty suffix, so
// "libusbmuxd.so.6" matches and "libusbmuxd-2.0.so" does not.
bool matchesPattern(const QString &name, const QString &pattern)
{
    const qsizetype first = pattern.indexOf(QLatin1Char('*'));
    if (first < 0)
        return name == pattern;
    const QString prefix = pattern.left(first);
    const QString suffix = pattern.mid(pattern.lastIndexOf(QLatin1Char('*')) + 1);
    // The size test keeps prefix and suffix from sharing characters: for "ab*ba" the name "aba"
    // has 3 characters where 4 are needed, so it is refused although it starts and ends correctly.
    return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix) && name.endsWith(suffix);
}

// F is deduced from the field, so the cast always fits the field's declared type. The compiler
// cannot check that type against the real function: the declaration in the entry table has to
// match the library's own signature. A symbol that is not found leaves the field null.
template<typename F>
void lookUp(void *handle, const char *name, F &field)
{
    field = reinterpret_cast<F>(dlsym(handle, name));
}

// Looks up every entry point and answers the names of required ones missing.
QStringList lookUpEntryPoints(void *handle, PLMIOSDeviceEntryPoints &entry)
{
    lookUp(handle, "idevice_new", entry.ideviceNew);
    lookUp(handle, "idevice_free", entry.ideviceFree);
    lookUp(handle, "afc_client_start_service", entry.afcClientStartService);
    lookUp(handle, "afc_client_free", entry.afcClientFree);
    lookUp(handle, "afc_read_directory", entry.afcReadDirectory);
    lookUp(handle, "afc_get_file_info", entry.afcGetFileInfo);
    lookUp(handle, "afc_dictionary_free", entry.afcDictionaryFree);
    lookUp(handle, "afc_make_directory", entry.afcMakeDirectory);
    // The one optional function. When it is null, deleteURLs() removes folders entry by entry
    // instead.
    lookUp(handle, "afc_remove_path", entry.afcRemovePath);
    lookUp(handle, "afc_remove_path_and_contents", entry.afcRemovePathAndContents);
    lookUp(handle, "afc_rename_path", entry.afcRenamePath);
    lookUp(handle, "afc_file_open", entry.afcFileOpen);
    lookUp(handle, "afc_file_read", entry.afcFileRead);
    lookUp(handle, "afc_file_write", entry.afcFileWrite);
    lookUp(handle, "afc_file_close", entry.afcFileClose);
    QStringList missing;
    // Asks dlsym again by name, so the table of symbols decides what counts as missing. A new
    // required function needs a lookUp line above, an entry in PLMIOSDeviceSymbols() and a test in
    // isAvailable().
    for (const PLMIOSDeviceSymbol &symbol : PLMIOSDeviceSymbols()) {
        if (symbol.required && !dlsym(handle, symbol.name))
            missing << QString::fromLatin1(symbol.name);
    }
    return missing;
}

// dlerror() hands over the latest message and clears it, so this has to run right after the failed
// dlopen. The text is copied because the loader owns its buffer.
QString loaderError()
{
    const char *text = dlerror();
    return text && *text ? QString::fromLocal8Bit(text) : QStringLiteral("not available");
}

// Tries one candidate; true when it is loaded with every required function.
bool tryCandidate(PLMIOSDeviceLibrary &library, const QString &path, const QByteArray &file, QString &attempt)
{
    // RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded later; the
    // functions are reached through the handle alone.
    void *handle = dlopen(file.constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        attempt = QStringLiteral("%1: %2").arg(path, loaderError());
        return false;
    }
    // Filled in a local table first: `library` is touched once nothing required is missing, so a
    // rejected candidate leaves no pointers into a library that is then closed.
    PLMIOSDeviceEntryPoints entry;
    const QStringList missing = lookUpEntryPoints(handle, entry);
    if (missing.isEmpty()) {
        library.handle = handle;
        library.entry = entry;
        library.path = path;
        return true;
    }
    dlclose(handle);
    attempt = QStringLiteral("%1 missing symbols: %2").arg(path, missing.join(QStringLiteral(", ")));
    return false;
}

// Characters with a meaning in a URL are escaped unless listed here: "/DCIM/a?b#c" becomes
// "/DCIM/a%3Fb%23c". Without that the part after "?" would be parsed as a query and lost from the
// path. "%" is escaped too, so a name holding "%20" literally survives the way back through
// FullyDecoded.
QString percentEncodedPath(const QString &path)
{
    QString absolute = path.isEmpty() ? QStringLiteral("/") : path;
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute.prepend(QLatin1Char('/'));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/!$&'()*+,;=:@-._~"));
    return encoded.isEmpty() ? QStringLiteral("/") : encoded;
}

} // namespace

// The flag says whether a library without the function is refused. Names are the exported C names
// given to dlsym.
QList<PLMIOSDeviceSymbol> PLMIOSDeviceSymbols()
{
    return {
        {"idevice_new", true},
        {"idevice_free", true},
        {"afc_client_start_service", true},
        {"afc_client_free", true},
        {"afc_read_directory", true},
        {"afc_get_file_info", true},
        {"afc_dictionary_free", true},
        {"afc_make_directory", true},
        {"afc_remove_path", true},
        {"afc_remove_path_and_contents", false},
        {"afc_rename_path", true},
        {"afc_file_open", true},
        {"afc_file_read", true},
        {"afc_file_write", true},
        {"afc_file_close", true},
    };
}

// Tests the required functions one by one and leaves out afcRemovePathAndContents, which may be
// null in a usable library. The other methods call through the table without testing, so connect()
// has to check this first.
bool PLMIOSDeviceLibrary::isAvailable() const
{
    const auto &e = entry;
    return handle && e.ideviceNew && e.ideviceFree && e.afcClientStartService && e.afcClientFree && e.afcReadDirectory
        && e.afcGetFileInfo && e.afcDictionaryFree && e.afcMakeDirectory && e.afcRemovePath && e.afcRenamePath
        && e.afcFileOpen && e.afcFileRead && e.afcFileWrite && e.afcFileClose;
}

// Lists the folder once and matches its names against each pattern. A folder that cannot be opened
// gives an empty list, not an error.
QStringList PLMIOSDeviceLibraryPathsInDirectory(const QString &folder, const QStringList &patterns)
{
    QStringList names;
    if (DIR *listing = ::opendir(QFile::encodeName(folder).constData())) {
        for (const QByteArray &name : PLMFolderEntryNames(listing)) {
            // A library's name is ASCII; one that does not read back is no candidate.
            if (QFile::encodeName(QFile::decodeName(name)) == name)
                names << QFile::decodeName(name);
        }
        ::closedir(listing);
    }
    QStringList paths;
    for (const QString &pattern : patterns) {
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            // exists() follows symbolic links, so a link whose target is gone, such as one left
            // behind by a removed library, is dropped.
            if (matchesPattern(name, pattern) && QFileInfo::exists(path))
                paths << path;
        }
    }
    // Orders the matches of all patterns together, so the order of the patterns themselves decides
    // nothing except between equal names.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });
    return paths;
}

// The order is the priority, since the loader stops at the first library that works: the folder
// from the environment, then DeviceSupport in the program's private folder, then the private
// folder itself.
QStringList PLMIOSDeviceLibrarySearchFolders()
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable(PLMIOSDeviceLibraryDirEnvironment);
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment;
    // applicationDirPath() needs an application object; without one the private folders are left
    // out.
    if (QCoreApplication::instance()) {
        // Relative to the executable: a program in /usr/bin looks in /usr/lib/PelmarFileManager.
        // cleanPath resolves the ".." as text, without following links.
        const QString privateFolder
            = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/PelmarFileManager"));
        if (QFileInfo(privateFolder).isDir())
            folders << privateFolder + QStringLiteral("/DeviceSupport") << privateFolder;
    }
    return folders;
}

// Returns an object in every case; when nothing could be loaded its handle stays null and
// statusMessage says why. Callers test isAvailable(), not the pointer.
PLMIOSDeviceLibraryRef PLMIOSDeviceLoadLibrary(const QStringList &folders, PLMLibrarySearch search)
{
    auto library = std::make_shared<PLMIOSDeviceLibrary>();
    QString lastAttempt;
    // libplist is left out on purpose: the program links it, and a second
    // copy would split its allocations between two heaps of state.
    static const QStringList companions = {
        QStringLiteral("libusbmuxd-2.0.so*"),
        QStringLiteral("libusbmuxd.so*"),
        QStringLiteral("libimobiledevice-glue-1.0.so*"),
        QStringLiteral("libimobiledevice-glue.so*"),
    };
    static const QStringList mainPatterns
        = {QStringLiteral("libimobiledevice-1.0.so*"), QStringLiteral("libimobiledevice.so")};
    for (const QString &folder : folders) {
        // Loaded ahead of the main library so that its dependencies are already in the process
        // when the loader resolves them, which lets a private folder work without being on the
        // system's search path. The result is ignored: if a companion was really needed, loading
        // the main library fails and reports it.
        for (const QString &companion : PLMIOSDeviceLibraryPathsInDirectory(folder, companions))
            dlopen(QFile::encodeName(companion).constData(), RTLD_LAZY | RTLD_GLOBAL);
        for (const QString &candidate : PLMIOSDeviceLibraryPathsInDirectory(folder, mainPatterns)) {
            if (tryCandidate(*library, candidate, QFile::encodeName(candidate), lastAttempt)) {
                library->statusMessage = QString::fromLatin1(PLMIOSDeviceAvailableText);
                return library;
            }
        }
    }
    if (search == PLMLibrarySearch::AlsoSystem) {
        const QString soname = QString::fromLatin1(PLMIOSDeviceLibrarySoname);
        // A name without a slash makes dlopen search the system's usual library folders. It comes
        // after the given folders, so a private copy wins.
        if (tryCandidate(*library, soname, QByteArray(PLMIOSDeviceLibrarySoname), lastAttempt)) {
            library->statusMessage = QString::fromLatin1(PLMIOSDeviceAvailableText);
            return library;
        }
    }
    // Each failed candidate overwrites lastAttempt, so the message names the last one tried. It is
    // empty when no candidate was found and the system was not asked.
    library->statusMessage = lastAttempt.isEmpty()
        ? QString::fromLatin1(PLMIOSDeviceUnavailableText)
        : QStringLiteral("%1 Last attempt: %2").arg(QLatin1String(PLMIOSDeviceUnavailableText), lastAttempt);
    return library;
}

// The search runs once, whichever thread asks first; others wait in call_once for it. A failure is
// kept as well, so a library installed later is noticed after the program restarts.
PLMIOSDeviceLibraryRef PLMIOSDeviceSharedLibrary()
{
    static std::once_flag once;
    static PLMIOSDeviceLibraryRef shared;
    std::call_once(once, [] {
        shared = PLMIOSDeviceLoadLibrary(PLMIOSDeviceLibrarySearchFolders(), PLMLibrarySearch::AlsoSystem);
    });
    return shared;
}

// Accepts the symbolic form ("S_IFDIR", compared in lower case) and the octal number of the
// directory type with or without its leading zero. Missing information has an empty type and
// counts as not a folder, which list() and uploadFile() build on.
bool PLMIOSDeviceInfoIsDirectory(const PLMIOSDeviceInfo &info)
{
    const QString type = info.value(QStringLiteral("st_ifmt")).toLower();
    return type.contains(QLatin1String("ifdir")) || type == QLatin1String("0040000") || type == QLatin1String("40000");
}

// Takes a count since 1970 in seconds or in nanoseconds and tells them apart by size. "1700000000"
// is below the limit and is read as seconds; "1700000000000000000" is above it and is divided by
// 1000000 to 1700000000000 milliseconds, the same moment. Empty text, text that is no number and
// zero give an invalid date.
QDateTime PLMIOSDeviceDateFromString(const QString &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (text.isEmpty() || !ok || value == 0)
        return {};
    if (value > 1000000000000ULL)
        return QDateTime::fromMSecsSinceEpoch(qint64(value / 1000000ULL), Qt::UTC);
    return QDateTime::fromSecsSinceEpoch(qint64(value), Qt::UTC);
}

// The one way from a URL to a device path. The result starts with a slash and has no slash at its
// end except for the root: "/DCIM/" becomes "/DCIM" and an empty path becomes "/". Joining, taking
// the parent and comparing paths as text depend on this form.
QString PLMIOSDeviceAFCPathForURL(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The root already is a slash, so it is handled apart: joining "/" and "DCIM" gives "/DCIM", not
// "//DCIM".
QString PLMIOSDeviceJoinPath(const QString &folder, const QString &name)
{
    if (folder == QLatin1String("/"))
        return QLatin1Char('/') + name;
    return folder + QLatin1Char('/') + name;
}

// "/DCIM/100APPLE" gives "/DCIM". "/DCIM" has its last slash at index 0 and gives "/", and so does
// the root itself, so walking upwards stops there.
QString PLMIOSDeviceParentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// StrictMode makes QUrl take the text as it is instead of repairing it, so the path has to arrive
// fully encoded, which percentEncodedPath() sees to.
QUrl PLMIOSDeviceURLForHostPath(const QString &host, const QString &path)
{
    return QUrl(QStringLiteral("%1://%2%3").arg(QLatin1String(PLMDeviceURLScheme), host, percentEncodedPath(path)),
                QUrl::StrictMode);
}

bool PLMIOSDeviceBridge::isRuntimeAvailable()
{
    return PLMIOSDeviceSharedLibrary()->isAvailable();
}

QString PLMIOSDeviceBridge::runtimeStatusMessage()
{
    const QString status = PLMIOSDeviceSharedLibrary()->statusMessage;
    return status.isEmpty() ? QString::fromLatin1(PLMIOSDeviceUnavailableText) : status;
}

PLMIOSDeviceBridge::PLMIOSDeviceBridge(QString udid, PLMIOSDeviceLibraryRef library)
    : m_udid(std::move(udid)), m_library(std::move(library))
{
}

// Opens the device first, then the file service on it. Each handle is stored in the bridge as soon
// as it exists, so an early return lets the destructor free exactly what was opened. Passing no
// library uses the shared one.
PLMResult<std::unique_ptr<PLMIOSDeviceBridge>> PLMIOSDeviceBridge::connect(const QString &udid,
                                                                           PLMIOSDeviceLibraryRef library)
{
    if (!library)
        library = PLMIOSDeviceSharedLibrary();
    if (!library->isAvailable()) {
        const QString status = library->statusMessage.isEmpty() ? QString::fromLatin1(PLMIOSDeviceUnavailableText)
                                                                : library->statusMessage;
        return PLMError(PLMIOSDeviceErrorRuntimeUnavailable, status);
    }
    std::unique_ptr<PLMIOSDeviceBridge> bridge(new PLMIOSDeviceBridge(udid, library));
    const auto &entry = library->entry;
    void *device = nullptr;
    int status = entry.ideviceNew(&device, utf8(udid).constData());
    if (status != 0 || !device) {
        return PLMError(
            PLMIOSDeviceErrorConnect,
            QStringLiteral("Could not connect to iOS device (%1). Make sure it is unlocked and trusted.").arg(status));
    }
    // Stored before the service is started: if that fails, destroying the bridge releases the
    // device.
    bridge->m_device = device;
    void *client = nullptr;
    status = entry.afcClientStartService(device, &client, PLMIOSDeviceLabel);
    if (status != 0 || !client) {
        return PLMError(
            PLMIOSDeviceErrorFileService,
            QStringLiteral("Could not start iOS file service (%1). Unlock the device and confirm Trust if prompted.")
                .arg(status));
    }
    bridge->m_afc = client;
    return bridge;
}

// The client was started on the device connection, so it is freed first. The bridge holds a
// reference to the library, which keeps the function table alive for these calls.
PLMIOSDeviceBridge::~PLMIOSDeviceBridge()
{
    if (m_afc)
        m_library->entry.afcClientFree(m_afc);
    if (m_device)
        m_library->entry.ideviceFree(m_device);
}

// The library's number is kept in the text for diagnosis, as in "Downloading file failed on iOS
// device (7)."
PLMErrorValue PLMIOSDeviceBridge::statusError(int status, const char *action) const
{
    return PLMError(PLMIOSDeviceErrorServiceCall,
                    QStringLiteral("%1 failed on iOS device (%2).").arg(QLatin1String(action)).arg(status));
}

// The service answers a flat array of strings, key and value in turn, ended by a null. Callers
// also use this as the test of existence: an error is taken to mean that nothing has the path.
PLMResult<PLMIOSDeviceInfo> PLMIOSDeviceBridge::infoForPath(const QString &path)
{
    char **pairs = nullptr;
    const int status = m_library->entry.afcGetFileInfo(m_afc, utf8(path).constData(), &pairs);
    if (status != 0)
        return statusError(status, "Reading file info");
    PLMIOSDeviceInfo info;
    // Stops at a null key or a null value, so an odd number of strings cannot make the loop read
    // past the end.
    for (char **pair = pairs; pair && pair[0] && pair[1]; pair += 2) {
        const QString key = QString::fromUtf8(pair[0]);
        if (!key.isEmpty())
            info.insert(key, QString::fromUtf8(pair[1]));
    }
    if (pairs)
        m_library->entry.afcDictionaryFree(pairs);
    return info;
}

// Gives bare names without a folder. "." and ".." are dropped: following them would make the
// recursive callers enter the same folder again or climb out of it.
PLMResult<QStringList> PLMIOSDeviceBridge::childrenAtPath(const QString &path)
{
    char **names = nullptr;
    const int status = m_library->entry.afcReadDirectory(m_afc, utf8(path).constData(), &names);
    if (status != 0)
        return statusError(status, "Reading directory");
    QStringList children;
    for (char **name = names; name && *name; ++name) {
        const QString child = QString::fromUtf8(*name);
        // A name with "/" would address something else than this entry.
        if (child.isEmpty() || child == QLatin1String(".") || child == QLatin1String("..")
            || child.contains(QLatin1Char('/')))
            continue;
        children << child;
    }
    // The names were copied into QStrings above, so the array can go. It is freed with the same
    // function as the file information, both being null-terminated string arrays.
    if (names)
        m_library->entry.afcDictionaryFree(names);
    return children;
}

// Empties a folder before removing it, since the plain remove call does not take a folder with
// contents. It stops at the first failure, and what was deleted until then stays deleted.
PLMResult<void> PLMIOSDeviceBridge::removePathRecursively(const QString &path)
{
    auto info = infoForPath(path);
    if (!info)
        return info.error();
    if (PLMIOSDeviceInfoIsDirectory(*info)) {
        auto children = childrenAtPath(path);
        if (!children)
            return children.error();
        for (const QString &child : *children) {
            auto removed = removePathRecursively(PLMIOSDeviceJoinPath(path, child));
            if (!removed)
                return removed;
        }
    }
    const int status = m_library->entry.afcRemovePath(m_afc, utf8(path).constData());
    if (status != 0)
        return statusError(status, "Deleting");
    return {};
}

// Finds a free name by counting up: "photo.jpg" becomes "photo (1).jpg", then "photo (2).jpg". The
// number goes before the last dot, so "a.tar.gz" gives "a.tar (1).gz". The answer can be outdated
// at once, so callers must create or rename in a way that fails when the name exists.
QByteArray PLMIOSDeviceBridge::uniqueLocalPath(const QByteArray &path)
{
    if (!PLMPathExists(path))
        return path;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // A dot at the start or the end begins no extension: ".profile" becomes ".profile (1)", not "
    // (1).profile".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QByteArray base = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    for (quint64 n = 1;; ++n) {
        const QByteArray candidatePath = folder + base + " (" + QByteArray::number(n) + ")" + extension;
        if (!PLMPathExists(candidatePath))
            return candidatePath;
    }
}

// Copies one file in chunks to a path that must not exist yet. On failure or cancellation the
// local file is removed, so a caller finds either the complete file or nothing from this call.
PLMResult<void> PLMIOSDeviceBridge::downloadFileAtPath(const QString &devicePath, const QByteArray &localPath,
                                                       const PLMCancelCheck &isCancelled)
{
    if (cancelled(isCancelled))
        return PLMCancellationError(QString::fromLatin1(PLMDownloadCancelledText));
    const auto &entry = m_library->entry;
    uint64_t file = 0;
    // The device file is opened before the local one is created, so a path that cannot be read
    // leaves nothing behind locally.
    int status = entry.afcFileOpen(m_afc, utf8(devicePath).constData(), PLMAFCOpenReadOnly, &file);
    if (status != 0)
        return statusError(status, "Opening file for download");
    // O_EXCL refuses an existing file and does not follow a link at that name, so the unlink calls
    // below can only concern the file made here.
    const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A run killed part way leaves a hidden ".plm-" file the next start
    // removes (entries of other names are never swept).
    if (fd >= 0)
        (void)PLMTemporaryJournal::recordPath(localPath);
    QFile local;
    if (fd < 0 || !local.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // errno is read before the clean-up calls, which may change it. With a valid descriptor
        // the failure came from QFile, and EIO stands in for it.
        const int error = fd < 0 ? errno : EIO;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(localPath.constData());
        }
        entry.afcFileClose(m_afc, file);
        return PLMErrorValue::fromFileErrno(error, QFile::decodeName(localPath), PLMFileAccess::Write);
    }
    PLMOptionalError failure;
    QByteArray buffer(PLMIOSDeviceChunkSize, Qt::Uninitialized);
    for (;;) {
        if (cancelled(isCancelled)) {
            failure = PLMCancellationError(QString::fromLatin1(PLMDownloadCancelledText));
            break;
        }
        uint32_t read = 0;
        status = entry.afcFileRead(m_afc, file, buffer.data(), uint32_t(buffer.size()), &read);
        if (status != 0) {
            failure = statusError(status, "Downloading file");
            break;
        }
        // A successful read of zero bytes is the end of the file, the one way out of the loop
        // without a failure.
        if (read == 0)
            break;
        // The amount written is capped at the buffer's size but compared with the count the
        // service reported. A count above the buffer therefore ends as a write error instead of
        // reading past the buffer.
        if (local.write(buffer.constData(), qint64(std::min<uint32_t>(read, uint32_t(buffer.size()))))
            != qint64(read)) {
            const QString reason = local.errorString();
            failure = PLMError(PLMIOSDeviceErrorLocalWrite,
                               reason.isEmpty() ? QStringLiteral("Writing downloaded file failed.") : reason);
            break;
        }
    }
    // QFile buffers its writes, so a full disk may first show here. Without the check a shortened
    // file would be committed as complete.
    if (!failure && !local.flush())
        failure = PLMError(PLMIOSDeviceErrorLocalWrite, QStringLiteral("Writing downloaded file failed."));
    local.close();
    entry.afcFileClose(m_afc, file);
    if (failure) {
        ::unlink(localPath.constData());
        return *failure;
    }
    return {};
}

// Copies a file or a whole folder into `folder` and returns the path it really got, which differs
// from the wanted one when that was taken. Files go through a partial file and a rename; folders
// are created under their final name and filled by recursion.
PLMResult<QByteArray> PLMIOSDeviceBridge::downloadPath(const QString &devicePath, const QString &name,
                                                       const QByteArray &folder, const PLMCancelCheck &isCancelled)
{
    QByteArray localFolder = folder;
    while (localFolder.size() > 1 && localFolder.endsWith('/'))
        localFolder.chop(1);
    if (cancelled(isCancelled))
        return PLMCancellationError(QString::fromLatin1(PLMDownloadCancelledText));
    // Runs for each entry of a folder too, because the recursion passes the names the device
    // reported. One unusable name ends the download of the folder holding it.
    if (auto refused = refuseUnsafeName(name))
        return *refused;
    auto info = infoForPath(devicePath);
    if (!info)
        return info.error();
    // The result is ignored because creating the partial file or the target folder below fails
    // with a proper error if the folder is still not there.
    if (!PLMPathIsFolder(localFolder, PLMLinks::Follow))
        (void)PLMMakeFolder(localFolder, 0777);
    const QByteArray wanted = localFolder + '/' + QFile::encodeName(name);
    if (!PLMIOSDeviceInfoIsDirectory(*info)) {
        // Written under a hidden name and committed without replacing: a file
        // that takes the name meanwhile is never overwritten.
        const QByteArray partial = localFolder + "/.plm-download-" + newUUID().toLatin1() + ".partial";
        auto written = downloadFileAtPath(devicePath, partial, isCancelled);
        if (!written)
            return written.error();
        // Between finding a free name and renaming, another program may take it. The rename then
        // fails with "exists" and the next round looks for a new name; any other error ends the
        // attempt. The limit of 1000 keeps this from running without end.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QByteArray target = uniqueLocalPath(wanted);
            auto committed = PLMRenameNoReplace(partial, target);
            if (committed.ok())
                return target;
            if (!committed.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) {
                ::unlink(partial.constData());
                return committed.error();
            }
        }
        ::unlink(partial.constData());
        return PLMErrorValue::fromFileErrno(EEXIST, QFile::decodeName(wanted), PLMFileAccess::Write);
    }
    QByteArray target;
    // Creating a folder fails when the name exists, so no separate commit is needed: success means
    // the folder is new and belongs to this call.
    for (int attempt = 0;; ++attempt) {
        target = uniqueLocalPath(wanted);
        const int error = PLMMakeFolder(target, 0777);
        if (error == 0)
            break;
        if (error != EEXIST || attempt >= 1000)
            return PLMErrorValue::fromFileErrno(error, QFile::decodeName(target), PLMFileAccess::Write);
    }
    // Used once the target folder exists. It removes the folder with all that was downloaded into
    // it; in nested folders each level cleans its own, and the error travels up to the first call.
    auto fail = [&](PLMErrorValue error) -> PLMResult<QByteArray> {
        (void)PLMRemoveTree(target);
        return error;
    };
    auto children = childrenAtPath(devicePath);
    if (!children)
        return fail(children.error());
    for (const QString &child : *children) {
        if (cancelled(isCancelled))
            return fail(PLMCancellationError(QString::fromLatin1(PLMDownloadCancelledText)));
        auto downloaded = downloadPath(PLMIOSDeviceJoinPath(devicePath, child), child, target, isCancelled);
        if (!downloaded)
            return fail(downloaded.error());
    }
    return target;
}

// Streams one local file into a device path that is overwritten, so uploadFile() gives it a
// temporary name. If copying fails after the device file was opened, that file is removed again.
PLMResult<void> PLMIOSDeviceBridge::writeLocalFile(const QByteArray &localBytes, const QString &devicePath,
                                                   const PLMCancelCheck &isCancelled)
{
    if (cancelled(isCancelled))
        return PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
    // Opened without waiting and checked first: a FIFO would block the queue
    // until some writer came, and a device never ends.
    const QString localPath = QFile::decodeName(localBytes);
    const int fd = ::open(localBytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return PLMErrorValue::fromFileErrno(errno, localPath, PLMFileAccess::Read);
    struct stat localStatus {
    };
    // Checks the open descriptor rather than the path, so the file tested is the file read, even
    // when the path is changed in between.
    if (::fstat(fd, &localStatus) != 0 || !S_ISREG(localStatus.st_mode)) {
        ::close(fd);
        return PLMErrorValue(
            QString::fromLatin1(PLMCocoaErrorDomain), PLMFileReadUnknownError,
            QStringLiteral("“%1” is not a regular file and cannot be uploaded.").arg(QFileInfo(localPath).fileName()));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile local;
    if (!local.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PLMErrorValue::fromFileErrno(EIO, localPath, PLMFileAccess::Read);
    }
    const auto &entry = m_library->entry;
    uint64_t file = 0;
    // On failure the local file needs no explicit close: AutoCloseHandle lets QFile close the
    // descriptor when it goes out of scope.
    int status = entry.afcFileOpen(m_afc, utf8(devicePath).constData(), PLMAFCOpenWriteOnly, &file);
    if (status != 0)
        return statusError(status, "Opening file for upload");
    PLMOptionalError failure;
    for (;;) {
        if (cancelled(isCancelled)) {
            failure = PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
            break;
        }
        const QByteArray chunk = local.read(PLMIOSDeviceChunkSize);
        // read() gives an empty array both at the end and on an error; error() tells the two
        // apart. Without it a read error would pass for a complete upload.
        if (chunk.isEmpty()) {
            if (local.error() != QFileDevice::NoError)
                failure = PLMErrorValue::fromFileErrno(EIO, localPath, PLMFileAccess::Read);
            break;
        }
        qsizetype offset = 0;
        // The service may accept less than it was given: if 600 of 1000 bytes were written, the
        // next call starts at offset 600 and sends the remaining 400.
        while (offset < chunk.size()) {
            if (cancelled(isCancelled)) {
                failure = PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
                break;
            }
            uint32_t written = 0;
            status = entry.afcFileWrite(m_afc, file, chunk.constData() + offset, uint32_t(chunk.size() - offset),
                                        &written);
            // Success with zero bytes counts as a failure, otherwise the loop would repeat the
            // same call forever. The message then shows status 0.
            if (status != 0 || written == 0) {
                failure = statusError(status, "Uploading file");
                break;
            }
            // Capped at what was left of the chunk, so a too large count cannot push the offset
            // beyond its end.
            offset += qsizetype(std::min<uint64_t>(written, uint64_t(chunk.size() - offset)));
        }
        if (failure)
            break;
    }
    local.close();
    entry.afcFileClose(m_afc, file);
    if (failure) {
        entry.afcRemovePath(m_afc, utf8(devicePath).constData());
        return *failure;
    }
    return {};
}

// Uploads to a temporary name in the target's folder, moves an existing file aside to a backup,
// renames the upload into place and then deletes the backup. The old content stays on the device
// until the new file has its name, and it is put back when the last rename fails.
PLMResult<void> PLMIOSDeviceBridge::uploadFile(const QByteArray &localPath, const QString &devicePath,
                                               const PLMCancelCheck &isCancelled)
{
    const auto &entry = m_library->entry;
    const QString folder = PLMIOSDeviceParentPath(devicePath);
    const QString partial = PLMIOSDeviceJoinPath(folder, QStringLiteral(".plm-upload-%1.partial").arg(newUUID()));
    auto removePartial = [&] { entry.afcRemovePath(m_afc, utf8(partial).constData()); };
    auto written = writeLocalFile(localPath, partial, isCancelled);
    if (!written) {
        // writeLocalFile() may have removed the file already or never made it; the result of this
        // second removal is ignored, so it does no harm.
        removePartial();
        return written;
    }
    // The last point where cancelling works. The renames that follow are not interrupted, since
    // stopping between them would leave the target name empty.
    if (cancelled(isCancelled)) {
        removePartial();
        return PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
    }
    auto existing = infoForPath(devicePath);
    // An error reading the target gives empty information, which is handled below as a free name:
    // no backup is made.
    const PLMIOSDeviceInfo info = existing ? *existing : PLMIOSDeviceInfo();
    if (PLMIOSDeviceInfoIsDirectory(info)) {
        removePartial();
        return PLMError(PLMIOSDeviceErrorFolderHasName,
                        QStringLiteral("A folder already uses the target device name."));
    }
    QString backup;
    if (!info.isEmpty()) {
        backup = PLMIOSDeviceJoinPath(folder, QStringLiteral(".plm-upload-backup-%1").arg(newUUID()));
        const int status = entry.afcRenamePath(m_afc, utf8(devicePath).constData(), utf8(backup).constData());
        if (status != 0) {
            removePartial();
            return statusError(status, "Protecting the existing device file");
        }
    }
    const int status = entry.afcRenamePath(m_afc, utf8(partial).constData(), utf8(devicePath).constData());
    if (status != 0) {
        // Gives the old file its name back before the upload is discarded.
        if (!backup.isEmpty())
            entry.afcRenamePath(m_afc, utf8(backup).constData(), utf8(devicePath).constData());
        removePartial();
        return statusError(status, "Committing the device upload");
    }
    // The upload has succeeded by now, so a backup that cannot be deleted is not reported as a
    // failure.
    if (!backup.isEmpty())
        entry.afcRemovePath(m_afc, utf8(backup).constData());
    return {};
}

// Uploads a file, or a folder with its contents, under its own name into deviceFolder. A folder
// that already exists there is merged into, and files of the same name are replaced through
// uploadFile(). After a failure or cancellation, entries already uploaded remain.
PLMResult<void> PLMIOSDeviceBridge::uploadLocalItem(const QByteArray &localPath, const QString &deviceFolder,
                                                    const PLMCancelCheck &isCancelled)
{
    if (cancelled(isCancelled))
        return PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
    // The name is what follows the last slash, so localPath is expected without one at its end.
    const QString target
        = PLMIOSDeviceJoinPath(deviceFolder, QFile::decodeName(localPath.mid(localPath.lastIndexOf('/') + 1)));
    struct stat local {
    };
    // lstat does not follow links, so a link to a folder is not entered and cannot lead the
    // recursion in circles. It goes to uploadFile(), which refuses it as no regular file; a link
    // to a file is uploaded as that file's content. A path that cannot be examined goes there too
    // and gets its error from open().
    if (::lstat(localPath.constData(), &local) == 0 && S_ISDIR(local.st_mode)) {
        const int status = m_library->entry.afcMakeDirectory(m_afc, utf8(target).constData());
        if (status != 0) {
            // Creating may have failed because the folder is already there, which is fine.
            // Anything else, or a file of that name, is reported with the status of the create
            // call.
            auto info = infoForPath(target);
            if (!info || !PLMIOSDeviceInfoIsDirectory(*info))
                return statusError(status, "Creating upload folder");
        }
        DIR *folder = ::opendir(localPath.constData());
        if (folder == nullptr)
            return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(localPath), PLMFileAccess::Read);
        // All names are read and the folder is closed before the recursion, so a deep tree does
        // not hold one open descriptor per level.
        const std::vector<QByteArray> entries = PLMFolderEntryNames(folder);
        ::closedir(folder);
        for (const QByteArray &name : entries) {
            if (cancelled(isCancelled))
                return PLMCancellationError(QString::fromLatin1(PLMUploadCancelledText));
            auto uploaded = uploadLocalItem(localPath + '/' + name, target, isCancelled);
            if (!uploaded)
                return uploaded;
        }
        return {};
    }
    return uploadFile(localPath, target, isCancelled);
}

// Builds the rows of a pane: the ".." entry first, then folders, then files, both in the local
// order of names. Each entry costs its own request to the device.
PLMResult<PLMItemList> PLMIOSDeviceBridge::list(const QUrl &url, PLMHiddenItems hidden)
{
    const QString path = PLMIOSDeviceAFCPathForURL(url);
    auto children = childrenAtPath(path);
    if (!children)
        return children.error();
    const QString host = url.host();
    PLMItem parent;
    parent.name = QStringLiteral("..");
    parent.kind = PLMItemKindParent;
    // Above the device's root lies the list of devices, which has a URL of its own and not a path
    // on this host.
    if (path == QLatin1String("/")) {
        parent.url = QUrl(QStringLiteral("%1://devices/").arg(QLatin1String(PLMDeviceURLScheme)));
        parent.localizedKind = QStringLiteral("devices");
    } else {
        parent.url = PLMIOSDeviceURLForHostPath(host, PLMIOSDeviceParentPath(path));
        parent.localizedKind = QStringLiteral("folder");
    }
    QList<PLMItem> entries;
    for (const QString &name : *children) {
        const bool isHidden = name.startsWith(QLatin1Char('.'));
        if (isHidden && hidden == PLMHiddenItems::Skip)
            continue;
        const QString childPath = PLMIOSDeviceJoinPath(path, name);
        auto info = infoForPath(childPath);
        // An entry whose information cannot be read is still listed, as a file of size 0 without
        // dates, so one bad entry does not hide the rest.
        const PLMIOSDeviceInfo values = info ? *info : PLMIOSDeviceInfo();
        const bool folder = PLMIOSDeviceInfoIsDirectory(values);
        PLMItem item;
        item.name = name;
        item.url = PLMIOSDeviceURLForHostPath(host, childPath);
        item.kind = folder ? PLMItemKindFolder : PLMItemKindFile;
        bool ok = false;
        const quint64 size = values.value(QStringLiteral("st_size")).toULongLong(&ok);
        item.size = ok ? size : 0;
        item.modifiedDate = PLMIOSDeviceDateFromString(values.value(QStringLiteral("st_mtime")));
        item.createdDate = PLMIOSDeviceDateFromString(values.value(QStringLiteral("st_birthtime")));
        item.localizedKind = folder ? QStringLiteral("iOS folder") : QStringLiteral("iOS file");
        item.hidden = isHidden;
        entries << std::move(item);
    }
    // Comparing the folder flags first groups the folders, and names decide within a group. The
    // parent is not in this list, so sorting cannot move it from the top.
    std::sort(entries.begin(), entries.end(), [](const PLMItem &a, const PLMItem &b) {
        if ((a.kind == PLMItemKindFolder) != (b.kind == PLMItemKindFolder))
            return a.kind == PLMItemKindFolder;
        return PLMLocalizedStandardLessThan(a.name, b.name);
    });
    PLMItemList items;
    items << std::make_shared<const PLMItem>(std::move(parent));
    for (PLMItem &entry : entries)
        items << std::make_shared<const PLMItem>(std::move(entry));
    return items;
}

PLMResult<void> PLMIOSDeviceBridge::createDirectory(const QString &name, const QUrl &folder)
{
    if (auto refused = refuseUnsafeName(name))
        return *refused;
    const QString path = PLMIOSDeviceJoinPath(PLMIOSDeviceAFCPathForURL(folder), name);
    const int status = m_library->entry.afcMakeDirectory(m_afc, utf8(path).constData());
    if (status != 0)
        return statusError(status, "Creating folder");
    return {};
}

PLMResult<void> PLMIOSDeviceBridge::createFile(const QString &name, const QUrl &folder)
{
    if (auto refused = refuseUnsafeName(name))
        return *refused;
    const QString path = PLMIOSDeviceJoinPath(PLMIOSDeviceAFCPathForURL(folder), name);
    // Opening for writing empties a file of that name (a hidden one the pane
    // does not show, say): the service has no exclusive create.
    if (infoForPath(path).ok())
        return nameTakenError(path);
    // Opening for writing creates the file and closing it at once leaves it empty. The handle has
    // to be closed, or it would stay open for as long as the connection.
    uint64_t file = 0;
    const int status = m_library->entry.afcFileOpen(m_afc, utf8(path).constData(), PLMAFCOpenWriteOnly, &file);
    if (status != 0)
        return statusError(status, "Creating file");
    m_library->entry.afcFileClose(m_afc, file);
    return {};
}

// Works through the items in order and stops at the first failure; earlier ones stay deleted.
PLMResult<void> PLMIOSDeviceBridge::deleteURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        const QString path = PLMIOSDeviceAFCPathForURL(url);
        const auto removeAll = m_library->entry.afcRemovePathAndContents;
        // One call for the whole tree is tried first. When the library lacks it or it fails, the
        // walk from this side takes over and its error is the one returned.
        if (!removeAll || removeAll(m_afc, utf8(path).constData()) != 0) {
            auto removed = removePathRecursively(path);
            if (!removed)
                return removed;
        }
        // Announced item by item after each success, so those deleted before a later failure are
        // made known too.
        PLMNotifyRemovedURLs({url});
    }
    return {};
}

// Changes the name within the same folder: the new path is built from the old parent, and the name
// check keeps a slash from turning the rename into a move.
PLMResult<void> PLMIOSDeviceBridge::rename(const QUrl &url, const QString &name)
{
    if (auto refused = refuseUnsafeName(name))
        return *refused;
    const QString path = PLMIOSDeviceAFCPathForURL(url);
    const QString newPath = PLMIOSDeviceJoinPath(PLMIOSDeviceParentPath(path), name);
    // The service's rename replaces what has the new name. iOS file systems
    // ignore case, so a change of case alone finds the item itself.
    if (newPath.compare(path, Qt::CaseInsensitive) != 0 && infoForPath(newPath).ok())
        return nameTakenError(newPath);
    const int status = m_library->entry.afcRenamePath(m_afc, utf8(path).constData(), utf8(newPath).constData());
    if (status != 0)
        return statusError(status, "Renaming");
    return {};
}

// Moves by renaming within the device, so no file data is transferred. It stops at the first
// error, and items moved before it stay in their new place.
PLMResult<void> PLMIOSDeviceBridge::move(const QList<QUrl> &urls, const QUrl &destination)
{
    const QString destinationPath = PLMIOSDeviceAFCPathForURL(destination);
    for (const QUrl &url : urls) {
        const QString path = PLMIOSDeviceAFCPathForURL(url);
        const QString name = lastComponent(path);
        if (name.isEmpty() || path == QLatin1String("/"))
            return PLMError(PLMIOSDeviceErrorRootMove, QStringLiteral("The iOS device root cannot be moved."));
        const QString newPath = PLMIOSDeviceJoinPath(destinationPath, name);
        // Dropping an item into the folder it is in changes nothing. Without this the existence
        // check below would find the item itself and report its name as taken.
        if (newPath == path)
            continue;
        // The service's rename would replace an item of that name, so the check comes first.
        if (infoForPath(newPath).ok())
            return nameTakenError(newPath);
        const int status = m_library->entry.afcRenamePath(m_afc, utf8(path).constData(), utf8(newPath).constData());
        if (status != 0)
            return statusError(status, "Moving on iOS device");
        PLMNotifyRemovedURLs({url});
    }
    return {};
}

// The root has no last component, so a download of the whole device gets a fixed folder name.
PLMResult<QByteArray> PLMIOSDeviceBridge::downloadURL(const QUrl &url, const QByteArray &localFolder,
                                                      const PLMCancelCheck &isCancelled)
{
    const QString path = PLMIOSDeviceAFCPathForURL(url);
    QString name = lastComponent(path);
    if (name.isEmpty())
        name = QStringLiteral("iOS item");
    return downloadPath(path, name, localFolder, isCancelled);
}

PLMResult<void> PLMIOSDeviceBridge::uploadFileURL(const QByteArray &localPath, const QUrl &deviceFolder,
                                                  const PLMCancelCheck &isCancelled)
{
    return uploadLocalItem(localPath, PLMIOSDeviceAFCPathForURL(deviceFolder), isCancelled);
}

PLMResult<void> PLMIOSDeviceBridge::uploadFileURL(const QString &localPath, const QUrl &deviceFolder,
                                                  const PLMCancelCheck &isCancelled)
{
    return uploadFileURL(QFile::encodeName(localPath), deviceFolder, isCancelled);
}

// Puts a local file's content in place of an existing device file. The new content is uploaded
// completely under a temporary name before the target is touched; then the target becomes the
// backup and the upload takes its name. A target that does not exist fails at the backup step.
PLMResult<void> PLMIOSDeviceBridge::replaceFile(const QUrl &url, const QString &localPath)
{
    const auto &entry = m_library->entry;
    const QString target = PLMIOSDeviceAFCPathForURL(url);
    const QString folder = PLMIOSDeviceParentPath(target);
    const QString name = lastComponent(target);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The temporary names keep the extension, so "a.jpg" is staged under a hidden name ending in
    // ".jpg". As in uniqueLocalPath(), a leading or trailing dot gives none.
    const QString extension = dot > 0 && dot < name.size() - 1 ? name.mid(dot) : QString();
    const QString replacement
        = PLMIOSDeviceJoinPath(folder, QStringLiteral(".plm-replace-%1%2").arg(newUUID(), extension));
    const QString backup = PLMIOSDeviceJoinPath(folder, QStringLiteral(".plm-backup-%1%2").arg(newUUID(), extension));
    // Passes an empty cancel check, so this upload cannot be cancelled.
    auto staged = uploadFile(QFile::encodeName(localPath), replacement, {});
    if (!staged)
        return staged;
    int status = entry.afcRenamePath(m_afc, utf8(target).constData(), utf8(backup).constData());
    if (status != 0) {
        // The target still has its name and content here; the staged upload is all there is to
        // remove.
        entry.afcRemovePath(m_afc, utf8(replacement).constData());
        return statusError(status, "Backing up file before replace");
    }
    status = entry.afcRenamePath(m_afc, utf8(replacement).constData(), utf8(target).constData());
    if (status != 0) {
        // Restores the original before dropping the upload, so that the name is free for as short
        // a time as possible.
        entry.afcRenamePath(m_afc, utf8(backup).constData(), utf8(target).constData());
        entry.afcRemovePath(m_afc, utf8(replacement).constData());
        return statusError(status, "Replacing file");
    }
    entry.afcRemovePath(m_afc, utf8(backup).constData());
    return {};
}
