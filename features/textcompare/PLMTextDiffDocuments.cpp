// SPDX-License-Identifier: GPL-3.0-or-later
// The documents of the Text Diff window: loading, pasting, saving,
// reloading, swapping, their headers and the prompts that protect unsaved
// edits.
#include "features/textcompare/PLMTextDiffWindowController.h"

#include "features/textcompare/PLMTextDiffServices.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextFindBar.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace {

// Clipboard text up to this many characters is split on the GUI thread.
constexpr qsizetype kPasteSplitHere = 256 * 1024;

using Side = PLMTextDiffSide;

QString fileNameOf(const QUrl &url)
{
    return url.fileName();
}

// A window-modal file panel that deletes itself; `chosen` gets the URL, or
// nothing when the user cancels.
void beginFilePanel(QWidget *window, QFileDialog::AcceptMode mode, const QString &message, const QString &suggestedName,
                    std::function<void(std::optional<QUrl>)> chosen)
{
    auto *panel = new QFileDialog(window, message);
    panel->setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("text-diff-save-panel")
                                                         : QStringLiteral("text-diff-open-panel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(mode);
    panel->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    if (!suggestedName.isEmpty()) {
        panel->selectFile(suggestedName);
    }
    // fileSelected and finished share this flag so that `chosen` runs once. finished fires after a
    // pick as well, and without the flag that pick would be followed by a second call that reads
    // as a cancel.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [chosen, answered](const QString &path) {
        *answered = true;
        chosen(QUrl::fromLocalFile(path));
    });
    QObject::connect(panel, &QDialog::finished, panel, [chosen, answered](int) {
        if (!*answered) {
            *answered = true;
            chosen(std::nullopt);
        }
    });
    // open() returns at once. The answer arrives later through `chosen`, so callers put whatever
    // comes next in that callback.
    panel->open();
}

} // namespace

// Tells the sides apart by address, so `doc` has to be m_left or m_right itself; a copy of m_left
// would come out as Right.
PLMTextDiffSide PLMTextDiffWindowController::sideOf(const PLMTextDiffDocument &doc) const
{
    return &doc == &m_left ? Side::Left : Side::Right;
}

// Starts a load and returns before the text is in. A worker reads, decodes and splits the file,
// `finish` takes over the file's identity, and fillDocument hands the lines to the editor. It does
// not ask about unsaved edits, so callers settle those first.
void PLMTextDiffWindowController::loadURL(const QUrl &url, Side side)
{
    if (!url.isLocalFile()) {
        return;
    }
    PLMTextDiffDocument &doc = document(side);
    // Marks the newest request for this side. If one load takes 5 and another starts before it
    // ends, the counter is 6; the first then finds 5 != 6 and leaves the document to the second.
    const quint64 generation = ++doc.loadGeneration;
    // Stays set until the editor has taken the last lines, not just until the file is read.
    // saveDocument and swapSides refuse to work on a side in this state.
    doc.loading = true;
    setComparing(true);
    setStatus(QStringLiteral("Loading %1…").arg(fileNameOf(url)));
    // The side takes no edits until its text is in: they would be lost.
    doc.textView->setReadOnly(true);
    auto finish = m_lifetime.guard(
        [this, side, url, generation](PLMResult<PLMTextFileEncoding> outcome, std::optional<PLMPreparedText> prepared) {
            PLMTextDiffDocument &doc = document(side);
            if (generation != doc.loadGeneration) {
                return;
            }
            // Unlocked before the outcome is looked at, so a side whose load failed can be edited
            // again with its old text.
            doc.textView->setReadOnly(false);
            if (!outcome) {
                doc.loading = false;
                if (m_comparisonWaitsForLoad) {
                    // The other side's new text still needs its comparison.
                    scheduleComparison();
                } else {
                    setComparing(false);
                }
                presentDiffError(outcome.error());
                setStatus(outcome.error().localizedDescription());
                return;
            }
            // The document takes the new file's identity once the read has succeeded. After a
            // failed load the url, encoding and dirty mark still describe the text that stayed in
            // the editor.
            doc.url = url;
            doc.encoding = *outcome;
            doc.dirty = false;
            updateDocumentHeader(side);
            // `prepared` has a value here because the worker fills it in exactly when decoding
            // succeeds, the same condition that makes `outcome` a success.
            fillDocument(side, generation, std::move(*prepared));
        });
    // Reading, decoding and splitting into lines happen on the worker.
    PLMDispatch::globalQueue()->async([url, finish = std::move(finish)]() mutable {
        PLMResult<PLMDecodedText> decoded = PLMTextDiffReadFile(url);
        std::optional<PLMPreparedText> prepared;
        // The encoding is copied out first, because the text is moved out of `decoded` just below.
        PLMResult<PLMTextFileEncoding> outcome = decoded ? PLMResult<PLMTextFileEncoding>(decoded->encoding)
                                                         : PLMResult<PLMTextFileEncoding>(decoded.error());
        if (decoded) {
            prepared = PLMTextEditor::prepareText(std::move(decoded->text));
        }
        // `finish` touches the editor, labels and alerts, so it is handed back from the worker
        // instead of being called there.
        PLMDispatch::async(
            [finish = std::move(finish), outcome = std::move(outcome), prepared = std::move(prepared)]() mutable {
                finish(std::move(outcome), std::move(prepared));
            });
    });
}

