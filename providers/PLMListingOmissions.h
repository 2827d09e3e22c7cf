// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// Entries a listing had to leave out, by the folder listed: names a server
// sent that cannot be read safely, or entries of another folder in its
// answer. A listing is never taken as whole when it left something out:
// the provider records what it left out before it answers, and whoever
// shows or walks the folder reads it after the answer (the pane's line, a
// folder copy's end). Any thread.
struct PLMListingOmission {
    int count = 0;
    QString reason; // a sentence: why they were left out
};

// Replaces what is recorded for `folder`; a count of 0 clears it.
void PLMRecordListingOmission(const QUrl &folder, PLMListingOmission omission);
PLMListingOmission PLMListingOmissionFor(const QUrl &folder);

// "2 entries of /pub/x were left out: …" for the user.
QString PLMListingOmissionText(const QUrl &folder, const PLMListingOmission &omission);
