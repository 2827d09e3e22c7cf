// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/find/PLMFindWindowController.h"

#include "connections/PLMConnectionProvider.h"
#include "core/PLMErrors.h"
#include "features/find/PLMFindTableView.h"
#include "features/find/PLMFindWindow.h"
#include "jobs/find/PLMFindJob.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMTrash.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "ui/PLMAlert.h"
#include "ui/PLMClipboardWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <mutex>

#include <sys/stat.h>

namespace {

// Shared by the title labels and the "Find text" box, so that the fields beside them begin at the
// same place.
constexpr int kLabelWidth = 190;
// Rows are added in chunks until a turn of the event loop has spent its
// budget; then the rest waits for the next turn, so that the window keeps
// painting and answering keys while a search floods it with hits.
constexpr qint64 kDrainBudgetMs = 10;
// The clock is read only between chunks, so a turn can overrun its budget by the time one chunk
// takes; a larger chunk means a longer possible pause.
constexpr qsizetype kRowsPerChunk = 1000;

QCheckBox *checkbox(const QString &title, bool on = false)
{
    auto *box = new QCheckBox(title);
    box->setChecked(on);
    return box;
}

// The free space goes to the end of the row, or to its start when `left` is false, which pushes
// the widgets to the right. Callers that want a widget to stretch have to take the last spacer out
// again.
QHBoxLayout *row(const QList<QWidget *> &widgets, bool left = true)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(14);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!left) {
        layout->addStretch(1);
    }
    for (QWidget *widget : widgets) {
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    if (left) {
        layout->addStretch(1);
    }
    return layout;
}

QLabel *titleLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setFixedWidth(kLabelWidth);
    return label;
}

// The field has no validator, so it can hold any text; sizeFromField decides what that text means.
QLineEdit *byteField()
{
    auto *field = new QLineEdit(QStringLiteral("0"));
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(110);
    return field;
}

// Copies each local item beside itself under the next free "(n)" name.
// Blocks on the disk: workers only.
PLMFindResults duplicateItems(const QList<PLMFindResult> &items, int *failures)
{
    PLMFindResults made;
    for (const PLMFindResult &item : items) {
        // Items that are not local are passed over without being counted as failures.
        if (!item.url.isLocalFile()) {
            continue;
        }
        const QByteArray source = PLMCleanLocalPathBytes(item.url);
        const QByteArray folder = PLMLocalParentPathBytes(item.url);
        const QString name = item.name;
        // The number goes before the last extension: "a.tar.gz" splits into "a.tar" and ".gz". A
        // folder is not split, and a dot at the very start does not count, so ".profile" stays
        // whole.
        const qsizetype dot = item.directory ? -1 : name.lastIndexOf(u'.');
        const QString base = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        bool copied = false;
        // Each number is tried by copying, not by looking first whether the name is free, so a
        // file that turns up in between can't be overwritten. An item with no free name after
        // 10,000 tries counts as failed.
        for (int n = 1; n <= 10000 && !copied; ++n) {
            const QByteArray candidate = QFile::encodeName(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension));
            // The parent of an item at the top is "/" itself, which must not get a second slash.
            const QByteArray destination = (folder.endsWith('/') ? folder : folder + '/') + candidate;
            auto result = PLMCopyItemNoReplace(source, destination);
            if (result) {
                // The copy's row starts from the original's, so the fields not set below, such as
                // the kind, carry over.
                PLMFindResult copy = item;
                copy.url = PLMFileURLFromBytes(destination,
                                               item.directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
                copy.name = QFile::decodeName(candidate);
                copy.path = QFile::decodeName(destination);
                copy.match = QStringLiteral("duplicate");
                struct stat info {
                };
                // lstat gives the size of a link itself, not of its target. A folder, or a copy
                // that can't be looked at, shows 0.
                copy.size = ::lstat(destination.constData(), &info) == 0 && !S_ISDIR(info.st_mode)
                    ? quint64(info.st_size)
                    : 0;
                made.append(copy);
                copied = true;
            } else if (PLMPOSIXCodeOfError(result.error()) != EEXIST) {
                // Only "already exists" is worth another number; any other error would most likely
                // come back each time, so the item is given up.
                break;
            }
        }
        if (!copied) {
            ++*failures;
        }
    }
    return made;
}

} // namespace

// Batches and progress are coalesced: one drain waits in the main queue at a
// time and takes what arrived, so a fast walk never floods the GUI thread.
struct PLMFindInbox {
    // Guards `results`, `drainQueued` and `finished`, which the search and the GUI thread share.
    // `taken` and `takenFrom` need no lock because only the GUI thread uses them.
    std::mutex mutex;
    PLMFindResults results;
    // True from the moment a drain is posted until a drain finds nothing left; while it is set,
    // new batches are stored without another post.
    bool drainQueued = false;
    // Says that the walk is over, not that its rows are shown; drainResults acts on it only when
    // no row waits.
    bool finished = false;
    std::atomic<bool> progressQueued{false};
    // The GUI thread's own: what it took from `results` (a swap, so the
    // search never waits on a copy) and has not shown yet.
    std::deque<PLMFindResults> taken;
    qsizetype takenFrom = 0; // rows of taken.front() already shown

    bool hasTaken() const { return !taken.empty(); }
    // Gives up to `most` rows from the front batches. With batches of 600 and 900 and a limit of
    // 1,000, the first call gives 600 + 400 and leaves takenFrom at 400; the second gives the
    // other 500.
    PLMFindResults takeChunk(qsizetype most)
    {
        PLMFindResults chunk;
        while (!taken.empty() && chunk.size() < most) {
            PLMFindResults &front = taken.front();
            const qsizetype count = std::min(front.size() - takenFrom, most - chunk.size());
            // A whole batch that comes first is moved, not copied. `count` was read before the
            // move, so the test below still removes the emptied batch.
            if (takenFrom == 0 && count == front.size() && chunk.isEmpty()) {
                chunk = std::move(front);
            } else {
                chunk.append(front.sliced(takenFrom, count));
            }
            takenFrom += count;
            if (takenFrom >= front.size()) {
                taken.pop_front();
                takenFrom = 0;
            }
        }
        return chunk;
    }
};