// The last step shared by loads and pastes. `generation` is the number the caller drew from
// loadGeneration; if the side has moved on by the time the lines are in, `loading` stays set for
// the newer request and no comparison is scheduled from here.
void PLMTextDiffWindowController::fillDocument(Side side, quint64 generation, PLMPreparedText prepared)
{
    // The editor takes the lines in slices; the comparison waits for them.
    document(side).textView->loadPreparedText(std::move(prepared), m_lifetime.guard([this, side, generation] {
        PLMTextDiffDocument &doc = document(side);
        if (generation != doc.loadGeneration) {
            // A newer load of this side is reading its file.
            doc.textView->setReadOnly(true);
            return;
        }
        doc.loading = false;
        scheduleComparison();
    }));
}

bool PLMTextDiffWindowController::isLoading() const
{
    return m_left.loading || m_right.loading;
}

void PLMTextDiffWindowController::presentDiffError(const PLMErrorValue &error)
{
    // Results of background work can arrive when the window is no longer visible, and a sheet has
    // nothing to attach to then.
    if (!window()->isVisible()) {
        return;
    }
    QMessageBox *alert = PLMAlert(error.localizedDescription(), QString(), window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
}

// Calls `completion` with true when the side's text may be replaced and false when it must stay. A
// side without unsaved edits answers before this returns. Nothing is discarded here; the caller
// does the replacing.
void PLMTextDiffWindowController::confirmReplacingDocument(Side side, Completion completion)
{
    if (!document(side).dirty) {
        completion(true);
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Replace unsaved edits?"),
                                  QStringLiteral("This side has changes that have not been saved."), window());
    PLMConfigureAlertButtons(
        alert, {QStringLiteral("Save First"), QStringLiteral("Cancel"), QStringLiteral("Discard Changes")});
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this, side, completion](PLMAlertAnswer answer) {
        if (answer == PLMAlertAnswer::FirstButton) {
            // The save's own result becomes the answer, so a cancelled save panel or a failed
            // write also stops the replacement.
            saveDocument(side, completion);
        } else {
            completion(answer == PLMAlertAnswer::ThirdButton);
        }
    }));
}

// Asks about unsaved edits first, then for the file. Cancelling the file panel after Discard
// Changes still leaves the text as it was, since loadURL is what replaces it.
void PLMTextDiffWindowController::chooseForDocument(Side side)
{
    confirmReplacingDocument(side, m_lifetime.guard([this, side](bool proceed) {
        if (!proceed) {
            return;
        }
        beginFilePanel(window(), QFileDialog::AcceptOpen,
                       QStringLiteral("Choose a text, source-code, configuration, or log file to compare."), QString(),
                       m_lifetime.guard([this, side](std::optional<QUrl> url) {
                           if (url) {
                               loadURL(*url, side);
                           }
                       }));
    }));
}

