// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/connections/PLMConnectionManagerWindowController.h"

#include "connections/PLMConnectionStore.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMLocationIcons.h"
#include "ui/PLMAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows the saved connections in a list beside an editor page for the current one. Picking a row
// first commits the open editor to the store through applyEditorToSelectedConnection, then
// selectConnection copies the new record and builds a fresh page of fields for it. Passwords and
// keys arrive later from a background read, matched to the page by a request number.
// m_connections, m_shownRow and m_selectedConnection have to stay in step: the list contents, the
// row being edited and the record that the next save writes. The provider chooser is one more page
// in the same stack and may cover an editor that is still to be committed.
constexpr int kLabelWidth = 104;
constexpr int kFieldWidth = 358;
constexpr int kSeparatorWidth = 470;

struct ProviderChoice {
    const char *title;
    const char *provider;
};
// The order here is the order in the chooser, two buttons to a row: entry 2 (WebDAV) lands in row
// 2 / 2 = 1, column 2 % 2 = 0. The title is shown to the user, while the provider identifier is
// what the button carries to providerPicked.
constexpr ProviderChoice kProviderChoices[] = {
    {"FTP/FTPS/SFTP", PLMConnectionProviderFTP}, {"Amazon S3", PLMConnectionProviderAmazonS3},
    {"WebDAV", PLMConnectionProviderWebDAV},     {"Google Drive", PLMConnectionProviderGoogleDrive},
    {"Dropbox", PLMConnectionProviderDropbox},   {"Codex", PLMConnectionProviderCodex},
};

bool is(const QString &provider, const char *identifier)
{
    return provider == QLatin1String(identifier);
}

QPixmap connectionPixmap(const PLMConnection &connection, int size)
{
    // One provider covers FTP, FTPS and SFTP, so only there does the icon lookup get the transfer
    // type as well; other providers pass an empty type.
    const QString type
        = is(connection.provider, PLMConnectionProviderFTP) ? PLMFTPTransferTypeForConnection(connection) : QString();
    return QPixmap::fromImage(PLMConnectionIcon(PLMConnectionIconInfo{connection.provider, type}, size));
}

// A server field may be a whole address; user-info in it ("ann:pw@host")
// would be stored in clear with the record.
bool serverFieldHoldsUserInfo(const QString &text)
{
    QString rest = text.trimmed();
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        rest = rest.mid(scheme + 3);
    }
    // The earliest of the three stops wins, in whatever order they are tried; with none present
    // the whole rest is searched.
    qsizetype end = rest.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    return rest.left(end).contains(u'@');
}

// Gives 0 for a missing field, blank text or anything that is not a whole number: " 2121 " gives
// 2121, "21a" gives 0. Saving takes 0 or less as a request for the default port of the chosen
// type.
qint64 portFromField(const QLineEdit *field)
{
    bool ok = false;
    const qint64 port = field ? field->text().trimmed().toLongLong(&ok) : 0;
    return ok ? port : 0;
}

QLabel *rowLabel(const QString &title)
{
    // Made without a parent, like the other widgets of these helpers: the layout it is added to
    // hands it to the page, which then deletes it.
    auto *label = new QLabel(title);
    label->setFixedWidth(kLabelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLineEdit *textField(const QString &text, const QString &placeholder, int width = kFieldWidth)
{
    auto *field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    // 320 is a lower limit, not a default: a smaller width passed in is raised to it, and the
    // server field asks for exactly that to leave room for the port.
    field->setFixedWidth(std::max(width, 320));
    return field;
}

QLineEdit *secureField(const std::optional<QString> &secret, const QString &placeholder = QString())
{
    QLineEdit *field = textField(secret.value_or(QString()), placeholder);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// Nothing (keep the stored one) while the field waits for the stored secret.
std::optional<QString> secretFromField(const QLineEdit *field, const QLineEdit *pendingField)
{
    // The comparison is by pointer: a page has at most one field waiting, and with no read under
    // way pendingField is null. A loaded field that is empty returns an empty string rather than
    // nothing, so clearing a password is told apart from not having seen it yet.
    if (field == pendingField) {
        return std::nullopt;
    }
    return field->text();
}

QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(kSeparatorWidth);
    return line;
}

QLabel *wrappingNote(const QString &text, int pointSize)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFixedWidth(kSeparatorWidth);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

} // namespace

PLMConnectionManagerWindowController::PLMConnectionManagerWindowController(PLMConnectionStore &store, QObject *parent)
    : PLMWindowController(new QWidget, parent), m_store(store), m_connections(store.connections())
{
    window()->setWindowTitle(QStringLiteral("Connections"));
    window()->resize(770, 435);
    window()->setMinimumSize(642, 362);
    window()->installEventFilter(this);
    // Fills the list and opens the first connection as well, so a read of its stored secret may
    // already be under way when the constructor returns.
    buildContentView();
    // Return anywhere in the window presses "Connect", the default button of
    // every connection page (the agent's page has no field to type it in).
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *connectKey = new QShortcut(key, window());
        connectKey->setContext(Qt::WindowShortcut);
        connect(connectKey, &QShortcut::activated, this, [this] {
            // Looked up at each key press, because every change of connection replaces the page
            // and its button. While the chooser covers an editor that editor's button still exists
            // but is not visible, so the key falls through to the focused button.
            QPushButton *button = m_editor.connectButton;
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
            } else if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
                       focused && window()->isAncestorOf(focused) && focused->isEnabled()) {
                // The provider chooser: its focused button.
                focused->click();
            }
        });
    }
}

