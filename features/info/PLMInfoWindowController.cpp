// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/info/PLMInfoWindowController.h"

#include "core/PLMHumanSize.h"
#include "core/PLMMountDetection.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMFollowedStep.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/foldersize/PLMFolderSizeWalk.h"
#include "pane/PLMPane.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/thumbnails/PLMThumbnailLoader.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMAdministratorConfirmation.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cerrno>

namespace {

// Opens a window with placeholder rows at once and fills it from work that runs off the main
// thread: the first item's facts, the modes of all items and, for several items, their totals. The
// workers use copied lists and reach the window again only through a QPointer, because it may
// close while they run. The modes that were read become the baseline of the nine permission boxes.
// OK compares the boxes with that baseline and hands only the difference to a worker, which stops
// at the first failure. A refusal for lack of permission leads on to an administrator step for
// that one item.
const QString kPlaceholder = QStringLiteral("…");
// Shown for sizes until they are known: a stuck mount may never answer.
const QString kCalculating = QStringLiteral("Calculating…");

// The administrator question as a sheet on the info window, answered once;
// a sheet that goes without an answer is a refusal.
class InfoConfirmation final : public PLMAdministratorConfirmation
{
public:
    explicit InfoConfirmation(QWidget *window) : m_window(window) { }
    // Two events can end the sheet, a button and the destruction of the alert, and both hold the
    // same shared slot. Whichever comes first takes the answer out of it, and the other finds it
    // empty.
    void confirm(const PLMAdministratorConfirmationRequest &request, std::function<void(bool)> answer) override
    {
        auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
        QMessageBox *alert = PLMAlert(request.messageText, request.informativeText, m_window);
        PLMConfigureAlertButtons(alert, request.buttonTitles);
        QObject::connect(alert, &QObject::destroyed, [pending] {
            // The refusal is queued instead of given on the spot, so that a button answer
            // delivered while the alert is being torn down still goes first.
            PLMDispatch::async([pending] {
                if (auto reply = std::exchange(*pending, nullptr)) {
                    reply(false);
                }
            });
        });
        PLMBeginAlertSheet(alert, m_window, [pending](PLMAlertAnswer response) {
            if (auto reply = std::exchange(*pending, nullptr)) {
                // Only the first button counts as consent; every other answer is a refusal.
                reply(response == PLMAlertAnswer::FirstButton);
            }
        });
    }

private:
    // A QPointer, since the confirmation is shared with the administrator step and can outlive the
    // info window.
    QPointer<QWidget> m_window;
};

// The label is made without a parent; the layout it is put into later gives it one, and with that
// an owner.
QLabel *label(const QString &text, int points, QFont::Weight weight)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(points);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString sizeText(quint64 bytes)
{
    return QStringLiteral("%1 (%2 bytes)").arg(PLMHumanSize(bytes)).arg(bytes);
}

// What the worker hands back. A failedIndex of -1 means that no item failed. failedMode stays 0
// when an item's mode could not be read, and finishApply then shows the error without offering the
// administrator change.
struct ApplyResult {
    qsizetype failedIndex = -1;
    quint32 failedMode = 0;
    int errorNumber = 0;
};

// Stops at the first item that fails; links are skipped, never followed.
ApplyResult applyEdit(const QList<QUrl> &urls, const PLMPermissionEdit &edit)
{
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QByteArray path = PLMCleanLocalPathBytes(urls.at(i));
        bool isLink = false;
        // The mode is read afresh and not taken from what the window showed, so bits that changed
        // since then are kept.
        const std::optional<quint32> mode = PLMInfoModeOfPath(path, &isLink);
        // Tested before the mode, so that a link is passed over even when no mode came back for
        // it.
        if (isLink) {
            continue;
        }
        if (!mode) {
            return {i, 0, errno};
        }
        // Each item gets its own result. If the edit turns on group write alone, 0644 becomes 0664
        // and 0755 becomes 0775.
        const quint32 wanted = PLMModeWithEdit(*mode, edit);
        // An item that already has the wanted bits needs no call, so it cannot fail over a change
        // that would do nothing.
        if (wanted == *mode) {
            continue;
        }
        if (const int error = PLMChangeMode(path, wanted); error != 0) {
            // Items before this one keep their new modes; nothing is rolled back. The wanted mode
            // goes along so that the administrator step can set exactly that value.
            return {i, wanted, error};
        }
    }
    return {};
}

} // namespace

