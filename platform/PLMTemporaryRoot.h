// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMResult.h"

#include <QString>

// The private temporary root: every temporary file and folder of the program
// lives beneath it. It is $XDG_RUNTIME_DIR/PelmarFileManager, or
// <system temp>/PelmarFileManager-<uid> when there is no runtime folder.
//
// The shared temporary folder can be written by anyone, so the root is checked
// on every use: a real folder (not a symbolic link), owned by us, mode 0700
// (a root of ours with any other mode is set to 0700). In the runtime folder,
// a root that fails the check is never used; the caller gets the error. In the
// shared temporary folder, where another user may have taken the name first,
// a fresh folder "<that name>-XXXXXX" made by mkdtemp is used instead and
// kept for the rest of the run (while the environment names the same root).
// The runtime folder is used only when XDG_RUNTIME_DIR is an absolute path to
// a folder we own.
// Relative paths given to the functions below are checked to stay inside the
// root (each component a safe name, see PLMSafeName.h; "" is the root itself)
// and no component of them may be a symbolic link: folders are walked from
// the open root without following links.
//
// Each process that uses a root holds a shared flock on it for the run, so
// that removeStaleItems() in another process leaves its items alone.
//
// Errors: a root or folder that fails the check gives PLMFileWriteNoPermissionError,
// a relative path or name that is not allowed PLMFileWriteInvalidFileNameError
// (both in PLMCocoaErrorDomain); failed system calls their file error.
//
// Every function may be called from any thread.

struct PLMTemporaryFile {
    QString path;
    PLMFileDescriptor fd; // open for reading and writing
};

class PLMTemporaryRoot
{
public:
    // The root's path, made and checked.
    static PLMResult<QString> path();

    // Makes (with its parents, each 0700) and returns the folder at
    // `relativePath` beneath the root; an existing folder is fine.
    static PLMResult<QString> makeFolder(const QString &relativePath);

    // A new file with a name that did not exist, made with
    // O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: `prefix` + upper-case UUID
    // without braces ("8-4-4-4-12" hex digits) + `suffix`, inside
    // `relativeFolder` (made when missing; "" is the root).
    static PLMResult<PLMTemporaryFile> makeUniqueFile(const QString &prefix = QStringLiteral("plm-"),
                                                      const QString &suffix = {}, const QString &relativeFolder = {});

    // A new, empty folder (mode 0700) named `prefix` + upper-case UUID inside
    // `relativeFolder` (made when missing).
    static PLMResult<QString> makeUniqueFolder(const QString &prefix = QStringLiteral("plm-"),
                                               const QString &relativeFolder = {});

    // Removes what earlier runs left in the root: entries of ours last changed
    // before this process started, never following a link, and only when no
    // other process uses the root (else nothing). Call once at start, off the
    // GUI thread: it walks whole trees. Returns how many entries it removed.
    static int removeStaleItems();

    // A new file at exactly `relativePath` (exclusive, 0600; its folders made
    // when missing); fails with the file-exists error when something is there.
    static PLMResult<PLMTemporaryFile> createFile(const QString &relativePath);
};

// The recovery root, PLMRecoveryDirectory(): a disk-backed private folder
// for what the user may still need after a failure or a crash (the old
// contents of a file being written over in place). Checked as the temporary
// root is, and never swept: what lies there is the user's to remove.
class PLMRecoveryRoot
{
public:
    static PLMResult<PLMTemporaryFile> makeUniqueFile(const QString &prefix, const QString &suffix = {});
};

// The staging root, PLMStagingDirectory(): a disk-backed private folder
// for copies of items from archives, devices and remote places, which may be
// too large for the runtime folder. Checked, locked and cleaned as the
// temporary root is; it is never replaced by another folder.
class PLMStagingRoot
{
public:
    static PLMResult<QString> path();
    static PLMResult<QString> makeFolder(const QString &relativePath);
    static PLMResult<QString> makeUniqueFolder(const QString &prefix, const QString &relativeFolder = {});
    static int removeStaleItems();
};
