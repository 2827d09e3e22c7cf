// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "platform/PLMLifetime.h"
#include "ui/PLMWindowController.h"

#include <QList>

#include <functional>
#include <optional>

class PLMConnectionStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The "Connections" window: the saved connections on the left, on the right
// the chooser of connection kinds or the editor of the selected connection.
// The shown connection is saved whenever the user leaves it (another row,
// closing the window) and by "Connect"; nothing is checked for completeness,
// the protocol reports what is missing when the connection is used. The
// window works on the list it read when made and on its own saves, and never
// talks to a server. Main thread only.
//
// The shown connection's secret is read on a worker (the keyring may keep
// the caller waiting): its field stays read-only and empty until the secret
// arrives, and a save before then keeps the stored secret. A secret that
// arrives after the editor moved to another connection, or after the window
// ended, is dropped. The store outlives the window's reads.
class PLMConnectionManagerWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMConnectionManagerWindowController(PLMConnectionStore &store, QObject *parent = nullptr);
    ~PLMConnectionManagerWindowController() override;

    using OpenConnectionHandler = std::function<void(const PLMConnection &connection)>;
    // Called by "Connect" with the saved connection.
    void setOpenConnectionHandler(OpenConnectionHandler handler) { m_openConnectionHandler = std::move(handler); }

    void showWindow() override;

    const QList<PLMConnection> &connections() const { return m_connections; }
    const std::optional<PLMConnection> &selectedConnection() const { return m_selectedConnection; }
    bool isShowingProviderChooser() const { return m_showingChooser; }
    // Whether the shown connection's secret is still being read.
    bool isReadingSecret() const { return m_pendingSecretField != nullptr; }

    // The user's actions ("+", "-", a kind in the chooser, "Connect").
    void addConnection();
    void removeConnection();
    void providerPicked(const QString &provider);
    void saveAndConnect();
    // Saves the shown connection, then closes the window; false (and the
    // window stays open with an alert) when the save failed.
    bool close();

    // Writes the editor into the shown connection and saves it; false when
    // none is shown or the save was refused or failed (then an alert shows).
    bool applyEditorToSelectedConnection();
    // True when nothing is shown or the save succeeded.
    bool commitSelectedConnectionIfNeeded();

    // The widgets, for the window's tests.
    struct Editor {
        QLineEdit *nameField = nullptr;
        QComboBox *typePopup = nullptr; // FTP and WebDAV
        QLineEdit *hostField = nullptr;
        QLineEdit *portField = nullptr;
        QLineEdit *loginField = nullptr;
        QLineEdit *passwordField = nullptr;
        QCheckBox *anonymousCheckbox = nullptr;
        QLineEdit *remotePathField = nullptr;
        QLineEdit *accessKeyField = nullptr;
        QLineEdit *secretKeyField = nullptr; // S3 secret key, or the access token
        QLineEdit *endpointField = nullptr;
        QCheckBox *pathStyleCheckbox = nullptr;
        QLineEdit *bucketField = nullptr;
        QPushButton *connectButton = nullptr;
    };
    const Editor &editor() const { return m_editor; }
    QListWidget *tableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    // The chooser's button of `provider`, while the chooser shows.
    QPushButton *providerButton(const QString &provider) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContentView();
    void reloadList();
    void selectRow(int row);
    void userSelectedRow(int row);
    void clearDetail();
    void showProviderChooser();
    // A record just made has no secret to read yet.
    enum class RecordState { Saved, Unsaved };
    void selectConnection(const PLMConnection &connection, RecordState state = RecordState::Saved);
    void showEditorForConnection(const PLMConnection &connection, RecordState state);
    void ftpTypeChanged();
    void webDAVTypeChanged();
    void loginOrPasswordChanged();
    QString selectedFTPTransferType() const;
    QString selectedWebDAVTransferType() const;
    void showSaveError(const QString &message);
    enum class SecretKind { Password, Secondary };
    QLineEdit *secretField(const PLMConnection &connection, RecordState state, SecretKind kind,
                           const QString &placeholder = QString());
    void secretArrived(quint64 request, const std::optional<QString> &secret);

    PLMConnectionStore &m_store;
    QList<PLMConnection> m_connections;
    std::optional<PLMConnection> m_selectedConnection;
    OpenConnectionHandler m_openConnectionHandler;
    QListWidget *m_tableView = nullptr;
    QWidget *m_detailContainer = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    Editor m_editor;
    bool m_showingChooser = false;
    bool m_closingAfterExplicitCommit = false;
    bool m_selectingFromCode = false;
    int m_shownRow = -1;
    QLineEdit *m_pendingSecretField = nullptr;
    quint64 m_secretRequest = 0; // the read whose answer the editor waits for
    PLMLifetime m_lifetime;      // last
};
