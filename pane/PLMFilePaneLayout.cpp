// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"

QWidget *PLMFilePaneViewController::view()
{
    if (m_rootView) {
        return m_rootView;
    }
    auto *root = new PLMFilePaneRootView(m_model.get());
    root->selectedRowsProvider = [this] { return selectedRows(); };
    m_rootView = root;
    m_view = root;
    // The window may destroy the widgets before the pane.
    connect(root, &QObject::destroyed, this, [this] { m_view = nullptr; });
    return root;
}