PLMConnectionManagerWindowController::~PLMConnectionManagerWindowController() = default;

// Qt moves a filter that is already installed to the front instead of adding it twice, so showing
// the window again and again still filters each event once.
void PLMConnectionManagerWindowController::showWindow()
{
    // Installed again so that this filter sees a close before those a
    // keeper put on the window after construction (newest runs first).
    window()->installEventFilter(this);
    PLMWindowController::showWindow();
}

// Builds the fixed frame once: the list with its two buttons on the left, the stack of detail
// pages on the right. The signals are connected before the list is filled, so every change made by
// code has to run with m_selectingFromCode set.
void PLMConnectionManagerWindowController::buildContentView()
{
    auto *columns = new QHBoxLayout(window());
    columns->setContentsMargins(14, 14, 14, 14);
    columns->setSpacing(10);

    auto *left = new QVBoxLayout;
    m_tableView = new QListWidget;
    m_tableView->setFixedWidth(190);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setIconSize(QSize(34, 34));
    m_tableView->setTextElideMode(Qt::ElideRight);
    m_tableView->setUniformItemSizes(true);
    QFont rowFont = m_tableView->font();
    rowFont.setPointSize(12);
    rowFont.setWeight(QFont::DemiBold);
    m_tableView->setFont(rowFont);
    left->addWidget(m_tableView, 1);
    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("+"));
    m_removeButton = new QPushButton(QStringLiteral("-"));
    for (QPushButton *button : {m_addButton, m_removeButton}) {
        button->setFixedWidth(32);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    left->addLayout(buttons);
    columns->addLayout(left);

    m_detailContainer = new QFrame;
    m_detailContainer->setObjectName(QStringLiteral("PLMConnectionDetailView"));
    // The object name in the selector keeps the background and the rounded corners to this frame;
    // a rule without it would reach the fields inside too.
    m_detailContainer->setStyleSheet(
        QStringLiteral("#PLMConnectionDetailView { background: palette(base); border-radius: 8px; }"));
    // clearDetail, addConnection, providerButton and showEditorForConnection cast this layout to
    // QStackedLayout without a check, so it must not be replaced by another kind.
    m_detailContainer->setLayout(new QStackedLayout);
    columns->addWidget(m_detailContainer, 1);

    connect(m_addButton, &QPushButton::clicked, this, [this] { addConnection(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeConnection(); });
    connect(m_tableView, &QListWidget::currentRowChanged, this, [this](int row) {
        // The signal also fires when code moves the current row; without this test reloadList and
        // selectRow would commit and rebuild the page from inside themselves.
        if (!m_selectingFromCode) {
            userSelectedRow(row);
        }
    });
    // A click on the row already current leaves the chooser too.
    connect(m_tableView, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // currentRowChanged stays silent when the row is already current, which is the case for
        // the editor waiting behind the chooser. After a click that did switch rows the chooser is
        // gone and nothing happens here.
        if (m_showingChooser && !m_selectingFromCode) {
            userSelectedRow(m_tableView->row(item));
        }
    });

    reloadList();
    if (!m_connections.isEmpty()) {
        selectRow(0);
        selectConnection(m_connections.first());
    } else {
        showProviderChooser();
    }
}

void PLMConnectionManagerWindowController::reloadList()
{
    // Clearing the list and setting the current row both emit currentRowChanged. The rollback puts
    // back the earlier value rather than false, so a call nested in another guarded one does not
    // lift the outer guard.
    const QScopedValueRollback guard(m_selectingFromCode, true);
    // Rows change in place when the count stays: a save runs from inside the
    // list's own selection signal.
    if (m_tableView->count() != m_connections.size()) {
        m_tableView->clear();
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            auto *item = new QListWidgetItem;
            item->setSizeHint(QSize(188, 42));
            m_tableView->addItem(item);
        }
    }
    // Every row is written again, so a new name, provider title or icon shows up after a save
    // without the items being replaced.
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        const PLMConnection &connection = m_connections.at(i);
        QListWidgetItem *item = m_tableView->item(int(i));
        item->setText(connection.name + QLatin1Char('\n') + connection.providerTitle());
        item->setIcon(connectionPixmap(connection, 34));
    }
    // Puts the highlight back on the row being edited. A row past the end becomes -1, and -1
    // itself passes through, both meaning that no row is current.
    m_tableView->setCurrentRow(m_shownRow < m_tableView->count() ? m_shownRow : -1);
}