PLMFindWindowController::PLMFindWindowController(const QUrl &baseURL, const QList<QUrl> &selectedURLs,
                                                 Handlers handlers, QObject *parent)
    : PLMWindowController(new PLMFindWindow, parent)
    , m_baseURL(baseURL)
    , m_selectedURLs(selectedURLs)
    , m_handlers(std::move(handlers))
    , m_state(std::make_shared<PLMFindSearchState>())
    , m_searchQueue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.find")))
{
    // The download function holds this shared pointer too, so the connection provider lives as
    // long as any copy of the sources that may still call it.
    auto connections = std::make_shared<PLMConnectionProvider>();
    m_sources.archiveProvider = std::make_shared<PLMArchiveProvider>();
    m_sources.connectionProvider = connections;
    m_sources.deviceProvider = std::make_shared<PLMDeviceProvider>();
    m_sources.download = [connections](const QUrl &url, const QUrl &fileURL, PLMErrorCompletion completion) {
        (void)connections->downloadURL(url, fileURL, {}, std::move(completion));
    };

    PLMFindWindow *window = findWindow();
    window->setWindowTitle(QStringLiteral("Find"));
    window->setMinimumSize(780, 580);
    window->resize(920, 660);
    window->setEscapeHandler([this] { handleEscapeKey(); });
    window->setCloseHandler([this] { cancelSearch(); });
    // Comes after the members are set, since the controls take their first state from the base URL
    // and the selected URLs.
    buildUI();
}

PLMFindWindowController::~PLMFindWindowController()
{
    // The search shares m_state and can go on after this object, so it has to be told to stop;
    // what it still posts is dropped by the weak pointer in startSearch.
    cancelSearch();
    // View copies go with the window; a search still running removes its
    // own copies.
    for (const QString &folder : std::as_const(m_copyFolders)) {
        // The path is turned into bytes here so that the worker owns all it needs and does not
        // reach into the controller, which will be gone.
        const QByteArray path = QFile::encodeName(folder);
        PLMDispatch::globalQueue()->async([path] { (void)PLMRemoveTree(path, PLMLockedFolders::Unlock); });
    }
}

PLMFindWindow *PLMFindWindowController::findWindow() const
{
    // The cast holds because the constructor hands a PLMFindWindow to the base class.
    return static_cast<PLMFindWindow *>(window());
}

void PLMFindWindowController::setSources(PLMFindSources sources)
{
    m_sources = std::move(sources);
}