// `urls` must hold at least one item, because readFacts takes its first. The host may go before
// this window does, so the later uses of m_host test m_hostAlive first.
PLMInfoWindowController::PLMInfoWindowController(PLMWindowHost &host, QList<QUrl> urls)
    : PLMWindowController(new QWidget), m_host(&host), m_hostAlive(host.hostObject()), m_urls(std::move(urls))
{
    // A single item has no totals to wait for, so that half of isFilledIn() holds from the start;
    // for several items walkTotals sets it.
    m_totalsShown = m_urls.size() == 1;
    // Must come before the readers: their results go into the rows and boxes made here, and
    // showFacts uses the boxes without a null test.
    build();
    readFacts();
    if (m_urls.size() > 1) {
        walkTotals();
    }
}

PLMInfoWindowController::~PLMInfoWindowController()
{
    // Closing the window lets the main window delete its controller: the
    // walk stops at its next entry.
    m_stop->store(true);
}

void PLMInfoWindowController::build()
{
    const bool one = m_urls.size() == 1;
    QWidget *window = this->window();
    window->setWindowTitle(one ? QStringLiteral("File Info") : QStringLiteral("Selection Info"));
    window->resize(one ? QSize(660, 885) : QSize(620, 475));
    window->setMinimumSize(one ? QSize(560, 460) : QSize(560, 360));
    auto *outer = new QVBoxLayout(window);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(one ? QMargins(22, 18, 22, 22) : QMargins(18, 8, 18, 14));
    column->setSpacing(one ? 14 : 9);
    // In the layout for one item the side margins take 22 + 22 = 44 of this, which leaves 560 for
    // the rows.
    content->setMaximumWidth(560 + 44);
    scroll->setWidget(content);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    m_icon = new QLabel;
    const int iconSide = one ? 64 : 42;
    m_icon->setFixedSize(iconSide, iconSide);
    // Nothing here may touch the disk, or a stuck mount would keep the window from opening. The
    // trailing slash of the URL therefore stands in for asking whether the item is a folder.
    m_icon->setPixmap(one ? PLMIconForURLWithoutFileAccess(m_urls.first(), m_urls.first().path().endsWith(u'/'), 32)
                                .scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          : QIcon::fromTheme(QStringLiteral("edit-copy")).pixmap(iconSide));
    m_icon->setToolTip(one ? QString() : QStringLiteral("Multiple Items"));
    header->addWidget(m_icon);
    auto *titles = new QVBoxLayout;
    m_title = label(one ? QFile::decodeName(PLMLocalFileNameBytes(m_urls.first()))
                        : QStringLiteral("%1 Items").arg(m_urls.size()),
                    one ? 24 : 20, QFont::Bold);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_subtitle = new QLabel(kPlaceholder);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 104);
    grid->setColumnStretch(1, 1);
    // These texts are both the visible labels and the keys that setValue, valueLabel and
    // setRowVisible search by, so a text changed here must change at those calls too.
    const QStringList rows = one
        ? QStringList{QStringLiteral("Kind:"),     QStringLiteral("Size:"),     QStringLiteral("Where:"),
                      QStringLiteral("Created:"),  QStringLiteral("Modified:"), QStringLiteral("Link Target:"),
                      QStringLiteral("Owner:"),    QStringLiteral("Group:"),    QStringLiteral("Permissions:"),
                      QStringLiteral("Full Path:")}
        : QStringList{QStringLiteral("Kind:"),        QStringLiteral("Size:"),      QStringLiteral("Contents:"),
                      QStringLiteral("Where:"),       QStringLiteral("Owner:"),     QStringLiteral("Group:"),
                      QStringLiteral("Permissions:"), QStringLiteral("First Item:")};
    for (const QString &row : rows) {
        addRow(grid, row);
    }
    column->addLayout(grid);
    if (!one) {
        // Set once and for good: showFacts writes the kind only when there is one item.
        setValue(QStringLiteral("Kind:"), QStringLiteral("Multiple items"));
    }
    // For one item showFacts replaces this text and the subtitle, for several walkTotals does. A
    // read that runs out of time puts its message in both places.
    setValue(QStringLiteral("Size:"), kCalculating);
    m_subtitle->setText(kCalculating);

    column->addWidget(label(QStringLiteral("Sharing & Permissions"), 14, QFont::Bold));
    auto *editor = new QGridLayout;
    const QStringList heads = {QStringLiteral("Read"), QStringLiteral("Write"), QStringLiteral("Execute")};
    const QStringList classes = {QStringLiteral("Owner"), QStringLiteral("Group"), QStringLiteral("Public")};
    for (int c = 0; c < 3; ++c) {
        editor->addWidget(label(heads.at(c), 12, QFont::DemiBold), 0, c + 1);
        editor->addWidget(new QLabel(classes.at(c)), c + 1, 0);
    }
    // Box i belongs to class i / 3 and right i % 3. For i = 5 that is Group (1) and Execute (2),
    // placed in grid row 2 and column 3 because row 0 and column 0 hold the headings. The index
    // must also agree with kPLMPermissionBits, which permissionBox searches.
    for (int i = 0; i < 9; ++i) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("%1 %2").arg(classes.at(i / 3), heads.at(i % 3)));
        // The box has no text of its own, so a name such as "Group Execute" is what tells it apart
        // for a screen reader.
        box->setAccessibleName(box->objectName());
        box->setEnabled(false); // until the modes are known
        editor->addWidget(box, i / 3 + 1, i % 3 + 1);
        m_boxes[size_t(i)] = box;
    }
    column->addLayout(editor);

    if (one) {
        column->addWidget(label(QStringLiteral("Preview"), 14, QFont::Bold));
        m_preview = new QLabel;
        m_preview->setFixedHeight(220);
        m_preview->setAlignment(Qt::AlignCenter);
        // This icon holds the place until loadPreview has an image, and it stays for items that
        // are not regular files.
        m_preview->setPixmap(PLMIconForURLWithoutFileAccess(m_urls.first(), false, 64));
        column->addWidget(m_preview);
    }
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, window, &QWidget::close);
    connect(m_ok, &QPushButton::clicked, this, &PLMInfoWindowController::apply);
}

