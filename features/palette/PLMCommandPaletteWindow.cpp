// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/palette/PLMCommandPaletteWindow.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMFoldedText.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <numeric>

// The shown items, as rows for the list; the window owns what it shows.
class PLMCommandPaletteModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps pointers, not copies, so both lists must outlive their use here, and a change to their
    // contents needs another call. The reset makes the view read all rows again and drops its
    // selection, so a caller that wants a selected row must set it afterwards.
    void reset(const QList<PLMCommandPaletteItem> *items, const QList<qsizetype> *shown)
    {
        beginResetModel();
        m_items = items;
        m_shown = shown;
        endResetModel();
    }
    // Goes from row to item in two steps: with m_shown = {0, 3, 7}, row 1 is item 3. Gives null
    // before the first reset and for a row out of range, including the -1 of an invalid index. The
    // pointer holds only until the window replaces its items.
    const PLMCommandPaletteItem *itemAt(int row) const
    {
        if (!m_items || row < 0 || row >= m_shown->size()) {
            return nullptr;
        }
        return &m_items->at(m_shown->at(row));
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent is a row, and rows have no children in a flat list.
        return parent.isValid() || !m_shown ? 0 : int(m_shown->size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const PLMCommandPaletteItem *item = itemAt(index.row());
        if (!item) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item->title;
        case Qt::ToolTipRole:
            // The same fallback as the second line of the painted row, so the tooltip gives in
            // full what may be elided there.
            return item->detail.isEmpty() ? item->category : item->detail;
        default:
            return {};
        }
    }

private:
    const QList<PLMCommandPaletteItem> *m_items = nullptr;
    const QList<qsizetype> *m_shown = nullptr;
};

namespace {

// Shared by all rows; the list's setUniformItemSizes relies on every size hint being equal.
constexpr int kRowHeight = 44;

// A row: the symbol, the title over the detail (or the category), and the
// category at the right.
class PaletteRowDelegate final : public QStyledItemDelegate
{
public:
    PaletteRowDelegate(const PLMCommandPaletteModel *model, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, kRowHeight}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PLMCommandPaletteItem *item = m_model->itemAt(index.row());
        if (!item) {
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption fills in the title from the model. Text and icon are emptied so that the
        // style draws only the background and selection, and the title is not painted twice.
        background.text.clear();
        background.icon = QIcon();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette &palette = option.palette;
        // The weaker colours below are this one with less opacity, so they suit both selected and
        // unselected rows.
        const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = text;
        secondary.setAlphaF(0.7f);
        QColor tertiary = text;
        tertiary.setAlphaF(0.5f);
        const QRect row = option.rect;
        painter->save();

        // Centred vertically: in a row 44 high the 20 pixel symbol starts 12 below the top.
        const QRect symbolRect(row.left() + 8, row.top() + (row.height() - 20) / 2, 20, 20);
        const QIcon icon = PLMMenuImageWithSymbols({item->symbol, QStringLiteral("command")});
        // A missing icon leaves its space empty. The text position comes from the rectangle, so
        // titles stay aligned.
        if (!icon.isNull()) {
            icon.paint(painter, symbolRect);
        }

        QFont categoryFont = option.font;
        categoryFont.setPointSizeF(9);
        categoryFont.setWeight(QFont::Medium);
        const QFontMetrics categoryMetrics(categoryFont);
        // At most 150 pixels, so that a long category cannot crowd out the title; it is elided to
        // this width below.
        const int categoryWidth = std::min(150, categoryMetrics.horizontalAdvance(item->category));
        // QRect::right() is the last pixel inside, hence the + 1. With the row at 0 the symbol
        // covers 8 to 27 and the text starts at 37.
        const int textLeft = symbolRect.right() + 1 + 9;

        QFont titleFont = option.font;
        titleFont.setPointSizeF(12);
        titleFont.setWeight(QFont::DemiBold);
        const QFontMetrics titleMetrics(titleFont);
        // Leaves 8 pixels before the category and 8 at the row's edge. With row.right() 599 and a
        // category 100 wide, the title gets 446 pixels from 37 and the category starts at 491.
        const QRect titleRect(textLeft, row.top() + 5, row.right() - 8 - categoryWidth - 8 - textLeft,
                              titleMetrics.height());
        painter->setFont(titleFont);
        painter->setPen(text);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(item->title, Qt::ElideRight, titleRect.width()));

