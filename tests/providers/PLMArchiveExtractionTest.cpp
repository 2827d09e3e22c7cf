// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction and listing of crafted archives: nothing lands or leads outside
// the destination, what was there before stays as it was, and errors are our
// own sentences.
#include "core/PLMErrors.h"
#include "providers/PLMArchiveProvider.h"
#include "tests/providers/PLMArchiveTestFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Writes the crafted archives into the folder given as argv[1].
const char *const kCraft = R"(
import sys, tarfile, zipfile
out = sys.argv[1]
# Links that each stay inside when their text is cleaned, but lead out one
# level per link.
with tarfile.open(out + '/escape.tar', 'w') as t:
    add(t, 'x/y', kind=tarfile.DIRTYPE, mode=0o755)
    add(t, 'x/y/up', kind=tarfile.SYMTYPE, link='../..')
    add(t, 'e1', kind=tarfile.SYMTYPE, link='x/y/up/..')
    add(t, 'e2', kind=tarfile.SYMTYPE, link='e1/..')
    add(t, 'p', kind=tarfile.SYMTYPE, link='e2/victim')
    add(t, 'in', kind=tarfile.SYMTYPE, link='x/y/up/ok.txt')
    add(t, 'ok.txt', b'ok')
with tarfile.open(out + '/plain.tar', 'w') as t:
    add(t, 'new.txt', b'new')
    add(t, 'keep-mode', b'from the archive')
with tarfile.open(out + '/evil.tar', 'w') as t:
    add(t, '../escaped.txt', b'x')
    add(t, 'ok.txt', b'ok')
with tarfile.open(out + '/refused.tar', 'w') as t:
    add(t, '../a', b'x')
    add(t, 'x/../../b', b'x')
with zipfile.ZipFile(out + '/refused.zip', 'w') as z:
    z.writestr('../zipescaped.txt', 'x')
with tarfile.open(out + '/names.tar', 'w') as t:
    add(t, 'back\\slash.txt', b'b')
    add(t, 'new\nline.txt', b'n')
    add(t, 'tab\tand  blanks.txt', b't')
# A zip whose headers declare 10 bytes for a member that inflates to 1 MiB.
with zipfile.ZipFile(out + '/bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big', b'\0' * (1 << 20))
data = bytearray(open(out + '/bomb.zip', 'rb').read())
local = data.find(b'PK\x03\x04'); central = data.find(b'PK\x01\x02')
data[local + 22:local + 26] = (10).to_bytes(4, 'little')
data[central + 24:central + 28] = (10).to_bytes(4, 'little')
open(out + '/bomb.zip', 'wb').write(data)
)";

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every link below `folder` that leads somewhere outside it.
QStringList linksLeadingOutside(const QString &folder, const QString &top)
{
    QStringList outside;
    for (const QString &name : entries(folder)) {
        const QString path = folder + "/" + name;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            char target[4096] = {};
            (void)::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            const QString resolved = info.canonicalFilePath();
            if (target[0] == '/' || (!resolved.isEmpty() && resolved != top && !resolved.startsWith(top + "/"))) {
                outside.append(name);
            }
        } else if (info.isDir()) {
            for (const QString &inner : linksLeadingOutside(path, top)) {
                outside.append(name + "/" + inner);
            }
        }
    }
    return outside;
}

class ArchiveExtraction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.path();
        PLMRunArchiveScript(kCraft, {base});
    }
    QUrl archive(const char *name) const { return QUrl::fromLocalFile(base + "/" + name); }

    QTemporaryDir m_dir;
    QString base;
};