// Moves only the highlight and m_shownRow; the page stays as it is. Callers that want the other
// record on screen follow up with selectConnection.
void PLMConnectionManagerWindowController::selectRow(int row)
{
    const QScopedValueRollback guard(m_selectingFromCode, true);
    m_shownRow = row;
    m_tableView->setCurrentRow(row);
}

void PLMConnectionManagerWindowController::userSelectedRow(int row)
{
    // The row already on screen needs no work, unless the chooser covers its editor: then the page
    // is committed and built again to bring it back.
    if (row == m_shownRow && !m_showingChooser) {
        return;
    }
    // A refused commit puts the highlight back on the record that still holds the rejected text,
    // so the user can correct it there.
    if (!commitSelectedConnectionIfNeeded()) {
        selectRow(m_shownRow);
        return;
    }
    if (row < 0 || row >= m_connections.size()) {
        return;
    }
    // Needed even though the user already moved the highlight: the commit above ran reloadList,
    // which set it back to m_shownRow. Going from row 0 to row 2, the list is on 0 again at this
    // point.
    selectRow(row);
    selectConnection(m_connections.at(row));
}

// Finds a button by the provider identifier stored on it, not by its title. Gives null while an
// editor is showing or when no button carries that identifier.
QPushButton *PLMConnectionManagerWindowController::providerButton(const QString &provider) const
{
    if (!m_showingChooser) {
        return nullptr;
    }
    // m_showingChooser is set only together with making the chooser the current page, so the
    // current widget is the one to search.
    QWidget *page = static_cast<QStackedLayout *>(m_detailContainer->layout())->currentWidget();
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->property("provider").toString() == provider) {
            return button;
        }
    }
    return nullptr;
}

// Empties the whole stack, both the editor and a chooser over it. Nothing is saved here: edits
// worth keeping must be committed before the call.
void PLMConnectionManagerWindowController::clearDetail()
{
    auto *stack = static_cast<QStackedLayout *>(m_detailContainer->layout());
    while (stack->count() > 0) {
        QWidget *page = stack->widget(0);
        stack->removeWidget(page);
        // Deleted later, not at once: the call can come from a click on a button of this very
        // page, as when providerPicked runs, and that button is still delivering its signal. The
        // provider string held by its handler has to last until then too.
        page->deleteLater();
    }
    // The pointers in it lead to widgets that are about to be deleted, and
    // applyEditorToSelectedConnection takes a null nameField as the sign that there is no editor.
    m_editor = Editor();
    // A read still under way answers for a page that is gone.
    m_pendingSecretField = nullptr;
    ++m_secretRequest;
}

void PLMConnectionManagerWindowController::addConnection()
{
    // The editor stays behind the chooser: until another connection is
    // picked, closing saves what it holds.
    auto *stack = static_cast<QStackedLayout *>(m_detailContainer->layout());
    for (int i = 0; i < stack->count(); ++i) {
        // At most one chooser is kept in the stack; pressing "+" again brings the existing one to
        // the front.
        if (stack->widget(i)->property("chooser").toBool()) {
            stack->setCurrentIndex(i);
            m_showingChooser = true;
            return;
        }
    }
    auto *chooser = new QWidget;
    chooser->setProperty("chooser", true);
    auto *outer = new QVBoxLayout(chooser);
    outer->setContentsMargins(28, 28, 28, 28);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const ProviderChoice &choice : kProviderChoices) {
        auto *button = new QPushButton(QString::fromLatin1(choice.title));
        button->setProperty("provider", QString::fromLatin1(choice.provider));
        button->setFixedSize(210, 50);
        button->setIconSize(QSize(28, 28));
        button->setIcon(QPixmap::fromImage(PLMConnectionProviderIcon(QString::fromLatin1(choice.provider), {}, 28)));
        button->setAutoDefault(false);
        // Held by value in the handler, which runs long after this loop has ended.
        const QString provider = QString::fromLatin1(choice.provider);
        connect(button, &QPushButton::clicked, this, [this, provider] { providerPicked(provider); });
        grid->addWidget(button, index / 2, index % 2, Qt::AlignLeft | Qt::AlignTop);
        ++index;
    }
    outer->addLayout(grid);
    outer->addStretch(1);
    stack->addWidget(chooser);
    stack->setCurrentWidget(chooser);
    m_showingChooser = true;
}

