// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/images/PLMResizeImageSheet.h"

#include "ui/PLMAlert.h"
#include "ui/PLMBlockActionTarget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>

namespace {

// Limits both the spin boxes and the computed values. Keeping the two equal matters: a linked
// value above a field's range would be cut by the field and no longer match the others.
constexpr int kLargestValue = 1'000'000;

// The value is clamped before it is converted, so a huge product cannot overflow int. 0.4 becomes
// 1, and 4,000,000,000 becomes 1,000,000.
int rounded(double value)
{
    return std::max(1, int(std::lround(std::clamp(value, 1.0, double(kLargestValue)))));
}

QSpinBox *valueField(const QString &name, const QString &tooltip, int value)
{
    // A spin box is the field and its stepper in one: whole numbers only,
    // repeating while held.
    auto *field = new QSpinBox;
    field->setObjectName(name);
    // The range must come before the value: a new spin box ends at 99 and would cut 1920 down to
    // that.
    field->setRange(1, kLargestValue);
    field->setSingleStep(1);
    field->setValue(value);
    field->setToolTip(tooltip);
    field->setFixedWidth(120);
    field->setAccessibleName(name);
    return field;
}

} // namespace

// Takes the values as they stand after one edit and returns a matching set. The changed value is
// the source and the others are derived from it; no widget is touched, so the arithmetic can be
// used on its own.
PLMResizeSheetValues PLMLinkResizeSheetValues(PLMResizeSheetValues values, PLMResizeSheetChange change, QSize reference,
                                              bool keepAspectRatio)
{
    // Doubles keep the fractions in the divisions below, and the lower bound of 1 prevents a
    // division by zero for an empty reference.
    const double w0 = std::max(1, reference.width());
    const double h0 = std::max(1, reference.height());
    values.width = std::max(1, values.width);
    values.height = std::max(1, values.height);
    values.percent = std::max(1, values.percent);
    switch (change) {
    case PLMResizeSheetChange::Width:
        values.percentMode = false;
        if (keepAspectRatio) {
            // With a reference of 1920 x 1080, a width of 960 gives 960 * 1080 / 1920 = 540, and
            // the percentage below becomes 50.
            values.height = rounded(values.width * h0 / w0);
        }
        // With the aspect ratio off the height stays as it was, and the percentage describes the
        // width alone.
        values.percent = rounded(values.width * 100 / w0);
        break;
    case PLMResizeSheetChange::Height:
        values.percentMode = false;
        if (keepAspectRatio) {
            values.width = rounded(values.height * w0 / h0);
        }
        // Here the percentage follows the height, the side that was edited: 270 of 1080 gives 25,
        // whatever the width.
        values.percent = rounded(values.height * 100 / h0);
        break;
    case PLMResizeSheetChange::Percent:
    case PLMResizeSheetChange::ModeToPercent:
        values.percentMode = true;
        // Both sides are scaled from the reference, not from their current values, so repeated
        // changes do not add up rounding errors. This ignores keepAspectRatio, as one percentage
        // keeps the proportions anyway.
        values.width = rounded(values.percent * w0 / 100);
        values.height = rounded(values.percent * h0 / 100);
        break;
    case PLMResizeSheetChange::AspectOn:
        values.percentMode = false;
        // Width wins when the ratio is switched on. From 1000 x 1000 with a 1920 x 1080 reference,
        // the height becomes 562.5, rounded to 563, and the percentage 52.
        values.height = rounded(values.width * h0 / w0);
        values.percent = rounded(values.width * 100 / w0);
        break;
    case PLMResizeSheetChange::AspectOff:
    // Neither change has a number to derive. percentMode also stays as the caller passed it, so
    // switching the ratio off in percent mode does not leave that mode.
    case PLMResizeSheetChange::ModeToPixels:
        break;
    }
    return values;
}

