// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/chrome/PLMMainToolbar.h"

#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "ui/PLMMenuItems.h"

#include <QActionEvent>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

constexpr int kIconSize = 20;
constexpr int kSegmentWidth = 32;
constexpr int kControlHeight = 26;

// The plain buttons: the window's actions, with their short labels, tooltips
// and toolbar symbols.
struct ButtonItem {
    const char *identifier;
    PLMCommand command;
};

// One row per plain button. The same rows supply the item's menu name in displayName, its action
// in addItem and its symbol in applyIconColors, so a new plain button needs a row here and an
// entry in allowedItemIdentifiers, or it is filtered out.
constexpr ButtonItem kButtonItems[] = {
    {PLMMainToolbar::kBack, PLMCommand::GoBack},
    {PLMMainToolbar::kForward, PLMCommand::GoForward},
    {PLMMainToolbar::kFind, PLMCommand::ShowFind},
    {PLMMainToolbar::kInfo, PLMCommand::GetInfo},
    {PLMMainToolbar::kCompress, PLMCommand::CompressSelection},
    {PLMMainToolbar::kBackgroundTaskManager, PLMCommand::ShowBackgroundTaskManager},
    {PLMMainToolbar::kRefresh, PLMCommand::Refresh},
    {PLMMainToolbar::kConnections, PLMCommand::ShowConnections},
    {PLMMainToolbar::kSettings, PLMCommand::ShowSettings},
};

// Indexed by panel number: 0 sidebar, 1 preview, 2 shelf. This order must match kPanelCommands and
// the panelVisible hook, and the count of 3 in addItem. %1 takes the key text of the command.
constexpr const char *kPanelToolTips[] = {
    "Show or hide the Workspace Sidebar (%1).",
    "Show or hide the Preview Pane (%1).",
    "Show or hide the Collect Shelf (%1).",
};
constexpr PLMCommand kPanelCommands[]
    = {PLMCommand::ToggleSidebar, PLMCommand::ToggleSidePreview, PLMCommand::ToggleCollectShelf};
// Indexed by the number the viewMode hook returns, in step with kViewModeCommands: mode 1 checks
// the second button, whose tooltip is "Column View".
constexpr const char *kViewModeToolTips[] = {"List View", "Column View", "Icon View", "Large Icon View"};
constexpr PLMCommand kViewModeCommands[] = {PLMCommand::SetListViewMode, PLMCommand::SetColumnViewMode,
                                            PLMCommand::SetIconViewMode, PLMCommand::SetLargeIconViewMode};

// Null means the identifier is not a plain button, which is how addItem and displayName know to go
// on to the special items. The pointer leads into the constant table and stays valid.
const ButtonItem *buttonItem(const QString &identifier)
{
    for (const ButtonItem &item : kButtonItems) {
        if (identifier == QLatin1String(item.identifier)) {
            return &item;
        }
    }
    return nullptr;
}

// Plain buttons take the short label of their command. The other items have no single command, so
// their names stand here; an identifier in neither place comes back unchanged.
QString displayName(const QString &identifier)
{
    if (const ButtonItem *item = buttonItem(identifier)) {
        return PLMCommandShortLabel(item->command);
    }
    static const QHash<QString, QString> names = {
        {QLatin1String(PLMMainToolbar::kOptionalPanels), QStringLiteral("Workspace, Preview, and Collect Shelf")},
        {QLatin1String(PLMMainToolbar::kViewMode), QStringLiteral("View Mode")},
        {QLatin1String(PLMMainToolbar::kHidden), QStringLiteral("Hidden")},
        {QLatin1String(PLMMainToolbar::kQuickActions), QStringLiteral("Quick Actions")},
        {QLatin1String(PLMMainToolbar::kFlexibleSpace), QStringLiteral("Flexible Space")},
    };
    return names.value(identifier, identifier);
}

} // namespace

PLMToolbarActionButton::PLMToolbarActionButton(QWidget *parent) : QToolButton(parent)
{
}

