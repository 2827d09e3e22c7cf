// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVariant>

#include <functional>

// Where the main windows send actions for the application ("showAbout",
// "newWindow"); set by PLMMainWindowController::setApplicationActionSender.
std::function<bool(const QByteArray &, const QVariant &)> &PLMMainWindowApplicationActionSender();