PLMResizeImageSheet PLMResizeImageSheet::build(QSize reference, bool allLocal,
                                               std::unique_ptr<PLMBlockActionTarget> &actionTarget)
{
    PLMResizeImageSheet sheet;
    sheet.m_alert = PLMAlert(QStringLiteral("Resize images"),
                             QStringLiteral("Choose how the selected image files should be resized."));
    PLMConfigureAlertButtons(sheet.m_alert, {QStringLiteral("Resize"), QStringLiteral("Cancel")});
    const QList<QAbstractButton *> buttons = PLMAlertButtons(sheet.m_alert);
    // The tooltips rely on position, Resize first and Cancel last, so they are set only when
    // exactly these two buttons are found.
    if (buttons.size() == 2) {
        buttons.first()->setToolTip(QStringLiteral("Start resizing the selected image files using these settings."));
        buttons.last()->setToolTip(QStringLiteral("Close this dialog without changing files."));
    }

    auto *accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("resizeAccessory"));
    accessory->setFixedSize(440, 190);
    auto *grid = new QFormLayout(accessory);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(12);
    grid->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);

    sheet.m_mode = new QComboBox;
    sheet.m_mode->setObjectName(QStringLiteral("resizeMode"));
    // The order matters: index 1 is read as percent mode by the handler below and by request().
    sheet.m_mode->addItems({QStringLiteral("Exact pixel size"), QStringLiteral("Scale by percentage")});
    sheet.m_mode->setToolTip(
        QStringLiteral("Choose whether to enter a pixel box or scale every image by a percentage."));
    sheet.m_mode->setFixedWidth(280);
    // Width and height start at the reference and the percentage at 100, so the three agree before
    // any edit. An empty reference starts at 1.
    sheet.m_width
        = valueField(QStringLiteral("Width"),
                     QStringLiteral("Target width in pixels. With aspect ratio on, this is used as a maximum width."),
                     std::max(1, reference.width()));
    sheet.m_height
        = valueField(QStringLiteral("Height"),
                     QStringLiteral("Target height in pixels. With aspect ratio on, this is used as a maximum height."),
                     std::max(1, reference.height()));
    sheet.m_percent = valueField(
        QStringLiteral("Percent"),
        QStringLiteral("Scale each image by this percentage. 50 means half size; 200 means double size."), 100);
    sheet.m_keepAspect = new QCheckBox(QStringLiteral("Keep aspect ratio"));
    sheet.m_keepAspect->setObjectName(QStringLiteral("keepAspectRatio"));
    sheet.m_keepAspect->setChecked(true);
    sheet.m_keepAspect->setToolTip(
        QStringLiteral("Preserve the original proportions. Pixel mode fits each image inside the width/height box."));
    sheet.m_output = new QComboBox;
    sheet.m_output->setObjectName(QStringLiteral("resizeOutput"));
    sheet.m_output->setFixedWidth(280);
    sheet.m_output->addItem(QStringLiteral("Save resized copies to target pane"));
    // The second entry exists only for all-local selections. output() reads index 1 as in place,
    // so without the entry it can only return Copies.
    if (allLocal) {
        sheet.m_output->addItem(QStringLiteral("Resize originals in place"));
        sheet.m_output->setToolTip(QStringLiteral("Choose whether resized images are written as new files in the "
                                                  "opposite pane or replace the selected originals."));
    } else {
        sheet.m_output->setToolTip(QStringLiteral("Remote, archive, and device images are resized as local copies "
                                                  "in the target pane to avoid unsafe remote overwrite."));
    }
    grid->addRow(QStringLiteral("Mode"), sheet.m_mode);
    grid->addRow(QStringLiteral("Width"), sheet.m_width);
    grid->addRow(QStringLiteral("Height"), sheet.m_height);
    grid->addRow(QStringLiteral("Percent"), sheet.m_percent);
    grid->addRow(QStringLiteral("Options"), sheet.m_keepAspect);
    grid->addRow(QStringLiteral("Output"), sheet.m_output);
    PLMSetAlertAccessoryView(sheet.m_alert, accessory);

    // The block owns the update flag; the controls outlive no update since
    // the alert owns them and the target leaves with the next dialog.
    auto updating = std::make_shared<bool>(false);
    // The handler captures these pointers by value instead of the sheet, which is a local object
    // returned to the caller.
    QComboBox *mode = sheet.m_mode;
    QSpinBox *width = sheet.m_width;
    QSpinBox *height = sheet.m_height;
    QSpinBox *percent = sheet.m_percent;
    QCheckBox *keep = sheet.m_keepAspect;
    actionTarget = std::make_unique<PLMBlockActionTarget>([=](QObject *sender) {
        // Values written by the handler can emit change signals that lead back here; the flag
        // stops such a nested call from treating them as edits by the user.
        if (*updating) {
            return;
        }
        *updating = true;
        // This starting value alters no numbers, so a sender that matches none of the controls
        // leaves the fields as they are.
        PLMResizeSheetChange change = PLMResizeSheetChange::ModeToPixels;
        if (sender == width) {
            change = PLMResizeSheetChange::Width;
        } else if (sender == height) {
            change = PLMResizeSheetChange::Height;
        } else if (sender == percent) {
            change = PLMResizeSheetChange::Percent;
        } else if (sender == keep) {
            // toggled is emitted after the box has changed, so isChecked() already gives the new
            // state.
            change = keep->isChecked() ? PLMResizeSheetChange::AspectOn : PLMResizeSheetChange::AspectOff;
        } else if (sender == mode) {
            change
                = mode->currentIndex() == 1 ? PLMResizeSheetChange::ModeToPercent : PLMResizeSheetChange::ModeToPixels;
        }
        // The spin boxes already hold the user's edit, so the values passed in are one new number
        // and the others from before it.
        const PLMResizeSheetValues values
            = PLMLinkResizeSheetValues({width->value(), height->value(), percent->value(), mode->currentIndex() == 1},
                                       change, reference, keep->isChecked());
        const QSignalBlocker blockMode(mode);
        // Editing a width while in percent mode moves the box back to pixels. Its signals are
        // blocked so that this is not taken for a choice of mode.
        mode->setCurrentIndex(values.percentMode ? 1 : 0);
        const std::pair<QSpinBox *, int> fields[]
            = {{width, values.width}, {height, values.height}, {percent, values.percent}};
        for (const auto &[field, value] : fields) {
            // Fields that already match are left alone, so the one being typed in is normally not
            // rewritten under the cursor.
            if (field->value() != value) {
                const QSignalBlocker block(field);
                field->setValue(value);
            }
        }
        *updating = false;
    });
    // The controls are connected only after they have their first values; otherwise filling them
    // would already run the handler.
    actionTarget->connectControl(mode, &QComboBox::currentIndexChanged);
    actionTarget->connectControl(width, &QSpinBox::valueChanged);
    actionTarget->connectControl(height, &QSpinBox::valueChanged);
    actionTarget->connectControl(percent, &QSpinBox::valueChanged);
    actionTarget->connectControl(keep, &QCheckBox::toggled);
    return sheet;
}

PLMImageResizeRequest PLMResizeImageSheet::request() const
{
    PLMImageResizeRequest request;
    request.percentMode = m_mode->currentIndex() == 1;
    // All numbers are copied whatever the mode, and percentMode tells the reader which of them
    // apply.
    request.percent = m_percent->value();
    request.pixelWidth = m_width->value();
    request.pixelHeight = m_height->value();
    request.keepAspectRatio = m_keepAspect->isChecked();
    return request;
}

PLMResizeImageSheet::Output PLMResizeImageSheet::output() const
{
    // Any index other than 1, including no selection, means copies, so originals are replaced only
    // on an explicit choice.
    return m_output->currentIndex() == 1 ? Output::InPlace : Output::Copies;
}
