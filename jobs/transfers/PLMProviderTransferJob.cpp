// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMProviderTransferJob.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMRegisteredProviders.h"

#include <QPointer>

namespace {

// Carries files and folders between locations as a chain of callbacks, with one item in flight at
// a time. The run checks the destination, lists the folders involved and may ask one question;
// then next() starts an item, which passes through got() and put() to itemDone(), and that calls
// next() again. Trouble leaves the chain through fail(), and the job finishes in end(). The item's
// index and its temporary travel in the callbacks, while the counters and lists are members.
// Blocking work runs on a serial queue and hops back before it touches the job, and callbacks hold
// a QPointer because the job may be gone.
PLMDispatchQueueRef workQueue()
{
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.provider-transfer"));
    return queue;
}

// The slash goes first because fileName() is empty for a path that ends in one: "/a/b/" must give
// "b".
QString nameOf(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash).fileName();
}

QUrl childOf(const QUrl &folder, const QString &name)
{
    // Only the path changes, so scheme and host stay those of the folder. Both "/a" and "/a/" with
    // "b" give "/a/b".
    QUrl child = folder;
    QString path = folder.path();
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    child.setPath(path + name);
    return child;
}

// For messages and titles only: a local URL shows as a plain path, and a password in any other URL
// is left out.
QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::PreferLocalFile);
}

// The item of `url` in a listing of its folder, by name.
quint64 sizeIn(const PLMItemList &items, const QUrl &url)
{
    const QString name = nameOf(url);
    for (const PLMItemRef &item : items) {
        if (item->name == name) {
            return item->size;
        }
    }
    // An item missing from the listing counts as 0 bytes, so it adds nothing to the total or to
    // the bytes done.
    return 0;
}

} // namespace

// m_originals is copied from the member, not from the parameter, which has already been moved
// from. This relies on m_sources being declared before m_originals in the class.
PLMProviderTransferJob::PLMProviderTransferJob(QList<QUrl> sources, QUrl folder, PLMCopyMoveOperation operation,
                                               QObject *parent)
    : PLMJob(operation == PLMCopyMoveOperation::Move ? QStringLiteral("Move") : QStringLiteral("Copy"), QString(),
             parent)
    , m_sources(std::move(sources))
    , m_originals(m_sources)
    , m_folder(std::move(folder))
    , m_move(operation == PLMCopyMoveOperation::Move)
    , m_local(std::make_shared<PLMLocalProvider>())
{
}

PLMProviderTransferJob::~PLMProviderTransferJob() = default;

