// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/PLMImageEdits.h"

#include <QSize>

#include <functional>
#include <memory>

class PLMBlockActionTarget;
class QCheckBox;
class QComboBox;
class QMessageBox;
class QSpinBox;
class QWidget;

// What the resize sheet shows: width, height and percent (whole numbers, at
// least 1) and its mode.
struct PLMResizeSheetValues {
    int width = 1;
    int height = 1;
    int percent = 100;
    bool percentMode = false;
};

// The control whose change keeps the others in step.
enum class PLMResizeSheetChange { Width, Height, Percent, ModeToPercent, ModeToPixels, AspectOn, AspectOff };

// The values after `change`, for the reference size `reference` (the first
// item's size as shown): a width or height sets the other side only while
// the aspect ratio is kept, and the percent from itself in any case; a
// percent sets both sides. Halves round away from zero; every value is at
// least 1. Pure.
PLMResizeSheetValues PLMLinkResizeSheetValues(PLMResizeSheetValues values, PLMResizeSheetChange change, QSize reference,
                                              bool keepAspectRatio);

// The resize sheet's controls in an alert, and reading them back. The alert
// owns the controls; the action target (returned by build) keeps the values
// in step and belongs to the caller. Main thread only.
class PLMResizeImageSheet
{
public:
    enum class Output { Copies = 0, InPlace = 1 };

    // `allLocal` false offers only copies. Runs no update.
    static PLMResizeImageSheet build(QSize reference, bool allLocal,
                                     std::unique_ptr<PLMBlockActionTarget> &actionTarget);

    QMessageBox *alert() const { return m_alert; }
    PLMImageResizeRequest request() const;
    Output output() const;

private:
    QMessageBox *m_alert = nullptr;
    QComboBox *m_mode = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QSpinBox *m_percent = nullptr;
    QCheckBox *m_keepAspect = nullptr;
    QComboBox *m_output = nullptr;
};