// The symbol is kept as well as shown, because actionEvent needs it to put the icon back later.
void PLMToolbarActionButton::setSymbol(const QIcon &symbol)
{
    m_symbol = symbol;
    setIcon(symbol);
}

// QToolButton copies text, state and icon from its default action whenever that action changes,
// even when only its enabled state did. So the base class runs first and the kept symbol is set
// over its result; in the other order the menu icon would win. Until setSymbol is called there is
// nothing to restore and the action's own icon shows.
void PLMToolbarActionButton::actionEvent(QActionEvent *event)
{
    // A change of the action shows its icon again: the symbol stays.
    QToolButton::actionEvent(event);
    if (event->type() == QEvent::ActionChanged && !m_symbol.isNull()) {
        setIcon(m_symbol);
    }
}

// Uses the themed icon as a mask: it is rendered at device pixels, its colours are replaced by one
// colour, and the result is wrapped as an icon of 20 logical pixels.
QIcon PLMTintedToolbarSymbol(const QString &symbolName, const QColor &color, qreal devicePixelRatio)
{
    const QIcon themed = PLMMenuImageWithSymbols({symbolName});
    if (themed.isNull()) {
        return {};
    }
    // A ratio of zero or less would give an empty image, so it counts as 1. At a ratio of 1.5 the
    // bitmap is 30 by 30 pixels.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize pixels(qRound(kIconSize * ratio), qRound(kIconSize * ratio));
    QImage image = themed.pixmap(pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An icon may hand back another size than the one asked for. Scaling keeps the proportions, so
    // a symbol that is not square can still end up smaller on one side.
    if (image.size() != pixels) {
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    {
        // The inner block ends the painter before the image is read again below.
        QPainter painter(&image);
        // SourceAtop keeps the alpha of the image and replaces only its colour: with an opaque
        // colour, a pixel of alpha 128 keeps alpha 128 and an empty one stays empty. Smooth edges
        // survive this way. An invalid colour falls back to black.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(image.rect(), color.isValid() ? color : QColor(Qt::black));
    }
    image.setDevicePixelRatio(ratio);
    QIcon icon;
    // The same bitmap in every mode: the colour is the point.
    const QPixmap pixmap = QPixmap::fromImage(image);
    // Disabled is not given a bitmap, so Qt derives the greyed look from the normal one.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
        icon.addPixmap(pixmap, mode);
    }
    return icon;
}

// The hooks are stored first because building the items already calls them: a plain button whose
// action the window cannot supply yet is left out until the next rebuild. The window's actions
// must therefore exist before the toolbar does.
PLMMainToolbar::PLMMainToolbar(Hooks hooks, QWidget *parent) : QToolBar(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("PLMMainToolbar"));
    setWindowTitle(QStringLiteral("Toolbar"));
    // Style and icon size are set before the items are built, since addItem copies both into each
    // plain button.
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kIconSize, kIconSize));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Not persisted, so a toolbar the user never changed stays unsaved and savedItemIdentifiers
    // can still add the quick actions item to it at a later start.
    setItemIdentifiers(savedItemIdentifiers(), false);
}

// The order here is the order of the check items in the customisation menu. The list is also the
// filter that saved and passed identifiers must get through.
const QStringList &PLMMainToolbar::allowedItemIdentifiers()
{
    static const QStringList identifiers = {
        QLatin1String(kBack),     QLatin1String(kForward),       QLatin1String(kOptionalPanels),
        QLatin1String(kViewMode), QLatin1String(kHidden),        QLatin1String(kFind),
        QLatin1String(kInfo),     QLatin1String(kCompress),      QLatin1String(kBackgroundTaskManager),
        QLatin1String(kRefresh),  QLatin1String(kConnections),   QLatin1String(kQuickActions),
        QLatin1String(kSettings), QLatin1String(kFlexibleSpace),
    };
    return identifiers;
}

const QStringList &PLMMainToolbar::defaultItemIdentifiers()
{
    static const QStringList identifiers = {
        QLatin1String(kBack),           QLatin1String(kForward),
        QLatin1String(kOptionalPanels), QLatin1String(kFlexibleSpace),
        QLatin1String(kViewMode),       QLatin1String(kHidden),
        QLatin1String(kFind),           QLatin1String(kInfo),
        QLatin1String(kCompress),       QLatin1String(kBackgroundTaskManager),
        QLatin1String(kRefresh),        QLatin1String(kConnections),
        QLatin1String(kSettings),
    };
    return identifiers;
}

