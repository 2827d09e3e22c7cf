// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Names that come from outside (a server, a device, an archive, a dragged
// payload) are single path components. These functions refuse or map anything
// else, so that a name can never lead out of the folder it is joined to.

// False for "", ".", "..", names holding "/" or NUL, and names longer than
// 255 bytes in UTF-8.
bool PLMIsSafeFileName(QStringView name);

// `name` mapped to a safe component: "/" and NUL become "_", "" becomes "_",
// "." and ".." become "_" and "__", and a name over 255 bytes is shortened to
// fit: between two characters as a reader sees them (always at least between
// two code points, never inside a UTF-8 sequence or a surrogate pair),
// keeping an extension of up to 32 bytes. A shortened name is mapped again,
// so the result always passes PLMIsSafeFileName().
QString PLMSafeFileName(const QString &name);

// A name a cloud service lists, as panes and staging show it: "/" becomes
// U+2215, NUL U+2400, "." and ".." become U+2024 and U+2025 (look-alikes,
// so the name still reads as sent), then PLMSafeFileName() shortens what is
// too long. The service's own id or path stays the item's identity.
QString PLMSafeDisplayFileName(const QString &name);

// Why a non-empty name the user typed cannot be a Linux file name, or none.
// Only what Linux itself refuses: "." and "..", "/" and NUL (":" is an
// ordinary character here). The one rule of in-place and batch renames.
std::optional<QString> PLMRenameNameValidationMessage(const QString &name);

// `folder` + "/" + `name` when `name` is a safe name, else nothing. An empty
// `folder` gives nothing too (it would turn the name into an absolute path).
std::optional<QString> PLMSafeJoin(const QString &folder, const QString &name);

// `folder` joined with a relative path of several components ("a/b/c"), each
// of which must be a safe name; empty and "." components are skipped. Nothing
// for an absolute path, a ".." component, a path that names the folder
// itself or an empty `folder`.
std::optional<QString> PLMSafeJoinRelativePath(const QString &folder, const QString &relativePath);

// Whether `path` lies strictly inside `folder`, both compared after cleaning
// (no symbolic links resolved): "/a/bc" is not inside "/a/b", a folder is not
// inside itself, and "/" holds every other absolute path.
bool PLMPathIsInside(const QString &path, const QString &folder);
