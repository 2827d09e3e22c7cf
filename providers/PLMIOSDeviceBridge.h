// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include "platform/PLMResult.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

// One connection to the file service (AFC) of an attached iOS device.
//
// libimobiledevice is optional: it is loaded at run time by library name and
// looked up function by function with the declarations below, so the program
// starts and works without it. Its headers are never included; libplist,
// which it needs, is the copy the program already links (the loader finds it
// by its soname).

// Error codes of the bridge, all PLMError values.
enum PLMIOSDeviceErrorCode : qint64 {
    PLMIOSDeviceErrorRuntimeUnavailable = 1820,
    PLMIOSDeviceErrorConnect = 1821,
    PLMIOSDeviceErrorFileService = 1822,
    PLMIOSDeviceErrorServiceCall = 1823,
    PLMIOSDeviceErrorRootMove = 1825,
    PLMIOSDeviceErrorLocalWrite = 1830,
    PLMIOSDeviceErrorFolderHasName = 1831,
};

inline constexpr char PLMIOSDeviceLibraryDirEnvironment[] = "PLM_DEVICE_SUPPORT_LIBRARY_DIR";
inline constexpr char PLMIOSDeviceLibrarySoname[] = "libimobiledevice-1.0.so.6";
inline constexpr char PLMIOSDeviceUnavailableText[] = "iOS AFC runtime is unavailable in this app bundle.";
inline constexpr char PLMIOSDeviceAvailableText[] = "iOS AFC runtime available.";
inline constexpr qint64 PLMIOSDeviceChunkSize = 131072;

// Open modes of afc_file_open.
inline constexpr int PLMAFCOpenReadOnly = 1;
inline constexpr int PLMAFCOpenWriteOnly = 3; // create or empty

// Our declarations of the library's entry points. Handles are opaque; status
// codes are ints, 0 meaning success.
struct PLMIOSDeviceEntryPoints {
    using Handle = void *;
    int (*ideviceNew)(Handle *device, const char *udid) = nullptr;
    int (*ideviceFree)(Handle device) = nullptr;
    int (*afcClientStartService)(Handle device, Handle *client, const char *label) = nullptr;
    int (*afcClientFree)(Handle client) = nullptr;
    int (*afcReadDirectory)(Handle client, const char *path, char ***names) = nullptr;
    int (*afcGetFileInfo)(Handle client, const char *path, char ***pairs) = nullptr;
    int (*afcDictionaryFree)(char **list) = nullptr;
    int (*afcMakeDirectory)(Handle client, const char *path) = nullptr;
    int (*afcRemovePath)(Handle client, const char *path) = nullptr;
    int (*afcRemovePathAndContents)(Handle client, const char *path) = nullptr; // optional
    int (*afcRenamePath)(Handle client, const char *from, const char *to) = nullptr;
    int (*afcFileOpen)(Handle client, const char *path, int mode, uint64_t *file) = nullptr;
    int (*afcFileRead)(Handle client, uint64_t file, char *data, uint32_t length, uint32_t *read) = nullptr;
    int (*afcFileWrite)(Handle client, uint64_t file, const char *data, uint32_t length, uint32_t *written) = nullptr;
    int (*afcFileClose)(Handle client, uint64_t file) = nullptr;
};

// The loaded library: never unloaded once loaded.
struct PLMIOSDeviceLibrary {
    void *handle = nullptr;
    QString statusMessage;
    QString path; // the file that was loaded, or the soname for the system's
    PLMIOSDeviceEntryPoints entry;
    bool isAvailable() const;
};
using PLMIOSDeviceLibraryRef = std::shared_ptr<const PLMIOSDeviceLibrary>;

// The names of the fifteen entry points, in lookup order, and whether each is
// required.
struct PLMIOSDeviceSymbol {
    const char *name;
    bool required;
};
QList<PLMIOSDeviceSymbol> PLMIOSDeviceSymbols();

// Library files in `folder` matching `patterns` ("*" matches any middle),
// full paths in name order; a file matched twice is listed twice.
QStringList PLMIOSDeviceLibraryPathsInDirectory(const QString &folder, const QStringList &patterns);

// The folders searched before the system: the environment's folder when set,
// then the program's private library folder ("DeviceSupport" inside it first).
QStringList PLMIOSDeviceLibrarySearchFolders();

// One search: `folders` in order, then, with PLMLibrarySearch::AlsoSystem, the
// library's soname through the system's loader. Every call makes a new search;
// the program uses the shared result.
enum class PLMLibrarySearch { GivenFoldersOnly, AlsoSystem };
PLMIOSDeviceLibraryRef PLMIOSDeviceLoadLibrary(const QStringList &folders, PLMLibrarySearch search);

