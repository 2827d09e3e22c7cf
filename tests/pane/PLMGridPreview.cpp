// SPDX-License-Identifier: GPL-3.0-or-later
// A window with a pane's filter row over one of its grids, for looking at
// them by eye (not a test): `pane_grid_preview icons|large|columns`. The
// listing is made up; typing in the field filters it.
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "pane/widgets/PLMInstantFilterRow.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/pane/PLMSelectionHost.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Puts a pane's filter row and one of its grids into a real window, with the pane fed by the test
// harness. PreviewView passes the pane's repaint, selection, scroll and focus calls on to the grid
// and drops status text, progress and sheets. The grid in turn sends the selections it wants to
// the pane through signals, so the pane alone decides what is selected. The main function loads
// the listing before the grid gets its model and host, and a timer then keeps the harness clock
// moving while the event loop runs.
class PreviewView final : public PLMFilePaneView
{
public:
    explicit PreviewView(PLMIconCollectionView *grid) : m_grid(grid) { }
    void reloadVisibleContentView() override { m_grid->viewport()->update(); }
    void selectionDidChange() override { m_grid->selectionDidChange(); }
    void scrollRowToVisible(qsizetype row, bool) override { m_grid->scrollItemToVisible(row); }
    QPoint scrollOrigin() const override { return {}; }
    // Scroll positions are not kept: this drops them and scrollOrigin reports the zero point.
    void setScrollOrigin(QPoint) override { }
    void setStatusText(const QString &) override { }
    void setProgressVisible(bool) override { }
    void setLoadingOverlayText(const QString &) override { }
    void setGrantAccessButton(bool, const QString &, const QString &) override { }
    bool hasWindow() const override { return true; }
    bool isSheetOpen() const override { return false; }
    void beginSheet(const PLMPaneSheet &, std::function<void(PLMPaneSheetResponse)>) override { }
    void endSheet(PLMAlertAnswer) override { }
    void focusFileList() override { m_grid->setFocus(); }
    PLMPageableView *pageableViewForMode(PLMViewMode) override { return m_grid; }

private:
    // Borrowed; the window is the grid's parent and deletes it.
    PLMIconCollectionView *m_grid;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // As the program does: a bare X server has no icon theme of its own.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    // Words other than "large" and "columns" end up as the plain icon grid, since neither
    // comparison below matches them.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("icons");
    const bool columns = mode == QLatin1String("columns");

    // Lives on the stack and owns the layout, the row and the grid through their parent, which is
    // why those are made with new and not deleted here.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Grid preview: %1").arg(mode));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *row = new PLMInstantFilterRow(&window);
    auto *grid = new PLMIconCollectionView(
        columns ? PLMIconCollectionView::Kind::Columns : PLMIconCollectionView::Kind::Icons, &window);
    // Large icons are a switch on the icon grid and not a kind of their own.
    grid->setLargeIconMode(mode == QLatin1String("large"));
    layout->addWidget(row);
    // The stretch of 1 gives the grid all height the filter row does not need.
    layout->addWidget(grid, 1);

    PLMPaneHarness harness(QUrl::fromLocalFile(QStringLiteral("/data/preview")));
    PreviewView view(grid);
    auto &pane = harness.controller();
    pane.setView(&view);
    // Makes the request that answerLast fills further down, so it has to come first.
    pane.reload();
    QStringList names{"Documents", "Pictures", "Music"};
    const char *const stems[] = {"report", "Café menu", "holiday photo with a rather long name", "notes", "budget"};
    const char *const extensions[] = {".txt", ".pdf", ".png", ".md", ".tar.gz", ".cpp"};
    // The number keeps names unique, as stems and extensions pair up again after 30 rounds. Round
    // 7 takes stem 7 % 5 = 2 and extension 7 % 6 = 1, giving "holiday photo with a rather long
    // name 7.pdf".
    for (int i = 0; i < 120; ++i) {
        names << QStringLiteral("%1 %2%3")
                     .arg(QString::fromUtf8(stems[i % 5]))
                     .arg(i)
                     .arg(QLatin1String(extensions[i % 6]));
    }
    PLMItemList items = PLMFolderListing(QStringLiteral("/data/preview"), {});
    for (const QString &name : names) {
        // A name without a dot is taken for a folder, which holds for the first three names only,
        // as each made-up file name gets an extension.
        const bool folder = !name.contains(u'.');
        items.append(PLMItem::itemWithName(name, QUrl::fromLocalFile(QStringLiteral("/data/preview/") + name),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, 1, {}, {}, {}));
    }
    harness.local().answerLast(items);
    grid->setModel(pane.model());
    PLMSelectionHost host;
    // Points at the pane's live selection set, so the grid's host follows later changes.
    host.shown = &pane.selection().set();
    grid->setHost(&host);
    QObject::connect(grid, &PLMIconCollectionView::selectionChangeRequested,
                     [&pane](const QList<qsizetype> &rows) { pane.selection().userDidChangeSelection(rows); });
    QObject::connect(grid, &PLMIconCollectionView::boundarySelectionRequested, &pane,
                     [&pane](PLMSelectionEdge edge, PLMSelectionExtent extent) {
                         pane.keyboard().selectBoundaryItem(edge, extent);
                     });
    QObject::connect(grid, &PLMIconCollectionView::pageSelectionRequested, &pane,
                     [&pane](PLMPageDirection direction, PLMSelectionExtent extent) {
                         pane.keyboard().scrollPageAndSelectVisibleEdge(direction, extent);
                     });
    // The row is handed over before the filter is shown, so that there is a field to show; Keep
    // leaves the keyboard focus where it is.
    pane.instantFilter().setRow(row);
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    // One row alone and two neighbours, so both kinds of selection can be seen at the start.
    pane.selection().applyRows({2, 5, 6}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);

    // The preview's clock is the real one: run its timers from the event loop.
    QTimer ticker;
    // Each tick moves the harness clock by the timer's own interval, so filter delays run at about
    // real speed. Without it the clock would stand still and typing would never filter.
    QObject::connect(&ticker, &QTimer::timeout, [&harness] { harness.clock.advance(std::chrono::milliseconds(10)); });
    ticker.start(10);

    window.resize(760, 560);
    window.show();
    grid->setFocus();
    return application.exec();
}
