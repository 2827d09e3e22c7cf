// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/templates/PLMTemplatesWindowController.h"

#include "core/PLMKeymap.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"
#include "viewers/PLMTextFindBar.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs the window that edits new-file templates, with a list at the left and a form at the right.
// m_templates is the copy of the store's list that the rows stand for, index by index, and
// m_editingTemplate is the copy the form was filled from, which for a new template has no row.
// Selecting a row fills the form; saving and removing go to the store, and the rows are read again
// when the store's change notification arrives. Filling the list blocks its signals, since a
// selection signal would refill the form and lose what was typed.
const char *const kBuiltInNote = "Built-in templates are read-only. Duplicate one with + to customize it.";
const char *const kTokensNote = "Tokens work in content and file names: {{name}}, {{date}}, {{time}}, {{year}}";

// The symbol in one colour: secondary for a built-in, the accent for the
// user's own.
QIcon tintedSymbol(const QString &symbol, const QColor &colour)
{
    const QIcon icon = PLMMenuImageWithSymbols({symbol, QStringLiteral("doc.text")});
    QPixmap pixmap = icon.pixmap(18, 18);
    if (pixmap.isNull()) {
        // No icon in the theme: an empty one of the same size keeps the
        // row's name in line with the others.
        QPixmap empty(18, 18);
        empty.fill(Qt::transparent);
        return QIcon(empty);
    }
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency of what is already painted and replaces its colour, so the
    // fill below colours the symbol's shape and not the square around it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    // Painting has to end before the pixmap is handed on to the icon.
    painter.end();
    return QIcon(pixmap);
}

// The fixed title width makes the controls of all rows start at the same x. The new widget has no
// parent until the caller adds it to a layout.
QWidget *row(const QString &label, QWidget *control)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *title = new QLabel(label);
    title->setFixedWidth(72);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(control, 1, Qt::AlignVCenter);
    return widget;
}

// A button with an icon shows no text, so the accessible name is what tells a screen reader its
// purpose. The fallback text appears only when no icon was found.
QToolButton *stripButton(const QString &symbol, const QString &fallback, const QString &accessibleName)
{
    auto *button = new QToolButton;
    button->setFixedSize(28, 24);
    const QIcon icon = PLMMenuImageWithSymbols({symbol});
    if (icon.isNull()) {
        button->setText(fallback);
    } else {
        button->setIcon(icon);
    }
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace

// The new widget is handed to the base class and reached through window() from then on.
PLMTemplatesWindowController::PLMTemplatesWindowController(QObject *parent) : PLMWindowController(new QWidget, parent)
{
    QWidget *shown = window();
    shown->setWindowTitle(QStringLiteral("New-File Templates"));
    shown->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    shown->resize(760, 500);
    shown->setMinimumSize(700, 470);
    // The widgets must exist before the observers are added and the list is loaded, because all of
    // these callbacks use m_tableView without checking it.
    buildUI();
    // The callback captures this, so the registration held in the member must not outlive the
    // controller.
    m_templatesObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMNewFileTemplatesDidChangeNotification), nullptr,
        [this](const PLMNotification &) { reloadTemplates(); });
    // A changed setting only restyles the window and tints the icons again; the rows and the form
    // stay as they are.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, [this](const PLMNotification &) { applyTheme(); });
    // Nothing is selected yet, so this first load selects the first template and fills the form
    // from it.
    reloadTemplates();
}

PLMTemplatesWindowController::~PLMTemplatesWindowController() = default;

PLMTemplatesWindowController &PLMTemplatesWindowController::showFor(PLMWindowHost &host)
{
    QObject *window = host.hostObject();
    // There is one editor for each host object: it is created as a direct child of that object,
    // found there by its type the next time, and destroyed together with it.
    auto *editor = window->findChild<PLMTemplatesWindowController *>(QString(), Qt::FindDirectChildrenOnly);
    if (!editor) {
        editor = new PLMTemplatesWindowController(window);
    }
    // An editor that was already there may have been closed for a while, so its list is read
    // again; for a new one this repeats the load in the constructor.
    editor->reloadTemplates();
    editor->showWindow();
    editor->center();
    editor->window()->activateWindow();
    return *editor;
}

