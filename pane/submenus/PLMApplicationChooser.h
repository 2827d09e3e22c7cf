// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QListWidget;

// A window that lists the desktop entries of the XDG applications folders
// (the ones shown in menus), with a field that narrows the list by name: the
// Open With submenu's "Other..." and the Quick Actions window's "Choose…". The entries are read on the global
// queue; the list shows "Loading…" until they arrive. Not modal. Main
// thread.
class PLMApplicationChooser final : public QDialog
{
    Q_OBJECT

public:
    // Shows a new chooser over `parent`; `chosen` gets the chosen desktop
    // entry's path when the user confirms. The chooser deletes itself when
    // closed.
    static PLMApplicationChooser *choose(QWidget *parent, std::function<void(const QString &path)> chosen);

    QListWidget *list() const { return m_list; }
    QLineEdit *filterField() const { return m_filter; }
    // Whether the entries arrived.
    bool isLoaded() const { return m_loaded; }

private:
    explicit PLMApplicationChooser(QWidget *parent);
    void applyFilter(const QString &text);
    void confirm();

    QLineEdit *m_filter = nullptr;
    QListWidget *m_list = nullptr;
    std::function<void(const QString &)> m_chosen;
    bool m_loaded = false;
};
