// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/settings/PLMSettingsWindowController.h"

#include "core/PLMSettingsStore.h"
#include "features/settings/PLMMainWindowResetSettings.h"
#include "features/settings/PLMSettingsHotkeysPage.h"
#include "features/settings/PLMSettingsPages.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

// Runs the settings window: a section list, a heading and one page at a time, kept in step by
// showSection. The table here fixes the order of the rows, and its identifiers link a row to its
// page in pageFor. A click on a row reaches showSection through currentRowChanged; other callers
// name a section, and the row is then moved without a signal. All pages build from one shared
// PLMSettingsControls, whose callback rebuilds the section in m_current. The event filter on the
// window rebuilds the Appearance page on palette changes and ends shortcut learning when the
// window is left.
const QList<PLMSettingsWindowController::Section> &PLMSettingsWindowController::sections()
{
    static const QList<Section> list{
        {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("sidebar.left")},
        {QStringLiteral("view"), QStringLiteral("View"), QStringLiteral("list.bullet.rectangle")},
        {QStringLiteral("hotkeys"), QStringLiteral("Hotkeys"), QStringLiteral("command")},
        {QStringLiteral("appearance"), QStringLiteral("Appearance"), QStringLiteral("paintpalette")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy"), QStringLiteral("hand.raised")},
        {QStringLiteral("archive"), QStringLiteral("Archive tool"), QStringLiteral("archivebox")},
        {QStringLiteral("advanced"), QStringLiteral("Advanced"), QStringLiteral("gearshape.2")},
    };
    return list;
}

PLMSettingsWindowController::PLMSettingsWindowController(QObject *parent)
    : PLMWindowController(new QWidget, parent)
    , m_controls(std::make_unique<PLMSettingsControls>(PLMSettingsStore::sharedStore(), window(), this,
                                                       [this] { showSection(m_current); }))
    , m_hotkeys(new PLMSettingsHotkeysPage(window(), this))
{
    // Each identifier in sections() except "hotkeys" needs an entry here. Without one, pageFor
    // would show the General page under the other section's title.
    m_pages.emplace(QStringLiteral("general"), std::make_unique<PLMSettingsGeneralPage>());
    m_pages.emplace(QStringLiteral("view"), std::make_unique<PLMSettingsViewPage>());
    m_pages.emplace(QStringLiteral("appearance"), std::make_unique<PLMSettingsAppearancePage>());
    m_pages.emplace(QStringLiteral("privacy"), std::make_unique<PLMSettingsPrivacyPage>());
    m_pages.emplace(QStringLiteral("archive"), std::make_unique<PLMSettingsArchivePage>());
    m_pages.emplace(QStringLiteral("advanced"), std::make_unique<PLMSettingsAdvancedPage>());
    // Needs m_controls, m_hotkeys and m_pages in place, because it ends by selecting row 0, which
    // already builds the first page.
    buildUI();
    PLMApplySystemWindowAppearance(window());
    // Installed last, so events sent to the window while it is being built do not reach
    // eventFilter.
    window()->installEventFilter(this);
}

PLMSettingsWindowController::~PLMSettingsWindowController() = default;

void PLMSettingsWindowController::setCollectionSwitch(std::function<void(bool enabled)> change)
{
    m_controls->setCollectionSwitch(std::move(change));
}

QTableView *PLMSettingsWindowController::hotkeyTable() const
{
    return m_hotkeys->hotkeyTable();
}

bool PLMSettingsWindowController::isLearning() const
{
    return m_hotkeys->isLearning();
}

void PLMSettingsWindowController::buildUI()
{
    QWidget *w = window();
    w->setWindowTitle(QStringLiteral("Pelmar Settings"));
    // Wide enough for the widest page (the hotkey table, the extension
    // fields) beside the sections, without a horizontal scroll bar.
    w->resize(1040, 640);
    w->setMinimumSize(760, 500);
    auto *split = new QSplitter(Qt::Horizontal, w);
    auto *outer = new QHBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    m_sectionList = new QListWidget;
    m_sectionList->setFixedWidth(230);
    // Rows are added in the order of sections(), since the handler below and showSection both use
    // the row number as an index into that table.
    for (const Section &section : sections()) {
        auto *item = new QListWidgetItem(QIcon::fromTheme(PLMIconNameForSymbol(section.symbolName)), section.title);
        item->setData(Qt::UserRole, section.identifier);
        item->setSizeHint(QSize(220, 30));
        m_sectionList->addItem(item);
    }
    split->addWidget(m_sectionList);

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 26, 0, 0);
    rightLayout->setSpacing(16);
    m_title = new QLabel(QStringLiteral("General"));
    QFont heading = m_title->font();
    heading.setPointSize(24);
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    m_title->setContentsMargins(26, 0, 26, 0);
    rightLayout->addWidget(m_title);
    m_host = new QWidget;
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_host, 1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);

    connect(m_sectionList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports -1 when no row is current; the page shown then stays.
        if (row >= 0 && row < sections().size()) {
            showSection(sections().at(row).identifier);
        }
    });
    // Emits currentRowChanged, and so builds the first page through showSection. It must follow
    // the connect and the creation of m_title and m_host, which showSection uses.
    m_sectionList->setCurrentRow(0);
}