// Takes one of two paths: without a stored list the defaults apply, otherwise the stored list is
// filtered. For example, a list of Find, the number 7, Find again and an unknown name yields Find
// alone.
QStringList PLMMainToolbar::savedItemIdentifiers()
{
    const QVariant stored = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMMainToolbarItemsKey));
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) {
        // The default set gains the quick actions menu once an action asks
        // for the toolbar (answered without decoding the actions).
        QStringList identifiers = defaultItemIdentifiers();
        if (PLMQuickActionStore::sharedStore().hasToolbarActionsWithoutLoading()) {
            // Inserted at the index of Settings, which the default list contains: Settings moves
            // from index 12 to 13 and the new item takes 12.
            identifiers.insert(identifiers.indexOf(QLatin1String(kSettings)), QLatin1String(kQuickActions));
        }
        return identifiers;
    }
    QStringList identifiers;
    for (const QVariant &value : stored.toList()) {
        // An entry that is not a string becomes an empty identifier, which the allowed list then
        // rejects.
        const QString identifier = value.typeId() == QMetaType::QString ? value.toString() : QString();
        if (allowedItemIdentifiers().contains(identifier) && !identifiers.contains(identifier)) {
            identifiers.append(identifier);
        }
    }
    // A damaged value that names nothing allowed is as if absent; an empty
    // list is the user's choice.
    if (identifiers.isEmpty() && !stored.toList().isEmpty()) {
        return defaultItemIdentifiers();
    }
    return identifiers;
}

// The one place where items are built; the constructor, the check items and the reset all come
// through here. Everything old is destroyed first, so pointers from widgetForItem, actionForItem
// or panelButton to the toolbar's own objects do not outlive a call.
void PLMMainToolbar::setItemIdentifiers(const QStringList &identifiers, bool persist)
{
    // Removing an action leaves it (and a widget it shows) alive.
    const QList<QAction *> old = actions();
    clear();
    qDeleteAll(old);
    // The map holds plain pointers to the actions just deleted, so it must be emptied before
    // anything looks an item up. The guarded pointers to the hidden button, the view mode group
    // and the menu turn null by themselves.
    m_actions.clear();
    m_panelButtons.clear();
    m_viewModeButtons.clear();
    m_identifiers.clear();
    for (const QString &identifier : identifiers) {
        if (allowedItemIdentifiers().contains(identifier) && !m_identifiers.contains(identifier)) {
            // Recorded before the item is built, so an identifier whose action is not available
            // stays in the user's choice although no button appears for it.
            m_identifiers.append(identifier);
            addItem(identifier);
        }
    }
    // addItem creates buttons without symbols or check states; this call supplies both, so it has
    // to follow the loop.
    applyIconColors();
    if (persist) {
        // Saves the filtered list, not the argument, so duplicates and unknown names are not
        // written.
        PLMSettingsStore::sharedStore().setLayoutValue(m_identifiers, QLatin1String(PLMMainToolbarItemsKey));
    }
}

void PLMMainToolbar::setItemShown(const QString &identifier, bool shown)
{
    // Must be a copy: setItemIdentifiers empties m_identifiers before it reads its argument, so
    // passing the member itself would build an empty toolbar.
    QStringList identifiers = m_identifiers;
    // Asking for the state an item already has does nothing, which avoids a needless rebuild and
    // save.
    if (shown == identifiers.contains(identifier) || !allowedItemIdentifiers().contains(identifier)) {
        return;
    }
    if (!shown) {
        identifiers.removeAll(identifier);
    } else if (identifier == QLatin1String(kQuickActions) && identifiers.contains(QLatin1String(kSettings))) {
        // Quick Actions goes just before Settings, the same place savedItemIdentifiers gives it.
        // Other items are added at the end, so hiding an item and showing it again can move it.
        identifiers.insert(identifiers.indexOf(QLatin1String(kSettings)), identifier);
    } else {
        identifiers.append(identifier);
    }
    setItemIdentifiers(identifiers, true);
}

