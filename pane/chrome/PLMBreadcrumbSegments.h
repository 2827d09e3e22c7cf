// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The segments of the breadcrumb bar for a location, by kind of location.
// Pure apart from the lookups the caller hands in; main thread (the default
// lookups read no disk).

// A title cleaned for the breadcrumbs and tabs: control characters dropped
// (tabs and newlines become spaces), runs of white space one space, trimmed,
// and at most 30 UTF-16 units (27 and "..." when longer).
QString PLMNavigationLabel(const QString &title);

struct PLMBreadcrumbSegment {
    QString title; // already cleaned by PLMNavigationLabel
    QUrl url;
    bool resourceRoot = false; // the first segment of the bar
};

// A stored connection as the breadcrumbs name it.
struct PLMBreadcrumbConnection {
    QString identifier;
    QString name;
    QUrl rootURL;
};

// What the segment rules need to know about the pane and its neighbours.
struct PLMBreadcrumbContext {
    enum class Kind { Ordinary, ProcessViewer, Applications, Trash };
    Kind kind = Kind::Ordinary;
    // The name of the volume at "/"; empty: PLMNonBlockingVolumeDisplayName.
    std::function<QString()> rootVolumeName;
    // The Trash folder holding a file URL; empty: by its path alone.
    std::function<QUrl(const QUrl &)> trashRootContainingURL;
    // The stored connection of an identifier; empty: none is stored.
    std::function<std::optional<PLMBreadcrumbConnection>(const QString &)> connectionWithIdentifier;
    // The name of the device of a device URL; empty: the host.
    std::function<QString(const QUrl &)> deviceDisplayName;
    // Agent sessions: the project folder of a location, and its name.
    std::function<QString(const QUrl &)> codexProjectFolderForURL;
    // A chat's title and project URL as far as known; none: "Codex Chat"
    // without a project.
    std::function<std::optional<std::pair<QString, QUrl>>(const QUrl &)> codexChatTitleAndProject;
};

QList<PLMBreadcrumbSegment> PLMBreadcrumbSegmentsForURL(const QUrl &url, const PLMBreadcrumbContext &context);

// Roots of the locations that have one.
// The agent-session root, PLMCodexRootURL, comes with the connection record.
QUrl PLMDevicesRootURL();
