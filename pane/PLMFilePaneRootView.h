// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneView.h"
#include "pane/widgets/PLMChromeColors.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class PLMFileCellDelegate;
class PLMPaneChromeRows;
class PLMFilePaneItemModel;
class PLMHeaderView;
class PLMPaneColumnLayout;
class PLMPaneSelection;
class PLMTableView;
class QDialog;
class QLabel;
class QAbstractItemView;
class PLMIconCollectionView;
class PLMInPlaceRenameEditor;
class QStackedWidget;

// The widget tree of one pane and the drawing side the pane talks to. Built
// once by PLMFilePaneViewController::view(); the window places it and owns
// it through the widget hierarchy. Main thread.
//
// Rows, top to bottom: the resource bar (21 px), the tab row (22), the
// breadcrumb row, the filter row (hidden), the content (a stack holding the
// list and, hidden, the icon, column and chat placeholders other parts
// fill), the statistics bar (21); the loading overlay floats above them.
// The rows around the content are a PLMPaneChromeRows. Colours are resolved
// once per settings or palette change (applyAppearance()).
class PLMFilePaneRootView final : public QWidget, public PLMFilePaneView
{
    Q_OBJECT

public:
    // Content pages of the stack, by view mode.
    enum class ContentPage { List = 0, Icons = 1, Columns = 2, Chat = 3 };

    explicit PLMFilePaneRootView(PLMFilePaneItemModel *model, const PLMPaneColumnLayout *columns,
                                 QWidget *parent = nullptr);
    ~PLMFilePaneRootView() override;

    PLMTableView *tableView() const { return m_tableView; }
    PLMHeaderView *headerView() const { return m_headerView; }
    PLMFileCellDelegate *cellDelegate() const { return m_delegate; }
    PLMPaneChromeRows &rows() const { return *m_rows; }
    // The pane's resource pop-up and info line take the places of the bar's
    // stand-ins (which are deleted); the bar sets their size, font and colour.
    void setResourceBarWidgets(QWidget *popup, QLabel *info);
    const PLMPaneChromeColors &colours() const { return m_colours; }

    // A grid or chat view for its page, replacing the placeholder.
    void setContentPageWidget(ContentPage page, QWidget *widget);
    // The two grids, once placed on their pages.
    void setGrids(PLMIconCollectionView *icons, PLMIconCollectionView *columns);
    void showContentPage(ContentPage page);
    // Shows no content page (a view mode with none).
    void hideContent();

    // Header and columns follow the pane's layout and sort.
    std::function<QString()> sortKeyProvider;
    std::function<bool()> sortAscendingProvider;
    void applyColumnLayout();
    void updateHeader();
    // The process-viewer state changed what cells say.
    void updateCellPresentation();
    // Colours and the list's font, from the settings and the palette.
    void applyAppearance();

    // PLMFilePaneView
    void reloadVisibleContentView() override;
    void selectionDidChange() override;
    void scrollRowToVisible(qsizetype row, bool centred) override;
    QPoint scrollOrigin() const override;
    void setScrollOrigin(QPoint origin) override;
    void setStatusText(const QString &text) override;
    void setProgressVisible(bool visible) override;
    void setLoadingOverlayText(const QString &text) override;
    void setGrantAccessButton(bool visible, const QString &title, const QString &toolTip) override;
    bool hasWindow() const override;
    bool isSheetOpen() const override;
    void beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion) override;
    void endSheet(PLMAlertAnswer answer) override;
    void focusContentView() override;
    // Cut dimming and the created-item highlight are drawn anew.
    void updateVisibleSelectionAppearance() override;
    void focusFileList() override { focusContentView(); }
    void beep() override;
    void beginInPlaceEditing(const PLMInPlaceEditRequest &request) override;
    void endInPlaceEditing() override;
    std::optional<QString> inPlaceEditorText() const override;
    bool sendKeyToInPlaceEditor(QKeyEvent *event) override;
    void showHistoryMenu(const QList<PLMHistoryMenuEntry> &entries, std::function<void(const QUrl &)> choose) override;
    void viewModeDidChange(PLMViewMode mode) override;
    PLMPageableView *pageableViewForMode(PLMViewMode mode) override;

    // The rows the pane counts as selected; set by the pane before
    // selectionDidChange().
    std::function<const PLMPaneSelection *()> selectionProvider;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateGrids();
    QAbstractItemView *visibleContentView() const;
    void buildContent();
    void placeOverlay();

    PLMFilePaneItemModel *m_model;
    QPointer<PLMIconCollectionView> m_iconGrid;
    QPointer<PLMIconCollectionView> m_columnGrid;
    QPointer<PLMInPlaceRenameEditor> m_renameEditor;
    const PLMPaneColumnLayout *m_columns;
    PLMPaneChromeColors m_colours;
    bool m_applyingAppearance = false;

    std::unique_ptr<PLMPaneChromeRows> m_rows;
    QStackedWidget *m_contentStack = nullptr;
    PLMTableView *m_tableView = nullptr;
    PLMHeaderView *m_headerView = nullptr;
    PLMFileCellDelegate *m_delegate = nullptr;
    QLabel *m_overlay = nullptr;
    QPointer<QDialog> m_sheet;
};