void PLMTextDiffWindowController::pasteIntoDocument(Side side)
{
    // Read before the prompt, so the text pasted is what the clipboard held when the command was
    // given, even if it changes while the sheet is open.
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        QApplication::beep();
        setStatus(QStringLiteral("The clipboard does not contain text."));
        return;
    }
    confirmReplacingDocument(side, m_lifetime.guard([this, side, text](bool proceed) {
        if (!proceed) {
            return;
        }
        PLMTextDiffDocument &doc = document(side);
        // The pasted text replaces a load still running too.
        const quint64 generation = ++doc.loadGeneration;
        doc.loading = true;
        // Lifts the lock of a load that this paste overtakes. That load sees a newer generation
        // and returns without unlocking the editor itself.
        doc.textView->setReadOnly(false);
        // With no url, the next save asks for a destination instead of writing the pasted text
        // over the file that was on this side.
        doc.url = QUrl();
        doc.encoding = {};
        doc.dirty = true;
        updateDocumentHeader(side);
        // A short text is in before this returns; a long one is split into
        // lines on a worker and goes in by slices.
        if (text.size() <= kPasteSplitHere) {
            fillDocument(side, generation, PLMTextEditor::prepareText(text));
            return;
        }
        setComparing(true);
        // Locked while the worker splits the text, as edits made now would be replaced when the
        // lines arrive.
        doc.textView->setReadOnly(true);
        auto fill = m_lifetime.guard([this, side, generation](PLMPreparedText prepared) {
            PLMTextDiffDocument &doc = document(side);
            if (generation == doc.loadGeneration) {
                doc.textView->setReadOnly(false);
                fillDocument(side, generation, std::move(prepared));
            }
        });
        PLMDispatch::globalQueue()->async([text, fill = std::move(fill)]() mutable {
            PLMPreparedText prepared = PLMTextEditor::prepareText(text);
            PLMDispatch::async(
                [fill = std::move(fill), prepared = std::move(prepared)]() mutable { fill(std::move(prepared)); });
        });
    }));
}

// Saves to the side's own file, or asks for one if it has none. `completion` may be empty;
// otherwise it gets true after a successful write and false when the side is still loading, the
// panel is cancelled or the write fails. The dirty mark is not consulted, so an unchanged side is
// written too.
void PLMTextDiffWindowController::saveDocument(Side side, Completion completion)
{
    const PLMTextDiffDocument &doc = document(side);
    if (doc.loading) {
        // Its text is not all there yet.
        QApplication::beep();
        if (completion) {
            completion(false);
        }
        return;
    }
    if (!doc.url.isEmpty()) {
        writeDocument(side, doc.url, std::move(completion));
        return;
    }
    beginFilePanel(window(), QFileDialog::AcceptSave, QStringLiteral("Choose where to save this edited text."),
                   side == Side::Left ? QStringLiteral("Left.txt") : QStringLiteral("Right.txt"),
                   m_lifetime.guard([this, side, completion](std::optional<QUrl> url) {
                       if (url) {
                           writeDocument(side, *url, completion);
                       } else if (completion) {
                           completion(false);
                       }
                   }));
}

