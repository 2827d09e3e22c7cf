// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QUrl>

#include <functional>

class QPushButton;
class PLMTextEditor;
class PLMTextFindBar;

// The internal editor: one local UTF-8 text file, a Save button (Ctrl+S)
// above the text and a find bar (Ctrl+F).
//
// - Loading runs on a worker: at most 33,554,432 bytes, strict UTF-8. A file
//   that cannot be read or is not UTF-8 is refused in a sheet; the text stays
//   empty and read-only and Save is disabled, so the file keeps its bytes.
// - Saving runs on a worker through the atomic writer (the file's mode and a
//   symbolic link are kept; a file deleted meanwhile is written again). Line
//   endings are written back as loaded: untouched lines keep theirs, new
//   lines take the file's first one.
// - The title carries "[*]" while there are unsaved edits; closing then asks
//   whether to save them, and so does quitting (PLMInternalEditorHasUnsaved-
//   Changes, PLMInternalEditorSaveAllOpenWindows).
//
// Main thread only.
class PLMInternalEditorWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    inline static constexpr qint64 kMaximumFileSize = 33'554'432;

    explicit PLMInternalEditorWindowController(const QUrl &url, QObject *parent = nullptr);
    ~PLMInternalEditorWindowController() override;

    const QUrl &url() const { return m_url; }
    PLMTextEditor *textView() const { return m_textView; }
    QPushButton *saveButton() const { return m_saveButton; }
    bool isLoaded() const { return m_loaded; }
    bool isModified() const;
    bool isSaving() const { return m_saving; }

    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::Feature; }

    // Writes the text; `completion` (may be empty) gets whether it was
    // written. A failure is shown in a sheet and the text stays.
    void save(std::function<void(bool saved)> completion = {});

    // Whether the window may close now; asks about unsaved edits, and closes
    // it itself later when the answer is to save.
    bool windowShouldClose();

Q_SIGNALS:
    void loadFinished();
    void saveFinished(bool saved);

private:
    void buildUI();
    void loadFile();
    void applyTextAppearance();

    QUrl m_url;
    PLMTextEditor *m_textView = nullptr;
    PLMTextFindBar *m_findBar = nullptr;
    QPushButton *m_saveButton = nullptr;
    bool m_loaded = false;
    bool m_saving = false;
    bool m_closingAfterSave = false;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime;
};

// What quitting asks of the open editors (held weakly; an editor joins when
// made and leaves when destroyed). Main thread only.
bool PLMInternalEditorHasUnsavedChanges();
// Saves each editor with unsaved edits in turn, then calls `completion` with
// whether all were saved; the first failure ends the chain.
void PLMInternalEditorSaveAllOpenWindows(std::function<void(bool success)> completion);
