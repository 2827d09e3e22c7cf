// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include <sys/types.h>

// Removes a folder and everything in it, read-only folders included (they
// are made writable first, which the program's own remover never does).
void PLMRemoveTestTree(const QString &path);

// Sets or clears the immutable flag of `path`: 0, or the errno of a refusal
// (no privilege, a file system without flags). Tests of removals that fail
// partway use it; clear it before the tree goes.
int PLMSetTestImmutable(const QString &path, bool immutable);

// Two files whose names read alike, made in `folder` with the contents given:
// "caf\xe9.txt", whose name is not UTF-8 (shown as "caf\ufffd.txt"), and its
// look-alike "caf\xef\xbf\xbd.txt" (U+FFFD in UTF-8). Paths as bytes. Tests
// that a write takes a name's bytes change one and expect the other intact.
struct PLMLookalikeFiles {
    QByteArray notUTF8;
    QByteArray lookalike;
};
PLMLookalikeFiles PLMMakeLookalikeFiles(const QString &folder, const QByteArray &notUTF8Content,
                                        const QByteArray &lookalikeContent);

// Makes the file `name` in `dirFd` holding "planted", unless something
// stands there: what a racer puts at a name at the last moment. True when
// it made it.
bool PLMPlantFile(int dirFd, const char *name);

// The contents of the file at the path `path` (bytes), "<unreadable>" when
// it cannot be read.
QByteArray PLMReadFileBytes(const QByteArray &path);

// A temporary directory tree for one test, removed when the object goes.
// Paths are relative to the root; parents are made as needed.
//
//     PLMTestTree tree;
//     tree.file("a/b.txt", "hello").file("big.bin", 1'000'000).folder("empty")
//         .link("a/up", "..");
class PLMTestTree
{
public:
    struct Options {
        std::optional<mode_t> mode;        // applied after the content
        std::optional<QDateTime> modified; // modification (and access) time
    };

    PLMTestTree();
    ~PLMTestTree();
    PLMTestTree(const PLMTestTree &) = delete;
    PLMTestTree &operator=(const PLMTestTree &) = delete;

    const QString &root() const { return m_root; }
    QString path(const QString &relativePath) const;

    PLMTestTree &file(const QString &relativePath, const QByteArray &content, const Options &options = {});
    // A file of `size` bytes of a repeating pattern.
    PLMTestTree &file(const QString &relativePath, qint64 size, const Options &options = {});
    PLMTestTree &folder(const QString &relativePath, const Options &options = {});
    PLMTestTree &link(const QString &relativePath, const QString &target);

    QByteArray read(const QString &relativePath) const;
    bool exists(const QString &relativePath) const;

private:
    QString m_root;
};
