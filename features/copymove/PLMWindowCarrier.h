// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMLocationCarrier.h"

class PLMCopyMoveRoads;
class PLMMainWindowCopyMove;
class PLMPane;

// A carrier of one kind of location that runs in a main window: on the
// window's roads (PLMCopyMoveRoads) and while the window's copies are there,
// else it carries nothing (a get into a temporary hands back no files, a put
// ends at once). A drop's or the shelf's put ends quietly once the pane that
// received the items is gone; a paste places its files by the paste's own
// step and then ends. Main thread.
class PLMWindowCarrier : public PLMLocationCarrier
{
public:
    // Items and folders of the kind pass `ofKind`; none: the carrier says.
    using KindTest = bool (*)(const QUrl &url);
    explicit PLMWindowCarrier(KindTest ofKind = nullptr) : m_ofKind(ofKind) { }

    bool isItemOfKind(const QUrl &url) const override;
    bool isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &can) const override;
    void get(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation, PLMCopyRoads &roads) final;
    void getIntoTemporary(const QList<QUrl> &sources, PLMCopyMoveOperation operation, PLMCopyRoads &roads,
                          Gotten gotten) final;
    void put(const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder, PLMCopyMoveOperation operation,
             PLMCopyRoads &roads, Finished finished) final;

protected:
    using Placed = std::function<void(bool placed)>;

    // One step of a copy in a window.
    struct Step {
        PLMMainWindowCopyMove &window; // the window's copies, there while the step runs
        const PLMCopyMoveRoads &roads;
        const QList<QUrl> &items;     // the sources of a get, the local files of a put
        const QList<QUrl> &originals; // a put's: what a move removes once it succeeded
        const QUrl &folder;           // a get's local folder, a put's target; empty into a temporary
        PLMCopyMoveOperation operation;
        // What a put reports its items against: the source pane of a
        // command, the receiving pane of a drop; none for a paste or a get.
        PLMPane *pane = nullptr;
    };

    virtual void getBy(const Step &step);
    virtual void getIntoTemporaryBy(const Step &step, Gotten gotten);
    virtual void putBy(const Step &step, Finished finished);
    // A paste's local files; `placed` (may be empty) hears once the put has
    // them or refused them.
    virtual void pasteBy(const Step &step, const Placed &placed);

    // `placed` told `done`, when there is one.
    static void tell(const Placed &placed, bool done);

private:
    KindTest m_ofKind;
};
