// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <vector>

// A provider whose listing answers the test delivers in the order it likes.
class PLMScriptedProvider final : public PLMProvider
{
public:
    struct Request {
        QUrl url;
        PLMListCompletion completion;
        // Set just before the completion runs, so code called from the completion already sees the
        // request as answered.
        bool answered = false;
    };

    explicit PLMScriptedProvider(QString scheme) : m_scheme(std::move(scheme)) { }

    bool canHandleURL(const QUrl &) const override { return true; }
    void listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion) override
    {
        // Nothing is called back here: the listing stays open until the test answers it, so
        // answers can come late, out of order or not at all.
        requests.push_back(Request{url, std::move(completion)});
    }
    void createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion) override
    {
        // File operations report success within the call and change nothing; only listings are
        // left to the test.
        completion(std::nullopt);
    }
    void deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    QString displayName() const override { return m_scheme; }
    QString scheme() const override { return m_scheme; }

    // Delivers the answer to request `index` as the main queue would.
    void answer(size_t index, PLMItemList items, PLMOptionalError error = std::nullopt)
    {
        // An index without a request makes at() throw instead of reading past the end.
        Request &request = requests.at(index);
        request.answered = true;
        request.completion(std::move(items), std::move(error));
    }
    void answerLast(PLMItemList items, PLMOptionalError error = std::nullopt)
    {
        // With no request yet, size() - 1 wraps round to the largest size_t, and at() in answer()
        // throws std::out_of_range.
        answer(requests.size() - 1, std::move(items), std::move(error));
    }

    std::vector<Request> requests;

private:
    QString m_scheme;
};