TEST_F(ArchiveExtraction, StaysInsideAndLeavesWhatWasThere)
{
    using Check = std::function<void(const QString &destination, const PLMResult<void> &result)>;
    const struct Row {
        const char *what;
        const char *archive;
        std::function<void(const QString &destination)> prepare;
        Check check;
    } rows[] = {
        {"links that lead out through other links are removed",
         "escape.tar",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             EXPECT_TRUE(result) << result.error().localizedDescription().toStdString();
             EXPECT_EQ(linksLeadingOutside(destination, QFileInfo(destination).canonicalFilePath()), QStringList());
             EXPECT_EQ(readFile(destination + "/ok.txt"), "ok");
             EXPECT_EQ(readFile(destination + "/in"), "ok") << "a link leading inside stays";
             for (const char *gone : {"e1", "e2", "p"}) {
                 EXPECT_FALSE(QFileInfo(destination + "/" + gone).isSymLink()) << gone;
             }
         }},
        {"items already in the destination are left alone", "plain.tar",
         [&](const QString &destination) {
             ASSERT_TRUE(QFile::link("/etc", destination + "/keep-link"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(destination + "/keep-fifo").constData(), 0600), 0);
             QFile file(destination + "/keep-setid");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 04755), 0);
             QDir().mkpath(destination + "/keep-folder");
             ASSERT_EQ(::chmod(QFile::encodeName(destination + "/keep-folder").constData(), 0555), 0);
         },
         [&](const QString &destination, const PLMResult<void> &result) {
             EXPECT_TRUE(result) << result.error().localizedDescription().toStdString();
             EXPECT_EQ(entries(destination),
                       (QStringList{"keep-fifo", "keep-folder", "keep-link", "keep-mode", "keep-setid", "new.txt"}));
             EXPECT_EQ(QFileInfo(destination + "/keep-link").symLinkTarget(), "/etc");
             struct stat st;
             ASSERT_EQ(::lstat(QFile::encodeName(destination + "/keep-fifo").constData(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
             ASSERT_EQ(::stat(QFile::encodeName(destination + "/keep-setid").constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 04755u);
             ASSERT_EQ(::stat(QFile::encodeName(destination + "/keep-folder").constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0555u);
             EXPECT_EQ(readFile(destination + "/new.txt"), "new");
         }},
        {"an item that would land outside is refused in our words",
         "evil.tar",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             ASSERT_FALSE(result);
             EXPECT_EQ(result.error().localizedDescription(),
                       "“evil.tar” holds an item that would land outside the destination.");
             EXPECT_EQ(readFile(destination + "/ok.txt"), "ok");
             EXPECT_FALSE(QFileInfo::exists(base + "/escaped.txt"));
         }},
        {"writing more than declared stops and keeps nothing",
         "bomb.zip",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             ASSERT_FALSE(result);
             EXPECT_EQ(result.error().code(), kPLMArchiveOverflowError);
             EXPECT_EQ(result.error().localizedDescription(),
                       "“bomb.zip” holds more data than it declares; the extraction was stopped.");
             EXPECT_EQ(entries(destination), QStringList());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString destination = base + "/out-" + QString::fromUtf8(row.what).section(' ', 0, 1).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(destination));
        if (row.prepare) {
            row.prepare(destination);
        }
        row.check(destination, PLMArchiveProvider::extractArchiveFileURL(archive(row.archive), destination));
        EXPECT_EQ(QDir(destination).entryList({".plm-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        EXPECT_FALSE(QFileInfo::exists(base + "/victim"));
    }
}

TEST_F(ArchiveExtraction, ListingShowsMembersAsStored)
{
    for (const char *name : {"broken.zip", "broken.tar"}) {
        QFile broken(base + "/" + name);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK not really an archive");
    }
    const struct {
        const char *archive;
        QStringList paths;
        const char *error; // how the error starts, when the listing fails
    } rows[] = {
        // Every member refused: nothing to show, not the tool's header lines.
        {"refused.tar", {}, nullptr},
        {"refused.zip", {}, nullptr},
        // One name each, not split at "\" or at an escape.
        {"names.tar", {"back\\slash.txt", "new\nline.txt", "tab\tand  blanks.txt"}, nullptr},
        // Failures in our words first.
        {"broken.zip", {}, "“broken.zip” could not be read: "},
        {"broken.tar", {}, "“broken.tar” is damaged or not an archive Pelmar can read."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.archive);
        PLMResult<PLMArchiveListing> listing = PLMArchiveProvider::listingEntriesForArchiveURL(archive(row.archive));
        if (row.error) {
            ASSERT_FALSE(listing);
            EXPECT_TRUE(listing.error().localizedDescription().startsWith(QString::fromUtf8(row.error)))
                << listing.error().localizedDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(listing) << listing.error().localizedDescription().toStdString();
        QStringList paths;
        for (const PLMArchiveListingEntry &entry : *listing) {
            paths.append(entry.path);
        }
        EXPECT_EQ(paths, row.paths);
    }
    // Such a name comes out under itself.
    const QString destination = base + "/names-out";
    QDir().mkpath(destination);
    ASSERT_TRUE(PLMArchiveProvider::extractArchiveEntryURLs(
        {PLMArchiveProvider::archiveURLForFileURL(archive("names.tar"), "back\\slash.txt")},
        QUrl::fromLocalFile(destination)));
    EXPECT_EQ(entries(destination), QStringList{"back\\slash.txt"});
}

// A destination too small for what the archive declares needs a small file
// system: a tmpfs in a private mount namespace. The test runs itself again
// inside `unshare -m`.
constexpr char kSmallVolume[] = "PLM_ARCHIVE_SMALL_VOLUME";

TEST(ArchiveExtractionSpace, WhatDoesNotFitIsRefusedBeforeWriting)
{
    const QByteArray mountPoint = PLMSmallVolumeOrRunInside(kSmallVolume, "ArchiveExtractionSpace.*");
    if (mountPoint.isEmpty()) {
        return;
    }
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
    const QString volume = QString::fromLocal8Bit(mountPoint);
    // 64 MiB of zeros packs into a few dozen KiB, beside the volume.
    const QString zeros = QFileInfo(volume).path() + "/zeros.tar.gz";
    PLMRunArchiveScript(R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], 'w:gz') as t:
    i = tarfile.TarInfo('zeros'); i.size = 64 << 20
    t.addfile(i, io.BytesIO(b'\0' * i.size))
)",
                        {zeros});
    const QString destination = volume + "/out";
    QDir().mkpath(destination);
    PLMResult<void> result = PLMArchiveProvider::extractArchiveFileURL(QUrl::fromLocalFile(zeros), destination);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().localizedDescription().startsWith("“zeros.tar.gz” needs "))
        << result.error().localizedDescription().toStdString();
    EXPECT_EQ(entries(destination), QStringList());
    ::umount(mountPoint.constData());
}

} // namespace
