// SPDX-License-Identifier: GPL-3.0-or-later
// The agent-session listings: the project list of the root and the chat list
// of one project, each read whole from the state database on the calling
// thread.
#include "agents/PLMCodexProvider.h"
#include "agents/PLMCodexStore.h"

#include "platform/PLMNameOrder.h"

#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

// What the listing of one URL reads besides the database: saved roots, their
// labels and the session index, and a memo of each working folder's project
// (thousands of threads share a handful of folders).
struct ListingContext {
    // Kept in saved order, which is also the order in which projectList() shows them.
    QStringList roots;
    // Keyed by standardized folder, the form in which projects are looked up.
    QHash<QString, QString> labels;
    QHash<QString, QString> titles;
    // Keyed by the folder exactly as the database has it, so a hit saves both the standardizing
    // and the search for a root.
    QHash<QString, QString> projectOfCWD;

    // A folder belongs to the saved root found for it; without one, the standardized folder is a
    // project of its own. Both listings group threads through this function, so they agree on
    // which project a thread is in.
    QString projectForCWD(const QString &cwd)
    {
        auto known = projectOfCWD.constFind(cwd);
        if (known != projectOfCWD.constEnd()) {
            return *known;
        }
        const QString standardized = PLMCodexStandardizedPath(cwd);
        const std::optional<QString> root = PLMCodexBestProjectRootForCWD(standardized, roots);
        const QString project = root ? *root : standardized;
        projectOfCWD.insert(cwd, project);
        return project;
    }
};

ListingContext readContext()
{
    ListingContext context;
    const QJsonObject state
        = PLMCodexJSONObjectAtPath(PLMCodexHomeDirectory() + QLatin1String("/.codex-global-state.json"));
    context.roots = PLMCodexSavedProjectRootsFromState(state);
    // A missing or wrongly typed entry reads as an empty object, and no folder then has a label.
    const QJsonObject labels = state.value(QLatin1String("electron-workspace-root-labels")).toObject();
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const QString label = it.value().toString();
        const QString folder = PLMCodexStandardizedPath(it.key());
        if (!label.isEmpty() && !folder.isEmpty()) {
            context.labels.insert(folder, label);
        }
    }
    context.titles = PLMCodexSessionTitleMap();
    return context;
}

