// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMProductLinks.h"

#ifndef PELMAR_PRODUCT_URL
// Builds the project's web addresses by adding fixed page paths to one base address set at build
// time; an empty base leaves the pages empty too.
#define PELMAR_PRODUCT_URL ""
#endif

QString PLMProductURL()
{
    return QStringLiteral(PELMAR_PRODUCT_URL);
}

QString PLMFeedbackPageURL()
{
    const QString product = PLMProductURL();
    return product.isEmpty() ? QString() : product + QStringLiteral("/feedback");
}

QString PLMPrivacyPolicyURL()
{
    const QString product = PLMProductURL();
    return product.isEmpty() ? QString() : product + QStringLiteral("/privacy");
}
