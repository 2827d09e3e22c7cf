// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class PLMCommandRegistrar;
class PLMWindowHost;

// The window's view styles: saving the active pane's look under a name, the
// manager sheet (apply, rename, duplicate, delete, export, import) and
// applying a style to the active pane and the side preview. Keeps nothing
// between sheets: every step reads the store again by identifier. Files are
// read and written off the main thread.
//
// One per window, a child of its controller. Main thread only.
class PLMMainWindowViewStyles final : public QObject, public PLMViewStyleService
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // Offers the window's view styles to its other features.
    static void attach(PLMWindowHost &host);

    explicit PLMMainWindowViewStyles(PLMWindowHost &host);
    ~PLMMainWindowViewStyles() override;
    // The window's own, made on first use.
    static PLMMainWindowViewStyles &of(PLMWindowHost &host);

    void saveCurrentViewStyle();
    // The manager sheet; the save sheet when no style is saved.
    void showViewStyles();
    void applyViewStyleWithIdentifier(const QString &identifier) override;
    void renameViewStyleWithIdentifier(const QString &identifier);
    // The save panel, then exportViewStyleToFile.
    void exportViewStyleWithIdentifier(const QString &identifier);
    // The open panel, then importViewStylesFromFile.
    void importViewStyles();

    // What the panels go on with once a file is chosen.
    void exportViewStyleToFile(const QString &identifier, const QString &path);
    void importViewStylesFromFile(const QString &path);

    // The file name the export proposes for a style name.
    static QString proposedExportFileName(const QString &styleName);
    // Whether the style's state asks for the side preview, and the width it
    // gives it (a finite number; the window keeps it within the preview's
    // range), if any.
    static bool stateIncludesPreview(const QVariantMap &state);
    static std::optional<double> previewWidthForState(const QVariantMap &state);

Q_SIGNALS:
    // An export or import finished (its message or error is shown).
    void fileOperationFinished();

private:
    void reopenManager();

    PLMWindowHost &m_window;
    PLMLifetime m_lifetime; // last: guards the queued steps
};