// Appends below the rows that are already there. An empty QGridLayout reports one row, so the
// first pair lands in row 1 and row 0 stays empty.
void PLMInfoWindowController::addRow(QGridLayout *grid, const QString &text)
{
    const int row = grid->rowCount();
    QLabel *name = label(text, 12, QFont::DemiBold);
    name->setForegroundRole(QPalette::PlaceholderText);
    name->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *value = new QLabel(kPlaceholder);
    value->setObjectName(text);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(name, row, 0);
    grid->addWidget(value, row, 1);
    m_rows.append({text, name, value});
}

QLabel *PLMInfoWindowController::valueLabel(const QString &label) const
{
    for (const Row &row : m_rows) {
        if (row.label == label) {
            return row.value;
        }
    }
    return nullptr;
}

// Hides or shows both halves of the row. Hidden widgets take no part in a Qt layout, so no label
// is left standing alone.
void PLMInfoWindowController::setRowVisible(const QString &label, bool visible)
{
    for (const Row &row : m_rows) {
        if (row.label == label) {
            row.name->setVisible(visible);
            row.value->setVisible(visible);
        }
    }
}

// kPLMPermissionBits and m_boxes run in parallel, so the position of a bit in the one is that of
// its box in the other. A bit outside the table, such as 04000, gives null.
QCheckBox *PLMInfoWindowController::permissionBox(quint32 bit) const
{
    for (size_t i = 0; i < kPLMPermissionBits.size(); ++i) {
        if (kPLMPermissionBits[i] == bit) {
            return m_boxes[i];
        }
    }
    return nullptr;
}

// A label without a row in the current layout is passed over, so callers need not ask which of the
// two row sets is shown. Empty text becomes a dash.
void PLMInfoWindowController::setValue(const QString &label, const QString &value)
{
    if (QLabel *shown = valueLabel(label)) {
        shown->setText(orDash(value));
    }
}

