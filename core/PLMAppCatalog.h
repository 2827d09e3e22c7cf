// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The outside applications the program knows by title, and the environment of
// every command-line tool it starts.
//
// Applications are XDG desktop entries: an application's URL is the file URL
// of its ".desktop" file, found by desktop-file ID in
// $XDG_DATA_HOME/applications and then each $XDG_DATA_DIRS/applications.
// Stored settings keep the catalogue's titles ("Visual Studio Code") or an
// absolute path. Nothing is cached: every call looks at the file system again.

struct PLMAppOption {
    QString title; // shown, and stored for the built-in choices
    QUrl url;      // the desktop entry; empty for the built-in choices
};

struct PLMKnownApp {
    QString title;
    QString bundle;             // the identifier of the original platform, kept for stored records
    QStringList desktopFileIds; // the desktop entries it has on Linux, first found wins
    QStringList executables;    // program names that stand for it when it has no entry
};

class PLMAppCatalog
{
public:
    // The sixteen known applications, in lookup order.
    static const QList<PLMKnownApp> &knownApps();
    static const QStringList &viewerTitles();
    static const QStringList &editorTitles();
    static const QStringList &terminalTitles();

    static QList<PLMAppOption> viewerOptions();
    static QList<PLMAppOption> editorOptions();
    static QStringList terminalOptions();
    // The installed ones, in the given order; an application found twice is
    // listed once.
    static QList<PLMAppOption> installedOptionsForTitles(const QStringList &titles);

    // The desktop entry of an installed catalogue application, or none.
    static std::optional<QUrl> installedURLForTitle(const QString &title);
    // An absolute path that exists, a title, or a title with ".app".
    static std::optional<QUrl> applicationURLForStoredValue(const QString &value);
    static QString storedValueForApplicationURL(const QUrl &url);

    // "Sublime Text" when installed, else "TextEdit".
    static QString defaultEditorValue();
    // What F4 does with a stored "general.editFilesWith" value. The internal
    // editor takes "Internal Editor" and nothing stored at once
    // (namesEditorApplication false, no disk access); any other value is an
    // application when it resolves, else the internal editor too: a desktop
    // without a default for text, or a program that is not installed, never
    // leaves F4 without an editor. editorApplicationForStoredValue looks at
    // the disk.
    static bool namesEditorApplication(const QString &value);
    static std::optional<QUrl> editorApplicationForStoredValue(const QString &value);
    static QString internalEditorValue();
    // The first installed of "iTerm" and "Ghostty", else "Macos Terminal".
    static QString detectedDefaultTerminalValue();
    // The program of the desktop's default terminal emulator ("Macos
    // Terminal"): x-terminal-emulator on the command search path, else the
    // first known terminal found there; none when there is none.
    static std::optional<QString> systemTerminalExecutable();

    // The folders searched for desktop entries, most important first.
    static QStringList applicationDirectories();
    // The desktop entry of a desktop-file ID ("vlc.desktop"), or empty.
    static QString desktopEntryPathForId(const QString &desktopFileId);
    // The desktop-file ID of the default application of a MIME type from the
    // mimeapps.list files, or empty. In each configuration and applications
    // folder, the lists of the desktops in $XDG_CURRENT_DESKTOP
    // ("<desktop>-mimeapps.list", lowercased) come before mimeapps.list.
    static QString defaultDesktopIdForMimeType(const QString &mimeType);
};

// The search path of external tools: the inherited PATH (relative entries
// dropped), the fixed package-manager and per-user folders, then the newest
// Node.js version folders first. It looks at the disk, as do the two
// functions below: never on the GUI thread.
QStringList PLMCommandSearchDirectories();
// The environment of every started tool: PATH as above; HOME, SHELL (from the
// password database), USER, LOGNAME filled in when missing; LANG "C.UTF-8"
// when missing.
QProcessEnvironment PLMCommandExecutionEnvironment();
// A tool name ("git") or path ("~/bin/tool") to an executable file, or none.
std::optional<QString> PLMExecutablePathForName(const QString &name);

// For tests: called on the searching thread each time the command search
// directories are looked for; none removes it. Any thread.
void PLMSetCommandSearchObserverForTesting(std::function<void()> observer);