QString PLMProviderTransferJob::runningTitle() const
{
    if (m_folder.isEmpty()) {
        return QStringLiteral("Getting %1 item(s)").arg(m_sources.size());
    }
    return QStringLiteral("%1 %2 item(s) to %3")
        .arg(m_move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
        .arg(m_sources.size())
        .arg(shown(m_folder));
}

// A registered provider comes first, even for a file URL; the local provider takes only the local
// URLs nobody registered for. The result is null when neither applies.
std::shared_ptr<PLMProvider> PLMProviderTransferJob::providerFor(const QUrl &url) const
{
    if (std::shared_ptr<PLMProvider> registered = PLMRegisteredProviderForURL(url)) {
        return registered;
    }
    return url.isLocalFile() ? m_local : nullptr;
}

void PLMProviderTransferJob::run()
{
    if (!m_folder.isEmpty()) {
        // An item put into its own folder would replace itself, and a move
        // would then remove the only copy.
        const QUrl folder = m_folder.adjusted(QUrl::StripTrailingSlash);
        // The originals are checked, not the sources: staged copies lie in temporaries, so their
        // own folder would say nothing about where the item came from.
        for (const QUrl &original : std::as_const(m_originals)) {
            if (PLMParentURL(original).adjusted(QUrl::StripTrailingSlash) == folder) {
                end(PLMError(PLMTransferAlreadyInFolderError,
                             QStringLiteral("“%1” is already in %2.").arg(nameOf(original), shown(m_folder))));
                return;
            }
        }
        // Recorded before any work, so the destination is reported as changed even if the batch
        // stops halfway.
        addChangedFolders({m_folder});
    }
    survey();
}

// Starts all listings side by side and goes on to surveyed() when the last has answered. Nothing
// is transferred before that.
void PLMProviderTransferJob::survey()
{
    // One listing per folder: the destination's names, the sources' sizes.
    QList<QUrl> parents;
    for (const QUrl &url : std::as_const(m_sources)) {
        const QUrl parent = PLMParentURL(url);
        // Sources /a/x, /a/y and /b/z need two listings, /a and /b; with a destination, three
        // answers are awaited.
        if (!parents.contains(parent)) {
            parents << parent;
        }
    }
    struct Survey {
        qsizetype pending = 0;
        QSet<QString> taken;
        std::optional<PLMErrorValue> destinationError;
    };
    auto state = std::make_shared<Survey>();
    // The full count is set before the first listing starts, so an early answer cannot bring it to
    // zero while others are still to be started.
    state->pending = parents.size() + (m_folder.isEmpty() ? 0 : 1);
    const QPointer<PLMProviderTransferJob> job(this);
    // Each copy of this callback shares the one state, and every listing must call it exactly
    // once, also on failure; a missed call would leave the job waiting for ever.
    const auto settle = [job, state] {
        if (--state->pending > 0 || !job) {
            return;
        }
        // Without the destination's names a clash would go unnoticed, so this error ends the job,
        // while a source folder's error does not. Domain and code are kept for the caller.
        if (state->destinationError) {
            job->end(PLMErrorValue(state->destinationError->domain(), state->destinationError->code(),
                                   QStringLiteral("%1 cannot be read: %2")
                                       .arg(shown(job->m_folder), state->destinationError->localizedDescription())));
            return;
        }
        job->surveyed(state->taken);
    };
    // Staging an empty list starts no listing, so no answer would ever come to move the job on.
    if (state->pending == 0) {
        surveyed({});
        return;
    }
    if (!m_folder.isEmpty()) {
        const std::shared_ptr<PLMProvider> destination = providerFor(m_folder);
        if (!destination) {
            end(PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder.")));
            return;
        }
        // Hidden items are listed too, since their names can clash like any other.
        destination->listURL(m_folder, PLMHiddenItems::Show,
                             [state, settle](const PLMItemList &items, const PLMOptionalError &error) {
                                 if (error) {
                                     state->destinationError = *error;
                                 }
                                 for (const PLMItemRef &item : items) {
                                     state->taken.insert(item->name);
                                 }
                                 settle();
                             });
    }
    for (const QUrl &parent : std::as_const(parents)) {
        const std::shared_ptr<PLMProvider> provider = providerFor(parent);
        if (!provider) {
            // Still counts as an answer. The missing provider is dealt with in next(), where each
            // source looks up its own.
            settle();
            continue;
        }
        // Sizes are for the progress only: a folder that cannot be listed
        // counts as unknown.
        provider->listURL(parent, PLMHiddenItems::Show,
                          [job, parent, settle](const PLMItemList &items, const PLMOptionalError &) {
                              if (job) {
                                  // One listing serves all sources of that folder. A URL given
                                  // twice is added to the total twice, which matches itemDone()
                                  // adding its size once per item.
                                  for (const QUrl &url : std::as_const(job->m_sources)) {
                                      if (PLMParentURL(url) == parent) {
                                          const quint64 size = sizeIn(items, url);
                                          job->m_sizes.insert(url.toString(), size);
                                          job->m_totalBytes += size;
                                      }
                                  }
                              }
                              settle();
                          });
    }
}

void PLMProviderTransferJob::surveyed(const QSet<QString> &names)
{
    // Only the sources' own clashing names are kept, not the whole listing, so the set's size is
    // the number shown in the question.
    for (const QUrl &url : std::as_const(m_sources)) {
        if (names.contains(nameOf(url))) {
            m_taken.insert(nameOf(url));
        }
    }
    progress();
    if (m_taken.isEmpty() || m_folder.isEmpty()) {
        next();
        return;
    }
    PLMJobQuestion question;
    question.kind = PLMJobQuestionKind::ReplaceOrSkip;
    question.text = QStringLiteral("Items already exist at the destination");
    question.detail = QStringLiteral("%1 already holds %2 of these names. Replace them all, or skip those items?")
                          .arg(shown(m_folder))
                          .arg(m_taken.size());
    question.url = m_folder;
    // One answer covers the whole batch. When it is not accepted, m_replace stays false and next()
    // passes over each taken name.
    ask(question, [job = QPointer<PLMProviderTransferJob>(this)](const PLMJobAnswer &answer) {
        if (job) {
            job->m_replace = answer.accepted;
            job->next();
        }
    });
}

// The job's only step forward. Each call ends the job, skips an item, or starts one whose
// completion calls back here, so two items never overlap.
void PLMProviderTransferJob::next()
{
    if (m_ended) {
        return;
    }
    if (isCancelled()) {
        end(std::nullopt);
        return;
    }
    if (m_index >= m_sources.size()) {
        // Originals that are not the sources one for one go once every put
        // succeeded.
        if (m_move && !m_folder.isEmpty() && m_originals != m_sources && m_originals.size() != m_sources.size()) {
            // Which original a skipped item stood for is not known: all
            // stay, rather than one whose copy was never placed.
            if (m_skipped) {
                end(PLMError(PLMTransferDestinationItemExistsError,
                             QStringLiteral("Some items were skipped, so the originals are kept where they were. "
                                            "%1 item(s) arrived in %2.")
                                 .arg(m_placed.size())
                                 .arg(shown(m_folder))));
                return;
            }
            // Reached when, for example, one original was staged as three sources: no single put
            // shows that the original is fully copied, so it goes after the third.
            removeOriginals(m_originals, [job = QPointer<PLMProviderTransferJob>(this)](PLMOptionalError error) {
                if (job) {
                    job->end(error);
                }
            });
            return;
        }
        end(std::nullopt);
        return;
    }
    // Advanced before the item starts, so m_index - 1 is the item in hand, as progress() expects.
    // The callbacks carry index, not m_index.
    const qsizetype index = m_index++;
    const QUrl &source = m_sources.at(index);
    // A skipped item never reaches put(), so with one original per source its original stays by
    // itself. The flag matters for originals removed together at the end.
    if (!m_folder.isEmpty() && !m_replace && m_taken.contains(nameOf(source))) {
        ++m_itemsDone; // skipped
        m_skipped = true;
        progress();
        next();
        return;
    }
    const std::shared_ptr<PLMProvider> provider = providerFor(source);
    if (!provider) {
        fail(index, PLMError(PLMFeatureUnsupportedError, QStringLiteral("No location here can carry it.")),
             QStringLiteral("get"), {});
        return;
    }
    // A plain local file is used where it lies. The empty temporary passed along tells the later
    // steps that there is nothing to clean up.
    if (source.isLocalFile() && !PLMRegisteredProviderForURL(source)) {
        if (m_folder.isEmpty()) {
            m_staged << source;
            itemDone(index, {});
        } else {
            put(index, source, {});
        }
        return;
    }
    // A temporary of its own per item: same names from several folders
    // never meet, and each goes as soon as its item is placed.
    workQueue()->async([job = QPointer<PLMProviderTransferJob>(this), index]() {
        PLMResult<QString> made = PLMMakeStagingFolder(PLMStagingArea::ProviderFiles);
        PLMDispatch::async([job, index, made = std::move(made)]() {
            // The job went while the folder was being made, and nobody else knows of that folder,
            // so it is removed here.
            if (!job) {
                if (made) {
                    PLMCleanupManagedTemporaryURLs({QUrl::fromLocalFile(*made)});
                }
                return;
            }
            if (!made) {
                job->fail(index, made.error(), QStringLiteral("get"), {});
                return;
            }
            // The trailing slash makes the URL name a folder, so that what is got goes inside it.
            const QUrl temporary = QUrl::fromLocalFile(*made + u'/');
            // Making the folder took a trip through the queue, so a cancel may have come
            // meanwhile; the get is then not started.
            if (job->isCancelled()) {
                PLMCleanupManagedTemporaryURLs({temporary});
                job->end(std::nullopt);
                return;
            }
            const std::shared_ptr<PLMProvider> from = job->providerFor(job->m_sources.at(index));
            from->getURL(job->m_sources.at(index), temporary,
                         [job, index, temporary](const QUrl &local, const PLMOptionalError &error) {
                             if (!job) {
                                 PLMCleanupManagedTemporaryURLs({temporary});
                                 return;
                             }
                             if (error) {
                                 job->fail(index, *error, QStringLiteral("get"), temporary);
                                 return;
                             }
                             job->got(index, local, temporary);
                         });
        });
    });
}

void PLMProviderTransferJob::got(qsizetype index, const QUrl &local, const QUrl &temporary)
{
    // When only staging, the copy lives inside its temporary, so itemDone() gets an empty URL and
    // leaves it alone. A cancel is seen by next(), and end() then removes everything staged.
    if (m_folder.isEmpty()) {
        m_staged << local;
        itemDone(index, {});
        return;
    }
    // A cancel while the item came keeps nothing of it.
    if (isCancelled()) {
        PLMCleanupManagedTemporaryURLs({temporary});
        end(std::nullopt);
        return;
    }
    put(index, local, temporary);
}

void PLMProviderTransferJob::put(qsizetype index, const QUrl &local, const QUrl &temporary)
{
    const std::shared_ptr<PLMProvider> destination = providerFor(m_folder);
    // A taken name gets this far only when the user chose to replace, because next() skips it
    // otherwise. All other names are put with Keep.
    const PLMPutExisting existing
        = m_taken.contains(nameOf(m_sources.at(index))) ? PLMPutExisting::Replace : PLMPutExisting::Keep;
    destination->putFileURL(
        local, m_folder, existing,
        [job = QPointer<PLMProviderTransferJob>(this), index, temporary](const PLMOptionalError &error) {
            if (!job) {
                PLMCleanupManagedTemporaryURLs({temporary});
                return;
            }
            if (error) {
                job->fail(index, *error, QStringLiteral("put"), temporary);
                return;
            }
            // Noted before the original is removed, since the copy has arrived whatever the
            // removal does. fail() allows for this in its count.
            job->m_placed << childOf(job->m_folder, nameOf(job->m_sources.at(index)));
            const bool oneForOne = job->m_originals.size() == job->m_sources.size();
            // A cancel is not looked at here: an item that was placed is finished as a move, and
            // next() sees the cancel afterwards.
            if (!job->m_move || !oneForOne) {
                job->itemDone(index, temporary);
                return;
            }
            // The copy is in place: only now may the original go.
            job->removeOriginals({job->m_originals.at(index)}, [job, index, temporary](PLMOptionalError removal) {
                if (!job) {
                    PLMCleanupManagedTemporaryURLs({temporary});
                    return;
                }
                if (removal) {
                    job->fail(index, *removal, QStringLiteral("remove"), temporary);
                    return;
                }
                job->itemDone(index, temporary);
            });
        });
}

// Removes originals in up to two passes, first those behind a provider and then the plain local
// ones, and reports the outcome once through done.
void PLMProviderTransferJob::removeOriginals(const QList<QUrl> &originals, std::function<void(PLMOptionalError)> done)
{
    QList<QUrl> parents;
    for (const QUrl &url : originals) {
        parents << PLMParentURL(url);
    }
    // Recorded before the removal, because one that fails partway may still have changed these
    // folders.
    addChangedFolders(parents);
    QList<QUrl> local;
    QList<QUrl> others;
    for (const QUrl &url : originals) {
        (url.isLocalFile() && !PLMRegisteredProviderForURL(url) ? local : others) << url;
    }
    if (!others.isEmpty()) {
        const std::shared_ptr<PLMProvider> provider = providerFor(others.first());
        if (!provider) {
            done(PLMError(PLMFeatureUnsupportedError, QStringLiteral("No location here can remove it.")));
            return;
        }
        // One provider per batch: the originals of one copy share a location.
        provider->deleteURLs(others,
                             [job = QPointer<PLMProviderTransferJob>(this), local,
                              done = std::move(done)](const PLMOptionalError &error) mutable {
                                 // An error leaves the local originals untouched. done is called
                                 // even when the job is gone, and both callers check their own
                                 // pointer to it.
                                 if (error || local.isEmpty() || !job) {
                                     done(error);
                                     return;
                                 }
                                 // The second pass holds only local items, so it goes straight to
                                 // the queue: two remote originals and one local make one delete
                                 // call, then one local removal.
                                 job->removeOriginals(local, std::move(done));
                             });
        return;
    }
    // A moved local original is removed, not put in the Trash: its copy is
    // in place.
    workQueue()->async([local, done = std::move(done)]() mutable {
        PLMOptionalError error;
        for (const QUrl &url : local) {
            if (PLMResult<void> removed = PLMRemoveTree(PLMCleanLocalPathBytes(url)); !removed) {
                error = removed.error();
                break;
            }
        }
        if (!error) {
            PLMNotifyRemovedURLs(local);
        }
        // Back from the queue first, because done touches the job.
        PLMDispatch::async([done = std::move(done), error = std::move(error)]() { done(error); });
    });
}

void PLMProviderTransferJob::itemDone(qsizetype index, const QUrl &temporary)
{
    // The temporary goes before the next item starts, so placed items do not pile up on the local
    // disk.
    if (!temporary.isEmpty()) {
        PLMCleanupManagedTemporaryURLs({temporary});
    }
    ++m_itemsDone;
    // Bytes move only when an item completes: with sizes 30 and 70 the progress goes from 0 to 30
    // to 100.
    m_bytesDone += m_sizes.value(m_sources.at(index).toString());
    progress();
    next();
}

void PLMProviderTransferJob::fail(qsizetype index, const PLMErrorValue &error, const QString &what,
                                  const QUrl &temporary)
{
    if (!temporary.isEmpty()) {
        PLMCleanupManagedTemporaryURLs({temporary});
    }
    const QUrl &source = m_sources.at(index);
    const QString name = nameOf(source);
    QString message;
    // Tested first because here the copy did arrive, so neither of the other messages would be
    // true.
    if (what == QLatin1String("remove")) {
        message = QStringLiteral("“%1” was copied to %2, but the original could not be removed: %3 Both are kept.")
                      .arg(name, shown(m_folder), error.localizedDescription());
    } else if (m_folder.isEmpty() || what == QLatin1String("get")) {
        message = QStringLiteral("“%1” could not be read from %2: %3")
                      .arg(name, shown(PLMParentURL(source)), error.localizedDescription());
    } else {
        message = QStringLiteral("“%1” could not be placed in %2: %3 The original stays in %4.")
                      .arg(name, shown(m_folder), error.localizedDescription(), shown(PLMParentURL(source)));
    }
    // Counts the items before the failed one. If the third item's removal fails, m_placed already
    // holds three, and the message says 2.
    const qsizetype before = m_placed.size() - (what == QLatin1String("remove") ? 1 : 0);
    if (before > 0) {
        message += QStringLiteral(" %1 item(s) before it arrived in %2.").arg(before).arg(shown(m_folder));
    }
    // Only the text is new; domain and code stay those of the cause, so callers can still tell
    // errors apart.
    end(PLMErrorValue(error.domain(), error.code(), message));
}

void PLMProviderTransferJob::end(const PLMOptionalError &error)
{
    // The first end wins; a later one changes neither the result nor the lists.
    if (m_ended) {
        return;
    }
    m_ended = true;
    // A stage that does not finish hands nothing over and keeps nothing.
    if (m_folder.isEmpty() && (error || isCancelled())) {
        PLMCleanupManagedTemporaryURLs(m_staged);
        m_staged.clear();
    }
    QString title;
    // The title stays empty after an error, a cancel or a stage. It counts placed items, so five
    // sources with two skipped say 3.
    if (!error && !isCancelled() && !m_folder.isEmpty()) {
        title = QStringLiteral("%1 %2 item(s) to %3")
                    .arg(m_move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                    .arg(m_placed.size())
                    .arg(shown(m_folder));
    }
    // Comes last, so that the staged list is already emptied after a failure when the end is
    // announced.
    complete(error, title);
}

void PLMProviderTransferJob::progress()
{
    PLMJobProgress report;
    report.items = m_itemsDone;
    report.totalItems = quint64(m_sources.size());
    report.bytes = m_bytesDone;
    report.totalBytes = m_totalBytes;
    // Before the first item m_index is 0 and there is no name to show.
    if (m_index > 0 && m_index <= m_sources.size()) {
        report.currentName = nameOf(m_sources.at(m_index - 1));
    }
    report.title = runningTitle();
    PLMJob::report(report);
}