PLMSettingsWindowController *PLMSettingsWindowController::showForWindow(PLMWindowHost &host)
{
    QObject *owner = host.hostObject();
    // The controller is created as a direct child of the host object, so this search finds the one
    // made earlier, and the owner deletes it along with itself.
    auto *settings = owner->findChild<PLMSettingsWindowController *>(QString(), Qt::FindDirectChildrenOnly);
    if (!settings) {
        settings = new PLMSettingsWindowController(owner);
    }
    settings->showWindow();
    return settings;
}

void PLMSettingsWindowController::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowSettings, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { showForWindow(host); });
    registrar.add(
        PLMCommand::ResetSettingsToDefaults, PLMCommandTarget::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMMainWindowResetSettings::confirmReset(host); });
    registrar.addMenuItems(PLMMenuBarMenu::Application, 12,
                           {PLMCommand::ShowSettings, PLMCommand::ResetSettingsToDefaults});
    registrar.addMenuItems(PLMMenuBarMenu::More, 10, {{PLMCommand::ShowSettings, "Settings"}});
}

void PLMSettingsWindowController::showWindow()
{
    PLMWindowController::showWindow();
    // Runs on each showing, also for a window that is already open.
    center();
}

void PLMSettingsWindowController::showSection(const QString &identifier)
{
    // An identifier that matches nothing leaves the index at 0, the General section.
    qsizetype index = 0;
    for (qsizetype i = 0; i < sections().size(); ++i) {
        if (sections().at(i).identifier == identifier) {
            index = i;
        }
    }
    const Section &section = sections().at(index);
    if (section.identifier != QLatin1String("hotkeys") && isLearning()) {
        m_hotkeys->finishLearning();
    }
    // The argument may be a reference to m_current itself, as in showSection(m_current), so the
    // lookup by identifier has to be finished before this assignment.
    m_current = section.identifier;
    m_title->setText(section.title);
    if (m_sectionList->currentRow() != index) {
        // Without the blocker the row change would enter showSection again and build the page
        // twice.
        const QSignalBlocker blocker(m_sectionList);
        m_sectionList->setCurrentRow(int(index));
    }
    if (m_page) {
        m_hotkeys->forgetWidgets();
        // Later: a page may be rebuilt from one of its own controls' signals.
        m_page->hide();
        // Until the event loop deletes it, the old page remains a child of m_host. Being hidden it
        // gets no room in the layout, and control() searches only m_page, so a lookup by key does
        // not find the old controls.
        m_page->deleteLater();
    }
    m_page = new QScrollArea;
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->setWidgetResizable(true);
    m_page->setWidget(pageFor(section.identifier).build(*m_controls));
    m_host->layout()->addWidget(m_page);
}

PLMSettingsPage &PLMSettingsWindowController::pageFor(const QString &identifier) const
{
    if (identifier == QLatin1String("hotkeys")) {
        return *m_hotkeys;
    }
    const auto page = m_pages.find(identifier);
    // The map's at() throws when "general" is missing, so that entry has to stay registered.
    return page != m_pages.end() ? *page->second : *m_pages.at(QStringLiteral("general"));
}

bool PLMSettingsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == window()) {
        // The rebuild is queued so that the page is not replaced while the palette event is still
        // being delivered. The lambda reads m_current only when it runs, so a section chosen in
        // the meantime is the one rebuilt.
        if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange)
            && m_current == QLatin1String("appearance")) {
            // The wells' fallbacks follow light and dark.
            QMetaObject::invokeMethod(
                this, [this] { showSection(m_current); }, Qt::QueuedConnection);
        }
        // Learning ends with the window's activation.
        if (isLearning() && !m_hotkeys->isAsking() && (type == QEvent::Hide || type == QEvent::WindowDeactivate)) {
            m_hotkeys->finishLearning();
        }
    }
    // Nothing is consumed here; the base class sees each event too.
    return PLMWindowController::eventFilter(watched, event);
}