void PLMFindWindowController::buildUI()
{
    // The layout must be on the window before the rows are added, so that each widget gets the
    // window as its parent; the tab order at the end depends on that.
    QWidget *content = window();
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(10);

    // A local folder is shown as a decoded path, which may not turn back into the same bytes;
    // rootURLFromField compares with this text to find the base URL again.
    m_controls.rootField = new QLineEdit(m_baseURL.isLocalFile() ? QFile::decodeName(PLMCleanLocalPathBytes(m_baseURL))
                                                                 : m_baseURL.toString(QUrl::FullyEncoded));
    m_controls.rootField->setPlaceholderText(QStringLiteral("Folder path"));
    m_controls.rootChooseButton = new QPushButton(QStringLiteral("Choose... (Ctrl+O)"));
    connect(m_controls.rootChooseButton, &QPushButton::clicked, this, &PLMFindWindowController::chooseRootFolder);
    auto *chooseShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), content);
    connect(chooseShortcut, &QShortcut::activated, this, &PLMFindWindowController::chooseRootFolder);
    {
        auto *layout = row({titleLabel(QStringLiteral("Path:")), m_controls.rootField, m_controls.rootChooseButton});
        // An item taken out of a layout belongs to the caller, hence the delete. Index 1 below is
        // the path field, which gets the free width in place of the spacer.
        delete layout->takeAt(layout->count() - 1); // no spacer: the field stretches
        layout->setStretch(1, 1);
        outer->addLayout(layout);
    }

    m_controls.nameField = new QLineEdit;
    m_controls.nameField->setPlaceholderText(QStringLiteral("Name, wildcard (*.txt), or regular expression"));
    {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(14);
        layout->addWidget(titleLabel(QStringLiteral("Search in file/folder name:")));
        layout->addWidget(m_controls.nameField, 1);
        outer->addLayout(layout);
    }

    m_controls.nameRegexButton = checkbox(QStringLiteral("RegEx"));
    m_controls.nameCaseButton = checkbox(QStringLiteral("Case sensitive"));
    m_controls.depthPopup = new QComboBox;
    m_controls.depthPopup->addItems(
        {QStringLiteral("Current folder"), QStringLiteral("One level"), QStringLiteral("All")});
    // The entries stand in the order of PLMFindDepth's values, because startSearch casts the
    // index; a new entry in between would change what the later ones mean.
    m_controls.depthPopup->setCurrentIndex(2);
    m_controls.selectionButton = checkbox(QStringLiteral("Search in selection"));
    // Without selected items the box can't be ticked, and the search uses the path field.
    m_controls.selectionButton->setEnabled(!m_selectedURLs.isEmpty());
    m_controls.hiddenButton = checkbox(QStringLiteral("Include hidden files"), true);
    m_controls.archiveSearchButton = checkbox(QStringLiteral("Search in archives"), true);
    outer->addLayout(row({m_controls.nameRegexButton, m_controls.nameCaseButton,
                          new QLabel(QStringLiteral("Subdirectories")), m_controls.depthPopup,
                          m_controls.selectionButton, m_controls.hiddenButton, m_controls.archiveSearchButton}));

    m_controls.minSizeButton = checkbox(QStringLiteral("Min file size"));
    m_controls.minSizeField = byteField();
    m_controls.minSizeStepper = new PLMByteStepper;
    m_controls.maxSizeButton = checkbox(QStringLiteral("Max file size"));
    m_controls.maxSizeField = byteField();
    m_controls.maxSizeStepper = new PLMByteStepper;
    outer->addLayout(row({m_controls.minSizeButton, m_controls.minSizeField, m_controls.minSizeStepper,
                          new QLabel(QStringLiteral("bytes")), m_controls.maxSizeButton, m_controls.maxSizeField,
                          m_controls.maxSizeStepper, new QLabel(QStringLiteral("bytes"))}));
    for (QCheckBox *box : {m_controls.minSizeButton, m_controls.maxSizeButton}) {
        connect(box, &QCheckBox::toggled, this, &PLMFindWindowController::updateSizeFilterEnabledState);
    }
    // Each field and its stepper follow each other. A step writes the number into the field, and
    // typing sets the stepper.
    const std::pair<QLineEdit *, PLMByteStepper *> sizePairs[]
        = {{m_controls.minSizeField, m_controls.minSizeStepper}, {m_controls.maxSizeField, m_controls.maxSizeStepper}};
    for (const auto &pair : sizePairs) {
        QLineEdit *field = pair.first;
        PLMByteStepper *stepper = pair.second;
        connect(stepper, &PLMByteStepper::valueChanged, field,
                [field](quint64 value) { field->setText(QString::number(value)); });
        // textEdited comes only from the user's typing, not from setText, and setValue sends no
        // signal, so the two connections can't chase each other.
        connect(field, &QLineEdit::textEdited, stepper,
                [this, field, stepper] { stepper->setValue(sizeFromField(field)); });
    }
    // A box that starts unticked sends no toggled signal, so the first state of the fields is set
    // by hand.
    updateSizeFilterEnabledState();

    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    outer->addWidget(separator);

    m_controls.textEnabledButton = checkbox(QStringLiteral("Find text"));
    {
        QFont font = m_controls.textEnabledButton->font();
        font.setWeight(QFont::DemiBold);
        m_controls.textEnabledButton->setFont(font);
        m_controls.textEnabledButton->setFixedWidth(kLabelWidth);
    }
    m_controls.textField = new QLineEdit;
    m_controls.textField->setPlaceholderText(QStringLiteral("Text to grep inside files"));
    {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(14);
        layout->addWidget(m_controls.textEnabledButton);
        layout->addWidget(m_controls.textField, 1);
        outer->addLayout(layout);
    }
    connect(m_controls.textEnabledButton, &QCheckBox::toggled, this,
            &PLMFindWindowController::updateTextOptionEnabledState);

    m_controls.textRegexButton = checkbox(QStringLiteral("RegEx"));
    m_controls.textCaseButton = checkbox(QStringLiteral("Case sensitive"));
    m_controls.wholeWordsButton = checkbox(QStringLiteral("Whole words"));
    m_controls.encodingPopup = new QComboBox;
    // startSearch turns the shown title back into an encoding, so the titles must be ones that
    // PLMFindEncodingForTitle knows.
    m_controls.encodingPopup->addItems(PLMFindEncodingTitles());
    m_controls.encodingPopup->setFixedWidth(150);
    outer->addLayout(row({m_controls.textRegexButton, m_controls.textCaseButton, m_controls.wholeWordsButton,
                          new QLabel(QStringLiteral("Encoding")), m_controls.encodingPopup}));
    updateTextOptionEnabledState();

    m_controls.progressIndicator = new QProgressBar;
    // An empty range makes Qt show a busy bar, as the number of items to come is not known.
    m_controls.progressIndicator->setRange(0, 0);
    m_controls.progressIndicator->setTextVisible(false);
    m_controls.progressIndicator->setMaximumHeight(8);
    m_controls.progressIndicator->hide();
    outer->addWidget(m_controls.progressIndicator);

    m_controls.statusLabel = new QLabel(QStringLiteral("Ready"));
    m_controls.statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // The label also shows warnings and error texts; as plain text, a "<" in one of them is not
    // taken for markup.
    m_controls.statusLabel->setTextFormat(Qt::PlainText);
    // Progress text changes many times a second: its length must never
    // lay the window out again.
    m_controls.statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Taken from the hint while the label holds one line of text, so the height stays the same
    // whatever comes later.
    m_controls.statusLabel->setFixedHeight(m_controls.statusLabel->sizeHint().height());
    outer->addWidget(m_controls.statusLabel);

    m_table = new PLMFindTableView;
    // The model is a child of the table and goes with it.
    m_model = new PLMFindResultsModel(m_table);
    m_table->setModel(m_model);
    m_table->setMinimumHeight(180);
    // Kind: room for the common type descriptions ("plain text document"),
    // which 80 points cut short.
    const int kindWidth
        = std::max(80, m_table->fontMetrics().horizontalAdvance(QStringLiteral("plain text document")) + 2 * 8);
    // In the order of the model's columns, one width for each; the loop below reads as many as
    // ColumnCount says.
    const int widths[] = {190, kindWidth, 80, 250, 420};
    for (int column = 0; column < PLMFindResultsModel::ColumnCount; ++column) {
        m_table->setColumnWidth(column, widths[column]);
    }
    // The table knows keys and clicks but not what they do; these handlers tie them to the same
    // methods that the menu uses.
    m_table->returnHandler = [this] { openSelectedResult(); };
    m_table->selectAllHandler = [this] { selectAllResults(); };
    m_table->deselectAllHandler = [this] { deselectResults(); };
    m_table->viewHandler = [this] { viewSelectedResult(); };
    m_table->editHandler = [this] { editSelectedResult(); };
    m_table->menuProvider = [this](const QPoint &position) { return resultsMenu(position); };
    outer->addWidget(m_table, 1);

    m_controls.closeButton = new QPushButton(QStringLiteral("Close (Esc)"));
    m_controls.stopButton = new QPushButton(QStringLiteral("Stop (Esc)"));
    m_controls.stopButton->setEnabled(false);
    m_controls.revealButton = new QPushButton(QStringLiteral("Reveal (Return)"));
    m_controls.searchButton = new QPushButton(QStringLiteral("Search (Enter)"));
    m_controls.searchButton->setDefault(true);
    connect(m_controls.closeButton, &QPushButton::clicked, this, &PLMFindWindowController::close);
    connect(m_controls.stopButton, &QPushButton::clicked, this, &PLMFindWindowController::stopSearch);
    connect(m_controls.revealButton, &QPushButton::clicked, this, &PLMFindWindowController::openSelectedResult);
    connect(m_controls.searchButton, &QPushButton::clicked, this, &PLMFindWindowController::startSearch);
    outer->addLayout(
        row({m_controls.closeButton, m_controls.stopButton, m_controls.revealButton, m_controls.searchButton}, false));

    // Return in a field is connected by hand because the window is a plain QWidget, and Qt presses
    // the default button on Return only in a QDialog.
    for (QLineEdit *field : {m_controls.rootField, m_controls.nameField, m_controls.textField, m_controls.minSizeField,
                             m_controls.maxSizeField}) {
        connect(field, &QLineEdit::returnPressed, this, &PLMFindWindowController::startSearch);
    }
    // Comes last, as keyLoop() lists all these controls and setTabOrder needs them to be in the
    // same window.
    configureKeyLoop();
}

