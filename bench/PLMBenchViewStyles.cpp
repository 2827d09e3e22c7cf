// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBench.h"

#include "bench/PLMBenchApplication.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMViewStyleStore.h"
#include "features/viewstyles/PLMMainWindowViewStyles.h"
#include "pane/PLMPane.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "providers/PLMLocalProvider.h"
#include "window/PLMMainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <memory>

namespace {

// Measures what importing and applying saved view styles costs, and can write the large exchange
// file that the import job then reads. The import job times reading and parsing separately from
// adding to the shared store; the apply job opens a window on a folder, saves one style, applies
// it and waits until the pane has listed again. Both work on the shared settings and the shared
// store, under the key below. So each saves that value first, writes it back and reloads the store
// before it looks at whether the measured work succeeded.
const QString kItemsKey = QStringLiteral("viewStyles.items");

// An exchange document of `count` styles with every key of a pane's state,
// padded with blanks to exactly `bytes`.
QByteArray exchangeDocument(int count, qint64 bytes)
{
    QByteArray styles;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            // JSON allows no comma after the last entry, so the separator goes in front of each
            // style but the first.
            styles += ",\n";
        }
        // Each arg() fills the lowest marker left, so the order of the calls matters. The view
        // mode cycles through 0 to 3: index 5 gives the name "Style 5" and view mode 1.
        styles += QStringLiteral(
                      R"({"id": "%1", "name": "Style %2", "state": {"version": 2, "viewMode": %3, "flatten": false,
 "showHidden": true, "sortKey": "modified", "ascending": false, "grouping": "kind",
 "columnOrder": ["name", "size", "modified", "kind", "created", "permissions"],
 "visibleColumns": ["name", "size", "modified", "kind"],
 "columnWidths": {"name": 320, "size": 90, "modified": 160, "kind": 120, "created": 160, "permissions": 100},
 "resourceBar": true, "tabsBar": true, "breadcrumbsBar": true, "columnHeaders": true, "statsBar": false,
 "previewIncluded": true, "previewVisible": true, "previewWidth": 360, "listRowHeight": 22, "iconScale": 1.25}})")
                      .arg(PLMViewStyleIdentifier())
                      .arg(index)
                      .arg(index % 4)
                      .toUtf8();
    }
    QByteArray document
        = R"({"format": "com.quillbay.pelmar.view-styles", "version": 1, "styles": [)" + styles + "]}\n";
    if (document.size() < bytes) {
        // The text ends in "]}" and a newline, so size - 2 is the place of the closing brace.
        // Blanks put there lie between two JSON tokens and change nothing for a parser. A document
        // of 1000 bytes with 1500 wanted gets 500 blanks at offset 998; one already long enough is
        // left as it is.
        document.insert(document.size() - 2, QByteArray(bytes - document.size(), ' '));
    }
    return document;
}

} // namespace