// For an empty list: with the stack cleared first, no editor stays behind the chooser.
// m_selectedConnection must be empty by then, since a selected record without fields makes every
// commit fail and the window would refuse to close.
void PLMConnectionManagerWindowController::showProviderChooser()
{
    clearDetail();
    addConnection();
}

void PLMConnectionManagerWindowController::providerPicked(const QString &provider)
{
    // There is one Codex connection at most: picking it again opens the existing entry instead of
    // adding a second.
    if (is(provider, PLMConnectionProviderCodex)) {
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            if (is(m_connections.at(i).provider, PLMConnectionProviderCodex)) {
                selectRow(int(i));
                selectConnection(m_connections.at(i));
                return;
            }
        }
    }
    // The new record lives only in this list until a commit of its editor hands it to the store.
    m_connections.append(PLMConnection::connectionWithProvider(provider));
    // Set before reloadList, which restores the highlight from it: with three connections there
    // already, the new one is row 3 and becomes current as soon as its item exists.
    m_shownRow = int(m_connections.size() - 1);
    reloadList();
    selectRow(m_shownRow);
    // Unsaved spares the lookup of a stored secret, so the password field can be typed in at once.
    selectConnection(m_connections.last(), RecordState::Unsaved);
}

void PLMConnectionManagerWindowController::selectConnection(const PLMConnection &connection, RecordState state)
{
    // A copy of its own, which a save starts from: values that the page has no field for, the
    // identifier among them, are carried over unchanged.
    m_selectedConnection = connection;
    showEditorForConnection(connection, state);
}