// The order here is the order of Tab. A control added to the window has to be added here too, or
// its place in the chain is left to chance.
QList<QWidget *> PLMFindWindowController::keyLoop() const
{
    return {m_controls.rootField,           m_controls.rootChooseButton,
            m_controls.nameField,           m_controls.nameRegexButton,
            m_controls.nameCaseButton,      m_controls.depthPopup,
            m_controls.selectionButton,     m_controls.hiddenButton,
            m_controls.archiveSearchButton, m_controls.minSizeButton,
            m_controls.minSizeField,        m_controls.minSizeStepper,
            m_controls.maxSizeButton,       m_controls.maxSizeField,
            m_controls.maxSizeStepper,      m_controls.textEnabledButton,
            m_controls.textField,           m_controls.textRegexButton,
            m_controls.textCaseButton,      m_controls.wholeWordsButton,
            m_controls.encodingPopup,       m_table,
            m_controls.closeButton,         m_controls.stopButton,
            m_controls.revealButton,        m_controls.searchButton};
}

void PLMFindWindowController::configureKeyLoop()
{
    const QList<QWidget *> loop = keyLoop();
    for (QWidget *widget : loop) {
        // Set for all of them so that Tab reaches buttons and check boxes as well, even where the
        // platform's style would pass over them.
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    // Links neighbours, so a list of n widgets gives n - 1 calls; the index stops one short
    // because loop[i + 1] is read.
    for (qsizetype i = 0; i + 1 < loop.size(); ++i) {
        QWidget::setTabOrder(loop[i], loop[i + 1]);
    }
    // Qt closes the chain from the last back to the first.
}

void PLMFindWindowController::updateTextOptionEnabledState()
{
    // The controls are only disabled and keep what was entered, so startSearch has to look at the
    // box itself before it uses the text.
    const bool on = m_controls.textEnabledButton->isChecked();
    for (QWidget *widget :
         {static_cast<QWidget *>(m_controls.textField), static_cast<QWidget *>(m_controls.textRegexButton),
          static_cast<QWidget *>(m_controls.textCaseButton), static_cast<QWidget *>(m_controls.wholeWordsButton),
          static_cast<QWidget *>(m_controls.encodingPopup)}) {
        widget->setEnabled(on);
    }
}

void PLMFindWindowController::updateSizeFilterEnabledState()
{
    m_controls.minSizeField->setEnabled(m_controls.minSizeButton->isChecked());
    m_controls.minSizeStepper->setEnabled(m_controls.minSizeButton->isChecked());
    m_controls.maxSizeField->setEnabled(m_controls.maxSizeButton->isChecked());
    m_controls.maxSizeStepper->setEnabled(m_controls.maxSizeButton->isChecked());
}

void PLMFindWindowController::chooseRootFolder()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Choose Folder"), m_controls.rootField->text());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the choice arrives through this signal; with the controller as
    // its context, the connection ends if the controller goes first.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty()) {
            m_controls.rootField->setText(path);
        }
    });
    dialog->open();
}

void PLMFindWindowController::showWindow()
{
    PLMWindowController::showWindow();
    center();
    m_controls.nameField->setFocus();
}

// Only asks for a stop: m_searching stays true and rows already found are still shown, until
// drainResults reaches the end and calls finishSearch.
void PLMFindWindowController::cancelSearch()
{
    m_state->cancel();
    if (m_job) {
        m_job->cancel();
    }
}

void PLMFindWindowController::close()
{
    cancelSearch();
    // Closing the window runs the close handler, which calls cancelSearch once more; closing by
    // the close box gets there by that path alone.
    window()->close();
}

void PLMFindWindowController::handleEscapeKey()
{
    // The first Escape stops the search. The window closes on a later one, after finishSearch has
    // cleared m_searching.
    if (m_searching) {
        stopSearch();
    } else {
        close();
    }
}

void PLMFindWindowController::setStatus(const QString &text)
{
    m_controls.statusLabel->setText(text);
}

QString PLMFindWindowController::statusText() const
{
    return m_controls.statusLabel->text();
}

quint64 PLMFindWindowController::sizeFromField(const QLineEdit *field) const
{
    const QString text = field->text().trimmed();
    bool ok = false;
    // Whole numbers are read as integers first, since a double can't hold each value above 2^53
    // exactly.
    const qulonglong whole = text.toULongLong(&ok);
    if (ok) {
        return whole;
    }
    // Anything else goes through a double: "1.9" gives 1 and "1e3" gives 1000, while "-5", "abc"
    // and an empty field give 0.
    const double number = text.toDouble(&ok);
    // Written as "not greater than 0" so that a NaN, for which each comparison is false, ends up
    // here as well.
    if (!ok || !(number > 0)) {
        return 0;
    }
    // The limit is 2^64 - 2048, the largest double below 2^64. Converting a double of 2^64 or more
    // to quint64 is undefined in C++, so from here on the result is the maximum.
    return number >= 18446744073709549568.0 ? std::numeric_limits<quint64>::max() : quint64(std::floor(number));
}

