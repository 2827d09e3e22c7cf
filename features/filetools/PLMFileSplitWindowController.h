// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/filetools/PLMFileToolWindowController.h"

#include <QLocale>
#include <QString>
#include <QUrl>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Units of the part size field, in the order of its pop-up.
enum PLMSplitSizeUnit { PLMSplitSizeMiB = 0, PLMSplitSizeGiB = 1 };

// The part size in bytes that `text` means in `unit`: read in `locale`
// without group separators, else in the C locale, so both "1,5" and "1.5"
// mean 1.5 under a German locale. 0 when the number is not positive and
// finite or the product does not fit in 64 bits; halves round away from zero.
quint64 PLMSplitPartSizeFromText(const QString &text, int unit, const QLocale &locale = QLocale());

struct PLMSplitPreview {
    quint64 partCount = 0;
    QString text;
    bool canSplit = false;
};

// What the split window shows under its fields and whether Split is
// possible. Asks the engine for the first and last names only, so any part
// count answers at once.
PLMSplitPreview PLMSplitPreviewFor(quint64 sourceSize, quint64 partSize, const QString &baseName, qint64 format);

// The "Split File" window: cuts one local file into parts in a target
// folder. The source's size and the target folder's naming style are read
// on workers; the split runs on a worker with progress and Cancel, and the
// made parts go to the completion handler before the window closes.
class PLMFileSplitWindowController : public PLMFileToolWindowController
{
    Q_OBJECT

public:
    PLMFileSplitWindowController(const QUrl &source, const QUrl &targetFolder, QObject *parent = nullptr);

    const QUrl &sourceURL() const { return m_source; }
    const QUrl &targetDirectoryURL() const { return m_target; }
    quint64 sourceSize() const { return m_sourceSize; }
    bool isSplitting() const { return m_splitting; }
    // The source's size or the folder's naming style is still being read.
    bool isDetecting() const { return !m_sizeRead || m_detectingFormat; }
    quint64 partSize() const;
    qint64 selectedFormat() const;

    void updatePreview();
    void detectPreferredFormat();
    void setTargetDirectoryURL(const QUrl &folder);
    void split();
    void cancelOrClose();

    // Tests read and drive the widgets.
    QLineEdit *baseNameField() const { return m_baseNameField; }
    QLineEdit *sizeField() const { return m_sizeField; }
    QComboBox *sizeUnitPopup() const { return m_unitPopup; }
    QComboBox *formatPopup() const { return m_formatPopup; }
    QLabel *previewLabel() const { return m_previewLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QPushButton *splitButton() const { return m_splitButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *chooseTargetButton() const { return m_chooseButton; }

Q_SIGNALS:
    // A split ended without success (failure or cancellation).
    void splitFailed();

private:
    void buildInterface();
    void readSourceSize();
    void chooseTarget();
    void setControlsEnabled(bool enabled);

    const QUrl m_source;
    QUrl m_target;
    quint64 m_sourceSize = 0;
    bool m_splitting = false;
    bool m_sizeRead = false;
    bool m_detectingFormat = false;
    // Advanced by every detection and by what makes a running one stale.
    quint64 m_detection = 0;

    QLabel *m_sizeLabel = nullptr;
    QLabel *m_targetLabel = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QLineEdit *m_baseNameField = nullptr;
    QLineEdit *m_sizeField = nullptr;
    QComboBox *m_unitPopup = nullptr;
    QComboBox *m_formatPopup = nullptr;
    QLabel *m_previewLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_splitButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
