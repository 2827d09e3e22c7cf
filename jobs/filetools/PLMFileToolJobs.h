// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/filetools/PLMFileHashEngine.h"
#include "jobs/filetools/PLMFileJoinEngine.h"

#include <QColor>
#include <QString>

#include <optional>

// The work of the file tools' windows as jobs: each runs its engine on a
// worker, reports at most 30 times a second, stops at its next check when
// cancelled and keeps what it made for whoever shows it. Main thread, as
// any job.

// Digests of files, one after the other; each file's result is told as it
// ends, before the next one starts. Its end's title is the summary the
// window shows.
class PLMFileHashJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMFileHashJob(QList<QUrl> urls, qint64 algorithm, QObject *parent = nullptr);

    static QString runningTitle(qint64 algorithm, qsizetype count);
    // "Hash calculated", "Finished with N errors", whether all are equal…
    static QString summaryOf(const QList<PLMFileHashResult> &results);
    static QString cancelledTitle();

Q_SIGNALS:
    void fileHashed(qsizetype index, const PLMFileHashResult &result);

protected:
    void run() override;

private:
    const QList<QUrl> m_urls;
    const qint64 m_algorithm;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};

// What the verification's worker found: the digest or the engine's error,
// and whether the file's size or modification time differed after the read.
struct PLMHashVerificationReport {
    std::optional<QString> digest;
    PLMOptionalError error;
    bool changed = false;
};

// Both the tables and the summaries of the file tools colour failures in the
// system red; the verification window adds orange and green.
QColor PLMFileToolRedColor();
QColor PLMFileToolOrangeColor();
QColor PLMFileToolGreenColor();

// The expected digest's length in hexadecimal digits for an algorithm of the
// hash engine (64 for any number it does not know).
qsizetype PLMExpectedHashLength(qint64 algorithm);
// The first run of exactly `length` hexadecimal digits in `text` (no digit
// directly before or after it), lower-cased; nothing when there is none. So
// a bare hash and a checksum line ("<hash>  name") both work, and a longer
// run never matches in part. Pure.
std::optional<QString> PLMNormalizedExpectedHash(const QString &text, qsizetype length);

// The outcome line of a verification.
struct PLMHashVerificationOutcome {
    QString title;
    QString detail;
    QString iconName; // freedesktop icon name; empty: none
    QColor color;     // invalid: the secondary text colour
};

// The first outcome that applies: cancelled, changed, match, mismatch, failure.
PLMHashVerificationOutcome PLMHashVerificationOutcomeFor(const PLMHashVerificationReport &report, bool cancelled,
                                                         const QString &expected, qint64 algorithm);

// One file's digest against an expected one, with the file's size and
// modification time taken just before and just after the read, so that a
// file that changed while it was read is reported as changed, never as
// matching. Its end's title is the outcome's.
class PLMHashVerificationJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMHashVerificationJob(const QUrl &url, qint64 algorithm, const QString &expected, QObject *parent = nullptr);

    // Valid once the job ended.
    const PLMHashVerificationReport &report() const { return m_report; }

protected:
    void run() override;

private:
    const QUrl m_url;
    const qint64 m_algorithm;
    const QString m_expected;
    PLMHashVerificationReport m_report;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};

// A split of one file into parts (PLMFileJoinEngine::splitFileAtURL); the
// parts' folder changed when it succeeds. Reports name the part written.
class PLMFileSplitJob final : public PLMJob
{
    Q_OBJECT

public:
    struct Request {
        QUrl source;
        QUrl folder;
        QString baseName;
        quint64 partSize = 0;
        qint64 format = 0;
    };
    explicit PLMFileSplitJob(Request request, QObject *parent = nullptr);

    // Valid once the job ended: the parts made, or the engine's error (also
    // after a cancel, which the engine reports as its cancelled error).
    const QList<QUrl> &parts() const { return m_parts; }
    const PLMOptionalError &error() const { return m_error; }

protected:
    void run() override;

private:
    const Request m_request;
    QList<QUrl> m_parts;
    PLMOptionalError m_error;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};

// A join of the parts of a plan into one output (PLMFileJoinEngine::
// joinPlan); the output's folder changed when it succeeds. Reports name the
// part read.
class PLMFileJoinJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMFileJoinJob(PLMFileJoinPlan plan, const QUrl &output, QObject *parent = nullptr);

    const QUrl &output() const { return m_output; }
    // Valid once the job ended: the engine's error, none on success.
    const PLMOptionalError &error() const { return m_error; }

protected:
    void run() override;

private:
    const PLMFileJoinPlan m_plan;
    const QUrl m_output;
    PLMOptionalError m_error;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};