QUrl PLMFindWindowController::rootURLFromField() const
{
    const QString text = m_controls.rootField->text().trimmed();
    if (text.isEmpty()) {
        return {};
    }
    const QUrl typed(text);
    const QString scheme = typed.scheme();
    // Only these schemes count as a URL; other text with a colon in it goes on to be read as a
    // path.
    if (!scheme.isEmpty()
        && (typed.isLocalFile() || scheme == QLatin1String(PLMArchiveURLScheme)
            || scheme == QLatin1String(PLMConnectionURLScheme) || scheme == QLatin1String(PLMDeviceURLScheme))) {
        return typed;
    }
    const QString baseScheme = m_baseURL.scheme();
    if (baseScheme == QLatin1String(PLMArchiveURLScheme) || baseScheme == QLatin1String(PLMConnectionURLScheme)
        || baseScheme == QLatin1String(PLMDeviceURLScheme)) {
        return m_baseURL;
    }
    QString path = text;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        // Only the "~" is replaced: "~/Docs" becomes the home folder followed by "/Docs". A form
        // such as "~name" is not expanded and fails the test below.
        path = QDir::homePath() + path.mid(1);
    }
    // A relative path has no folder to start from here; the empty URL makes startSearch ask for a
    // valid root.
    if (!path.startsWith(u'/')) {
        return {};
    }
    // The field shows the opening folder decoded; that folder keeps its
    // own bytes.
    if (m_baseURL.isLocalFile() && path == QFile::decodeName(PLMCleanLocalPathBytes(m_baseURL))) {
        return m_baseURL;
    }
    return QUrl::fromLocalFile(path);
}

