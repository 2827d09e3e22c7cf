// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// "open-default", "open-with" and "launch-app" through GIO: desktop entries,
// mimeapps.list and the MIME database. Applications are started in a session
// of their own, so killing this program's process group spares them. Each
// returns the program's exit status: 0 every request answered without an
// error, 1 at least one failed, 3 ("open-default" only) the only failures were
// targets that no application is set to open, 4 a target does not exist, 5 a
// target's symbolic links lead in a loop, 6 no permission to read a target,
// 7 the application (its desktop entry or its program) was not found, 64 the
// request is unusable. Of several failures the first of 1 and 4 to 7 is
// reported; targets that cannot be reached are left out, the others opened.
int PLMHelperOpenDefault(const QList<QByteArray> &targets);
int PLMHelperOpenWith(const QByteArray &application, const QList<QByteArray> &targets);
int PLMHelperLaunchApplication(const QByteArray &application);
