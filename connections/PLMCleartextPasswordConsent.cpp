// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMCleartextPasswordConsent.h"

#include "connections/PLMConnection.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace {

// Keeps the decisions on sending passwords in clear for one run and shares one open question among
// the requests waiting for it. A request is answered at once if its connection was allowed or no
// question is installed; otherwise it joins the connection's waiting list, and the first one there
// triggers the question. The answer empties that list and calls everyone on it.
struct ConsentState {
    PLMCleartextPasswordQuestion question;
    QSet<QString> allowed;
    QHash<QString, QList<PLMCleartextPasswordAnswer>> waiting;
};

ConsentState &state()
{
    static ConsentState shared;
    return shared;
}

} // namespace

void PLMSetCleartextPasswordQuestion(PLMCleartextPasswordQuestion question)
{
    state().question = std::move(question);
}

namespace {

// An S3 request is signed with the secret key, which never travels; what
// plain HTTP shows is the data and the access key ID.
bool isS3(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderAmazonS3);
}

} // namespace

QString PLMCleartextPasswordQuestionText(const PLMConnection &connection)
{
    const QString name = connection.name.isEmpty() ? connection.host : connection.name;
    if (isS3(connection)) {
        return QStringLiteral("The connection \u201c%1\u201d sends your files and your access key ID unencrypted. "
                              "Continue?")
            .arg(name);
    }
    return QStringLiteral("The connection \u201c%1\u201d sends your password unencrypted. Continue?").arg(name);
}

QString PLMCleartextPasswordDetailText(const PLMConnection &connection)
{
    if (isS3(connection)) {
        return QStringLiteral("Anyone on the network between you and the server can read and change the files, "
                              "listings and access key ID that go over it. The secret key itself is never sent: "
                              "requests are only signed with it.");
    }
    return QStringLiteral("Anyone on the network between you and the server can read it.");
}

void PLMAskToSendPasswordInClear(const PLMConnection &connection, PLMCleartextPasswordAnswer answer)
{
    ConsentState &consent = state();
    // Identifiers that differ only in case share one decision.
    const QString key = connection.identifier.toUpper();
    if (consent.allowed.contains(key)) {
        answer(true);
        return;
    }
    if (!consent.question) {
        answer(false);
        return;
    }
    // Read before the append, which creates the entry; an existing entry means a question is open.
    const bool asking = consent.waiting.contains(key);
    consent.waiting[key].append(std::move(answer));
    if (asking)
        return;
    // Captures the key by value, as the answer may come after this call has returned.
    consent.question(connection, [key](bool send) {
        ConsentState &decided = state();
        if (send)
            decided.allowed.insert(key);
        // Taken out before the calls, so an answer that asks again after a no opens a new question
        // instead of joining a finished one.
        const QList<PLMCleartextPasswordAnswer> answers = decided.waiting.take(key);
        for (const PLMCleartextPasswordAnswer &waiting : answers)
            waiting(send);
    });
}

void PLMResetCleartextPasswordConsent()
{
    // The installed question and the waiting requests stay.
    state().allowed.clear();
}
