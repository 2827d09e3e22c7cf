// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/info/PLMInfoFacts.h"
#include "jobs/info/PLMInfoPermissions.h"
#include "ui/PLMWindowController.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <memory>

class PLMCommandRegistrar;
class PLMWindowHost;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

// The Get Info window of one or several local items. It opens at once with
// placeholders; the first item's facts, the modes of all items and, for
// several, the totals of everything below them are read on workers and
// filled in as they arrive. Closing the window stops the walk.
//
// The permission editor shows one box per read, write and execute bit, mixed
// where the items differ. OK changes only the boxes the user changed, on
// every item but symbolic links, each keeping its other bits; at the first
// item refused for lack of permission it offers the administrator change for
// that item alone. Main thread only.
class PLMInfoWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    PLMInfoWindowController(PLMWindowHost &host, QList<QUrl> urls);
    ~PLMInfoWindowController() override;

    const QList<QUrl> &urls() const { return m_urls; }
    // The value label of a row ("Size:", "Owner:" …), or null.
    QLabel *valueLabel(const QString &label) const;
    // The box of bit `bit` (0400 … 01).
    QCheckBox *permissionBox(quint32 bit) const;
    QPushButton *okButton() const { return m_ok; }
    // Facts (and, for several items, the totals) have arrived.
    bool isFilledIn() const { return m_factsShown && m_totalsShown; }

private:
    struct Row {
        QString label;
        QLabel *name = nullptr;
        QLabel *value = nullptr;
    };
    void build();
    void addRow(QGridLayout *grid, const QString &label);
    void setValue(const QString &label, const QString &value);
    void setRowVisible(const QString &label, bool visible);
    void readFacts();
    void showFacts(const PLMInfoFacts &first, const QList<std::optional<quint32>> &modes);
    void walkTotals();
    void loadPreview(const QByteArray &path);
    void apply();
    void finishApply(qsizetype failedIndex, quint32 failedMode, int errorNumber);
    std::array<PLMPermissionBox, 9> boxStates() const;

    // The window that opened it, while its object lives.
    PLMWindowHost *m_host;
    QPointer<QObject> m_hostAlive;
    QList<QUrl> m_urls;
    QList<Row> m_rows;
    std::array<QCheckBox *, 9> m_boxes{};
    std::array<PLMPermissionBox, 9> m_initialBoxes{};
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_factsShown = false;
    bool m_totalsShown = false;
    bool m_applying = false;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

// Get Info: the active pane's selected items, else its shown selection, else
// its folder; local items only (elsewhere nothing opens). Main thread.
void PLMGetInfo(PLMWindowHost &host);
// Puts Get Info into the command registry.
void PLMRegisterInfoCommands(PLMCommandRegistrar &registrar);
