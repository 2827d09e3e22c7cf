// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

// The alert showing now, as a window of its own or as a sheet on a window;
// none when no alert shows. Widget tests only.
inline QMessageBox *PLMVisibleAlert()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *alert = qobject_cast<QMessageBox *>(widget); alert && alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}
