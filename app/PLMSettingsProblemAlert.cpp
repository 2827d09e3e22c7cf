// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMSettingsProblemAlert.h"

#include <QMessageBox>

// Turns a settings load problem into a warning for the user: one function words the details, the
// other shows them in a dialog attached to the window, under a title chosen by the problem's kind.
QString PLMSettingsLoadProblemText(const PLMSettingsLoadProblem &problem)
{
    using Kind = PLMSettingsLoadProblem::Kind;
    switch (problem.kind) {
    case Kind::Unreadable:
        // Both values go into one arg() call, so a "%2" inside the file path is not taken for a
        // placeholder.
        return QStringLiteral("The settings file “%1” could not be read: %2 Pelmar started with the default "
                              "settings and will not save settings until the file can be read.")
            .arg(problem.filePath, problem.reason);
    case Kind::CannotSave:
        return QStringLiteral("Settings cannot be saved in “%1”: %2 Changes you make in this session will be lost.")
            .arg(problem.filePath, problem.reason);
    case Kind::Damaged:
        break;
    }
    // An empty path means that no copy was kept: the damaged file is still in place, and saving
    // stays off.
    if (problem.keptAsPath.isEmpty()) {
        return QStringLiteral("The settings file “%1” is damaged and was left as it is. Pelmar started with the "
                              "default settings and will not save settings until it is moved or removed.")
            .arg(problem.filePath);
    }
    return QStringLiteral("The damaged settings file was kept as “%1”. Pelmar started with the default settings.")
        .arg(problem.keptAsPath);
}

void PLMShowSettingsLoadProblem(QWidget *window, const PLMSettingsLoadProblem &problem)
{
    const QString title = problem.kind == PLMSettingsLoadProblem::Kind::CannotSave
        ? QStringLiteral("Your settings cannot be saved.")
        : QStringLiteral("Your settings could not be read.");
    auto *alert = new QMessageBox(QMessageBox::Warning, QString(), title, QMessageBox::Ok, window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setInformativeText(PLMSettingsLoadProblemText(problem));
    // open() returns at once, so the alert lives on the heap and deletes itself when closed.
    alert->open();
}
