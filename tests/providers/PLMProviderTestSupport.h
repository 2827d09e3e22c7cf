// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"
#include "tests/support/PLMTestWait.h"

#include <QStringList>

#include <gtest/gtest.h>

// Waits for a provider's listing and hands back its items and error.
struct PLMListingResult {
    bool arrived = false;
    PLMItemList items;
    PLMOptionalError error;

    QStringList names() const
    {
        QStringList result;
        for (const PLMItemRef &item : items) {
            result.append(item->name);
        }
        return result;
    }
    // Gives the first item with this name, or null if there is none, so check the result before
    // using it.
    PLMItemRef item(const QString &name) const
    {
        for (const PLMItemRef &item : items) {
            if (item->name == name) {
                return item;
            }
        }
        return nullptr;
    }
};

inline PLMListingResult PLMListAndWait(PLMProvider &provider, const QUrl &url,
                                       PLMHiddenItems hidden = PLMHiddenItems::Skip,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    // Shared with the completion, so a listing that arrives after the timeout still writes to live
    // memory.
    auto result = std::make_shared<PLMListingResult>();
    provider.listURL(url, hidden, [result](PLMItemList items, PLMOptionalError error) {
        result->arrived = true;
        result->items = std::move(items);
        result->error = std::move(error);
    });
    // A timeout is recorded but doesn't stop the test. The result then has arrived false, no items
    // and no error, so an unset error alone doesn't prove success.
    EXPECT_TRUE(PLMWaitFor([&] { return result->arrived; }, timeout));
    return *result;
}

// The caller's function receives the completion and must pass it to the operation. An unset error
// comes back both on success and after a timeout, but the timeout also marks the test as failed.
inline PLMOptionalError PLMWaitForError(const std::function<void(PLMErrorCompletion)> &start)
{
    auto done = std::make_shared<bool>(false);
    auto error = std::make_shared<PLMOptionalError>();
    start([done, error](PLMOptionalError e) {
        *error = std::move(e);
        *done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return *done; }));
    return *error;
}