void PLMInfoWindowController::readFacts()
{
    const QPointer<PLMInfoWindowController> self(this);
    const QList<QUrl> urls = m_urls;
    // A mount that stopped answering holds the call in the kernel: the
    // window says so after the listing limit instead of waiting with it.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [self, urls]() -> PLMBlock {
            PLMInfoFacts first = PLMReadInfoFacts(urls.first());
            QList<std::optional<quint32>> modes;
            modes.reserve(urls.size());
            // An item whose mode cannot be read still adds an entry, an empty one, which showFacts
            // leaves out.
            for (const QUrl &url : urls) {
                modes.append(PLMInfoModeOfPath(PLMCleanLocalPathBytes(url)));
            }
            return [self, first = std::move(first), modes = std::move(modes)] {
                if (self) {
                    self->showFacts(first, modes);
                }
            };
        },
        [self] {
            if (self) {
                // Only texts change here. m_factsShown stays false and the boxes stay disabled, so
                // OK closes the window without changing a mode.
                const QString message = PLMLocalListingTimeoutError().localizedDescription();
                self->setValue(QStringLiteral("Size:"), message);
                self->m_subtitle->setText(message);
            }
        });
}

void PLMInfoWindowController::showFacts(const PLMInfoFacts &first, const QList<std::optional<quint32>> &modes)
{
    const bool one = m_urls.size() == 1;
    const QString kind
        = first.kind.isEmpty() ? (first.isFolder ? QStringLiteral("Folder") : QStringLiteral("File")) : first.kind;
    if (one) {
        // The title said "File Info" until now, because build() could not know the type without
        // asking the disk.
        window()->setWindowTitle(first.isFolder ? QStringLiteral("Folder Info") : QStringLiteral("File Info"));
        m_subtitle->setText(first.exists ? QStringLiteral("%1  %2").arg(kind, PLMHumanSize(first.size)) : kind);
        setValue(QStringLiteral("Kind:"), kind);
        setValue(QStringLiteral("Size:"), first.exists ? sizeText(first.size) : QString());
        setValue(QStringLiteral("Created:"), PLMInfoFormattedDate(first.created));
        setValue(QStringLiteral("Modified:"), PLMInfoFormattedDate(first.modified));
        setValue(QStringLiteral("Full Path:"), QFile::decodeName(first.path));
        setValue(QStringLiteral("Link Target:"), QFile::decodeName(first.linkTarget));
        setRowVisible(QStringLiteral("Link Target:"), !first.linkTarget.isEmpty());
        // Other kinds of item keep the icon that build() set.
        if (first.isRegularFile) {
            loadPreview(first.path);
        }
    } else {
        setValue(QStringLiteral("First Item:"), QFile::decodeName(first.path));
    }
    setValue(QStringLiteral("Where:"), first.parentPath);
    setValue(QStringLiteral("Owner:"), first.owner);
    setValue(QStringLiteral("Group:"), first.group);
    setValue(QStringLiteral("Permissions:"), first.mode ? PLMPermissionsText(*first.mode) : QString());

    // Unreadable items are left out, so they cannot turn a box mixed. From 0644 and 0600 the
    // owner's Read and Write come out on, Read for group and public mixed, and the rest off.
    QList<quint32> known;
    for (const std::optional<quint32> &mode : modes) {
        if (mode) {
            known.append(*mode);
        }
    }
    m_initialBoxes = PLMPermissionBoxesForModes(known);
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        QCheckBox *box = m_boxes[i];
        // Only a box that starts mixed gets the third state, so the user can go back to leaving
        // those bits as they are; the other boxes switch between on and off.
        box->setTristate(m_initialBoxes[i] == PLMPermissionBox::Mixed);
        box->setCheckState(m_initialBoxes[i] == PLMPermissionBox::On          ? Qt::Checked
                               : m_initialBoxes[i] == PLMPermissionBox::Mixed ? Qt::PartiallyChecked
                                                                              : Qt::Unchecked);
        // Without a single known mode the baseline says nothing about the items, so the boxes stay
        // closed to editing.
        box->setEnabled(!known.isEmpty());
    }
    m_factsShown = true;
}

