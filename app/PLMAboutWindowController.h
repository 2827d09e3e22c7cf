// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

#include <QLabel>
#include <QPointer>

// The About window: icon, name, tagline, version and build time, a short
// description and links. Made on first use and kept; closing only hides it.
// It follows the system appearance. Main thread only.
//
// The product's web site is a build setting (PLMProductURL); without one the
// website, privacy and feedback links are left out. The licence link
// opens the program's own licence.
class PLMAboutWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMAboutWindowController(QObject *parent = nullptr);

    // Centres and shows the window and makes it active.
    void showWindow() override;

    QLabel *versionLabel() const { return m_versionLabel; }

    // "Version " and the program's version.
    static QString aboutVersionString();
    // The program's version, the build's project version.
    static QString version();
    // "Built: <time>", "Built: Unknown" when the build left none.
    static QString aboutBuildTimestampString(const QString &timestamp);
    // Opens the text with the desktop's handler when it is a URL.
    static bool openURLString(const QString &text);

    static QString productURL();
    static QString licenceURL();

private:
    QPointer<QLabel> m_versionLabel;
};