void PLMTemplatesWindowController::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ManageNewFileTemplates, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { showFor(host); });
    registrar.addMenuItems(PLMMenuBarMenu::Files, 45, {PLMCommand::ManageNewFileTemplates});
}

void PLMTemplatesWindowController::buildUI()
{
    auto *outer = new QHBoxLayout(window());
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setHandleWidth(1);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    m_tableView = new QListWidget;
    m_tableView->setObjectName(QStringLiteral("template"));
    m_tableView->setIconSize(QSize(18, 18));
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list may measure one row for all of them, which holds because fillRows() gives every row
    // the same height.
    m_tableView->setUniformItemSizes(true);
    leftLayout->addWidget(m_tableView, 1);
    auto *strip = new QWidget;
    strip->setFixedHeight(38);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 7, 8, 7);
    stripLayout->setSpacing(2);
    m_addButton = stripButton(QStringLiteral("plus"), QStringLiteral("+"), QStringLiteral("New Template"));
    m_addButton->setToolTip(QStringLiteral("New Custom Template"));
    m_removeButton = stripButton(QStringLiteral("minus"), QStringLiteral("−"), QStringLiteral("Remove Template"));
    stripLayout->addWidget(m_addButton);
    stripLayout->addWidget(m_removeButton);
    stripLayout->addStretch(1);
    leftLayout->addWidget(strip);
    split->addWidget(left);

    auto *right = new QWidget;
    auto *stack = new QVBoxLayout(right);
    stack->setContentsMargins(20, 17, 20, 14);
    stack->setSpacing(9);
    m_nameField = new QLineEdit;
    m_nameField->setPlaceholderText(QStringLiteral("Template name"));
    m_fileNameField = new QLineEdit;
    m_fileNameField->setPlaceholderText(QStringLiteral("example.txt"));
    m_shortcutField = new QLineEdit;
    m_shortcutField->setPlaceholderText(QStringLiteral("Optional, for example Ctrl+Opt+N"));
    stack->addWidget(row(QStringLiteral("Name"), m_nameField));
    stack->addWidget(row(QStringLiteral("File name"), m_fileNameField));
    stack->addWidget(row(QStringLiteral("Shortcut"), m_shortcutField));
    auto *switches = new QWidget;
    auto *switchesLayout = new QHBoxLayout(switches);
    switchesLayout->setContentsMargins(0, 0, 0, 0);
    switchesLayout->setSpacing(13);
    m_paletteButton = new QCheckBox(QStringLiteral("Palette"));
    m_fileMenuButton = new QCheckBox(QStringLiteral("File menu"));
    m_contextMenuButton = new QCheckBox(QStringLiteral("Context menu"));
    switchesLayout->addWidget(m_paletteButton);
    switchesLayout->addWidget(m_fileMenuButton);
    switchesLayout->addWidget(m_contextMenuButton);
    switchesLayout->addStretch(1);
    stack->addWidget(row(QStringLiteral("Show in"), switches));
    auto *contentLabel = new QLabel(QStringLiteral("Content"));
    QFont labelFont = contentLabel->font();
    labelFont.setPointSizeF(11);
    labelFont.setWeight(QFont::DemiBold);
    contentLabel->setFont(labelFont);
    stack->addWidget(contentLabel);
    // Plain text: nothing turns quotes or dashes into typographic ones.
    m_contentView = new QPlainTextEdit;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    m_contentView->setFont(mono);
    m_contentView->setMinimumHeight(250);
    // Long lines are not folded, so the content appears with the line breaks the file will have;
    // the horizontal scroll bar makes up for it.
    m_contentView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_contentView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_contentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stack->addWidget(m_contentView, 1);
    m_findBar = new PLMTextFindBar(m_contentView);
    // A hidden widget takes no room in the layout, so the content view reaches down to the note
    // until the bar is shown.
    m_findBar->hide();
    stack->addWidget(m_findBar);
    // This first text lasts only until editTemplate() runs, which sets one of the two notes each
    // time.
    m_noteLabel = new QLabel(QStringLiteral("Tokens: {{name}}, {{date}}, {{time}}, {{year}}"));
    m_noteLabel->setWordWrap(true);
    QFont noteFont = m_noteLabel->font();
    noteFont.setPointSizeF(10);
    m_noteLabel->setFont(noteFont);
    m_noteLabel->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_noteLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_saveButton = new QPushButton(QStringLiteral("Save Template"));
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    buttons->addWidget(m_saveButton);
    stack->addLayout(buttons);
    m_contentView->setObjectName(QStringLiteral("PLMTemplateContent"));
    split->addWidget(right);
    // 230 + 530 is the window's initial width of 760. With the stretch factors 0 and 1, the extra
    // width of a larger window goes to the form.
    split->setSizes({230, 530});
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);

    // The selection is followed and not the current row, because the two can differ: a list may
    // have a current row while nothing is selected.
    connect(m_tableView, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(m_addButton, &QToolButton::clicked, this, [this] { newTemplate(); });
    connect(m_removeButton, &QToolButton::clicked, this, [this] { removeTemplate(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveTemplate(); });
    // Return in a field saves, as the default button would in a dialog.
    for (QLineEdit *field : {m_nameField, m_fileNameField, m_shortcutField}) {
        connect(field, &QLineEdit::returnPressed, this, [this] { saveTemplate(); });
    }
    // m_templates is still empty here, so only the window, the list and the content view are
    // styled; the icons come with the first fillRows().
    applyTheme();
}

void PLMTemplatesWindowController::applyTheme()
{
    PLMApplySystemWindowAppearance(window());
    PLMApplySystemTableAppearance(m_tableView);
    PLMApplySystemTextViewAppearance(m_contentView);
    // Read after the list was given its appearance above, so that the icon colours come from the
    // palette now in use.
    const QPalette palette = m_tableView->palette();
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor accent = palette.color(QPalette::Highlight);
    // Stops at the shorter of list and templates, so a row without a template or a template
    // without a row is never touched.
    for (int i = 0; i < m_tableView->count() && i < m_templates.size(); ++i) {
        const PLMNewFileTemplate &entry = m_templates.at(i);
        m_tableView->item(i)->setIcon(tintedSymbol(entry.symbolName, entry.isBuiltIn() ? secondary : accent));
    }
}

void PLMTemplatesWindowController::fillRows()
{
    // clear() drops the selection; without the blocker selectionChanged() would run and empty the
    // form in the middle of a reload.
    const QSignalBlocker blocker(m_tableView);
    m_tableView->clear();
    for (const PLMNewFileTemplate &entry : std::as_const(m_templates)) {
        auto *item = new QListWidgetItem(entry.name);
        // Only the height counts here; the list lays the row out over its own width.
        item->setSizeHint(QSize(0, 34));
        item->setData(Qt::AccessibleDescriptionRole, entry.name);
        m_tableView->addItem(item);
    }
    // The rows were added without icons; this call sets them.
    applyTheme();
}

void PLMTemplatesWindowController::reloadTemplates()
{
    const int selected = m_tableView->selectedItems().isEmpty() ? -1 : m_tableView->currentRow();
    // The identifier is taken from the old list, before it is replaced, since row numbers mean
    // nothing across a reload. If the selected template was in row 1 and another now comes before
    // it, it is found again in row 2.
    const QString kept
        = selected >= 0 && selected < m_templates.size() ? m_templates.at(selected).identifier : QString();
    m_templates = PLMNewFileTemplateStore::sharedStore().templates();
    fillRows();
    // The selected template stays selected where it now is; the form keeps
    // what it shows.
    for (qsizetype i = 0; i < m_templates.size() && !kept.isEmpty(); ++i) {
        if (m_templates.at(i).identifier == kept) {
            // Blocked so that moving the selection does not run editTemplate() and overwrite edits
            // that are not saved yet.
            const QSignalBlocker blocker(m_tableView);
            m_tableView->setCurrentRow(int(i));
            return;
        }
    }
    // Reached when nothing was selected or the selected template is gone, for example after
    // removing it. The direct call makes sure the form follows even if the list sends no signal;
    // filling it twice gives the same result.
    if (!m_templates.isEmpty()) {
        m_tableView->setCurrentRow(0);
        selectionChanged();
    }
}

void PLMTemplatesWindowController::selectionChanged()
{
    // currentRow() alone is not enough, as it can still name a row after the selection was
    // cleared. No selection leads to an empty form that cannot be edited.
    const int current = m_tableView->selectedItems().isEmpty() ? -1 : m_tableView->currentRow();
    if (current >= 0 && current < m_templates.size()) {
        editTemplate(m_templates.at(current));
    } else {
        editTemplate(std::nullopt);
    }
}

// Fills the form for one of three cases: a template of the user's can be edited, a built-in one is
// shown but locked, and no template leaves everything empty and locked. The entry is copied into
// m_editingTemplate, so a later reload of m_templates does not affect it.
void PLMTemplatesWindowController::editTemplate(const std::optional<PLMNewFileTemplate> &entry)
{
    m_editingTemplate = entry;
    m_nameField->setText(entry ? entry->name : QString());
    m_fileNameField->setText(entry ? entry->suggestedFileName : QString());
    m_shortcutField->setText(entry ? entry->shortcut : QString());
    m_paletteButton->setChecked(entry && entry->showsInPalette);
    m_fileMenuButton->setChecked(entry && entry->showsInFileMenu);
    m_contextMenuButton->setChecked(entry && entry->showsInContextMenu);
    m_contentView->setPlainText(entry ? entry->content : QString());
    const bool editable = entry && !entry->isBuiltIn();
    // Text fields are made read-only and not disabled, so the text of a built-in template can
    // still be selected and copied. Check boxes have no read-only state and are disabled below.
    for (QLineEdit *field : {m_nameField, m_fileNameField, m_shortcutField}) {
        field->setReadOnly(!editable);
    }
    m_contentView->setReadOnly(!editable);
    for (QWidget *control : std::initializer_list<QWidget *>{m_paletteButton, m_fileMenuButton, m_contextMenuButton,
                                                             m_saveButton, m_removeButton}) {
        control->setEnabled(editable);
    }
    m_noteLabel->setText(QString::fromUtf8(entry && entry->isBuiltIn() ? kBuiltInNote : kTokensNote));
}

// Prepares a draft that exists only in the form until saveTemplate() runs. With a row selected it
// starts as a copy, so "Note" gives "Note Copy"; without one it starts from the defaults.
void PLMTemplatesWindowController::newTemplate()
{
    PLMNewFileTemplate entry;
    const int selected = m_tableView->selectedItems().isEmpty() ? -1 : m_tableView->currentRow();
    if (selected >= 0 && selected < m_templates.size()) {
        const PLMNewFileTemplate &source = m_templates.at(selected);
        // The identifier and the shortcut are not copied: the draft is a template of its own, and
        // a shared shortcut would belong to two templates at once.
        entry.name = source.name + QStringLiteral(" Copy");
        entry.suggestedFileName = source.suggestedFileName;
        entry.content = source.content;
        entry.symbolName = source.symbolName;
    }
    {
        // The draft has no row, so no row may stay selected. Blocking the signals avoids filling
        // the form with nothing just before the draft is put into it.
        const QSignalBlocker blocker(m_tableView);
        m_tableView->clearSelection();
        m_tableView->setCurrentRow(-1);
    }
    editTemplate(entry);
    m_nameField->setFocus(Qt::OtherFocusReason);
    // With the proposed name selected, typing replaces it at once.
    m_nameField->selectAll();
}

void PLMTemplatesWindowController::showAlert(const QString &message, const QString &informativeText,
                                             QWidget *focusAfter)
{
    QMessageBox *alert = PLMAlert(message, informativeText);
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // The answer arrives in a callback, by which time the widget may be gone; the QPointer is then
    // null and no focus is set. The same happens when the caller passes no widget.
    const QPointer<QWidget> focus(focusAfter);
    PLMBeginAlertSheet(alert, window(), [focus](PLMAlertAnswer) {
        if (focus) {
            focus->setFocus(Qt::OtherFocusReason);
        }
    });
}

void PLMTemplatesWindowController::saveTemplate()
{
    // The disabled button is not the only way in: Return in a read-only field also calls this
    // method, so built-in templates have to be turned away here.
    if (!m_editingTemplate || m_editingTemplate->isBuiltIn()) {
        return;
    }
    // Starting from the edited copy carries over what the form does not show, such as the
    // identifier and the symbol name.
    PLMNewFileTemplate entry = *m_editingTemplate;
    entry.name = m_nameField->text().trimmed();
    entry.suggestedFileName = m_fileNameField->text().trimmed();
    // The check is made on the name with its tokens expanded, because that is what a file would be
    // called; the typed text may contain {{date}} or another token.
    const std::optional<QString> fileNameError = PLMNewFileTemplateStore::fileNameValidationError(
        PLMNewFileTemplateStore::expandedSuggestedFileNameForTemplate(entry));
    if (entry.name.isEmpty() || fileNameError) {
        // If both are wrong, the title asks for the template name and the text below it still
        // gives the file name error.
        showAlert(entry.name.isEmpty() ? QStringLiteral("Enter a template name.")
                                       : QStringLiteral("Invalid template file name"),
                  fileNameError.value_or(QString()), nullptr);
        return;
    }
    entry.shortcut = m_shortcutField->text().trimmed();
    // The keys are read from the keymap at each save, so the check uses the command shortcuts as
    // they are at that moment.
    QStringList reserved;
    for (const PLMCommand command : PLMKeymap::editableCommands()) {
        reserved.append(PLMKeymap::hotkeysForCommand(command));
    }
    if (const std::optional<QString> conflict
        = PLMNewFileTemplateStore::sharedStore().shortcutConflictForTemplate(entry, reserved)) {
        showAlert(QStringLiteral("Shortcut already in use"), *conflict, m_shortcutField);
        m_shortcutField->setFocus(Qt::OtherFocusReason);
        // Nothing was stored so far, neither in m_editingTemplate nor in the store, so the form
        // keeps its input for another try.
        return;
    }
    entry.showsInPalette = m_paletteButton->isChecked();
    entry.showsInFileMenu = m_fileMenuButton->isChecked();
    entry.showsInContextMenu = m_contextMenuButton->isChecked();
    entry.content = m_contentView->toPlainText();
    // Set before the store is called: its change notification may reload the list and fill the
    // form with another template, and an assignment afterwards would overwrite that one's
    // m_editingTemplate.
    m_editingTemplate = entry;
    PLMNewFileTemplateStore::sharedStore().saveTemplate(entry);
}

void PLMTemplatesWindowController::removeTemplate()
{
    // The same guard as in saveTemplate(): only a template of the user's can be removed.
    if (!m_editingTemplate || m_editingTemplate->isBuiltIn()) {
        return;
    }
    // The row is not taken out here; it disappears when the store's change notification reloads
    // the list, which then selects the first template because the removed identifier is no longer
    // found.
    PLMNewFileTemplateStore::sharedStore().removeTemplateWithIdentifier(m_editingTemplate->identifier);
}