// Writes a snapshot of the side to `url` on a worker while the editor stays usable. The document
// adopts the url and the encoding after a successful write, so a failed first save leaves it
// without a file.
void PLMTextDiffWindowController::writeDocument(Side side, const QUrl &url, Completion completion)
{
    PLMTextDiffDocument &doc = document(side);
    // The text is put together, encoded and written on a worker; here only
    // its parts are taken.
    PLMTextEditor::FileParts parts = doc.textView->fileParts();
    // Taken together with the parts, so this number stands for exactly the text being written.
    const quint64 revision = doc.textView->textRevision();
    // Keeps the button from starting a second save during this one. Each way out of `finish` sets
    // its state again, on success through updateDocumentHeader.
    doc.saveButton->setEnabled(false);
    setStatus(QStringLiteral("Saving %1…").arg(fileNameOf(url)));
    struct Written {
        std::optional<PLMResult<void>> outcome; // none: the text has no encoding
        PLMTextFileEncoding encoding;
    };
    // A save in flight finishes even when the window closes meanwhile.
    auto finish = m_lifetime.guard([this, side, url, revision, completion](Written written) {
        PLMTextDiffDocument &doc = document(side);
        if (!written.outcome) {
            doc.saveButton->setEnabled(true);
            setStatus(QString());
            if (completion) {
                completion(false);
            }
            return;
        }
        const PLMResult<void> &outcome = *written.outcome;
        if (outcome) {
            doc.url = url;
            doc.encoding = written.encoding;
            // Text typed during the save is not in the file. If the snapshot was revision 12 and
            // the editor is now at 13, the side stays dirty.
            if (doc.textView->textRevision() == revision) {
                doc.dirty = false;
            }
            updateDocumentHeader(side);
            setStatus(QStringLiteral("Saved %1").arg(fileNameOf(url)));
        } else {
            doc.saveButton->setEnabled(true);
            presentDiffError(outcome.error());
        }
        if (completion) {
            completion(outcome.ok());
        }
    });
    PLMDispatch::globalQueue()->async(
        [url, parts = std::move(parts), encoding = doc.encoding, finish = std::move(finish)]() mutable {
            const QString text = PLMTextEditor::fileTextFrom(parts);
            Written written{std::nullopt, encoding};
            // The side's current encoding is tried first. If it cannot hold the text, for instance
            // after a character was typed that it lacks, the default encoding is tried.
            // `written.encoding` carries the one used back to the document; if both fail,
            // `outcome` stays empty and the file is not touched.
            std::optional<QByteArray> data = PLMTextDiffEncode(text, written.encoding);
            if (!data) {
                written.encoding = {};
                data = PLMTextDiffEncode(text, written.encoding);
            }
            if (data) {
                written.outcome = PLMTextDiffWriteFile(url, *data);
            }
            PLMDispatch::async(
                [finish = std::move(finish), written = std::move(written)]() mutable { finish(std::move(written)); });
        });
}

// The side that holds the focus, in its editor or its find bar, is saved whether dirty or not.
// With the focus elsewhere the dirty sides are saved, and nothing happens if there are none.
void PLMTextDiffWindowController::saveFocusedDocument()
{
    const QWidget *focus = window()->focusWidget();
    auto holds = [focus](const PLMTextDiffDocument &doc) {
        // isAncestorOf does not count a widget as its own ancestor, hence the separate test for
        // the text view itself.
        return focus
            && (focus == doc.textView || doc.textView->isAncestorOf(focus) || doc.findBar->isAncestorOf(focus));
    };
    if (holds(m_right)) {
        saveDocument(Side::Right);
    } else if (holds(m_left)) {
        saveDocument(Side::Left);
    } else if (m_left.dirty && m_right.dirty) {
        saveAll();
    } else if (m_left.dirty) {
        saveDocument(Side::Left);
    } else if (m_right.dirty) {
        saveDocument(Side::Right);
    }
}

// Saves the dirty sides one after the other, left first, so two save panels are not open at once.
// `completion` gets true when no dirty side failed to save. If the left one fails, the right one
// is not tried; if the right one fails, the left stays saved.
void PLMTextDiffWindowController::saveAll(Completion completion)
{
    if (!completion) {
        completion = [](bool) {};
    }
    auto saveRight = m_lifetime.guard([this, completion] {
        if (m_right.dirty) {
            saveDocument(Side::Right, completion);
        } else {
            completion(true);
        }
    });
    if (!m_left.dirty) {
        saveRight();
        return;
    }
    saveDocument(Side::Left, [completion, saveRight = std::move(saveRight)](bool saved) mutable {
        if (saved) {
            saveRight();
        } else {
            completion(false);
        }
    });
}

// Reads both files again without asking, so unsaved edits must be settled before. A side without a
// file has nothing to read and keeps its text and dirty mark.
void PLMTextDiffWindowController::reloadStep()
{
    for (const Side side : {Side::Left, Side::Right}) {
        if (!document(side).url.isEmpty()) {
            loadURL(document(side).url, side);
        }
    }
}