// Checks all the entries first and changes state only when they hold, so a refused entry leaves
// the shown results and the counters as they were. After that the job walks, and everything it
// reports comes back through onMain.
void PLMFindWindowController::startSearch()
{
    if (m_searching) {
        return;
    }
    const QString name = m_controls.nameField->text().trimmed();
    const QString text = m_controls.textField->text().trimmed();
    const bool textOn = m_controls.textEnabledButton->isChecked();
    // Text counts only while "Find text" is ticked; text left in the disabled field is not enough
    // to start.
    if (name.isEmpty() && (!textOn || text.isEmpty())) {
        setStatus(QStringLiteral("Enter a name pattern or text query."));
        return;
    }
    if (m_controls.nameRegexButton->isChecked() && !name.isEmpty() && !PLMFindRegexIsValid(name)) {
        setStatus(QStringLiteral("Invalid name RegEx."));
        return;
    }
    if (textOn && m_controls.textRegexButton->isChecked() && !text.isEmpty() && !PLMFindRegexIsValid(text)) {
        setStatus(QStringLiteral("Invalid text RegEx."));
        return;
    }
    const QUrl root = rootURLFromField();
    // The path must be valid even when the selection is searched instead of it.
    if (root.isEmpty()) {
        setStatus(QStringLiteral("Choose a valid search root folder."));
        return;
    }
    PLMFindParameters parameters;
    // An unticked box means no limit: 0 below and the largest quint64 above. Equal limits pass the
    // test that follows, so 100 and 100 finds files of exactly 100 bytes.
    parameters.minSize = m_controls.minSizeButton->isChecked() ? sizeFromField(m_controls.minSizeField) : 0;
    parameters.maxSize = m_controls.maxSizeButton->isChecked() ? sizeFromField(m_controls.maxSizeField)
                                                               : std::numeric_limits<quint64>::max();
    if (parameters.maxSize < parameters.minSize) {
        setStatus(QStringLiteral("Min file size must be smaller than max file size."));
        return;
    }
    parameters.roots
        = m_controls.selectionButton->isChecked() && !m_selectedURLs.isEmpty() ? m_selectedURLs : QList<QUrl>{root};
    parameters.nameQuery = name;
    parameters.nameRegex = m_controls.nameRegexButton->isChecked();
    parameters.nameCase = m_controls.nameCaseButton->isChecked();
    parameters.textEnabled = textOn && !text.isEmpty();
    parameters.textQuery = text;
    parameters.textRegex = m_controls.textRegexButton->isChecked();
    parameters.textCase = m_controls.textCaseButton->isChecked();
    parameters.wholeWords = m_controls.wholeWordsButton->isChecked();
    parameters.searchArchives = m_controls.archiveSearchButton->isChecked();
    parameters.encoding = PLMFindEncodingForTitle(m_controls.encodingPopup->currentText());
    // The clamp turns the index -1 of an empty popup into 0, so the cast gets only 0, 1 or 2.
    parameters.depth = PLMFindDepth(std::clamp(m_controls.depthPopup->currentIndex(), 0, 2));
    parameters.includeHidden = m_controls.hiddenButton->isChecked();

    // Set before the job exists, so a second Return in a field can't start another search while
    // this one is being set up.
    m_searching = true;
    m_controls.searchButton->setEnabled(false);
    // No search runs now: the walk reads these from its start.
    m_state->restart();
    m_state->scannedCount.store(0);
    m_state->matchedCount.store(0);
    m_state->lastStatusMilliseconds.store(0);
    // fetch_add returns the old value, so 1 is added to get this search's own number. If the count
    // was 4, this search is 5, and work still posted by search 4 is dropped in onMain.
    const quint64 generation = m_state->generation.fetch_add(1) + 1;
    parameters.generation = generation;
    // The folder is checked only when it is what gets searched; items of the selection and roots
    // that are not local paths skip this.
    const bool checkRoot = root.isLocalFile() && !m_controls.selectionButton->isChecked();
    const QByteArray rootPath = PLMCleanLocalPathBytes(root);

    const QPointer<PLMFindWindowController> weak(this);
    // Each piece of work is tested when it runs on the GUI thread, not when it is posted, as the
    // window may close or a new search may begin in between. Only then may it touch the
    // controller.
    const MainPoster onMain = [weak, generation](std::function<void(PLMFindWindowController &)> work) {
        PLMDispatch::async([weak, generation, work = std::move(work)] {
            if (weak && weak->m_state->generation.load() == generation) {
                work(*weak);
            }
        });
    };
    auto inbox = std::make_shared<PLMFindInbox>();
    PLMFindSearchEvents events;
    // Changes the inbox under its lock and posts outside it, so the lock is held only briefly.
    auto post = [inbox, onMain](const std::function<void(PLMFindInbox &)> &change) {
        bool queue = false;
        {
            const std::lock_guard lock(inbox->mutex);
            change(*inbox);
            // exchange returns the old flag: only the change that finds it false posts a drain,
            // and the ones after it just leave their rows for that drain.
            queue = !std::exchange(inbox->drainQueued, true);
        }
        if (queue) {
            onMain([inbox, onMain](PLMFindWindowController &c) { c.drainResults(inbox, onMain); });
        }
    };
    events.batch = [post](PLMFindResults batch) {
        post([&batch](PLMFindInbox &box) {
            if (box.results.isEmpty()) {
                box.results = std::move(batch);
            } else {
                box.results.append(std::move(batch));
            }
        });
    };
    events.progress = [onMain, inbox](quint64, quint64) {
        // The counts passed in are not used. At most one update waits at a time, and it reads the
        // counters when it runs, so the updates left out in between cost nothing.
        if (!inbox->progressQueued.exchange(true)) {
            onMain([inbox](PLMFindWindowController &c) {
                // Cleared before the counters are read, so a report that comes during the update
                // queues another one.
                inbox->progressQueued.store(false);
                c.setStatus(QStringLiteral("Searching... %1 scanned, %2 found")
                                .arg(c.m_state->scannedCount.load())
                                .arg(c.m_state->matchedCount.load()));
            });
        }
    };
    events.warning
        = [onMain](QString warning) { onMain([warning](PLMFindWindowController &c) { c.setStatus(warning); }); };
    auto begin = [onMain, checkRoot, rootPath] {
        // A typed path must name a folder; it is looked at here, never on
        // the GUI thread.
        struct stat info {
        };
        if (checkRoot && (::stat(rootPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            // Undoes what startSearch set. The results of the search before are still shown,
            // because the table is cleared only once the root has passed.
            onMain([](PLMFindWindowController &c) {
                c.m_searching = false;
                c.m_controls.searchButton->setEnabled(true);
                c.setStatus(QStringLiteral("Choose a valid search root folder."));
            });
            return false;
        }
        // Posted before the walk hands in its first batch: the table has to be cleared before the
        // first drain adds rows, so the order of these posts matters.
        onMain([](PLMFindWindowController &c) {
            c.m_model->clear();
            c.m_controls.progressIndicator->show();
            c.m_controls.stopButton->setEnabled(true);
            c.setStatus(QStringLiteral("Searching..."));
        });
        return true;
    };
    // Goes through the same inbox as the rows, so a drain is posted even when nothing was found
    // and the search still gets its end.
    auto walked = [post] { post([](PLMFindInbox &box) { box.finished = true; }); };
    auto *job = new PLMFindJob(parameters, m_state, m_sources, std::move(events), m_searchQueue, std::move(begin),
                               std::move(walked));
    // Kept before the job starts, so that cancelSearch can reach it from then on.
    m_job = job;
    startJob(job, PLMFindJob::runningTitle());
}

// Takes what arrived and adds it in chunks while the turn's budget lasts (at
// least one chunk); queues itself again while rows wait. The end of the
// search comes after the last row.
void PLMFindWindowController::drainResults(const std::shared_ptr<PLMFindInbox> &inbox, const MainPoster &onMain)
{
    QElapsedTimer clock;
    clock.start();
    bool more = false;
    bool finished = false;
    do {
        {
            const std::lock_guard lock(inbox->mutex);
            if (!inbox->results.isEmpty()) {
                // Swaps the whole list out, so the lock is held for a moment however many rows
                // came.
                inbox->taken.push_back(std::exchange(inbox->results, {}));
            }
            more = inbox->hasTaken();
            // The end counts only once the last row has been taken, so finishSearch can't run
            // ahead of rows still waiting.
            finished = !more && inbox->finished;
            // Set under the same lock as the look at `results`. A batch that comes just after
            // finds the flag false and posts a new drain, so no rows are left lying.
            inbox->drainQueued = more;
        }
        if (!more) {
            break;
        }
        // 2,500 waiting rows go in as 1,000, 1,000 and 500 if the time allows; a further pass then
        // finds nothing and ends the loop.
        addResults(inbox->takeChunk(kRowsPerChunk), 0);
    } while (!clock.hasExpired(kDrainBudgetMs));
    // `more` was read before the last chunk, so this may post one drain that finds nothing; that
    // one clears the flag and sees the end of the search.
    if (more) {
        onMain([inbox, onMain](PLMFindWindowController &c) { c.drainResults(inbox, onMain); });
    } else if (finished) {
        finishSearch(0);
    }
}

void PLMFindWindowController::stopSearch()
{
    if (!m_searching) {
        return;
    }
    // The search ends later, through the inbox, so the Search button stays disabled until
    // finishSearch enables it.
    cancelSearch();
    m_controls.stopButton->setEnabled(false);
    setStatus(QStringLiteral("Stopping..."));
}

void PLMFindWindowController::addResults(const PLMFindResults &results, quint64)
{
    m_model->addResults(results);
    // The number found is the number of rows shown, which can be behind what the search has
    // matched so far.
    setStatus(
        QStringLiteral("Searching... %1 scanned, %2 found").arg(m_state->scannedCount.load()).arg(m_model->rowCount()));
}

void PLMFindWindowController::finishSearch(quint64)
{
    // Cleared before the signal below, so whoever listens can start the next search at once.
    m_searching = false;
    m_controls.searchButton->setEnabled(true);
    m_controls.stopButton->setEnabled(false);
    m_controls.progressIndicator->hide();
    setStatus(
        PLMFindJob::endText(m_state->cancelled.load(), m_state->matchedCount.load(), m_state->scannedCount.load()));
    Q_EMIT searchFinished();
}

QList<PLMFindResult> PLMFindWindowController::selectedResults() const
{
    QList<PLMFindResult> results;
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The selection model lists rows in the order of its ranges; sorted, they come in the order
    // the user sees in the table.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows) {
        if (index.row() < m_model->rowCount()) {
            // The results are copied out, so the list stays as it is when the table is sorted or
            // loses rows later.
            results.append(m_model->result(index.row()));
        }
    }
    return results;
}

void PLMFindWindowController::openSelectedResult()
{
    const int row = m_table->lastSelectedRow();
    if (row < 0 || row >= m_model->rowCount() || !m_handlers.reveal) {
        return;
    }
    m_handlers.reveal(m_model->result(row).url);
}

void PLMFindWindowController::keepCopyFolder(const QString &folder)
{
    // An empty name means that no folder was made for the copy. The folders listed here are
    // removed by the destructor.
    if (!folder.isEmpty()) {
        m_copyFolders.append(folder);
    }
}

void PLMFindWindowController::withLocalCopy(const PLMFindResult &result, std::function<void(const QUrl &)> then)
{
    if (result.url.isLocalFile()) {
        // For a local file `then` runs before this function returns; for others it runs later on
        // the GUI thread, or not at all if the copy fails or the window has gone.
        then(result.url);
        return;
    }
    const QPointer<PLMFindWindowController> weak(this);
    // The worker gets its own copies of all it needs, because the controller may change its
    // sources or be deleted while a download runs.
    const PLMFindSources sources = m_sources;
    const QUrl url = result.url;
    const QString name = result.name;
    // Extraction and downloads wait: a worker does them.
    PLMDispatch::globalQueue()->async([weak, sources, url, name, then] {
        PLMResult<PLMFindLocalCopy> copy = PLMError(0, QString());
        if (url.scheme() == QLatin1String(PLMArchiveURLScheme)) {
            copy = PLMFindArchiveEntryCopy(url);
        } else {
            copy = PLMFindTemporaryCopy(url, name, sources, nullptr, 0);
        }
        PLMDispatch::async([weak, copy, then] {
            // With the controller gone, nobody has the folder on a list to remove later, so it is
            // removed here.
            if (!weak) {
                if (copy && !copy->folder.isEmpty()) {
                    (void)PLMRemoveTree(QFile::encodeName(copy->folder), PLMLockedFolders::Unlock);
                }
                return;
            }
            if (!copy) {
                weak->setStatus(copy.error().localizedDescription());
                return;
            }
            // Put on the list before `then` runs, so the copy is removed in the end whatever is
            // done with it.
            weak->keepCopyFolder(copy->folder);
            then(copy->fileURL);
        });
    });
}

void PLMFindWindowController::viewSelectedResult()
{
    const int row = m_table->lastSelectedRow();
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // A copy, not a reference, since the table can be cleared before the viewer opens.
    const PLMFindResult result = m_model->result(row);
    if (result.directory) {
        setStatus(QStringLiteral("View works on files. Use Go to Folder for folders."));
        return;
    }
    // Siblings are the local file results; a temporary copy is viewed alone.
    QList<QUrl> siblings;
    if (result.url.isLocalFile()) {
        // Taken in the order of the rows, so the list follows the table's present sorting.
        for (int i = 0; i < m_model->rowCount(); ++i) {
            const PLMFindResult &other = m_model->result(i);
            if (!other.directory && other.url.isLocalFile()) {
                siblings.append(other.url);
            }
        }
    }
    // `this` may be captured here because withLocalCopy calls back only while the controller
    // lives. An empty sibling list stands for a remote or archive item, whose copy is its own only
    // neighbour.
    withLocalCopy(result, [this, siblings](const QUrl &local) {
        if (m_handlers.view) {
            m_handlers.view({local}, siblings.isEmpty() ? QList<QUrl>{local} : siblings);
        }
    });
}

void PLMFindWindowController::editSelectedResult()
{
    const int row = m_table->lastSelectedRow();
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const PLMFindResult &result = m_model->result(row);
    if (result.directory) {
        setStatus(QStringLiteral("Edit works on files. Use Go to Folder for folders."));
        return;
    }
    // Unlike View, Edit makes no temporary copy, as changes to such a copy would not get back to
    // the archive or server.
    if (!result.url.isLocalFile()) {
        setStatus(QStringLiteral(
            "Reveal remote/archive results first, then Edit from the pane for safe save-back tracking."));
        return;
    }
    if (m_handlers.edit) {
        m_handlers.edit({result.url});
    }
}

void PLMFindWindowController::selectAllResults()
{
    if (m_model->rowCount() > 0) {
        m_table->selectAll();
    }
}

void PLMFindWindowController::deselectResults()
{
    m_table->clearSelection();
}

void PLMFindWindowController::copyResultsToClipboard()
{
    QList<QUrl> urls;
    for (const PLMFindResult &result : selectedResults()) {
        urls.append(result.url);
    }
    // With nothing selected, the clipboard keeps what it has.
    if (!urls.isEmpty()) {
        PLMClipboardWriter::shared().writeFileURLs(urls, PLMClipboardWriter::Transfer::Copy);
    }
}

void PLMFindWindowController::cutResultsToClipboard()
{
    QList<QUrl> urls;
    for (const PLMFindResult &result : selectedResults()) {
        urls.append(result.url);
    }
    if (!urls.isEmpty()) {
        // Only the transfer kind differs from copying; the rows stay in the table.
        PLMClipboardWriter::shared().writeFileURLs(urls, PLMClipboardWriter::Transfer::Cut);
    }
}

void PLMFindWindowController::duplicateSelectedResults()
{
    // Taken before the question is shown, so the answer applies to the items it counted, even if
    // the selection changes meanwhile.
    const QList<PLMFindResult> taken = selectedResults();
    if (taken.isEmpty()) {
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Duplicate %1 item(s)?").arg(taken.size()),
                                  QStringLiteral("Copies will be created next to the selected originals."), window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("Duplicate"), QStringLiteral("Cancel")});
    const QPointer<PLMFindWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak, taken](PLMAlertAnswer answer) {
        // The first button is "Duplicate", by the order given above; any other answer does
        // nothing.
        if (!weak || answer != PLMAlertAnswer::FirstButton) {
            return;
        }
        auto *job = new PLMFindItemsJob(
            QStringLiteral("Duplicate"), QStringLiteral("Duplicating found items"), [taken] {
                PLMFindItemsOutcome outcome;
                outcome.made = duplicateItems(taken, &outcome.failures);
                for (const PLMFindResult &copy : std::as_const(outcome.made)) {
                    const QUrl folder = PLMParentURL(copy.url);
                    // Each folder is listed once, so ten copies in one folder report a single
                    // change.
                    if (!outcome.changedFolders.contains(folder)) {
                        outcome.changedFolders.append(folder);
                    }
                }
                outcome.title = outcome.failures > 0
                    ? QStringLiteral("Duplicated %1 item(s); %2 failed.").arg(outcome.made.size()).arg(outcome.failures)
                    : QStringLiteral("Duplicated %1 item(s).").arg(outcome.made.size());
                return outcome;
            });
        // Connected before the job starts, so its end can't be missed. With the controller as the
        // context, the connection goes when the controller does.
        connect(job, &PLMJob::finished, weak.data(), [weak, job] {
            const PLMFindItemsOutcome &outcome = job->outcome();
            if (weak && !outcome.made.isEmpty()) {
                // The model merges the copies into the present order, so a sorted table stays
                // sorted.
                weak->m_model->addResults(outcome.made);
                weak->setStatus(outcome.title);
            }
        });
        weak->startJob(job, job->description());
    });
}

