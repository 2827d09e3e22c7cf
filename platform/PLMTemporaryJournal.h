// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The record of temporaries the program makes outside its private roots: the
// hidden ".plm-" items beside a copy, a move across file systems or an
// archive being written. A run killed before it could remove them leaves
// them in the user's folders; the next start removes what the record still
// lists.
//
// Each process writes a journal of its own, "<pid>-<random>.journal" in the
// "Temporaries" folder of PLMApplicationSupportDirectory(), and holds an
// exclusive lock on it for the run. An entry names an item by its path,
// device and inode; an item renamed into place or removed no longer matches,
// so a late or missing done() never removes a finished file. Entries are
// struck by done(), and the journal is pruned of items that no longer match
// as it grows. Thread-safe; blocking (small appends), never on the GUI
// thread.

namespace PLMTemporaryJournal {

// Records `name` in the open folder `dirFd`, an item the caller has just
// made. Returns an identifier for done(); 0 when nothing could be recorded
// (the item then works as before, it is only not swept after a crash).
quint64 record(int dirFd, const QByteArray &name);

// The same for the item at the absolute `path`.
quint64 recordPath(const QByteArray &path);

// The item of `identifier` is renamed into place or removed.
void done(quint64 identifier);

// Removes what the journals of runs that have ended still list: an item only
// when its path, device and inode match and its name starts with ".plm-",
// never following a link; then those journals. Journals of running
// processes (this one too) are left alone. Call once at start, off the GUI
// thread. Returns how many items it removed.
int sweep();

// The folder of the journals (tests).
QString folder();

} // namespace PLMTemporaryJournal