int PLMBenchViewStyleImport(const QStringList &arguments)
{
    // Writing a file is a mode of its own and returns before the settings are touched.
    if (const std::optional<QString> path = PLMBenchOptionValue(arguments, QStringLiteral("--write"))) {
        // Text that is not a number becomes 0, which gives an empty list of styles.
        const int count = PLMBenchOptionValue(arguments, QStringLiteral("--count")).value_or("5000").toInt();
        const qint64 bytes = PLMBenchOptionValue(arguments, QStringLiteral("--bytes"))
                                 .value_or(QString::number(kPLMViewStyleImportLimit))
                                 .toLongLong();
        const QByteArray document = exchangeDocument(count, bytes);
        QFile file(*path);
        // The open is tested first, so nothing is written to a file that did not open; a short
        // write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document) != document.size()) {
            return PLMBenchUsageError(QStringLiteral("cannot write %1").arg(*path));
        }
        PLMBenchPrint(QStringLiteral("written: %1 bytes, %2 styles").arg(document.size()).arg(count));
        return 0;
    }
    if (arguments.size() != 1) {
        return PLMBenchUsageError(
            QStringLiteral("usage: pelmar-bench view-style-import FILE | --write FILE [--count N] [--bytes N]"));
    }
    // Into an empty store; the user's own list is put back afterwards.
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // From here until the value is put back there must be no return: leaving early would keep the
    // user's list emptied. Failures therefore travel on in the results and are reported after the
    // restore.
    const QVariant saved = settings.layoutValueForKey(kItemsKey);
    settings.setLayoutValue(QVariant(), kItemsKey);
    PLMViewStyleStore &store = PLMViewStyleStore::sharedStore();
    store.reloadForTesting();

    const auto start = std::chrono::steady_clock::now();
    const PLMResult<QByteArray> data = PLMReadViewStylesFile(arguments.first());
    // A read error is carried over as the parse result, so the steps below need to test only the
    // latest result.
    PLMResult<QList<PLMViewStyle>> parsed
        = data ? PLMParseViewStylesExchange(*data) : PLMResult<QList<PLMViewStyle>>(data.error());
    // What the window does on its main thread: add and write the list.
    const auto added = std::chrono::steady_clock::now();
    // The parsed list is moved into the store only on success; otherwise the error is copied along
    // unchanged.
    const PLMResult<QList<PLMViewStyle>> imported
        = parsed ? PLMResult<QList<PLMViewStyle>>(store.addImportedStyles(std::move(parsed).value())) : parsed;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // This part is contained in the total. With 30 ms of reading and parsing and 5 ms of adding,
    // it shows 5 ms while the total is 35 ms.
    const auto mainThread = std::chrono::steady_clock::now() - added;

    settings.setLayoutValue(saved, kItemsKey);
    store.reloadForTesting();
    if (!imported) {
        return PLMBenchUsageError(imported.error().localizedDescription());
    }
    PLMBenchPrint(QStringLiteral("styles: %1").arg(imported->size()));
    PLMBenchPrint(QStringLiteral("adding on the main thread: %1 ms")
                      .arg(std::chrono::duration<double, std::milli>(mainThread).count(), 0, 'f', 2));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchViewStyleApply(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench view-style-apply DIR"));
    }
    // Made absolute once, because the same path opens the window and later looks up the listing
    // count.
    const QString folder = QDir(arguments.first()).absolutePath();
    const std::unique_ptr<PLMMainWindowController> controller = PLMBenchWindowListing(folder);
    if (!controller) {
        return PLMBenchUsageError(QStringLiteral("the pane did not list %1").arg(folder));
    }
    PLMPane *pane = controller->leftPane();

    // A style that differs from the pane in every listing switch it has.
    QVariantMap state = pane->viewStyle().dictionary();
    // Flipped rather than set, so it differs from the pane whatever the pane's order was.
    state.insert(QStringLiteral("ascending"), !state.value(QStringLiteral("ascending")).toBool());
    state.insert(QStringLiteral("sortKey"), QStringLiteral("size"));
    state.insert(QStringLiteral("grouping"), QStringLiteral("kind"));
    state.insert(QStringLiteral("listRowHeight"), 24);
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // Taken before saveStyle() adds the bench style, so that writing it back drops that style
    // again.
    const QVariant saved = settings.layoutValueForKey(kItemsKey);
    PLMViewStyle style;
    style.name = QStringLiteral("Bench");
    style.state = state;
    PLMViewStyleStore::sharedStore().saveStyle(style);

    // Created only after the window has listed the folder, as the count printed at the end is
    // meant for the apply.
    PLMLocalProvider::ListingCounter listings;
    PLMBenchApplication *application = PLMBenchApplication::instance();
    // Opening the window and saving the style stay out of the longest event.
    application->resetEventTimes();
    const auto start = std::chrono::steady_clock::now();
    PLMMainWindowViewStyles::of(*controller).applyViewStyleWithIdentifier(style.identifier);
    const bool done = PLMBenchApplication::processEventsUntil([pane] { return PLMBenchPaneListed(*pane); });
    // Taken before the quiet period below, whose half second would otherwise count as apply time.
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Restored before the check, so a pane that did not list again leaves the user's list intact
    // as well.
    settings.setLayoutValue(saved, kItemsKey);
    PLMViewStyleStore::sharedStore().reloadForTesting();
    if (!done) {
        return PLMBenchUsageError(QStringLiteral("the pane did not list again"));
    }
    // Work the apply queued after the listing (a re-sort on a worker) ends
    // before the program does: the workers must not outlive its statics.
    QElapsedTimer quiet;
    quiet.start();
    qint64 seen = application->eventCount();
    // Ends only after 500 ms in a row without a newly counted event. An event seen at 300 ms
    // restarts the timer, so the loop then runs until at least 800 ms. Events handled here still
    // count towards the longest event printed below.
    while (!quiet.hasExpired(500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (application->eventCount() != seen) {
            seen = application->eventCount();
            quiet.restart();
        }
    }
    const auto milliseconds = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    PLMBenchPrint(QStringLiteral("items: %1").arg(pane->items().size()));
    PLMBenchPrint(QStringLiteral("listings: %1").arg(listings.listingsOf(folder)));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms").arg(milliseconds(application->longestEvent()), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("longest event was: %1").arg(application->longestEventDescription()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