void PLMFindWindowController::startJob(PLMJob *job, const QString &title)
{
    // With a handler set, the job is handed over and not touched again here; the title is used
    // only in that case.
    if (m_handlers.startJob) {
        m_handlers.startJob(job, title);
        return;
    }
    // Unshown: the window keeps it until its end, and ends it when it goes
    // first.
    job->setParent(this);
    connect(job, &PLMJob::finished, job, &QObject::deleteLater);
    job->start();
}

void PLMFindWindowController::deleteSelectedResults()
{
    const QList<PLMFindResult> taken = selectedResults();
    if (taken.isEmpty()) {
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Delete %1 item(s)?").arg(taken.size()),
                                  QStringLiteral("Selected files and folders will be moved to Trash."), window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("Delete"), QStringLiteral("Cancel")});
    const QPointer<PLMFindWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak, taken](PLMAlertAnswer answer) {
        if (!weak || answer != PLMAlertAnswer::FirstButton) {
            return;
        }
        auto *job
            = new PLMFindItemsJob(QStringLiteral("Trash"), QStringLiteral("Moving found items to Trash"), [taken] {
                  PLMFindItemsOutcome outcome;
                  // Keeps the list of changed folders free of empty URLs and repeats. Both the
                  // folder an item left and the trash folder it went to are reported.
                  const auto changed = [&outcome](const QUrl &folder) {
                      if (!folder.isEmpty() && !outcome.changedFolders.contains(folder)) {
                          outcome.changedFolders.append(folder);
                      }
                  };
                  for (const PLMFindResult &result : taken) {
                      // Items in archives or on servers are passed over, and their rows stay in
                      // the table.
                      if (!result.url.isLocalFile()) {
                          continue;
                      }
                      if (const PLMResult<QUrl> trashedAt = PLMTrashItemAtURL(result.url)) {
                          outcome.trashed.append(result.url);
                          changed(PLMParentURL(result.url));
                          changed(PLMParentURL(trashedAt.value()));
                      } else {
                          ++outcome.failures;
                      }
                  }
                  outcome.title = QStringLiteral("Deleted %1 item(s).").arg(outcome.trashed.size());
                  return outcome;
              });
        connect(job, &PLMJob::finished, weak.data(), [weak, job] {
            const PLMFindItemsOutcome &outcome = job->outcome();
            if (!weak || outcome.trashed.isEmpty()) {
                return;
            }
            // Rows are found by URL, not by number, since the table may have been sorted or have
            // grown while the job ran. Items that failed keep their rows.
            if (weak->m_model->removeResultsWithURLs(outcome.trashed) > 0) {
                weak->setStatus(outcome.title);
            }
        });
        weak->startJob(job, job->description());
    });
}