void PLMConnectionManagerWindowController::showEditorForConnection(const PLMConnection &connection, RecordState state)
{
    // Has to come before any field is made, because it resets m_editor, which the lines below fill
    // in again. Fields that the provider does not use stay unset, so the save must branch by
    // provider in the same way.
    clearDetail();
    m_showingChooser = false;
    auto *page = new QWidget;
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(24, 26, 24, 14);
    rows->setSpacing(11);
    rows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto addRow = [rows](const QString &title, std::initializer_list<QWidget *> widgets) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(rowLabel(title), 0, Qt::AlignVCenter);
        for (QWidget *widget : widgets) {
            row->addWidget(widget, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        rows->addLayout(row);
    };

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(connectionPixmap(connection, 42));
    auto *title = new QLabel(connection.providerTitle());
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    rows->addLayout(header);
    rows->addWidget(separator());

    m_editor.nameField = textField(connection.name, QStringLiteral("Connection name"));
    addRow(QStringLiteral("Name:"), {m_editor.nameField});

    const QString &provider = connection.provider;
    const bool ftp = is(provider, PLMConnectionProviderFTP);
    const bool webDAV = is(provider, PLMConnectionProviderWebDAV);
    if (ftp || webDAV) {
        m_editor.typePopup = new QComboBox;
        QString selectedType;
        QString defaultPort;
        if (ftp) {
            m_editor.typePopup->setFixedWidth(224);
            m_editor.typePopup->addItem(QStringLiteral("FTP"), QStringLiteral("ftp"));
            m_editor.typePopup->addItem(QStringLiteral("FTP with TLS/SSL"), QStringLiteral("ftps-explicit"));
            m_editor.typePopup->addItem(QStringLiteral("FTP with Implicit SSL"), QStringLiteral("ftps-implicit"));
            m_editor.typePopup->addItem(QStringLiteral("SFTP"), QStringLiteral("sftp"));
            selectedType = PLMFTPTransferTypeForConnection(connection);
            defaultPort = QStringLiteral("21");
        } else {
            m_editor.typePopup->setFixedWidth(156);
            m_editor.typePopup->addItem(QStringLiteral("WebDAV HTTPS"), QStringLiteral("webdav-https"));
            m_editor.typePopup->addItem(QStringLiteral("WebDAV HTTP"), QStringLiteral("webdav-http"));
            // A record without a type counts as HTTPS, so its default port is 443.
            selectedType = connection.transferType.isEmpty() ? QStringLiteral("webdav-https") : connection.transferType;
            defaultPort = selectedType == QLatin1String("webdav-http") ? QStringLiteral("80") : QStringLiteral("443");
        }
        // findData gives -1 for a type that is not in the list; the lower limit of 0 then picks
        // the first entry rather than leaving the popup blank.
        m_editor.typePopup->setCurrentIndex(std::max(0, m_editor.typePopup->findData(selectedType)));
        addRow(QStringLiteral("Type:"), {m_editor.typePopup});

        m_editor.hostField = textField(
            connection.host,
            ftp ? QStringLiteral("ftp.example.com") : QStringLiteral("https://dav.example.com/remote.php"), 320);
        // A port of 0 or less in the record means none was stored, and the default is shown in its
        // place.
        m_editor.portField = new QLineEdit(connection.port > 0 ? QString::number(connection.port) : defaultPort);
        m_editor.portField->setPlaceholderText(defaultPort);
        m_editor.portField->setFixedWidth(82);
        auto *portLabel = new QLabel(QStringLiteral("Port:"));
        portLabel->setForegroundRole(QPalette::PlaceholderText);
        addRow(QStringLiteral("Server:"), {m_editor.hostField, portLabel, m_editor.portField});
        m_editor.loginField = textField(connection.username, QStringLiteral("Login"));
        addRow(QStringLiteral("Login:"), {m_editor.loginField});
        m_editor.passwordField = secretField(connection, state, SecretKind::Password);
        addRow(QStringLiteral("Password:"), {m_editor.passwordField});
        m_editor.anonymousCheckbox = new QCheckBox(QStringLiteral("Anonymous login"));
        // An empty user name is how an anonymous login is stored; there is no separate flag in the
        // record.
        m_editor.anonymousCheckbox->setChecked(connection.username.isEmpty());
        addRow(QString(), {m_editor.anonymousCheckbox});
        rows->addWidget(separator());
        m_editor.remotePathField = textField(connection.bucket, QStringLiteral("/"));
        addRow(QStringLiteral("Remote path:"), {m_editor.remotePathField});

        // Connected only now that the stored values are in place. Earlier, selecting the stored
        // type could run the handler and overwrite the port: ftpTypeChanged writes 22 for "sftp"
        // even if the record says 2222.
        connect(m_editor.typePopup, &QComboBox::currentIndexChanged, this,
                ftp ? &PLMConnectionManagerWindowController::ftpTypeChanged
                    : &PLMConnectionManagerWindowController::webDAVTypeChanged);
        connect(m_editor.loginField, &QLineEdit::textChanged, this,
                &PLMConnectionManagerWindowController::loginOrPasswordChanged);
        connect(m_editor.passwordField, &QLineEdit::textChanged, this,
                &PLMConnectionManagerWindowController::loginOrPasswordChanged);
    } else if (is(provider, PLMConnectionProviderAmazonS3)) {
        m_editor.accessKeyField = textField(connection.accessKey, QStringLiteral("Access key"));
        addRow(QStringLiteral("Access Key:"), {m_editor.accessKeyField});
        // The secret key is kept as the secondary secret, not as the password; the save must send
        // it back the same way.
        m_editor.secretKeyField = secretField(connection, state, SecretKind::Secondary);
        addRow(QStringLiteral("Secret Key:"), {m_editor.secretKeyField});
        m_editor.endpointField = textField(connection.endpoint, QStringLiteral("https://s3.amazonaws.com"));
        addRow(QStringLiteral("Server Endpoint:"), {m_editor.endpointField});
        m_editor.pathStyleCheckbox = new QCheckBox(QStringLiteral("Use path-style URLs to access buckets"));
        m_editor.pathStyleCheckbox->setChecked(connection.pathStyle);
        addRow(QString(), {m_editor.pathStyleCheckbox});
        m_editor.bucketField = textField(connection.bucket, QStringLiteral("Bucket"));
        addRow(QStringLiteral("Bucket:"), {m_editor.bucketField});
    } else if (is(provider, PLMConnectionProviderCodex)) {
        rows->addWidget(wrappingNote(
            QStringLiteral("Codex uses your local Codex app data and Codex CLI session. Sign in to the Codex app and "
                           "Codex CLI with a ChatGPT account that has Codex access. Pelmar does not need or store "
                           "explicit Codex credentials for this connection."),
            12));
    } else if (is(provider, PLMConnectionProviderGoogleDrive) || is(provider, PLMConnectionProviderDropbox)) {
        // Uses the same field pointer as the S3 secret key, but the token is read and saved as the
        // password of the connection.
        m_editor.secretKeyField
            = secretField(connection, state, SecretKind::Password, QStringLiteral("OAuth access token"));
        addRow(QStringLiteral("Access Token:"), {m_editor.secretKeyField});
        rows->addWidget(wrappingNote(
            QStringLiteral("Paste a scoped OAuth access token. Full OAuth sign-in wizard can be added next."), 11));
    }

    auto *connectRow = new QHBoxLayout;
    connectRow->addStretch(1);
    m_editor.connectButton = new QPushButton(QStringLiteral("Connect"));
    m_editor.connectButton->setFixedWidth(150);
    m_editor.connectButton->setDefault(true);
    connectRow->addWidget(m_editor.connectButton);
    rows->addStretch(1);
    rows->addLayout(connectRow);
    connect(m_editor.connectButton, &QPushButton::clicked, this, [this] { saveAndConnect(); });
    // Return in a field when no window is active (no window manager gave it
    // back after a sheet): Qt's map runs no shortcut then.
    for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
        // The search for fields works only after the rows were added to the page's layout, since
        // that is what makes the fields children of the page.
        connect(field, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
    }

    auto *stack = static_cast<QStackedLayout *>(m_detailContainer->layout());
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

// Returns an empty field at once and fills it when the secret has been read, as the store may take
// long to answer. Until then the field is read-only and registered as pending, which keeps a save
// from taking its blank text for a new password.
QLineEdit *PLMConnectionManagerWindowController::secretField(const PLMConnection &connection, RecordState state,
                                                             SecretKind kind, const QString &placeholder)
{
    QLineEdit *field = secureField(std::nullopt, placeholder);
    if (state == RecordState::Unsaved) {
        return field;
    }
    field->setReadOnly(true);
    m_pendingSecretField = field;
    // Ties the answer to this page; clearDetail or a later read raises the number, and the older
    // answer no longer matches.
    const quint64 request = ++m_secretRequest;
    auto deliver
        = m_lifetime.guard([this, request](const std::optional<QString> &secret) { secretArrived(request, secret); });
    // Static, so all windows of this class share one queue for these reads.
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.connections.secrets"));
    // The connection is captured by value because the caller's reference may be gone when the job
    // runs. The store is captured as a pointer and so has to outlive any read still queued.
    queue->async([store = &m_store, connection, kind, deliver = std::move(deliver)]() mutable {
        std::optional<QString> secret = kind == SecretKind::Password ? store->passwordForConnection(connection)
                                                                     : store->secondarySecretForConnection(connection);
        // The answer is handed on through PLMDispatch::async instead of being delivered from the
        // reading queue, because it ends in widget calls, which Qt allows only on the GUI thread.
        PLMDispatch::async([deliver = std::move(deliver), secret = std::move(secret)]() mutable { deliver(secret); });
    });
    return field;
}

void PLMConnectionManagerWindowController::secretArrived(quint64 request, const std::optional<QString> &secret)
{
    // Drops answers that come too late. If connection A was read as request 5, opening B makes it
    // 6 in clearDetail and 7 for B's own read, so an answer to 5 cannot put A's password into B's
    // field.
    if (request != m_secretRequest || !m_pendingSecretField) {
        return;
    }
    // No longer pending from here on: the next save takes the text of the field, even if it is
    // empty.
    QLineEdit *field = std::exchange(m_pendingSecretField, nullptr);
    // Filling in is not the user typing: the anonymous switch stays as loaded.
    const QSignalBlocker blocker(field);
    field->setText(secret.value_or(QString()));
    field->setReadOnly(false);
}

// Falls back to plain FTP when there is no popup or its entry carries no data, so the result is
// never empty.
QString PLMConnectionManagerWindowController::selectedFTPTransferType() const
{
    const QString type = m_editor.typePopup ? m_editor.typePopup->currentData().toString() : QString();
    return type.isEmpty() ? QStringLiteral("ftp") : type;
}

QString PLMConnectionManagerWindowController::selectedWebDAVTransferType() const
{
    const QString type = m_editor.typePopup ? m_editor.typePopup->currentData().toString() : QString();
    return type.isEmpty() ? QStringLiteral("webdav-https") : type;
}

void PLMConnectionManagerWindowController::ftpTypeChanged()
{
    const QString type = selectedFTPTransferType();
    // SFTP and implicit SSL replace the port whatever it was: 2121 becomes 22 or 990.
    if (type == QLatin1String("sftp")) {
        m_editor.portField->setText(QStringLiteral("22"));
    } else if (type == QLatin1String("ftps-implicit")) {
        m_editor.portField->setText(QStringLiteral("990"));
    } else {
        // A port the user typed stays.
        const QString text = m_editor.portField->text().trimmed();
        // Going back to plain FTP or TLS changes only a blank port or one that the other two types
        // had put there: 22 becomes 21, while 2121 stays.
        if (text.isEmpty() || portFromField(m_editor.portField) == 22 || portFromField(m_editor.portField) == 990) {
            m_editor.portField->setText(QStringLiteral("21"));
        }
    }
}

void PLMConnectionManagerWindowController::webDAVTypeChanged()
{
    const qint64 port = portFromField(m_editor.portField);
    // Only a blank port or one of the two defaults follows the type: switching to HTTP turns 443
    // into 80 and leaves 8443 alone.
    if (m_editor.portField->text().trimmed().isEmpty() || port == 80 || port == 443) {
        m_editor.portField->setText(selectedWebDAVTransferType() == QLatin1String("webdav-http")
                                        ? QStringLiteral("80")
                                        : QStringLiteral("443"));
    }
}

// Works in one direction: any login or password text clears the switch, but emptying both fields
// does not set it again.
void PLMConnectionManagerWindowController::loginOrPasswordChanged()
{
    if (!m_editor.loginField->text().isEmpty() || !m_editor.passwordField->text().isEmpty()) {
        m_editor.anonymousCheckbox->setChecked(false);
    }
}

// Reads the page back into a record, hands it to the store and refreshes the list. Returns false,
// with nothing saved, when there is no editor or the server field is refused; callers then stay on
// the current page. True means the store was given the record, not that the keyring has accepted
// the secrets.
bool PLMConnectionManagerWindowController::applyEditorToSelectedConnection()
{
    if (!m_selectedConnection || m_editor.nameField == nullptr) {
        return false;
    }
    // Edited as a copy, so a refusal further down leaves the selected record as it was.
    PLMConnection connection = *m_selectedConnection;
    // Left without a value, these tell the store to keep the secret it has; an empty string is a
    // real, empty secret.
    std::optional<QString> password;
    std::optional<QString> secondarySecret;
    const QString &provider = connection.provider;
    const bool ftp = is(provider, PLMConnectionProviderFTP);
    const bool webDAV = is(provider, PLMConnectionProviderWebDAV);

    // Checked before the store is called, so that a login typed into the address never reaches the
    // saved record.
    if ((ftp || webDAV) && serverFieldHoldsUserInfo(m_editor.hostField->text())) {
        showSaveError(QStringLiteral("The server field holds a login or password (“user@server”). Enter the server "
                                     "alone and put the login and password in their own fields: the server is "
                                     "saved in clear."));
        return false;
    }

    // The title of the type saved before names an unnamed connection.
    const QString name = m_editor.nameField->text();
    connection.name = name.isEmpty() ? connection.providerTitle() : name;
    if (ftp || webDAV) {
        const QString type = ftp ? selectedFTPTransferType() : selectedWebDAVTransferType();
        connection.transferType = type;
        // For FTP the flag covers the two TLS types only. SFTP leaves it false and is recognised
        // by its transfer type.
        connection.secure = ftp ? (type == QLatin1String("ftps-explicit") || type == QLatin1String("ftps-implicit"))
                                : type == QLatin1String("webdav-https");
        connection.host = m_editor.hostField->text();
        qint64 port = portFromField(m_editor.portField);
        // A blank or unreadable port is replaced by the usual one of the type: "abc" with SFTP is
        // saved as 22, with WebDAV HTTPS as 443.
        if (port <= 0) {
            if (ftp) {
                port = type == QLatin1String("sftp") ? 22 : type == QLatin1String("ftps-implicit") ? 990 : 21;
            } else {
                port = type == QLatin1String("webdav-http") ? 80 : 443;
            }
        }
        connection.port = port;
        // Saved as an empty name even if the login field still holds text; the next time the page
        // is built, that empty name ticks the switch again.
        connection.username
            = m_editor.anonymousCheckbox->isChecked() ? QString(QLatin1String("")) : m_editor.loginField->text();
        const QString remotePath = m_editor.remotePathField->text();
        // For FTP and WebDAV the bucket member holds the remote path, and an empty one is saved as
        // the root.
        connection.bucket = remotePath.isEmpty() ? QStringLiteral("/") : remotePath;
        password = secretFromField(m_editor.passwordField, m_pendingSecretField);
    } else if (is(provider, PLMConnectionProviderAmazonS3)) {
        connection.accessKey = m_editor.accessKeyField->text();
        connection.bucket = m_editor.bucketField->text();
        connection.endpoint = m_editor.endpointField->text();
        // A local store at "http://127.0.0.1:9000" is reached as typed (and
        // asks before the first signed request); without a scheme, https.
        connection.secure = !connection.endpoint.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
        connection.pathStyle = m_editor.pathStyleCheckbox->isChecked();
        secondarySecret = secretFromField(m_editor.secretKeyField, m_pendingSecretField);
    } else if (is(provider, PLMConnectionProviderCodex)) {
        // Codex has no fields apart from its name, so whatever else the record may hold is blanked
        // on each save.
        for (QString *text : {&connection.host, &connection.username, &connection.transferType, &connection.accessKey,
                              &connection.bucket, &connection.endpoint}) {
            *text = QString(QLatin1String(""));
        }
        connection.port = 0;
        connection.secure = false;
        connection.pathStyle = false;
    } else if (is(provider, PLMConnectionProviderGoogleDrive) || is(provider, PLMConnectionProviderDropbox)) {
        password = secretFromField(m_editor.secretKeyField, m_pendingSecretField);
    }

    // The keyring may ask to be unlocked and wait for the answer: the record
    // is saved at once and its secrets work for this run, and the keyring's
    // answer comes back when it comes.
    // The answer may come after this window closed (Escape saves and
    // closes): the user hears of a refusal over whichever window is there.
    const QPointer<QWidget> shownIn(window());
    // The callback captures the guarded window pointer and not this controller, since the answer
    // may come after both are gone.
    m_store.saveConnectionInBackground(connection, password, secondarySecret, [shownIn](PLMOptionalError error) {
        if (!error) {
            return;
        }
        // Prefers this window while it is on screen, then the top-level window of whatever is
        // active, and otherwise shows the alert without a parent.
        QWidget *over = shownIn && shownIn->isVisible() ? shownIn.data()
            : QApplication::activeWindow()              ? QApplication::activeWindow()->window()
                                                        : nullptr;
        QMessageBox *alert = PLMAlert(error->localizedDescription()
                                          + QStringLiteral(" The connection keeps the password until Pelmar File "
                                                           "Manager quits."),
                                      QString(), over);
        PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
        PLMBeginAlertSheet(alert, over, [](PLMAlertAnswer) {});
    });
    m_selectedConnection = connection;
    // Matched by identifier rather than by row, so the right entry is updated wherever the
    // highlight is at the moment.
    for (PLMConnection &entry : m_connections) {
        if (entry.identifier == connection.identifier) {
            entry = connection;
        }
    }
    // May run inside the list's own selection signal, when the user moves to another row. The
    // number of rows has not changed, so the items are updated in place and not deleted under the
    // list.
    reloadList();
    return true;
}

bool PLMConnectionManagerWindowController::commitSelectedConnectionIfNeeded()
{
    // With no record selected there is nothing to save, and that counts as success: an empty list
    // must not keep the window from closing.
    return !m_selectedConnection || applyEditorToSelectedConnection();
}

void PLMConnectionManagerWindowController::saveAndConnect()
{
    // The record is saved before it is opened, and the handler gets the version just saved. A
    // refused save opens nothing; without a handler the button only saves.
    if (applyEditorToSelectedConnection() && m_openConnectionHandler) {
        m_openConnectionHandler(*m_selectedConnection);
    }
}

void PLMConnectionManagerWindowController::removeConnection()
{
    const int row = m_tableView->currentRow();
    if (row < 0 || row >= m_connections.size()) {
        return;
    }
    (void)m_store.deleteConnection(m_connections.at(row));
    m_connections.removeAt(row);
    // The removed record is never saved again.
    m_selectedConnection.reset();
    // Cleared before reloadList, which would otherwise highlight whichever record moved up into
    // the old row.
    m_shownRow = -1;
    reloadList();
    if (m_connections.isEmpty()) {
        showProviderChooser();
        return;
    }
    // Stays at the same position, or moves up one if the last row went: removing row 2 of three
    // gives min(2, 1) = 1, removing row 0 gives 0.
    const int next = std::min(row, int(m_connections.size() - 1));
    selectRow(next);
    selectConnection(m_connections.at(next));
}

// Saves first and reports false if the editor was refused, in which case the window stays open.
bool PLMConnectionManagerWindowController::close()
{
    if (!commitSelectedConnectionIfNeeded()) {
        return false;
    }
    // The commit has just been done; the flag keeps eventFilter from saving a second time when
    // window()->close() sends its close event.
    const QScopedValueRollback guard(m_closingAfterExplicitCommit, true);
    window()->close();
    return true;
}

bool PLMConnectionManagerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Catches closes that do not come through close(), such as the one from the title bar. The
    // order of the tests matters: the commit has side effects and may run only for a close event
    // of this window that was not committed already.
    if (watched == window() && event->type() == QEvent::Close && !m_closingAfterExplicitCommit
        && !commitSelectedConnectionIfNeeded()) {
        // Kept open with the alert; no one further down sees this close.
        event->ignore();
        // Returning true only stops the event here; it is the ignore() before it that tells Qt to
        // keep the window open.
        return true;
    }
    return PLMWindowController::eventFilter(watched, event);
}

void PLMConnectionManagerWindowController::showSaveError(const QString &message)
{
    QMessageBox *alert = PLMAlert(message, QString(), window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // The answer handler is empty because "OK" is the only button and nothing depends on it; the
    // field keeps its text for the user to correct.
    PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
}
