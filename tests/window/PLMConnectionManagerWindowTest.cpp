// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionStore.h"
#include "connections/PLMS3.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/connections/PLMConnectionManagerWindowController.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Drives the connection manager window with simulated clicks, keys and type changes over a real
// connection store, then reads the store, the alerts and the editor to see what came of it. A test
// usually takes a record from the provider chooser through the editor into the store, where
// closing, changing rows or connecting saves it. The key store defined here keeps its key in
// memory and can refuse or block its callers, which is how a locked or slow keyring is played. The
// settings are shared between tests, so the fixture empties the saved list around each one.
// Secrets travel on other threads, so results are polled for.
class PLMLockableKeyStore : public PLMCredentialKeyStore
{
public:
    // The gate comes before the lock check, so a test can set locked while a caller is blocked
    // here and that caller is refused once released. With no key stored yet the answer is an empty
    // optional, not an error.
    PLMResult<std::optional<QByteArray>> readKey() override
    {
        if (gate) {
            // Raised before blocking, so that isHeld() can tell the reader has arrived. Nothing
            // here lowers it again; PLMHeldKeyring clears it before each hold.
            waiting = true;
            gate->wait();
        }
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), lockedCode, QStringLiteral("The keyring is locked."));
        }
        return key;
    }
    // Does not wait at the gate; only reads do. A refused write leaves the earlier key in place.
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), lockedCode, QStringLiteral("The keyring is locked."));
        }
        key = newKey;
        return {};
    }
    std::optional<QByteArray> key;
    bool locked = false;
    // The Secret Service's code for an unlock prompt that was dismissed.
    std::atomic<qint64> lockedCode = 1;
    std::shared_ptr<PLMTestGate> gate; // set: reads wait for it
    // Atomic because the thread inside readKey() sets it while the test thread polls it.
    std::atomic<bool> waiting = false;
};

// A keyring that keeps its callers waiting: a writer on another thread waits
// in it with the credential store's lock held, so every read waits too.
class PLMHeldKeyring
{
public:
    // The flag is cleared and the gate set before the thread starts: the writer then surely meets
    // the gate, and a true left by an earlier hold is not taken for this one. The credential store
    // is captured by reference and must outlive this object.
    PLMHeldKeyring(PLMLockableKeyStore &keys, PLMCredentialStore &credentials) : m_keys(keys)
    {
        keys.waiting = false;
        keys.gate = m_gate;
        m_writer = std::thread([&credentials] {
            (void)credentials.setPassword(QStringLiteral("x"), QStringLiteral("other"), QStringLiteral("account"));
        });
    }
    // Covers a test that leaves early on a failed ASSERT: destroying a std::thread that is still
    // joinable ends the whole process.
    ~PLMHeldKeyring() { release(); }

    // Polls until the writer is inside readKey(). Tests assert this before going on, as before
    // that point the lock may not be taken yet and nothing would wait.
    bool isHeld() const
    {
        return PLMWaitFor([this] { return m_keys.waiting.load(); });
    }
    // May be called more than once, since after the join the thread is no longer joinable; the
    // destructor relies on that. The gate has to open before the join, or the join would wait for
    // ever, and the key store's pointer is dropped only when the writer has finished using it.
    void release()
    {
        if (m_writer.joinable()) {
            m_gate->release();
            m_writer.join();
            m_keys.gate.reset();
        }
    }

private:
    PLMLockableKeyStore &m_keys;
    std::shared_ptr<PLMTestGate> m_gate = std::make_shared<PLMTestGate>();
    std::thread m_writer;
};

using Manager = PLMConnectionManagerWindowController;

class PLMConnectionManagerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { settings().setArray({}, QLatin1String(PLMSettingConnectionsItems)); }
    // The order matters. Pending writes end first, because a refused one can still raise an alert;
    // then the alerts are closed and the queued reads drained. The list is emptied last, as
    // settleSecretReads() itself stores a record.
    void TearDown() override
    {
        EXPECT_TRUE(PLMWaitFor([&] { return !store.isWritingSecrets(); }));
        closeAlerts();
        settleSecretReads();
        settings().setArray({}, QLatin1String(PLMSettingConnectionsItems));
    }

    // Windows read secrets on one worker, in order, and may have ended with
    // a read still queued: a read asked now answers after theirs, and then
    // nothing uses the store any more.
    void settleSecretReads()
    {
        // The window needs a saved record to show: over an empty list it opens the chooser, with
        // no record whose secret it could ask for.
        stored(QStringLiteral("Last"));
        auto manager = open();
        EXPECT_TRUE(PLMWaitFor([&] { return !manager->isReadingSecret(); }));
        // Hidden and not closed, since closing saves the shown record.
        manager->window()->hide();
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // Each call makes a new window over the same store, so a second one shows what the first has
    // saved.
    std::unique_ptr<Manager> open()
    {
        auto manager = std::make_unique<Manager>(store);
        manager->setFrameAutosaveName(QString());
        manager->showWindow();
        return manager;
    }

    // Saves a record straight into the store without any secret. The returned copy keeps its
    // identifier, so a test can save the same record again with a password or look its secret up.
    PLMConnection stored(const QString &name, const QString &provider = QStringLiteral("ftp"))
    {
        PLMConnection connection = PLMConnection::connectionWithProvider(provider);
        connection.name = name;
        EXPECT_TRUE(store.saveConnection(connection, std::nullopt, std::nullopt).ok());
        return connection;
    }

    // A failed ASSERT returns from this helper only; the calling test runs on. The provider name
    // is streamed so that the failure says which button was absent.
    static void pick(Manager &manager, const char *provider)
    {
        QPushButton *button = manager.providerButton(QString::fromLatin1(provider));
        ASSERT_NE(button, nullptr) << provider;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void chooseType(Manager &manager, const char *type)
    {
        QComboBox *popup = manager.editor().typePopup;
        ASSERT_NE(popup, nullptr);
        // Looks the type up by its data, not by its visible title; findData() gives -1 for an
        // unknown one, hence the check before the index is used.
        const int index = popup->findData(QString::fromLatin1(type));
        ASSERT_GE(index, 0) << type;
        popup->setCurrentIndex(index);
    }

    // Sends real key events, because the editor tells typing from filling a field by code, and the
    // port and anonymous rules depend on it. Backspace on the selection does the clearing, so an
    // empty text works too: keyClicks() then sends nothing more.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list. The click need not change the row: the window may refuse to leave the shown
    // record.
    static void clickRow(Manager &manager, int row)
    {
        QListWidget *list = manager.tableView();
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Loops because another alert may stand behind the one just closed; the events are processed
    // so that the closed one is gone before the next look.
    static void closeAlerts()
    {
        while (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
            QCoreApplication::processEvents();
        }
    }

    QStringList storedNames() const
    {
        QStringList names;
        for (const PLMConnection &connection : store.connections()) {
            names.append(connection.name);
        }
        return names;
    }

    // The order of these members is needed: each is built from those above it, and destruction
    // runs backwards, so the store goes before the credentials, center and keys it works with.
    PLMTestTree tree;
    std::shared_ptr<PLMLockableKeyStore> keys = std::make_shared<PLMLockableKeyStore>();
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), keys};
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
};

} // namespace

TEST_F(PLMConnectionManagerWindowTest, AnEmptyListShowsTheChooserAndPickingAddsAnUnsavedRecord)
{
    auto manager = open();
    EXPECT_EQ(manager->window()->windowTitle(), QStringLiteral("Connections"));
    ASSERT_TRUE(manager->isShowingProviderChooser());
    for (const char *provider : {"ftp", "amazon-s3", "webdav", "google-drive", "dropbox", "codex"}) {
        EXPECT_NE(manager->providerButton(QString::fromLatin1(provider)), nullptr) << provider;
    }
    pick(*manager, "ftp");
    ASSERT_FALSE(manager->isShowingProviderChooser());
    ASSERT_EQ(manager->connections().size(), 1);
    EXPECT_EQ(manager->selectedConnection()->name, QStringLiteral("New FTP Connection"));
    EXPECT_EQ(manager->editor().portField->text(), QStringLiteral("21"));
    EXPECT_EQ(manager->editor().typePopup->currentText(), QStringLiteral("FTP"));
    EXPECT_TRUE(manager->editor().anonymousCheckbox->isChecked());
    EXPECT_EQ(manager->editor().passwordField->echoMode(), QLineEdit::Password);
    // Not in the store before its first save.
    EXPECT_TRUE(store.connections().isEmpty());
    // A row's text is the name and the title of its type, on two lines.
    EXPECT_EQ(manager->tableView()->item(0)->text(), QStringLiteral("New FTP Connection\nFTP"));
}