void PLMTextDiffWindowController::reloadBoth()
{
    if (!hasUnsavedChanges()) {
        reloadStep();
        return;
    }
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Reload and replace unsaved edits?"),
                   QStringLiteral("Save the edited sides first, discard them, or cancel reload."), window());
    PLMConfigureAlertButtons(
        alert, {QStringLiteral("Save and Reload"), QStringLiteral("Cancel"), QStringLiteral("Discard and Reload")});
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this](PLMAlertAnswer answer) {
        if (answer == PLMAlertAnswer::FirstButton) {
            saveAll(m_lifetime.guard([this](bool saved) {
                // A failed or cancelled save ends the reload here, as reading the files again
                // would wipe out the edits that were not written.
                if (saved) {
                    reloadStep();
                }
            }));
        } else if (answer == PLMAlertAnswer::ThirdButton) {
            reloadStep();
        }
    }));
}

// Exchanges the documents in memory without reading the files again. The labels, buttons and load
// counters stay with their side.
void PLMTextDiffWindowController::swapSides()
{
    // A load reports back to a side, not to a document, so after a swap its text would land next
    // to the wrong url.
    if (isLoading()) {
        QApplication::beep();
        return;
    }
    std::swap(m_left.url, m_right.url);
    std::swap(m_left.encoding, m_right.encoding);
    std::swap(m_left.dirty, m_right.dirty);
    m_left.textView->swapText(*m_right.textView);
    updateDocumentHeader(Side::Left);
    updateDocumentHeader(Side::Right);
    scheduleComparison();
}

// Derives the title, tooltip, save button and window mark from `url` and `dirty`, so it has to run
// after either changes. An edited a.txt on the left reads "● Left: a.txt", and "Left: a.txt" once
// saved.
void PLMTextDiffWindowController::updateDocumentHeader(Side side)
{
    PLMTextDiffDocument &doc = document(side);
    const QString name = doc.url.isEmpty() ? QStringLiteral("Pasted / unsaved text") : fileNameOf(doc.url);
    // The three values go in with one arg() call; chained calls would also replace a "%1" that is
    // part of a file name.
    doc.titleLabel->setText(
        QStringLiteral("%1%2 %3").arg(doc.dirty ? QStringLiteral("● ") : QString(),
                                      side == Side::Left ? QStringLiteral("Left:") : QStringLiteral("Right:"), name));
    doc.titleLabel->setToolTip(doc.url.isEmpty()
                                   ? QStringLiteral("This editor has no file yet. Save will ask for a destination.")
                                   : doc.url.toLocalFile());
    doc.saveButton->setEnabled(doc.dirty);
    doc.saveButton->setText(doc.dirty ? QStringLiteral("Save •") : QStringLiteral("Save"));
    window()->setWindowModified(hasUnsavedChanges());
}

// Returns false while the question is open, because the answer comes after this call has ended. A
// later answer closes the window through closeNow; Cancel, or a save that does not succeed, leaves
// it open.
bool PLMTextDiffWindowController::windowShouldClose()
{
    if (m_allowCloseWithoutPrompt || !hasUnsavedChanges()) {
        return true;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Save changes before closing Text Diff?"),
                                  QStringLiteral("One or both editors contain unsaved changes."), window());
    PLMConfigureAlertButtons(alert,
                             {QStringLiteral("Save Changes"), QStringLiteral("Cancel"), QStringLiteral("Don’t Save")});
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this](PLMAlertAnswer answer) {
        auto closeNow = [this] {
            // Set before close(), so that the next check lets the window go. After Don’t Save the
            // sides are still dirty and the question would otherwise come up again.
            m_allowCloseWithoutPrompt = true;
            window()->close();
        };
        if (answer == PLMAlertAnswer::ThirdButton) {
            closeNow();
        } else if (answer == PLMAlertAnswer::FirstButton) {
            saveAll(m_lifetime.guard([closeNow](bool saved) {
                if (saved) {
                    closeNow();
                }
            }));
        }
    }));
    return false;
}

void PLMTextDiffWindowController::windowWillClose()
{
    m_comparisonDelay->cancel();
    supersedeComparison();
    // No load starts here. The new numbers make reads and pastes still under way count as
    // outdated, so their results do not fill the editors of a closed window.
    ++m_left.loadGeneration;
    ++m_right.loadGeneration;
    setComparing(false);
    PLMTextDiffUnregisterController(this);
}
