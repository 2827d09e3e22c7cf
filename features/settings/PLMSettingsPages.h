// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/settings/PLMSettingsControls.h"

// The pages of the settings window made of plain controls; the Hotkeys
// page is PLMSettingsHotkeysPage.

class PLMSettingsGeneralPage final : public PLMSettingsPage
{
public:
    // The page object lives as long as the controller, but what build() returns does not:
    // showSection calls it each time the section is shown and puts the widget into a new scroll
    // area, which owns it from then on. No class here has a field that could point into an old
    // page.
    QWidget *build(const PLMSettingsControls &controls) override;
};

class PLMSettingsViewPage final : public PLMSettingsPage
{
public:
    QWidget *build(const PLMSettingsControls &controls) override;
};

class PLMSettingsAppearancePage final : public PLMSettingsPage
{
public:
    QWidget *build(const PLMSettingsControls &controls) override;
};

class PLMSettingsPrivacyPage final : public PLMSettingsPage
{
public:
    QWidget *build(const PLMSettingsControls &controls) override;
};

class PLMSettingsArchivePage final : public PLMSettingsPage
{
public:
    QWidget *build(const PLMSettingsControls &controls) override;
};

class PLMSettingsAdvancedPage final : public PLMSettingsPage
{
public:
    QWidget *build(const PLMSettingsControls &controls) override;
};