void PLMInfoWindowController::walkTotals()
{
    QList<PLMFolderSizeItem> items;
    for (const QUrl &url : m_urls) {
        items.append({url, false});
    }
    const QPointer<PLMInfoWindowController> self(this);
    // A queue of its own, never the global one: on a stuck mount the walk
    // waits in the kernel, and "Calculating…" stays meanwhile.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.info-totals"))
        ->async([self, items, stop = m_stop] {
            PLMFolderSizeTotals totals;
            // The flag is shared and captured by value, so it outlives the controller and the
            // destructor can still reach a running walk.
            const auto cancelled = [stop] { return stop->load(); };
            for (const PLMFolderSizeItem &item : items) {
                const QByteArray path = PLMCleanLocalPathBytes(item.url);
                // A link is measured as itself: one that points to a folder counts as a file and
                // is not walked. One file of 100 bytes and one unreadable item give 2 files and
                // 100 bytes.
                const std::optional<PLMPathStatus> status = PLMStatusOfPath(path, PLMLinks::DoNotFollow);
                if (!status) {
                    ++totals.files; // unreadable: counted, adds nothing
                } else if (status->isFolder()) {
                    ++totals.folders;
                    if (PLMAddSizeBelowFolder(path, totals, cancelled, PLMHiddenEntries::Count)
                        == PLMFolderSizeOutcome::Cancelled) {
                        // A cancelled walk posts nothing, since the window that wanted the sum is
                        // gone.
                        return;
                    }
                } else {
                    ++totals.files;
                    totals.bytes += status->size;
                }
            }
            PLMDispatch::async([self, totals] {
                if (!self) {
                    return;
                }
                self->m_subtitle->setText(QStringLiteral("%1 total").arg(PLMHumanSize(totals.bytes)));
                self->setValue(QStringLiteral("Size:"), sizeText(totals.bytes));
                self->setValue(QStringLiteral("Contents:"),
                               QStringLiteral("%1 file(s), %2 folder(s)").arg(totals.files).arg(totals.folders));
                self->m_totalsShown = true;
            });
        });
}

void PLMInfoWindowController::loadPreview(const QByteArray &path)
{
    const QPointer<PLMInfoWindowController> self(this);
    // Read before the work moves to another queue, because widgets may be used only on the main
    // thread.
    const int pixels = int(360 * window()->devicePixelRatioF());
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([self, path, pixels] {
        // A QImage may be made on a worker; the QPixmap is made from it only after the return to
        // the main thread.
        const QImage image = PLMThumbnailLoader::renderLocalThumbnail(QFile::decodeName(path), pixels);
        if (image.isNull()) {
            return; // the icon stays
        }
        PLMDispatch::async([self, image] {
            if (self && self->m_preview) {
                // The image is fitted whole into the label: 720 × 360 becomes 360 × 180.
                self->m_preview->setPixmap(
                    QPixmap::fromImage(image).scaled(360, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        });
    });
}

// A box left in its mixed state is reported as Mixed, which the comparison with the baseline can
// tell from a choice the user made.
std::array<PLMPermissionBox, 9> PLMInfoWindowController::boxStates() const
{
    std::array<PLMPermissionBox, 9> states{};
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const Qt::CheckState state = m_boxes[i]->checkState();
        states[i] = state == Qt::Checked    ? PLMPermissionBox::On
            : state == Qt::PartiallyChecked ? PLMPermissionBox::Mixed
                                            : PLMPermissionBox::Off;
    }
    return states;
}

void PLMInfoWindowController::apply()
{
    if (m_applying) {
        return;
    }
    // Until the facts have arrived m_initialBoxes holds no real baseline, so the edit is kept
    // empty and OK merely closes the window.
    const PLMPermissionEdit edit
        = m_factsShown ? PLMPermissionEditFromBoxes(m_initialBoxes, boxStates()) : PLMPermissionEdit{};
    if (edit.isEmpty()) {
        window()->close();
        return;
    }
    m_applying = true;
    m_ok->setEnabled(false);
    const QPointer<PLMInfoWindowController> self(this);
    // The worker has its own copies, so closing the window does not interrupt the change; only the
    // report at its end is dropped.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([self, urls = m_urls, edit] {
        const ApplyResult result = applyEdit(urls, edit);
        PLMDispatch::async([self, result] {
            if (self) {
                self->finishApply(result.failedIndex, result.failedMode, result.errorNumber);
            }
        });
    });
}

