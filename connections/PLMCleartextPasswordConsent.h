// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

struct PLMConnection;

// Whether a password may travel without encryption. Before the first request
// of a run that would send a connection's password in clear, the user is
// asked once; a yes holds for that connection until the program ends, a no
// fails the one request that asked, and the next such request asks again.
//
// The question itself is the window's: it installs one with
// PLMSetCleartextPasswordQuestion(). Without one the answer is no. Main
// thread only; answers may come later, always on the main thread.

using PLMCleartextPasswordAnswer = std::function<void(bool send)>;
using PLMCleartextPasswordQuestion
    = std::function<void(const PLMConnection &connection, PLMCleartextPasswordAnswer answer)>;

void PLMSetCleartextPasswordQuestion(PLMCleartextPasswordQuestion question);

// Calls `answer` with the decision: at once when the connection was allowed
// earlier in this run, else when the user has answered. Requests asking
// while a question is open share its answer.
void PLMAskToSendPasswordInClear(const PLMConnection &connection, PLMCleartextPasswordAnswer answer);

// The question's text for `connection`, and what it explains below it:
// what goes in clear (for S3 the data and the access key ID, never the
// secret key).
QString PLMCleartextPasswordQuestionText(const PLMConnection &connection);
QString PLMCleartextPasswordDetailText(const PLMConnection &connection);

// Forgets every yes of this run (tests).
void PLMResetCleartextPasswordConsent();
