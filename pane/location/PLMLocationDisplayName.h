// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// The name a pane shows for a location (tab titles, the loading panel, the
// window title): the resource's name for the special schemes, the volume's
// for "/", else the last path component.
QString PLMDisplayNameForURL(const QUrl &url);