// The search of the program, made once per process on first use (a library
// installed later is found after a restart).
PLMIOSDeviceLibraryRef PLMIOSDeviceSharedLibrary();

// File information of the service: "st_ifmt", "st_size", "st_mtime", ...
using PLMIOSDeviceInfo = QMap<QString, QString>;
bool PLMIOSDeviceInfoIsDirectory(const PLMIOSDeviceInfo &info);
// Seconds, or nanoseconds when over 10^12, since 1970; none for "" or 0.
QDateTime PLMIOSDeviceDateFromString(const QString &text);
// The decoded path of a device URL, absolute, without trailing "/".
QString PLMIOSDeviceAFCPathForURL(const QUrl &url);
QString PLMIOSDeviceJoinPath(const QString &folder, const QString &name);
QString PLMIOSDeviceParentPath(const QString &path);
QUrl PLMIOSDeviceURLForHostPath(const QString &host, const QString &path);

// Asked between items and chunks; true means stop. May be empty.
using PLMCancelCheck = std::function<bool()>;

class PLMIOSDeviceBridge
{
public:
    static bool isRuntimeAvailable();
    static QString runtimeStatusMessage();

    // A connected bridge, or 1820, 1821 or 1822.
    static PLMResult<std::unique_ptr<PLMIOSDeviceBridge>> connect(const QString &udid,
                                                                  PLMIOSDeviceLibraryRef library = nullptr);
    ~PLMIOSDeviceBridge();
    PLMIOSDeviceBridge(const PLMIOSDeviceBridge &) = delete;
    PLMIOSDeviceBridge &operator=(const PLMIOSDeviceBridge &) = delete;

    const QString &udid() const { return m_udid; }

    // Primitives; all synchronous on the calling thread.
    PLMResult<PLMIOSDeviceInfo> infoForPath(const QString &path);
    PLMResult<QStringList> childrenAtPath(const QString &path);
    PLMResult<void> removePathRecursively(const QString &path);
    // `path` when free, else "name (n).ext" beside it for the first free n.
    static QByteArray uniqueLocalPath(const QByteArray &path);
    PLMResult<void> downloadFileAtPath(const QString &devicePath, const QByteArray &localPath,
                                       const PLMCancelCheck &isCancelled);
    // Stores the item under a free name in `localFolder` and returns the
    // exact path it made. Local paths are bytes, so a folder whose name is not
    // UTF-8 is the one written. A device name that is not a single component
    // is refused (514) before anything is written.
    PLMResult<QByteArray> downloadPath(const QString &devicePath, const QString &name, const QByteArray &localFolder,
                                       const PLMCancelCheck &isCancelled);
    // Local paths are bytes: a name need not be UTF-8 (it goes to the device
    // as it reads, with U+FFFD).
    PLMResult<void> writeLocalFile(const QByteArray &localPath, const QString &devicePath,
                                   const PLMCancelCheck &isCancelled);
    // Through a hidden partial file; an existing file is kept as a backup
    // until the new one has its name.
    PLMResult<void> uploadFile(const QByteArray &localPath, const QString &devicePath,
                               const PLMCancelCheck &isCancelled);
    PLMResult<void> uploadLocalItem(const QByteArray &localPath, const QString &deviceFolder,
                                    const PLMCancelCheck &isCancelled);

    // Operations on locations. Create, rename and move never replace an
    // item: a taken name gives 516 (the service itself would empty or
    // replace it).
    PLMResult<PLMItemList> list(const QUrl &url, PLMHiddenItems hidden);
    PLMResult<void> createDirectory(const QString &name, const QUrl &folder);
    PLMResult<void> createFile(const QString &name, const QUrl &folder);
    PLMResult<void> deleteURLs(const QList<QUrl> &urls);
    PLMResult<void> rename(const QUrl &url, const QString &name);
    PLMResult<void> move(const QList<QUrl> &urls, const QUrl &destination);
    PLMResult<QByteArray> downloadURL(const QUrl &url, const QByteArray &localFolder,
                                      const PLMCancelCheck &isCancelled);
    PLMResult<void> uploadFileURL(const QByteArray &localPath, const QUrl &deviceFolder,
                                  const PLMCancelCheck &isCancelled);
    PLMResult<void> uploadFileURL(const QString &localPath, const QUrl &deviceFolder,
                                  const PLMCancelCheck &isCancelled);
    PLMResult<void> replaceFile(const QUrl &url, const QString &localPath);

private:
    PLMIOSDeviceBridge(QString udid, PLMIOSDeviceLibraryRef library);
    PLMErrorValue statusError(int status, const char *action) const;

    QString m_udid;
    PLMIOSDeviceLibraryRef m_library;
    void *m_device = nullptr;
    void *m_afc = nullptr;
};