// Zero and negative times give an invalid date. That includes a NULL column, which SQLite reads as
// 0.
QDateTime dateOfMilliseconds(qint64 ms)
{
    return ms >= 1 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

// A step that ends in neither a row nor the end is a failure: no partial
// listing is handed out.
bool stepFailed(int status)
{
    return status != SQLITE_ROW && status != SQLITE_DONE;
}

// The ".." item comes first, even when the project has no chats. Column numbers here follow the
// select order of kPLMCodexChatListQuery and must change with it.
PLMResult<PLMItemList> chatList(sqlite3 *database, const QString &folder, ListingContext &context)
{
    PLMItemList items;
    PLMItem parent;
    parent.name = QStringLiteral("..");
    parent.url = PLMCodexProvider::codexRootURL();
    parent.kind = PLMItemKindParent;
    parent.localizedKind = QStringLiteral("Codex projects");
    items.append(std::make_shared<const PLMItem>(std::move(parent)));

    const QString fallback = QStringLiteral("Could not query Codex chats.");
    PLMResult<PLMCodexStatement> statement = PLMCodexPrepare(database, kPLMCodexChatListQuery, fallback);
    if (!statement) {
        return statement.error();
    }
    sqlite3_stmt *row = statement->get();
    // Projects in the context are compared in standardized form, so the requested folder needs it
    // too.
    const QString wanted = PLMCodexStandardizedPath(folder);
    int status;
    while ((status = sqlite3_step(row)) == SQLITE_ROW) {
        // The rows are filtered here because a thread's project depends on the saved roots and not
        // only on its own folder.
        if (context.projectForCWD(PLMCodexColumnText(row, 9)) != wanted) {
            continue;
        }
        const QString id = PLMCodexColumnText(row, 0);
        const QString preview = PLMCodexColumnText(row, 7);
        QString title = PLMCodexDisplayTitleForThread(id, context.titles, PLMCodexColumnText(row, 1), preview,
                                                      PLMCodexColumnText(row, 8));
        // A chat is opened by its id: one that could not be opened is left out.
        if (title.isEmpty() || !PLMCodexIsValidThreadID(id)) {
            continue;
        }
        PLMItem chat;
        chat.name = std::move(title);
        chat.url = PLMCodexProvider::chatURLForThreadID(id);
        chat.kind = PLMItemKindFile;
        const qint64 tokens = sqlite3_column_int64(row, 6);
        // The size field carries the token count. A negative value would turn into a huge unsigned
        // number, so it becomes 0.
        chat.size = tokens > 0 ? quint64(tokens) : 0;
        chat.modifiedDate = dateOfMilliseconds(sqlite3_column_int64(row, 5));
        chat.localizedKind = QStringLiteral("Codex chat");
        chat.extras.edit().storageClass = PLMCodexColumnText(row, 3);
        // The general item fields are reused for chats: this one carries the cleaned preview text.
        chat.extras.edit().restoreStatus = PLMCodexCleanChatTitle(preview);
        items.append(std::make_shared<const PLMItem>(std::move(chat)));
    }
    // The loop also ends on an error, and the rows gathered by then are discarded.
    if (stepFailed(status)) {
        return PLMCodexSQLiteError(database, fallback);
    }
    return items;
}

// The default value also stands for a saved root without any counted thread.
struct ProjectTally {
    quint64 chats = 0;
    qint64 latestMs = 0; // 0: none
};

// Counts threads per project in one pass over the database, then orders the projects and turns
// them into folder items. The column numbers belong to kPLMCodexProjectScanQuery and differ from
// those in chatList().
PLMResult<PLMItemList> projectList(sqlite3 *database, ListingContext &context)
{
    const QString fallback = QStringLiteral("Could not query Codex projects.");
    PLMResult<PLMCodexStatement> statement = PLMCodexPrepare(database, kPLMCodexProjectScanQuery, fallback);
    if (!statement) {
        return statement.error();
    }
    sqlite3_stmt *row = statement->get();
    QHash<QString, ProjectTally> tallies;
    QStringList others; // counted projects that are not saved roots, in first-seen order
    int status;
    while ((status = sqlite3_step(row)) == SQLITE_ROW) {
        const QString id = PLMCodexColumnText(row, 0);
        // chatList() leaves out a thread without a title, so it is not counted here either.
        if (PLMCodexDisplayTitleForThread(id, context.titles, PLMCodexColumnText(row, 3), PLMCodexColumnText(row, 4),
                                          PLMCodexColumnText(row, 5))
                .isEmpty()) {
            continue;
        }
        const QString project = context.projectForCWD(PLMCodexColumnText(row, 1));
        auto tally = tallies.find(project);
        // A project is new only at its first thread, so `others` holds each folder once. Saved
        // roots are kept out of it because they are added separately below.
        if (tally == tallies.end()) {
            tally = tallies.insert(project, {});
            if (!context.roots.contains(project)) {
                others.append(project);
            }
        }
        ++tally->chats;
        const qint64 updated = sqlite3_column_int64(row, 2);
        // Keeps the newest time whatever the row order; a thread without a time leaves it
        // unchanged.
        if (updated >= 1 && updated > tally->latestMs) {
            tally->latestMs = updated;
        }
    }
    if (stepFailed(status)) {
        return PLMCodexSQLiteError(database, fallback);
    }

    // Saved roots keep their order and come first; the others go newest
    // first, equal times by name.
    struct Candidate {
        QString folder;
        QString name;
        ProjectTally tally;
    };
    // The saved label comes first, then the last path component, then the whole folder: "/w/app"
    // shows as "app", while "/" has an empty last component and stays "/".
    const auto nameOf = [&context](const QString &folder) {
        const QString label = context.labels.value(folder);
        if (!label.isEmpty()) {
            return label;
        }
        const QString last = folder.section(u'/', -1);
        return last.isEmpty() ? folder : last;
    };
    std::vector<Candidate> rest;
    rest.reserve(size_t(others.size()));
    for (const QString &folder : std::as_const(others)) {
        rest.push_back({folder, nameOf(folder), tallies.value(folder)});
    }
    // Projects equal in both time and name stay in first-seen order because the sort is stable.
    std::stable_sort(rest.begin(), rest.end(), [](const Candidate &a, const Candidate &b) {
        if (a.tally.latestMs != b.tally.latestMs) {
            return a.tally.latestMs > b.tally.latestMs;
        }
        return PLMLocalizedStandardLessThan(a.name, b.name);
    });
    std::vector<Candidate> ordered;
    ordered.reserve(size_t(context.roots.size()) + rest.size());
    for (const QString &root : std::as_const(context.roots)) {
        // value() gives an empty tally for a root without threads, so it is still listed, with 0
        // chats and no date.
        ordered.push_back({root, nameOf(root), tallies.value(root)});
    }
    std::move(rest.begin(), rest.end(), std::back_inserter(ordered));

    PLMItemList items;
    items.reserve(qsizetype(ordered.size()));
    for (Candidate &candidate : ordered) {
        if (candidate.folder.isEmpty()) {
            continue; // threads without a working folder
        }
        PLMItem project;
        project.name = std::move(candidate.name);
        project.url = PLMCodexProvider::projectURLForCWD(candidate.folder);
        project.kind = PLMItemKindFolder;
        // The size of a project item is its number of chats, not bytes.
        project.size = candidate.tally.chats;
        project.modifiedDate = dateOfMilliseconds(candidate.tally.latestMs);
        project.localizedKind = QStringLiteral("Codex project");
        PLMItemExtras &extras = project.extras.edit();
        extras.storageClass = candidate.folder;
        // Gives "0 chats", "1 chat" and "2 chats".
        extras.restoreStatus = QStringLiteral("%1 chat%2")
                                   .arg(candidate.tally.chats)
                                   .arg(candidate.tally.chats == 1 ? QString() : QStringLiteral("s"));
        items.append(std::make_shared<const PLMItem>(std::move(project)));
    }
    return items;
}

} // namespace

// A URL that names a working folder lists that project's chats; any other URL that gets this far
// lists the projects. If the database cannot be opened, the error is returned before the state
// file is read.
PLMResult<PLMItemList> PLMCodexProvider::itemsForURL(const QUrl &url)
{
    PLMResult<PLMCodexDatabase> database = PLMCodexOpenDatabase();
    if (!database) {
        return database.error();
    }
    const std::optional<QString> folder = projectCWDForURL(url);
    // Read anew for every listing, so changed roots and labels show next time, and the folder memo
    // never outlives the roots it was built from.
    ListingContext context = readContext();
    if (folder && !folder->isEmpty()) {
        return chatList(database->get(), *folder, context);
    }
    return projectList(database->get(), context);
}
