// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "platform/PLMErrorValue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One copy road between any two locations. A copy job takes sources, a
// destination folder and copy or move, and chooses per pair: the local engine
// between local folders, the location itself within one location, otherwise
// a get into a local folder (or a managed temporary) and a put from there.
// Kinds of location with no carrier of their own (registered providers) are
// got and put through their provider (PLMProviderTransferJob).
// The plan reads only the URLs and what their locations say they can do
// (PLMCapabilitiesForURL; main thread, as connections read their store); the
// registered carriers of the kinds of location (PLMLocationCarrier.h) run
// it, on the roads given by whoever starts the job.

// What the destination pane shows, read on the main thread.
struct PLMTransferTarget {
    QUrl url;
    bool isTrash = false;
    bool isApplications = false;
    bool isFlattened = false;
};

// Where the job was asked for: commands (F5, F6, the Collect Shelf's moves
// within a connection) and drops (the panes, the Collect Shelf's Copy and
// Move Here) word their refusals differently and drops copy virtual items
// only. The Collect Shelf's archive entries and device items copied into a
// local folder go with its local items through the engine at once, so that
// same names among them meet one overwrite question. A paste places local
// items only, under free names in a local folder ("name (n)"), and refuses
// with its own words before it reads the clipboard's items.
enum class PLMCopyStart { Command, Drop, Shelf, Paste };

enum class PLMCopyWay {
    None,                     // no sources: nothing happens, nothing is shown
    RejectApplicationsSource, // the active pane shows the Applications catalogue
    Refused,                  // an error (code and message) is shown
    Get,                      // the sources' location brings them into the local destination
    Put,                      // local sources placed into the destination's location
    GetThenPut,               // got into a managed temporary, then put
    Native,                   // within one location, made by it
    Relay,                    // between connection folders: staged, uploaded, then removed for a move
};

// Which location's get makes the sources local files: the plan's name for
// the registered carrier that runs it.
enum class PLMCopyGet {
    None,
    Device,
    Connection,
    Archive,
    Staged, // each archive, device or connection item by its kind; local items as they are
    // A kind of location with no copy rules of its own: its own registered
    // carrier, else the getURL of its registered provider
    // (PLMRegisteredProviders.h).
    Provider,
};

// Which location's put places local files into the destination folder: the
// plan's name for the registered carrier that runs it.
enum class PLMCopyPut {
    LocalEngine,
    LocalFreeNames, // item by item, never replacing: a name taken goes to the next free "name (n)"

    Archive,
    Device,
    Connection,
    Provider,    // its own carrier, else the putFileURL of the folder's registered provider
    NotWritable, // nothing can be placed there
};

struct PLMCopyPlan {
    PLMCopyWay way = PLMCopyWay::None;
    PLMCopyGet get = PLMCopyGet::None;
    PLMCopyPut put = PLMCopyPut::NotWritable;
    qint64 errorCode = 0; // with Refused
    QString errorMessage;
};

// The action word of the refusals and questions: "Copy" or "Move".
QString PLMTransferActionWord(PLMCopyMoveOperation operation);

// The refusal of a put into a folder that takes nothing, in the words of
// where the copy was asked for.
PLMErrorValue PLMNotWritableRefusal(PLMCopyStart start);

// What the staging of virtual items before a put calls the operation in its
// questions: "copy by drag and drop", "copy to active pane", "move to
// target pane"...
QString PLMCopyStagingAction(PLMCopyStart start, PLMCopyMoveOperation operation);

// The refusal of a target that cannot receive items (Trash 1842, then
// Applications 1841, then a flattened listing 1840), none when the target
// accepts them. `action` names the command; empty reads "This operation".
std::optional<PLMErrorValue> PLMTargetRefusal(const PLMTransferTarget &target, const QString &action);

// How `sources` reach `destination`, first match wins.
PLMCopyPlan PLMPlanCopy(PLMCopyStart start, PLMCopyMoveOperation operation, const QList<QUrl> &sources,
                        bool sourceIsApplications, const PLMTransferTarget &destination);

