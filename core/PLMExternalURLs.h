// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// What other programs send: "pelmar:" URLs, paths and URLs given on the
// command line or over the session bus. Pure and thread-safe.
//
// Scheme URLs: "pelmar://command-palette", "pelmar://workspace?name=N",
// "pelmar://open?path=P&url=U" (also "reveal") and "pelmar://collect?…".
// Items named "url" or "path" (lower case) count when not empty and at most
// 8192 characters long; the first 256 are used. A value that parses as a URL
// with a scheme is that URL, anything else a path ("~" is the home folder).

inline constexpr int PLMExternalURLLimit = 256;
inline constexpr int PLMExternalStringLengthLimit = 8192;
inline constexpr int PLMWorkspaceNameLengthLimit = 256;

struct PLMSchemeRequest {
    enum class Kind { NotScheme, CommandPalette, Workspace, Open, Collect, Other };
    Kind kind = Kind::NotScheme;
    QString workspaceName;
    QList<QUrl> urls;
};

PLMSchemeRequest PLMParseSchemeURL(const QUrl &url);

// A URL when the text parses as one with a scheme, else a file URL of the
// text as a path with "~" expanded. Relative paths are taken against `base`.
QUrl PLMURLFromExternalString(const QString &text, const QString &base = QString());

// Command-line arguments (native bytes) as text for PLMURLFromExternalString:
// an argument, and for a relative path the working folder, that are UTF-8
// stay as they are; a path that is not becomes the percent-encoded file URL
// of its absolute path ("~" expanded), so that its bytes are kept.
QStringList PLMExternalArgumentsFromBytes(const QList<QByteArray> &arguments, const QByteArray &workingDirectory);

// Only local files and folders open without asking: any program can send a
// URL, and other locations (connections, archives …) may reach elsewhere.
bool PLMExternalURLOpensWithoutConfirmation(const QUrl &url);

// The items of a scripting call: one text or a list of texts.
// Errors carry the scripting codes: -1703 wrong data type.
struct PLMScriptURLsResult {
    QList<QUrl> urls;
    int errorCode = 0;
    QString errorMessage;
};
PLMScriptURLsResult PLMURLsFromScriptValue(const QVariantList &values);

inline constexpr int PLMScriptErrorWrongDataType = -1703;
inline constexpr int PLMScriptErrorNoSuchObject = -1728;
// The command exists but what it needs is not there yet (the Collect Shelf).
inline constexpr int PLMScriptErrorNotAvailable = -1708;
