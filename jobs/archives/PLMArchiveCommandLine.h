// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The archive formats the compress command offers and the command line of
// the tool that writes each.
struct PLMArchiveFormat {
    QString identifier; // also the title and the extension
    QString tool;       // absolute path of the program
};

// The built-in formats in menu order, then 7z when 7zz or 7z is found and rar
// when rar is found. Looks at the disk: never on the GUI thread.
QList<PLMArchiveFormat> PLMArchiveFormats();
// The built-in formats alone, in menu order. Any thread.
QList<PLMArchiveFormat> PLMArchiveBuiltInFormats();
bool PLMArchiveFormatSupportsPassword(const QString &identifier);
bool PLMArchiveFormatSupportsRecoveryRecord(const QString &identifier);
// "Fast" below 2, "Maximum" above 8, "Normal" for 5, else the number.
QString PLMCompressionLabelForLevel(int level);
// From the "archive.method" setting.
int PLMDefaultCompressionLevel(const QString &method);

inline constexpr qint64 kPLMArchivePasswordMismatchError = 1501;
inline constexpr qint64 kPLMArchiveToolFailedError = 1502;
inline constexpr qint64 kPLMArchiveNameRefusedError = 1503;

struct PLMArchiveJob {
    PLMArchiveFormat format;
    QString archivePath;     // absolute; the tool writes here
    QList<QByteArray> names; // each source's name in the working folder (zip, 7z: every item's path)
    QString listFilePath;    // where a 7-Zip name list goes
    int level = 5;           // 0 to 9
    QString password;        // empty: none
    bool recoveryRecord = false;
    bool encodeFileNames = false;
    bool namesAreLinks = false; // the names are links to follow
};

struct PLMArchiveCommand {
    QString program;
    QStringList arguments;
    QStringList environment; // "NAME=value" set over the tool's environment
    QByteArray standardInput;
    QByteArray listFile; // written to the job's list path before the run
    // rar reads its password from a terminal only: answered there, once to
    // set and once to verify (see PLMLongRunningProcess).
    QByteArray terminalPassword;
    int terminalAnswers = 0;
};

// Names reach the tools only through standard input or a list file, never as
// arguments; passwords never appear in arguments or the environment. A zip
// with a password is not a tool run (see PLMWriteEncryptedZip).
std::variant<PLMArchiveCommand, PLMErrorValue> PLMArchiveCommandFor(const PLMArchiveJob &job);
