// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestTree.h"

#include "platform/PLMTreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Builds file trees for tests, reads them back and removes them. The builder methods place each
// relative path below a root made by mkdtemp, create missing parents and return the tree so that
// calls chain; files and folders then get their times and mode here, last of all. A step that
// fails is reported as a gtest expectation and the chain goes on, while a root that cannot be made
// ends the process. Removal first gives the owner full access to the folders inside, then hands
// the tree to PLMRemoveTree.
void applyOptions(const QString &path, const PLMTestTree::Options &options)
{
    const QByteArray native = QFile::encodeName(path);
    if (options.modified) {
        const qint64 ms = options.modified->toMSecsSinceEpoch();
        // 1500 ms become 1 s and 500000000 ns.
        const struct timespec time {
            ms / 1000, (ms % 1000) * 1000000
        };
        const struct timespec times[2] = {time, time};
        EXPECT_EQ(::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << native.constData();
    }
    if (options.mode) {
        EXPECT_EQ(::chmod(native.constData(), *options.mode), 0) << native.constData();
    }
}

} // namespace

void PLMRemoveTestTree(const QString &path)
{
    // Tests leave read-only folders behind; make them removable first.
    std::error_code error;
    const std::filesystem::path root = QFile::encodeName(path).toStdString();
    // The access has to be added while the iterator stands on a folder, because increment() is
    // what opens it to go down. With an error code, a failure ends the loop instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // is_directory() and permissions() follow links, so without the second test a link could
        // change a folder outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
    (void)PLMRemoveTree(QFile::encodeName(path));
}

PLMLookalikeFiles PLMMakeLookalikeFiles(const QString &folder, const QByteArray &notUTF8Content,
                                        const QByteArray &lookalikeContent)
{
    const QByteArray base = QFile::encodeName(folder);
    const PLMLookalikeFiles files{base + "/caf\xe9.txt", base + "/caf\xef\xbf\xbd.txt"};
    for (const auto &[path, content] :
         {std::pair{files.notUTF8, notUTF8Content}, std::pair{files.lookalike, lookalikeContent}}) {
        // The names go to open() as bytes: through a QString, the invalid byte would become U+FFFD
        // and both files would have one name.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path.constData();
        EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    return files;
}

// O_EXCL counts a symbolic link as something standing there, even a dangling one. After a short
// write the result is false but the file stays.
bool PLMPlantFile(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, "planted", 7) == 7;
    ::close(fd);
    return written;
}

// Only a failed open gives the marker. A read error ends the loop with the bytes read so far, so a
// folder, which opens but cannot be read, gives an empty result.
QByteArray PLMReadFileBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "<unreadable>";
    }
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, n);
    }
    ::close(fd);
    return content;
}

int PLMSetTestImmutable(const QString &path, bool immutable)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int flags = 0;
    // The present flags are read first so that only the immutable one changes.
    int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (result == 0) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    // Taken before close(), which may change errno.
    const int failure = result == 0 ? 0 : errno;
    ::close(fd);
    return failure;
}

PLMTestTree::PLMTestTree()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/tree-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards. Going on without a root would make path("a") "/a", outside any temporary folder.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_root = QFile::decodeName(pattern);
}

PLMTestTree::~PLMTestTree()
{
    PLMRemoveTestTree(m_root);
}

// An empty path means the root itself, without a trailing slash.
QString PLMTestTree::path(const QString &relativePath) const
{
    return relativePath.isEmpty() ? m_root : m_root + QLatin1Char('/') + relativePath;
}

PLMTestTree &PLMTestTree::file(const QString &relativePath, const QByteArray &content, const Options &options)
{
    const QString target = path(relativePath);
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(target);
    EXPECT_EQ(file.write(content), content.size());
    // Closed before the options are applied, since data flushed later would change the
    // modification time again.
    file.close();
    applyOptions(target, options);
    return *this;
}

PLMTestTree &PLMTestTree::file(const QString &relativePath, qint64 size, const Options &options)
{
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // Runs from a to z and starts over: 28 bytes end in "ab".
        content[i] = char('a' + i % 26);
    }
    return file(relativePath, content, options);
}

// May be called again for an existing folder to set its options. Do that after its contents are
// made, as adding an entry changes the folder's time and a read-only mode can refuse it.
PLMTestTree &PLMTestTree::folder(const QString &relativePath, const Options &options)
{
    const QString target = path(relativePath);
    EXPECT_TRUE(QDir().mkpath(target)) << qPrintable(target);
    applyOptions(target, options);
    return *this;
}

// The target is stored as given and need not exist. A relative one counts from the link's own
// folder, so "a/up" to ".." leads to the root.
PLMTestTree &PLMTestTree::link(const QString &relativePath, const QString &target)
{
    const QString linkPath = path(relativePath);
    QDir().mkpath(QFileInfo(linkPath).path());
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()), 0)
        << qPrintable(linkPath);
    return *this;
}

// A file that cannot be opened reads as empty; exists() tells a missing file from an empty one.
QByteArray PLMTestTree::read(const QString &relativePath) const
{
    QFile file(path(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PLMTestTree::exists(const QString &relativePath) const
{
    // lstat() looks at the link itself, so a dangling link exists.
    struct stat info;
    return ::lstat(QFile::encodeName(path(relativePath)).constData(), &info) == 0;
}
