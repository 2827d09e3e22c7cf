// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Crafted archives for the archive tests, written by Python's tarfile and
// zipfile, which make members no archiver of ours would (links out, "..",
// set-user-ID, foreign owners).

// Defines add(t, name, data=b'', kind=REGTYPE, mode=0o644, link='', uid=0,
// gid=0, uname='root', gname='root') for a tarfile `t`; prepended to every
// script PLMRunArchiveScript() runs.
extern const char *const kPLMTarMemberHelper;

// Runs `script` (after kPLMTarMemberHelper) with /usr/bin/python3 and `arguments`;
// returns what it printed. A failure fails the test.
QString PLMRunArchiveScript(const char *script, const QStringList &arguments);

// A full volume needs a small file system: a tmpfs in a private mount
// namespace. Returns the mount point when this run is the one inside such a
// namespace (`variable` set). Otherwise runs the tests matching `filter`
// again inside `unshare -m` with `variable` naming a fresh folder, records
// their outcome (or a skip without root or unshare) and returns an empty
// text: the caller returns then.
QByteArray PLMSmallVolumeOrRunInside(const char *variable, const char *filter);

// Every item below `folder` by its bytes, sorted: folders end in "/", links
// read " -> target", other files " = contents".
QList<QByteArray> PLMArchiveTreeBytes(const QByteArray &folder, const QByteArray &prefix = {});