        painter->setFont(categoryFont);
        painter->setPen(tertiary);
        const QRect categoryRect(row.right() - 8 - categoryWidth, titleRect.top(), categoryWidth, titleRect.height());
        painter->drawText(categoryRect, Qt::AlignRight | Qt::AlignVCenter,
                          categoryMetrics.elidedText(item->category, Qt::ElideRight, categoryWidth));

        QFont subtitleFont = option.font;
        subtitleFont.setPointSizeF(10);
        const QFontMetrics subtitleMetrics(subtitleFont);
        // The category takes up only the title's line, so this one may use the full width.
        const QRect subtitleRect(textLeft, titleRect.bottom() + 1 + 1, row.right() - 8 - textLeft,
                                 subtitleMetrics.height());
        painter->setFont(subtitleFont);
        painter->setPen(secondary);
        const QString subtitle = item->detail.isEmpty() ? item->category : item->detail;
        // Elided in the middle so that both ends stay readable, such as a file name's extension.
        painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideMiddle, subtitleRect.width()));
        // The view paints its rows with one painter, so the font and pen set here must not carry
        // over to the next row.
        painter->restore();
    }

private:
    const PLMCommandPaletteModel *m_model;
};

// The searched texts of an item, folded once per item list.
QString foldedHaystack(const PLMCommandPaletteItem &item)
{
    QString folded;
    // The 3 is for the separators. It is only a size hint, as folding may change the length.
    folded.reserve(item.title.size() + item.detail.size() + item.category.size() + item.menuPath.size() + 3);
    PLMAppendFoldedFilterText(folded, item.title);
    // The separator keeps a token from matching across two fields: without it, title "Go" and
    // detail "Open" would be found by "goop".
    folded.append(u'\n');
    PLMAppendFoldedFilterText(folded, item.detail);
    folded.append(u'\n');
    PLMAppendFoldedFilterText(folded, item.category);
    folded.append(u'\n');
    PLMAppendFoldedFilterText(folded, item.menuPath);
    return folded;
}

} // namespace

// Three lists work together: m_folded runs parallel to m_items, and m_shown holds indexes into
// both. Whoever changes the items must rebuild the other two before the list is used again. The
// model reads m_items and m_shown through pointers to these members.
PLMCommandPaletteWindow::PLMCommandPaletteWindow(QList<PLMCommandPaletteItem> items, QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("PLMCommandPalette"));
    setWindowTitle(QStringLiteral("Command Palette"));
    resize(640, 430);
    setMinimumSize(480, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 9);
    layout->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Type a command, action, template, or view style"));
    QFont searchFont = m_search->font();
    searchFont.setPointSize(14);
    m_search->setFont(searchFont);
    m_search->setMinimumHeight(30);
    m_search->setClearButtonEnabled(true);
    // The field and the list share one filter, so Return and Escape work whichever has the focus.
    m_search->installEventFilter(this);
    layout->addWidget(m_search);
    m_model = new PLMCommandPaletteModel(this);
    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PaletteRowDelegate(m_model, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMinimumHeight(210);
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);
    m_footer = new QLabel;
    QFont footerFont = m_footer->font();
    footerFont.setPointSize(10);
    m_footer->setFont(footerFont);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    m_footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_footer);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    // Return in the list is consumed by eventFilter before the view sees it, so it does not run
    // the item a second time through this signal.
    connect(m_list, &QListView::activated, this, [this] { acceptSelection(); });
    PLMApplySystemWindowAppearance(this);
    PLMApplySystemTableAppearance(m_list);

    // The first show lists every item, unselected.
    m_items = std::move(items);
    m_folded.reserve(m_items.size());
    for (const PLMCommandPaletteItem &item : std::as_const(m_items)) {
        m_folded.append(foldedHaystack(item));
    }
    m_shown.resize(m_items.size());
    // Every index in order: 0, 1, 2 and so on. The model is reset directly here because refilter
    // would select the first row.
    std::iota(m_shown.begin(), m_shown.end(), qsizetype(0));
    m_model->reset(&m_items, &m_shown);
    m_footer->setText(footerText(m_shown.size()));
}