QMenu *PLMFindWindowController::resultsMenu(const QPoint &position)
{
    const QModelIndex index = m_table->indexAt(position);
    // A right click on an unselected row selects just that row. On a selected row it leaves the
    // selection alone, so the menu can act on several rows.
    if (index.isValid() && !m_table->selectionModel()->isRowSelected(index.row())) {
        m_table->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Read after the step above, so a right click on an unselected row already counts as a
    // selection.
    const bool any = m_table->selectionModel()->hasSelection();
    auto *menu = new QMenu(QStringLiteral("Find Results"), m_table);
    const auto add
        = [&](const QString &title, const QKeySequence &keys, void (PLMFindWindowController::*action)(), bool enabled) {
              QAction *item = menu->addAction(title, this, action);
              item->setShortcut(keys);
              // Whether a context menu shows its shortcuts depends on the platform, so it is asked
              // for on each item.
              item->setShortcutVisibleInContextMenu(true);
              item->setEnabled(enabled);
          };
    add(QStringLiteral("Go to Folder"), QKeySequence(QStringLiteral("Ctrl+Return")),
        &PLMFindWindowController::openSelectedResult, any);
    add(QStringLiteral("View"), QKeySequence(Qt::Key_F3), &PLMFindWindowController::viewSelectedResult, any);
    add(QStringLiteral("Edit"), QKeySequence(Qt::Key_F4), &PLMFindWindowController::editSelectedResult, any);
    // Depends on the table having rows, not on a selection, unlike the other items.
    add(QStringLiteral("Select All"), QKeySequence(QStringLiteral("Ctrl+A")),
        &PLMFindWindowController::selectAllResults, m_model->rowCount() > 0);
    add(QStringLiteral("Deselect"), QKeySequence(QStringLiteral("Ctrl+Shift+A")),
        &PLMFindWindowController::deselectResults, any);
    menu->addSeparator();
    add(QStringLiteral("Copy to Clipboard"), QKeySequence(QStringLiteral("Ctrl+C")),
        &PLMFindWindowController::copyResultsToClipboard, any);
    add(QStringLiteral("Cut to Clipboard"), QKeySequence(QStringLiteral("Ctrl+X")),
        &PLMFindWindowController::cutResultsToClipboard, any);
    menu->addSeparator();
    add(QStringLiteral("Duplicate"), QKeySequence(QStringLiteral("Ctrl+D")),
        &PLMFindWindowController::duplicateSelectedResults, any);
    add(QStringLiteral("Delete"), QKeySequence(QStringLiteral("Ctrl+Del")),
        &PLMFindWindowController::deleteSelectedResults, any);
    return menu;
}