void PLMInfoWindowController::finishApply(qsizetype failedIndex, quint32 failedMode, int errorNumber)
{
    m_applying = false;
    // After a failure the window stays open for another try. The baseline is unchanged, and
    // applyEdit skips the items that already have their wanted mode.
    m_ok->setEnabled(true);
    if (failedIndex < 0) {
        window()->close();
        return;
    }
    const QUrl failed = m_urls.at(failedIndex);
    const PLMErrorValue error
        = PLMErrorValue::fromFileErrno(errorNumber, PLMCleanLocalPath(failed), PLMFileAccess::Write);
    // Only a permission error with a mode to set goes on to the administrator. Other errors, and a
    // failedMode of 0 as left by an unreadable item, end with a message.
    if (!PLMPrivilegedFileOps::isPermissionError(&error) || failedMode == 0) {
        if (m_hostAlive) {
            m_host->showError(error);
        }
        return;
    }
    // Only the refused item goes to the administrator; the ones after it
    // keep their bits.
    auto confirmation = std::make_shared<InfoConfirmation>(window());
    if (!m_hostAlive) {
        return;
    }
    const QPointer<PLMInfoWindowController> self(this);
    // The step can finish after this window has closed, so the host and its guard are copied out
    // rather than reached through `self`.
    const QPointer<QObject> alive = m_hostAlive;
    PLMWindowHost *main = m_host;
    PLMRunFollowedStep(
        main->jobs(), QStringLiteral("Permissions"),
        PLMFoldersOfURLs({failed}) + PLMFoldersShownBy({main->leftPane(), main->rightPane()}),
        [confirmation, failed, failedMode](const PLMStepDone &done) {
            // Only a raw pointer to the confirmation is passed, so the completion captures the
            // shared one as well and keeps it alive until the answer is in. The cast to 16 bits
            // keeps all permission bits, which end at 07777.
            PLMPrivilegedFileOps::setPOSIXPermissions(
                quint16(failedMode), failed, confirmation.get(),
                [done, confirmation](PLMOptionalError adminError) { done(adminError, {}); });
        },
        [self, alive, main](const PLMOptionalError &adminError) {
            // The host is tested first, because both messages need it; the info window matters
            // only for the last step.
            if (!alive) {
                return;
            }
            if (adminError) {
                main->showError(*adminError);
                return;
            }
            main->setStatusMessage(QStringLiteral("Permissions changed with administrator privileges."));
            if (self) {
                self->window()->close();
            }
        });
}

void PLMGetInfo(PLMWindowHost &host)
{
    PLMPane *pane = host.activePane();
    if (!pane) {
        return;
    }
    QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        const QUrl shown = pane->selection().displayedSelectionURL();
        urls = {shown.isEmpty() ? pane->currentURL() : shown};
    }
    // Filtering comes after the fallback, so a pane that shows a remote folder opens nothing
    // either. Of a mixed selection the local items remain, and the test below keeps an empty list
    // from the constructor.
    urls.removeIf([](const QUrl &url) { return !url.isLocalFile(); });
    if (urls.isEmpty()) {
        return;
    }
    auto *controller = new PLMInfoWindowController(host, urls);
    // The host keeps the controller from here on and deletes it once its window has closed.
    host.keepUtilityWindow(controller);
}

void PLMRegisterInfoCommands(PLMCommandRegistrar &registrar)
{
    // The rule decides when the command is offered. PLMGetInfo makes its own checks too, so it can
    // also be called directly.
    registrar.add(
        PLMCommand::GetInfo, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMGetInfo(host); },
        &PLMMenuRules::enabledWithSelection);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 5, {PLMCommand::GetInfo});
}