// The check marks are a snapshot of m_identifiers at the time of the call, so the menu is made
// anew for each opening. The caller's parent owns it.
QMenu *PLMMainToolbar::makeCustomisationMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const QString &identifier : allowedItemIdentifiers()) {
        QAction *action = menu->addAction(displayName(identifier));
        action->setCheckable(true);
        action->setChecked(m_identifiers.contains(identifier));
        connect(action, &QAction::toggled, this, [this, identifier](bool on) { setItemShown(identifier, on); });
    }
    menu->addSeparator();
    QAction *reset = menu->addAction(QStringLiteral("Restore Default Items"));
    connect(reset, &QAction::triggered, this, [this] { setItemIdentifiers(defaultItemIdentifiers(), true); });
    return menu;
}

void PLMMainToolbar::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeCustomisationMenu(this);
    // popup() returns at once while the menu is still open, so the menu cannot be deleted here; it
    // frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// Colour and pixel ratio are read at each call and fixed in the bitmap. After a change of either,
// applyIconColors has to run before the buttons show it.
QIcon PLMMainToolbar::symbol(const QString &name) const
{
    const QColor color = m_hooks.iconColor ? m_hooks.iconColor() : palette().color(QPalette::ButtonText);
    return PLMTintedToolbarSymbol(name, color, devicePixelRatioF());
}

// Makes the buttons look like one segmented control: no gaps, equal fixed sizes. The layout hands
// the buttons to the row, so deleting the row deletes them too.
QWidget *PLMMainToolbar::segmentRow(const QList<QToolButton *> &buttons)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton *button : buttons) {
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(16, 16));
        button->setFixedSize(kSegmentWidth, kControlHeight);
        layout->addWidget(button);
    }
    // Three panel buttons give a row of 96 by 26, four view mode buttons one of 128 by 26.
    row->setFixedSize(kSegmentWidth * int(buttons.size()), kControlHeight);
    return row;
}

// Goes through the window's action rather than the run hook, so a disabled action does nothing.
// Without a hook or an action the call has no effect.
void PLMMainToolbar::trigger(PLMCommand command) const
{
    if (QAction *action = m_hooks.action ? m_hooks.action(command) : nullptr) {
        action->trigger();
    }
}

