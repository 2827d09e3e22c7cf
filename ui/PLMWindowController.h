// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class PLMDebouncer;

// How a window takes a change of the appearance settings.
enum class PLMWindowTheme {
    OwnHandling, // the window follows the settings itself (main windows)
    Feature,     // the user's appearance colours (internal viewer and editor)
    System,      // the system look (every other tool window)
};

// Owns one top-level window and what it shows. The controller outlives its
// window's closing: closing hides the window, and the window is destroyed with
// its controller. Main thread only.
//
// Frame autosave: with a non-empty autosave name, the window takes the frame
// saved under that name when the name is set, and saves its frame under it
// when moved, resized or closed. An empty name neither restores nor saves.
class PLMWindowController : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of `window` (a top-level widget without a parent).
    explicit PLMWindowController(QWidget *window, QObject *parent = nullptr);
    ~PLMWindowController() override;

    QWidget *window() const { return m_window; }

    // The controller of a window made by a PLMWindowController, or null.
    static PLMWindowController *controllerForWindow(const QWidget *window);

    // Shows the window, raises it and makes it active.
    virtual void showWindow();

    // What an appearance change does to this window.
    virtual PLMWindowTheme windowTheme() const { return PLMWindowTheme::System; }

    const QString &frameAutosaveName() const { return m_frameAutosaveName; }
    // Returns whether a saved frame was applied.
    bool setFrameAutosaveName(const QString &name);
    void saveFrameUsingName(const QString &name) const;
    static void removeFrameUsingName(const QString &name);
    static bool hasSavedFrame(const QString &name);

    // Centres the window on its screen (the primary screen when it has none).
    void center();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QString m_frameAutosaveName;
    std::unique_ptr<PLMDebouncer> m_frameSaver;
};

// Runs `closed` once when the watched window closes; the window's own
// closeEvent decides first, so a window that refuses to close (one that asks
// about unsaved edits) is not counted as closed.
class PLMWindowCloseWatcher : public QObject
{
public:
    PLMWindowCloseWatcher(QWidget *window, std::function<void()> closed, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_closed;
};
