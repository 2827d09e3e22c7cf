// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The project's web addresses. They are a build setting (PELMAR_PRODUCT_URL)
// and empty unless one was configured: every link to them (the About
// window's, the feedback button, the Help menu's feedback item) is left out
// then, rather than pointing at a placeholder. Thread-safe.

// The product's web site, or empty.
QString PLMProductURL();

// Where users ask for features and report problems: the web site's
// "/feedback" page, or empty when there is no web site.
QString PLMFeedbackPageURL();
// The privacy policy: the web site's "/privacy" page, or empty when there is
// no web site.
QString PLMPrivacyPolicyURL();