// Builds one item and enters the action made by addWidget in m_actions, which the lookups and
// applyIconColors rely on. The caller has already checked that the identifier is allowed and not a
// duplicate.
void PLMMainToolbar::addItem(const QString &identifier)
{
    if (const ButtonItem *item = buttonItem(identifier)) {
        QAction *action = m_hooks.action ? m_hooks.action(item->command) : nullptr;
        if (!action) {
            return;
        }
        auto *button = new PLMToolbarActionButton;
        button->setObjectName(identifier);
        button->setAutoRaise(true);
        // A click on the button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(toolButtonStyle());
        button->setIconSize(iconSize());
        // A widget put in with addWidget is not kept in step by the toolbar itself, so the button
        // follows later changes of style and icon size through these signals. The connections end
        // with the button.
        connect(this, &QToolBar::toolButtonStyleChanged, button, &QToolButton::setToolButtonStyle);
        connect(this, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
        // The window's own action: its short label, its tooltip with the
        // key, its state from the window's snapshot.
        button->setDefaultAction(action);
        // Stores the wrapper action of the toolbar, not the window's action; actionForItem makes
        // up for the difference.
        m_actions.insert(identifier, addWidget(button));
        return;
    }
    if (identifier == QLatin1String(kFlexibleSpace)) {
        auto *spacer = new QWidget;
        // The expanding width takes up the free space and pushes the items after it toward the far
        // end.
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_actions.insert(identifier, addWidget(spacer));
        return;
    }
    if (identifier == QLatin1String(kOptionalPanels) || identifier == QLatin1String(kViewMode)) {
        const bool panels = identifier == QLatin1String(kOptionalPanels);
        QList<QToolButton *> buttons;
        // These counts must equal the lengths of the panel and view mode tables, which are indexed
        // without a further check.
        const int count = panels ? 3 : 4;
        for (int index = 0; index < count; ++index) {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("%1.%2").arg(identifier).arg(index));
            if (panels) {
                button->setToolTip(
                    QString::fromLatin1(kPanelToolTips[index]).arg(PLMCommandKeyText(kPanelCommands[index])));
                // A click has already flipped the checkable button by the time this runs. Reading
                // the state back afterwards corrects it when the command did not change the panel,
                // for instance because its action is disabled.
                connect(button, &QToolButton::clicked, this, [this, index] {
                    trigger(kPanelCommands[index]);
                    updateOptionalPanelsState();
                });
                m_panelButtons.append(button);
            } else {
                button->setToolTip(QLatin1String(kViewModeToolTips[index]));
                connect(button, &QToolButton::clicked, this, [this, index] {
                    trigger(kViewModeCommands[index]);
                    updateViewModeControl();
                });
                m_viewModeButtons.append(button);
            }
            buttons.append(button);
        }
        QWidget *row = segmentRow(buttons);
        row->setObjectName(identifier);
        if (!panels) {
            // Only the view modes get an exclusive group, as the panels are independent of each
            // other. The group is a child of the row and goes away with it at the next rebuild.
            m_viewModeGroup = new QButtonGroup(row);
            m_viewModeGroup->setExclusive(true);
            for (QToolButton *button : buttons) {
                m_viewModeGroup->addButton(button);
            }
        }
        m_actions.insert(identifier, addWidget(row));
        return;
    }
    if (identifier == QLatin1String(kHidden)) {
        auto *button = new QToolButton;
        button->setObjectName(identifier);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFixedSize(kSegmentWidth, kControlHeight);
        // Shown only until the first updateHiddenState, which replaces it with a text for the
        // current state.
        button->setToolTip(QStringLiteral("Show or hide dotfiles and hidden files in the active pane"));
        connect(button, &QToolButton::clicked, this, [this] {
            trigger(PLMCommand::ToggleHidden);
            updateHiddenState();
        });
        m_hiddenButton = button;
        m_actions.insert(identifier, addWidget(button));
        return;
    }
    if (identifier == QLatin1String(kQuickActions)) {
        auto *button = new QToolButton;
        button->setObjectName(identifier);
        button->setText(QStringLiteral("Quick Actions"));
        button->setToolTip(QStringLiteral("Run Quick Actions chosen for the toolbar"));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The button has no action of its own, so a press opens the menu directly.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        auto *menu = new QMenu(QStringLiteral("Quick Actions"), button);
        // Filled at each opening, so changes in the store appear without a rebuild of the toolbar,
        // and the actions are not fetched from the store before they are needed.
        connect(menu, &QMenu::aboutToShow, this, [this] { fillQuickActionsMenu(); });
        button->setMenu(menu);
        m_quickActionsMenu = menu;
        m_actions.insert(identifier, addWidget(button));
    }
}

void PLMMainToolbar::fillQuickActionsMenu()
{
    if (!m_quickActionsMenu) {
        return;
    }
    // Deletes the entries of the last opening, which the menu owns, along with their connections.
    m_quickActionsMenu->clear();
    // Only the actions marked for the toolbar are offered here.
    QList<PLMQuickAction> actions = PLMQuickActionStore::sharedStore().actions();
    actions.removeIf([](const PLMQuickAction &action) { return !action.showsInToolbar; });
    if (actions.isEmpty()) {
        // A disabled entry tells the user why there is nothing to choose; an empty menu would not
        // open visibly.
        m_quickActionsMenu->addAction(QStringLiteral("No Quick Actions"))->setEnabled(false);
        return;
    }
    for (const PLMQuickAction &quickAction : actions) {
        QAction *action = m_quickActionsMenu->addAction(quickAction.name);
        // Copied so that the handler can carry it by value: it runs after this function has
        // returned, when the local list is gone.
        const QString identifier = quickAction.identifier;
        connect(action, &QAction::triggered, this, [this, identifier] {
            if (m_hooks.run) {
                m_hooks.run(PLMCommand::RunQuickAction, identifier);
            }
        });
    }
}

