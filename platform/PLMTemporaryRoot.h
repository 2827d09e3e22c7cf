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
// (a root of ours with any other mode is set to 0700). A root that fails the
// check is never used; the caller gets the error. The runtime folder is used
// only when XDG_RUNTIME_DIR is an absolute path to a folder we own.
// Relative paths given to the functions below are checked to stay inside the
// root (each component a safe name, see PLMSafeName.h; "" is the root itself)
// and no component of them may be a symbolic link: folders are walked from
// the open root without following links.
//
// Errors: a root or folder that fails the check gives PLMFileWriteNoPermissionError,
// a relative path or name that is not allowed PLMFileWriteInvalidFileNameError
// (both in PLMCocoaErrorDomain); failed system calls their file error.
//
// The functions keep no state and may be called from any thread. Nothing here
// removes old files.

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

    // A new file at exactly `relativePath` (exclusive, 0600; its folders made
    // when missing); fails with the file-exists error when something is there.
    static PLMResult<PLMTemporaryFile> createFile(const QString &relativePath);
};