// A port still at its default follows the type, as in 21, 990 and back to 21. A typed port
// survives a change within a family: 2121 stays for explicit TLS and for plain FTP, and 8080 stays
// between the two WebDAV types. Changing to SFTP replaces it, so 2121 becomes 22. An emptied field
// takes the new type's default.
TEST_F(PLMConnectionManagerWindowTest, TypePopUpsSetThePortUnlessTheUserTypedOne)
{
    struct Step {
        const char *type;
        const char *port; // typed before the change; null keeps the field
        const char *expected;
    };
    struct Case {
        const char *what;
        const char *provider;
        QList<Step> steps;
    };
    const QList<Case> cases = {
        {"sftp and back", "ftp", {{"sftp", nullptr, "22"}, {"ftp", nullptr, "21"}}},
        {"implicit and explicit", "ftp", {{"ftps-implicit", nullptr, "990"}, {"ftps-explicit", nullptr, "21"}}},
        {"typed port kept for tls", "ftp", {{"ftps-explicit", "2121", "2121"}, {"ftp", nullptr, "2121"}}},
        {"typed port replaced by sftp", "ftp", {{"ftps-explicit", "2121", "2121"}, {"sftp", nullptr, "22"}}},
        {"empty port filled", "ftp", {{"ftps-explicit", "", "21"}}},
        {"webdav defaults follow", "webdav", {{"webdav-http", nullptr, "80"}, {"webdav-https", nullptr, "443"}}},
        {"webdav typed port kept", "webdav", {{"webdav-http", "8080", "8080"}, {"webdav-https", nullptr, "8080"}}},
        {"webdav empty port", "webdav", {{"webdav-http", "", "80"}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Emptied for each case, as pick() needs the chooser and a window shows it at once only
        // when nothing is saved.
        settings().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        auto manager = open();
        pick(*manager, test.provider);
        for (const Step &step : test.steps) {
            // Tests the pointer and not the text: "" is still typed and empties the field, while
            // null leaves it alone.
            if (step.port) {
                type(manager->editor().portField, QString::fromLatin1(step.port));
            }
            chooseType(*manager, step.type);
            EXPECT_EQ(manager->editor().portField->text(), QString::fromLatin1(step.expected)) << step.type;
        }
    }
}

// Each case edits one new record, closes the window to save it, and checks the single record the
// store then holds. The check also gets the store, because secrets are not part of the record and
// have to be asked for by connection.
TEST_F(PLMConnectionManagerWindowTest, SavingTheEditorByProvider)
{
    struct Case {
        const char *what;
        const char *provider;
        std::function<void(Manager &)> edit;
        std::function<void(const PLMConnection &, PLMConnectionStore &)> check;
    };
    const QList<Case> cases = {
        {"implicit tls with empty port", "ftp",
         [](Manager &m) {
             chooseType(m, "ftps-implicit");
             // Emptied after the type was chosen, since choosing it would fill the port again. The
             // save itself must then supply the 990 of implicit TLS.
             type(m.editor().portField, QString());
             type(m.editor().hostField, QStringLiteral("files.example"));
             type(m.editor().loginField, QStringLiteral("ann"));
             type(m.editor().passwordField, QStringLiteral("s3cret"));
         },
         [](const PLMConnection &c, PLMConnectionStore &s) {
             EXPECT_EQ(c.port, 990);
             EXPECT_TRUE(c.secure);
             EXPECT_EQ(c.transferType, QStringLiteral("ftps-implicit"));
             EXPECT_EQ(c.host, QStringLiteral("files.example"));
             EXPECT_EQ(c.username, QStringLiteral("ann"));
             EXPECT_EQ(c.bucket, QStringLiteral("/"));
             EXPECT_EQ(s.passwordForConnection(c), std::optional<QString>(QStringLiteral("s3cret")));
         }},
        {"anonymous drops the login, a port that is no number defaults", "ftp",
         [](Manager &m) {
             chooseType(m, "sftp");
             type(m.editor().loginField, QStringLiteral("ann"));
             // Ticked after the login was typed, because typing a login unticks it. The save must
             // then drop "ann" although it was entered, and "x" must end as the SFTP default, 22.
             m.editor().anonymousCheckbox->setChecked(true);
             type(m.editor().portField, QStringLiteral("x"));
             type(m.editor().remotePathField, QStringLiteral("/srv/up"));
         },
         [](const PLMConnection &c, PLMConnectionStore &) {
             EXPECT_TRUE(c.username.isEmpty());
             EXPECT_EQ(c.port, 22);
             EXPECT_FALSE(c.secure);
             EXPECT_EQ(c.bucket, QStringLiteral("/srv/up"));
         }},
        {"unnamed ftp takes the title of the type saved before", "ftp",
         [](Manager &m) {
             // The record began as FTP, so the emptied name becomes "FTP" although the editor
             // already shows SFTP when it is saved.
             type(m.editor().nameField, QString());
             chooseType(m, "sftp");
         },
         [](const PLMConnection &c, PLMConnectionStore &) { EXPECT_EQ(c.name, QStringLiteral("FTP")); }},
        {"webdav over http", "webdav",
         [](Manager &m) {
             chooseType(m, "webdav-http");
             // Zero counts as no port, so the record gets 80, the default of the chosen type, and
             // not 443.
             type(m.editor().portField, QStringLiteral("0"));
         },
         [](const PLMConnection &c, PLMConnectionStore &) {
             EXPECT_EQ(c.port, 80);
             EXPECT_FALSE(c.secure);
             EXPECT_EQ(c.transferType, QStringLiteral("webdav-http"));
         }},
        {"s3 with an empty name", "amazon-s3",
         [](Manager &m) {
             type(m.editor().nameField, QString());
             type(m.editor().accessKeyField, QStringLiteral("AKID"));
             type(m.editor().secretKeyField, QStringLiteral("sk"));
             type(m.editor().bucketField, QStringLiteral("photos"));
             m.editor().pathStyleCheckbox->setChecked(true);
         },
         [](const PLMConnection &c, PLMConnectionStore &s) {
             EXPECT_EQ(c.name, QStringLiteral("Amazon S3"));
             EXPECT_EQ(c.accessKey, QStringLiteral("AKID"));
             EXPECT_EQ(c.bucket, QStringLiteral("photos"));
             EXPECT_TRUE(c.secure && c.pathStyle);
             // The S3 secret key goes to the secondary secret and leaves the password unset. In
             // the Dropbox case below, text typed into the same editor field is stored as the
             // password instead.
             EXPECT_EQ(s.secondarySecretForConnection(c), std::optional<QString>(QStringLiteral("sk")));
             EXPECT_FALSE(s.passwordForConnection(c).has_value());
         }},
        // A local store typed with "http://" is reached as typed; a typed
        // https endpoint, or one without a scheme, stays secure.
        {"s3 at a plain-http address", "amazon-s3",
         [](Manager &m) { type(m.editor().endpointField, QStringLiteral("HTTP://127.0.0.1:9000")); },
         [](const PLMConnection &c, PLMConnectionStore &) {
             // The endpoint keeps the capitals it was typed with; only the derived address has the
             // scheme in lower case.
             EXPECT_EQ(c.endpoint, QStringLiteral("HTTP://127.0.0.1:9000"));
             EXPECT_FALSE(c.secure);
             EXPECT_EQ(PLMS3AddressForConnection(c).scheme, QStringLiteral("http"));
         }},
        {"s3 endpoint without a scheme", "amazon-s3",
         [](Manager &m) { type(m.editor().endpointField, QStringLiteral("store.example:9000")); },
         [](const PLMConnection &c, PLMConnectionStore &) {
             EXPECT_TRUE(c.secure);
             EXPECT_EQ(PLMS3AddressForConnection(c).scheme, QStringLiteral("https"));
         }},
        {"codex clears the server fields", "codex", [](Manager &) {},
         [](const PLMConnection &c, PLMConnectionStore &s) {
             EXPECT_TRUE(c.transferType.isEmpty());
             EXPECT_EQ(c.port, 0);
             EXPECT_FALSE(s.passwordForConnection(c).has_value());
         }},
        {"a token is the password", "dropbox",
         [](Manager &m) { type(m.editor().secretKeyField, QStringLiteral("tok")); },
         [](const PLMConnection &c, PLMConnectionStore &s) {
             EXPECT_EQ(s.passwordForConnection(c), std::optional<QString>(QStringLiteral("tok")));
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        settings().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        auto manager = open();
        pick(*manager, test.provider);
        test.edit(*manager);
        ASSERT_TRUE(manager->close());
        // Has to be an ASSERT: first() on an empty list is undefined.
        ASSERT_EQ(store.connections().size(), 1);
        test.check(store.connections().first(), store);
    }
}

// Picking codex a second time selects the record already there, at row 0, and adds nothing: two
// records remain after three picks. addConnection() is what brings the chooser back while records
// exist.
TEST_F(PLMConnectionManagerWindowTest, CodexIsAddedOnce)
{
    auto manager = open();
    pick(*manager, "codex");
    manager->addConnection();
    pick(*manager, "ftp");
    manager->addConnection();
    pick(*manager, "codex");
    EXPECT_EQ(manager->connections().size(), 2);
    EXPECT_EQ(manager->tableView()->currentRow(), 0);
    EXPECT_EQ(manager->selectedConnection()->provider, QStringLiteral("codex"));
}

// Return presses Connect wherever the keys are: in the list beside the
// agent's page, which has no field, as in a server's fields.
TEST_F(PLMConnectionManagerWindowTest, ReturnConnectsFromTheListAndTheFields)
{
    auto manager = open();
    QList<QString> opened;
    manager->setOpenConnectionHandler([&](const PLMConnection &connection) { opened << connection.provider; });
    // Keyboard focus only takes hold in an active window, so the test waits for activation before
    // it sets any focus.
    manager->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager->window()));
    pick(*manager, "codex");
    manager->tableView()->setFocus();
    QTest::keyClick(manager->tableView(), Qt::Key_Return);
    EXPECT_EQ(opened, QList<QString>{QStringLiteral("codex")});

    manager->addConnection();
    pick(*manager, "ftp");
    QLineEdit *host = manager->editor().hostField;
    ASSERT_NE(host, nullptr);
    host->setFocus();
    QTest::keyClicks(host, QStringLiteral("ftp.example.com"));
    QTest::keyClick(host, Qt::Key_Return);
    // One entry for each Return shows that no press connected twice. The extra parentheses keep
    // the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(opened, (QList<QString>{QStringLiteral("codex"), QStringLiteral("ftp")}));
}

// The switch goes off on typing but does not come back when the login is emptied again. Ticked by
// hand, it goes off once more when a password is typed, even with no login.
TEST_F(PLMConnectionManagerWindowTest, TypingALoginSwitchesAnonymousOffForGood)
{
    auto manager = open();
    pick(*manager, "ftp");
    const auto &editor = manager->editor();
    ASSERT_TRUE(editor.anonymousCheckbox->isChecked());
    type(editor.loginField, QStringLiteral("a"));
    EXPECT_FALSE(editor.anonymousCheckbox->isChecked());
    type(editor.loginField, QString());
    EXPECT_FALSE(editor.anonymousCheckbox->isChecked());
    editor.anonymousCheckbox->setChecked(true);
    type(editor.passwordField, QStringLiteral("p"));
    EXPECT_FALSE(editor.anonymousCheckbox->isChecked());
}

// Leaving a row saves its record before the next one is shown, so both the store and the row's
// text carry the new name without a separate save.
TEST_F(PLMConnectionManagerWindowTest, SelectingAnotherRowSavesTheShownOne)
{
    stored(QStringLiteral("One"));
    stored(QStringLiteral("Two"));
    auto manager = open();
    ASSERT_EQ(manager->selectedConnection()->name, QStringLiteral("One"));
    type(manager->editor().nameField, QStringLiteral("First"));
    clickRow(*manager, 1);
    EXPECT_EQ(manager->selectedConnection()->name, QStringLiteral("Two"));
    EXPECT_EQ(storedNames(), (QStringList{"First", "Two"}));
    EXPECT_EQ(manager->tableView()->item(0)->text(), QStringLiteral("First\nFTP"));
}

TEST_F(PLMConnectionManagerWindowTest, RemovingTheMiddleShowsTheNextAndNeverSavesTheRemovedAgain)
{
    stored(QStringLiteral("A"));
    PLMConnection middle = stored(QStringLiteral("B"));
    stored(QStringLiteral("C"));
    auto manager = open();
    clickRow(*manager, 1);
    ASSERT_EQ(manager->selectedConnection()->identifier, middle.identifier);
    // The password is saved behind the window's back, so that removing the row has a secret to
    // delete as well as a record.
    ASSERT_TRUE(store.saveConnection(middle, QStringLiteral("pw"), std::nullopt).ok());

    QTest::mouseClick(manager->removeButton(), Qt::LeftButton);
    EXPECT_EQ(manager->selectedConnection()->name, QStringLiteral("C"));
    // Of A, B, C the row in the middle goes and C moves up into its place, so the current row
    // stays 1.
    EXPECT_EQ(manager->tableView()->currentRow(), 1);
    EXPECT_FALSE(store.passwordForConnection(middle).has_value());
    // Closing saves the shown record. That must be C by now; were B still held by the editor, it
    // would return to the store here.
    ASSERT_TRUE(manager->close());
    EXPECT_EQ(storedNames(), (QStringList{"A", "C"}));

    auto again = open();
    QTest::mouseClick(again->removeButton(), Qt::LeftButton);
    QTest::mouseClick(again->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(again->isShowingProviderChooser());
    EXPECT_FALSE(again->selectedConnection().has_value());
    // With no record left to save, closing must still succeed and must not write anything.
    ASSERT_TRUE(again->close());
    EXPECT_TRUE(store.connections().isEmpty());
}

// Each way of closing has to save a record the store has never seen, with the name as last typed.
TEST_F(PLMConnectionManagerWindowTest, ClosingSavesWhatTheEditorLastHeld)
{
    struct Case {
        const char *what;
        std::function<void(Manager &)> close;
    };
    const QList<Case> cases = {
        {"controller close", [](Manager &m) { EXPECT_TRUE(m.close()); }},
        {"window close", [](Manager &m) { EXPECT_TRUE(m.window()->close()); }},
        {"close behind the chooser",
         [](Manager &m) {
             // The chooser now covers the editor, but the edits made before it came up are still
             // unsaved and must not be lost.
             m.addConnection();
             EXPECT_TRUE(m.isShowingProviderChooser());
             EXPECT_TRUE(m.window()->close());
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        settings().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        auto manager = open();
        pick(*manager, "ftp");
        type(manager->editor().nameField, QStringLiteral("Never saved before"));
        test.close(*manager);
        EXPECT_FALSE(manager->window()->isVisible());
        EXPECT_EQ(storedNames(), QStringList{"Never saved before"});
    }
}

// A server field that holds a login would put it in the saved list as plain text, so the save is
// refused with an alert. The window then neither closes nor leaves the row until the field is
// corrected.
TEST_F(PLMConnectionManagerWindowTest, ARefusedOrFailedSaveKeepsTheWindowAndTheSelection)
{
    struct Case {
        const char *what;
        const char *host;
        bool lockKeys;
        const char *message; // part of the alert's text
    };
    const Case cases[] = {
        {"login and password in the server field", "ann:pw@files.example", false, "in clear"},
        {"login in a server address", "https://ann@dav.example/x", false, "in clear"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        settings().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        stored(QStringLiteral("Other"));
        keys->locked = false;
        auto manager = open();
        // "Other" is row 0, so the new record becomes row 1. The click on row 0 further down must
        // therefore leave the current row at 1.
        QTest::mouseClick(manager->addButton(), Qt::LeftButton);
        pick(*manager, "ftp");
        type(manager->editor().hostField, QString::fromLatin1(test.host));
        keys->locked = test.lockKeys;

        EXPECT_FALSE(manager->window()->close());
        EXPECT_TRUE(manager->window()->isVisible());
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        EXPECT_TRUE(PLMVisibleAlert()->text().contains(QLatin1String(test.message)))
            << PLMVisibleAlert()->text().toStdString();
        closeAlerts();

        clickRow(*manager, 0);
        EXPECT_EQ(manager->tableView()->currentRow(), 1);
        // The refused change of row can raise an alert as well; it has to go before the typing
        // that follows.
        closeAlerts();
        for (const PLMConnection &connection : store.connections()) {
            EXPECT_FALSE(connection.host.contains(u'@'));
        }
        keys->locked = false;
        // With the login gone from the field the same record can be saved, so the refusal leaves
        // nothing behind that blocks closing.
        type(manager->editor().hostField, QStringLiteral("files.example"));
        EXPECT_TRUE(manager->close());
    }
}

TEST_F(PLMConnectionManagerWindowTest, ConnectSavesThenHandsOverTheSavedRecord)
{
    auto manager = open();
    QList<PLMConnection> opened;
    manager->setOpenConnectionHandler([&](const PLMConnection &connection) { opened.append(connection); });
    pick(*manager, "ftp");
    type(manager->editor().hostField, QStringLiteral("files.example"));
    type(manager->editor().remotePathField, QStringLiteral("pub"));
    QTest::keyClick(manager->editor().remotePathField, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    // Equality with the stored record shows that the save came before the handler was called, and
    // that the handler got the saved values and not the editor's raw ones.
    EXPECT_EQ(opened.first(), store.connections().first());
    // The path was typed as "pub"; the URL makes it absolute.
    EXPECT_EQ(opened.first().rootURL().path(), QStringLiteral("/pub"));
    EXPECT_TRUE(manager->window()->isVisible());

    // A keyring that refuses the password does not stop the connection:
    // it keeps the password for this run, and the user hears it was not saved.
    keys->locked = true;
    type(manager->editor().passwordField, QStringLiteral("new"));
    QTest::mouseClick(manager->editor().connectButton, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(store.passwordForConnection(opened.last()), QStringLiteral("new"));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->text().contains(QLatin1String("keeps the password until")))
        << PLMVisibleAlert()->text().toStdString();
    closeAlerts();
    keys->locked = false;
}

// The keyring may hold every caller while its unlock prompt is open: saving
// and closing the window go on at once, the new password works meanwhile,
// and a dismissed prompt says the password was not saved.
TEST_F(PLMConnectionManagerWindowTest, SavingNeverWaitsForTheKeyring)
{
    auto manager = open();
    pick(*manager, "ftp");
    type(manager->editor().hostField, QStringLiteral("files.example"));
    type(manager->editor().loginField, QStringLiteral("ann"));
    type(manager->editor().passwordField, QStringLiteral("typed"));

    // Held only after all fields are typed, so that the wait can fall on nothing but the save.
    PLMHeldKeyring keyring(*keys, credentials);
    ASSERT_TRUE(keyring.isHeld());
    QElapsedTimer clock;
    clock.start();
    // Only close() is timed, and the keyring stays held all the while, so returning within 1000 ms
    // means the save did not wait for it.
    EXPECT_TRUE(manager->close());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(manager->window()->isVisible());
    ASSERT_EQ(store.connections().size(), 1);
    EXPECT_EQ(store.passwordForConnection(store.connections().first()), QStringLiteral("typed"));
    // The password just read was not in the keyring's care yet: its write is still pending, and
    // the store answers with the new value all the same.
    EXPECT_TRUE(store.isWritingSecrets());

    // Code and lock are set before the release, because the blocked readKey() looks at both only
    // after it has passed the gate.
    keys->lockedCode = -2;
    keys->locked = true;
    keyring.release();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->text().startsWith(
        QLatin1String("The keyring was not unlocked, so the password was not saved.")))
        << PLMVisibleAlert()->text().toStdString();
    closeAlerts();
    // The refused write does not take the password away; it goes on working for this run.
    EXPECT_EQ(store.passwordForConnection(store.connections().first()), QStringLiteral("typed"));
    keys->locked = false;
    keys->lockedCode = 1;
}

TEST_F(PLMConnectionManagerWindowTest, SecretsAreReadOffTheWindowAndALateOneLandsNowhereElse)
{
    PLMConnection first = stored(QStringLiteral("First"));
    PLMConnection second = stored(QStringLiteral("Second"));
    ASSERT_TRUE(store.saveConnection(first, QStringLiteral("first-secret"), std::nullopt).ok());
    ASSERT_TRUE(store.saveConnection(second, QStringLiteral("second-secret"), std::nullopt).ok());

    // Held before the window opens, so that the window's very first read has to wait.
    PLMHeldKeyring keyring(*keys, credentials);
    ASSERT_TRUE(keyring.isHeld());
    auto manager = open();
    ASSERT_EQ(manager->selectedConnection()->identifier, first.identifier);
    EXPECT_TRUE(manager->isReadingSecret());
    EXPECT_TRUE(manager->editor().passwordField->text().isEmpty());
    // Read-only while the read is pending, so nothing can be typed that the late answer would
    // overwrite.
    EXPECT_TRUE(manager->editor().passwordField->isReadOnly());
    // Leaving the row saves it; its unread secret stays as stored.
    type(manager->editor().nameField, QStringLiteral("First renamed"));
    clickRow(*manager, 1);
    ASSERT_EQ(manager->selectedConnection()->identifier, second.identifier);
    EXPECT_EQ(storedNames(), (QStringList{"First renamed", "Second"}));

    // The first row's answer comes first and is dropped; the second fills.
    keyring.release();
    ASSERT_TRUE(PLMWaitFor([&] { return !manager->isReadingSecret(); }));
    EXPECT_EQ(manager->editor().passwordField->text(), QStringLiteral("second-secret"));
    EXPECT_FALSE(manager->editor().passwordField->isReadOnly());
    // Filling in is not typing: the anonymous switch stays as the record says.
    EXPECT_EQ(manager->editor().anonymousCheckbox->isChecked(), second.username.isEmpty());
    EXPECT_EQ(store.passwordForConnection(first), QStringLiteral("first-secret"));
    type(manager->editor().passwordField, QStringLiteral("changed"));
    clickRow(*manager, 0);
    // Leaving the row saved the typed password, and to the second record only; the first still has
    // its own, as the field shows once its read has ended.
    EXPECT_EQ(store.passwordForConnection(second), QStringLiteral("changed"));
    ASSERT_TRUE(PLMWaitFor([&] { return !manager->isReadingSecret(); }));
    EXPECT_EQ(manager->editor().passwordField->text(), QStringLiteral("first-secret"));

    // A window that ends while its read waits gets nothing delivered.
    PLMHeldKeyring again(*keys, credentials);
    ASSERT_TRUE(again.isHeld());
    // Destroyed without being closed, so nothing is saved from it. The next window is also
    // destroyed, while its read still waits behind the held lock.
    manager.reset();
    auto closed = open();
    EXPECT_TRUE(closed->isReadingSecret());
    closed.reset();
    again.release();
    // Reads are answered in order, so once this later one has its answer the orphaned one is over
    // too, and the check below sees its final effect.
    settleSecretReads();
    EXPECT_EQ(store.passwordForConnection(first), QStringLiteral("first-secret"));
}