// Null for an item that is not in the toolbar or whose button could not be built.
QWidget *PLMMainToolbar::widgetForItem(const QString &identifier) const
{
    QAction *action = m_actions.value(identifier);
    return action ? widgetForAction(action) : nullptr;
}

// For the rows, the spacer, the hidden toggle and Quick Actions this is the toolbar's wrapper
// action, which triggers no command; for a plain button it is the window's action.
QAction *PLMMainToolbar::actionForItem(const QString &identifier) const
{
    // A plain button stands for the window's action.
    if (auto *button = qobject_cast<PLMToolbarActionButton *>(widgetForItem(identifier))) {
        return button->defaultAction();
    }
    return m_actions.value(identifier);
}

// A number out of range, or a toolbar without the panel item, gives null.
QToolButton *PLMMainToolbar::panelButton(int panel) const
{
    return m_panelButtons.value(panel);
}

QToolButton *PLMMainToolbar::viewModeButton(int mode) const
{
    return m_viewModeButtons.value(mode);
}

// Redraws the symbols and takes the check marks from the window. Without the panelVisible hook
// each panel counts as hidden. When the item is not shown the list is empty and nothing happens.
void PLMMainToolbar::updateOptionalPanelsState()
{
    for (int panel = 0; panel < m_panelButtons.size(); ++panel) {
        if (QToolButton *button = m_panelButtons.at(panel)) {
            button->setIcon(symbol(PLMCommandToolbarSymbol(kPanelCommands[panel])));
            button->setChecked(m_hooks.panelVisible && m_hooks.panelVisible(panel));
        }
    }
}

void PLMMainToolbar::updateViewModeControl()
{
    const int mode = m_hooks.viewMode ? m_hooks.viewMode() : 0;
    for (int index = 0; index < m_viewModeButtons.size(); ++index) {
        if (QToolButton *button = m_viewModeButtons.at(index)) {
            button->setIcon(symbol(PLMCommandToolbarSymbol(kViewModeCommands[index])));
            // The exclusive group ignores unchecking its current button, so the change takes
            // effect when the new one is checked. Going from mode 0 to 2, button 0 stays on until
            // index 2 switches it off. With a mode outside the range the old button remains
            // checked.
            button->setChecked(index == mode);
        }
    }
}

// Symbol, tooltip and check mark come from one reading of the hook, so they agree with each other.
// Without the hook, files count as hidden.
void PLMMainToolbar::updateHiddenState()
{
    if (!m_hiddenButton) {
        return;
    }
    const bool shown = m_hooks.showsHidden && m_hooks.showsHidden();
    m_hiddenButton->setIcon(symbol(shown ? QStringLiteral("eye") : QStringLiteral("eye.slash")));
    m_hiddenButton->setToolTip(shown ? QStringLiteral("Hidden files are visible in the active pane")
                                     : QStringLiteral("Hidden files are hidden in the active pane"));
    m_hiddenButton->setChecked(shown);
}

// Has to run after each rebuild and whenever the icon colour changes. Items not in the toolbar
// give a null widget and are passed over.
void PLMMainToolbar::applyIconColors()
{
    for (const ButtonItem &item : kButtonItems) {
        if (auto *button = qobject_cast<PLMToolbarActionButton *>(widgetForItem(QLatin1String(item.identifier)))) {
            button->setSymbol(symbol(PLMCommandToolbarSymbol(item.command)));
        }
    }
    if (m_quickActionsMenu) {
        // The menu pointer only tells that the item is built; the symbol belongs to the button
        // that carries the menu.
        if (auto *button = qobject_cast<QToolButton *>(widgetForItem(QLatin1String(kQuickActions)))) {
            button->setIcon(symbol(PLMCommandToolbarSymbol(PLMCommand::RunQuickAction)));
        }
    }
    updateViewModeControl();
    updateOptionalPanelsState();
    updateHiddenState();
}