// The put that places local files into `folder`: none where its location
// takes nothing, else the put of the registered carrier of its kind.
PLMCopyPut PLMCopyPutForFolder(const QUrl &folder);

// Whether a clipboard paste places files in `folder`: a writable folder
// whose kind's carrier takes a paste (a local folder, an archive, a device,
// a registered provider's folder; a paste uploads nothing to a connection).
bool PLMPasteAcceptsFolder(const QUrl &folder);

// What a window without the carrier of a kind says it cannot do:
// "Transfers with connections", "… devices" or "… archives", by the kinds of
// the sources and of the target folder.
QString PLMUnavailableTransferTitle(const QList<QUrl> &sources, const QUrl &target);

// The roads a copy job runs on, given by whoever starts it: its refusals,
// the moves a location makes itself, and the context the carriers of the
// kinds of location (PLMLocationCarrier.h) read where they answer to it. A
// get and a put go to the registered carrier the plan names. Main thread.
class PLMCopyRoads
{
public:
    virtual ~PLMCopyRoads() = default;
    using Finished = std::function<void()>;
    // Local files of a get, and what removes them once the put has ended.
    using Gotten = std::function<void(const QList<QUrl> &local, Finished cleanUp)>;

    virtual void refuse(const PLMErrorValue &error) = 0;
    virtual void rejectApplicationsSource(const QString &action) = 0;
    // The sources into the local `folder` by their location (a download, an
    // extraction); a move removes each source only after its copy arrived.
    virtual void get(PLMCopyGet kind, const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation);
    // The sources as local files in a managed temporary. `gotten` runs
    // once: with the local files, or with none when there is nothing to put
    // (an error was shown, a cancel or a declined question ends quietly).
    virtual void getIntoTemporary(PLMCopyGet kind, const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                                  Gotten gotten);
    // Local files placed into `folder`. For a move, `originals` (the job's
    // sources) go once the put succeeded; `finished` runs when it has ended,
    // whatever happened.
    virtual void put(PLMCopyPut kind, const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
                     PLMCopyMoveOperation operation, Finished finished);
    // Within one location, by the location itself.
    virtual void moveNatively(const QList<QUrl> &sources, const QUrl &folder) = 0;
    // Connection items into a folder of a connection: staged, uploaded and,
    // for a move, removed from their place only after every upload arrived.
    virtual void relay(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation) = 0;
};

// A copy or move of `sources` into the folder `destination` shows, as a job.
// It plans once when it starts, then runs the plan on its roads; the staged
// copies of a get → put go when the put has ended. It ends once its carriers
// have the work (the engine's tasks, the archive, device and connection jobs,
// which show it from there): a cancel before that, while a get stages the
// sources, puts nothing. Its type is the action word ("Copy", "Move").
// Main thread.
class PLMCopyJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMCopyJob(QList<QUrl> sources, PLMTransferTarget destination, PLMCopyMoveOperation operation,
               PLMCopyStart start = PLMCopyStart::Command, QObject *parent = nullptr);

    // The paste's refusals: the target pane's flattened listing (1731), a
    // folder no paste places files in (1730).
    static constexpr qint64 kPasteTargetUnsupportedError = 1730;
    static constexpr qint64 kPasteFlattenedError = 1731;

    // The active pane shows the Applications catalogue: the job is refused.
    void setSourceIsApplications(bool value) { m_sourceIsApplications = value; }

    // The carriers the job runs on, before it starts; none: it ends at once.
    // They stay alive while a get's continuation waits.
    void setRoads(std::shared_ptr<PLMCopyRoads> roads) { m_roads = std::move(roads); }

    PLMCopyPlan plan() const;

protected:
    void run() override;

private:
    // The carriers have the work: the job's end, with the refusal if any.
    void handedOver(const PLMOptionalError &refusal = std::nullopt);

    std::shared_ptr<PLMCopyRoads> m_roads;
    QList<QUrl> m_sources;
    PLMTransferTarget m_destination;
    PLMCopyMoveOperation m_operation;
    PLMCopyStart m_start;
    bool m_sourceIsApplications = false;
};