PLMCommandPaletteWindow::~PLMCommandPaletteWindow() = default;

QString PLMCommandPaletteWindow::footerText(qsizetype count)
{
    // Only a count of 1 drops the "s"; an empty list reads "0 commands".
    return QStringLiteral("%1 command%2  \u00b7  \u2191\u2193 navigate  \u00b7  Return run  \u00b7  Esc close")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// The folded texts must be complete before refilter, which reads both lists by the same index.
// Until it has run, m_shown still holds indexes into the old items.
void PLMCommandPaletteWindow::replaceItems(QList<PLMCommandPaletteItem> items)
{
    m_items = std::move(items);
    m_folded.clear();
    m_folded.reserve(m_items.size());
    for (const PLMCommandPaletteItem &item : std::as_const(m_items)) {
        m_folded.append(foldedHaystack(item));
    }
    refilter();
}

void PLMCommandPaletteWindow::focusSearch()
{
    show();
    raise();
    activateWindow();
    m_search->setFocus();
    // The query is kept between openings; with it selected, typing replaces it at once.
    m_search->selectAll();
}

QList<PLMCommandPaletteItem> PLMCommandPaletteWindow::shownItems() const
{
    QList<PLMCommandPaletteItem> shown;
    shown.reserve(m_shown.size());
    for (qsizetype index : m_shown) {
        shown.append(m_items.at(index));
    }
    return shown;
}

int PLMCommandPaletteWindow::selectedRow() const
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void PLMCommandPaletteWindow::selectRow(int row)
{
    const QModelIndex index = m_model->index(row);
    // Sets the current row along with the selection, so the list's own arrow keys go on from here.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
}

void PLMCommandPaletteWindow::refilter()
{
    // Tokens between spaces and tabs, folded like the texts they are looked
    // for in.
    QStringList tokens;
    // Empty pieces are skipped, so "copy  path" with two spaces gives just "copy" and "path".
    for (const QString &piece :
         m_search->text().trimmed().split(QRegularExpression(QStringLiteral("[ \t]")), Qt::SkipEmptyParts)) {
        tokens.append(PLMFoldedFilterText(piece));
    }
    m_shown.clear();
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        const QString &haystack = m_folded.at(index);
        // With no tokens all_of is true, so an empty query shows every item. Going through the
        // items by rising index keeps the caller's order.
        const bool matches = std::all_of(tokens.cbegin(), tokens.cend(),
                                         [&](const QString &token) { return haystack.contains(token); });
        if (matches) {
            m_shown.append(index);
        }
    }
    m_model->reset(&m_items, &m_shown);
    if (!m_shown.isEmpty()) {
        // Must follow the reset, which clears the selection and gives the rows their new meaning.
        selectRow(0);
    }
    m_footer->setText(footerText(m_shown.size()));
}

void PLMCommandPaletteWindow::acceptSelection()
{
    int row = selectedRow();
    if (row < 0) {
        if (m_shown.isEmpty()) {
            QApplication::beep();
            return;
        }
        // Nothing is selected after the first show, so Return then runs the top item.
        row = 0;
    }
    if (row >= m_shown.size()) {
        QApplication::beep();
        return;
    }
    // A copy: the handler may open the palette again and replace the items.
    std::function<void()> handler = m_items.at(m_shown.at(row)).handler;
    hide();
    if (handler) {
        // The closure owns the handler, so it no longer depends on the palette or its items when
        // it runs.
        PLMDispatch::async([handler = std::move(handler)] { handler(); });
    }
}

bool PLMCommandPaletteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        acceptSelection();
        return true;
    case Qt::Key_Escape:
        // Hidden, not destroyed: the next opening reuses this window and its query.
        hide();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Only the field needs help with these keys; in the list they go on to the view's own
        // navigation.
        if (watched == m_search) {
            const int count = int(m_shown.size());
            if (count > 0) {
                const int selected = selectedRow();
                // Stops at both ends without wrapping. From no selection (-1) either key gives row
                // 0; with 3 rows, Down on row 2 stays there.
                const int row
                    = key->key() == Qt::Key_Up ? std::max(selected - 1, 0) : std::min(count - 1, selected + 1);
                selectRow(row);
            }
            // Consumed even when the list is empty.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
