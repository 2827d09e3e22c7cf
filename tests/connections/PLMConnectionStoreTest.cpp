// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionStore.h"
#include "connections/PLMConnection.h"

#include "core/PLMCredentialStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Checks how connection records are read, written, titled, addressed and stored together with
// their secrets. The plain tests run tables of cases through the conversions and PLMConnection
// itself, while the fixture tests drive a store over the shared settings, a credential file in the
// test's own tree and a key held in memory. The fixture empties the shared connection list around
// each test, because that list outlives any one fixture. Its observer collects notices from a
// private center, so tests can compare what was stored with what was announced. Locking the key
// store makes key access fail, which shows what a save leaves behind.
class PLMMemoryKeyStore : public PLMCredentialKeyStore
{
public:
    PLMResult<std::optional<QByteArray>> readKey() override
    {
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), 7, QStringLiteral("locked"));
        }
        return key;
    }
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), 7, QStringLiteral("locked"));
        }
        key = newKey;
        return {};
    }

    std::optional<QByteArray> key;
    bool locked = false;
};

const QString kItems = QString::fromLatin1(PLMSettingConnectionsItems);

bool isCanonicalIdentifier(const QString &text)
{
    // Static, so the pattern is compiled on the first call and reused. It takes upper-case digits
    // with dashes and no braces; a lower-case identifier does not match.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(text).hasMatch();
}

// GoogleTest builds a new fixture for each test, so the key, the credential file and the collected
// notices start out fresh. The settings store is a shared object and has to be cleared by hand.
class PLMConnectionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { settings().setArray({}, kItems); }
    void TearDown() override { settings().setArray({}, kItems); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }
    // Gives the raw entries before the store's read rules apply, so a test sees what was really
    // written.
    static QVariantList stored() { return settings().arrayForKey(kItems); }
    // Takes the identifiers from the raw entries. Going through store.connections() would make one
    // up for an entry without an id and hide that it has none; here such an entry gives an empty
    // string.
    static QStringList storedIdentifiers()
    {
        QStringList result;
        for (const QVariant &entry : stored()) {
            result.append(entry.toMap().value(QStringLiteral("id")).toString());
        }
        return result;
    }

    // Saves a new ftp record and hands it back with the identifier it was stored under. Without a
    // password the save passes nullopt, which leaves stored secrets alone. A successful save posts
    // a notice, so tests that count notices must allow for it. EXPECT is used because a fatal
    // ASSERT cannot stand in a function that returns a value.
    PLMConnection saved(const QString &name, const std::optional<QString> &password = std::nullopt)
    {
        PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
        connection.name = name;
        EXPECT_TRUE(store.saveConnection(connection, password, std::nullopt).ok());
        return connection;
    }

    // The members are built in this order and lean on the earlier ones: the credential store needs
    // the tree's path and the key store, and the connection store needs the credentials and the
    // center. Moving one up would hand out something not yet constructed.
    PLMTestTree tree;
    // Shared with the credential store, so a test can lock the key after the credential store has
    // been built.
    std::shared_ptr<PLMMemoryKeyStore> keys = std::make_shared<PLMMemoryKeyStore>();
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), keys};
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
    QList<PLMNotification> notices;
    // Declared after notices, which its callback appends to, so the observer is destroyed before
    // that list.
    PLMNotificationObserver observer
        = center.addObserver(QString::fromLatin1(PLMConnectionsDidChangeNotification), nullptr,
                             [this](const PLMNotification &notice) { notices.append(notice); });
};

} // namespace

TEST(PLMConnectionRecord, ReadRulesOfOneStoredEntry)
{
    struct Case {
        const char *what;
        QVariantMap entry;
        PLMConnection expected; // identifier checked apart
    };
    // Builds an expected record from the values an empty entry is read as, then applies the
    // changes of one case. A case therefore names just the fields in which it differs from those
    // defaults.
    const auto record = [](auto change) {
        PLMConnection connection;
        connection.provider = QStringLiteral("ftp");
        connection.name = QStringLiteral("Connection");
        connection.transferType = QStringLiteral("ftp");
        change(connection);
        return connection;
    };
    const QList<Case> cases = {
        {"empty entry", {}, record([](PLMConnection &) {})},
        {"secure ftp without type", {{"id", "A"}, {"provider", "ftp"}, {"secure", true}}, record([](PLMConnection &c) {
             // The entry has secure but no type, so the type is derived from the flag:
             // ftps-explicit here, against plain ftp for the empty entry.
             c.secure = true;
             c.transferType = QStringLiteral("ftps-explicit");
         })},
        {"provider that is a number", {{"provider", 3}}, record([](PLMConnection &) {})},
        {"texts that are not text",
         {{"name", 5}, {"host", true}, {"username", QVariantList{}}, {"bucket", 1.5}, {"endpoint", QVariantMap{}}},
         record([](PLMConnection &) {})},
        {"stored type wins over secure",
         {{"provider", "ftp"}, {"transferType", "sftp"}, {"secure", true}, {"port", 2222}},
         record([](PLMConnection &c) {
             // A stored type is taken as it is. By the flag alone this entry would be read as
             // ftps-explicit.
             c.transferType = QStringLiteral("sftp");
             c.secure = true;
             c.port = 2222;
         })},
        {"other providers keep an empty type",
         {{"provider", "amazon-s3"},
          {"secure", true},
          {"pathStyle", true},
          {"accessKey", "AK"},
          {"bucket", "b"},
          {"endpoint", "https://s3.local"}},
         record([](PLMConnection &c) {
             c.provider = QStringLiteral("amazon-s3");
             // Deriving a type is limited to ftp entries. This one is secure too, yet its missing
             // type stays empty, while its missing name still becomes "Connection".
             c.transferType.clear();
             c.secure = true;
             c.pathStyle = true;
             c.accessKey = QStringLiteral("AK");
             c.bucket = QStringLiteral("b");
             c.endpoint = QStringLiteral("https://s3.local");
         })},
        {"port that is text or fractional", {{"port", "21"}, {"secure", "yes"}}, record([](PLMConnection &) {})},
        {"whole real port", {{"port", 990.0}}, record([](PLMConnection &c) { c.port = 990; })},
        {"all text fields",
         {{"name", "Work"}, {"host", "files.example"}, {"username", "ann"}},
         record([](PLMConnection &c) {
             c.name = QStringLiteral("Work");
             c.host = QStringLiteral("files.example");
             c.username = QStringLiteral("ann");
         })},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        PLMConnection read = PLMConnectionStore::connectionFromDictionary(test.entry);
        // A stored id is kept as it stands, even one like "A" that is no UUID. An entry without
        // one gets a made-up identifier in the canonical form, which cannot be known beforehand
        // and so is checked by its shape.
        if (test.entry.contains(QStringLiteral("id"))) {
            EXPECT_EQ(read.identifier, test.entry.value(QStringLiteral("id")).toString());
        } else {
            EXPECT_TRUE(isCanonicalIdentifier(read.identifier)) << read.identifier.toStdString();
        }
        // The expected records carry no identifier, so it is cleared before the records are
        // compared as a whole.
        read.identifier.clear();
        EXPECT_EQ(read, test.expected);
    }
}

TEST(PLMConnectionRecord, WrittenEntryHasExactlyTheTwelveKeysWithDefaults)
{
    PLMConnection empty;
    // Clearing the provider makes the writer supply it. The identifier and the name have to be
    // filled in as well.
    empty.provider.clear();
    const QVariantMap written = PLMConnectionStore::dictionaryFromConnection(empty);
    // QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical order. An
    // added or dropped key fails the comparison.
    EXPECT_EQ(written.keys(),
              (QStringList{"accessKey", "bucket", "endpoint", "host", "id", "name", "pathStyle", "port", "provider",
                           "secure", "transferType", "username"}));
    EXPECT_TRUE(isCanonicalIdentifier(written.value("id").toString()));
    EXPECT_EQ(written.value("provider"), QVariant(QStringLiteral("ftp")));
    EXPECT_EQ(written.value("name"), QVariant(QStringLiteral("Connection")));
    // The type is checked along with the emptiness, because an invalid QVariant also converts to
    // an empty string and would pass the second check alone.
    for (const char *key : {"host", "username", "transferType", "accessKey", "bucket", "endpoint"}) {
        EXPECT_EQ(written.value(key).typeId(), QMetaType::QString) << key;
        EXPECT_TRUE(written.value(key).toString().isEmpty()) << key;
    }
    EXPECT_EQ(written.value("secure").typeId(), QMetaType::Bool);

    // A record written and read back must equal the original, identifier included. WebDAV brings
    // its own type, port and secure flag, so these take part in the round trip along with the two
    // fields set here.
    PLMConnection full = PLMConnection::connectionWithProvider(QStringLiteral("webdav"));
    full.host = QStringLiteral("dav.example");
    full.pathStyle = true;
    EXPECT_EQ(PLMConnectionStore::connectionFromDictionary(PLMConnectionStore::dictionaryFromConnection(full)), full);
}

TEST(PLMConnectionRecord, NewRecordsByProvider)
{
    struct Case {
        const char *provider;
        const char *name;
        bool secure;
        const char *transferType;
        qint64 port;
    };
    // Of these providers, ftp and webdav start with a port, 21 and 443; the others have 0. Beside
    // webdav, amazon-s3 also starts out secure. An unknown provider keeps its own text and takes
    // the name of a new ftp record, but not its port.
    const Case cases[] = {
        {"ftp", "New FTP Connection", false, "ftp", 21},
        {"webdav", "New WebDAV Connection", true, "webdav-https", 443},
        {"amazon-s3", "New S3 Connection", true, "ftp", 0},
        {"codex", "Codex", false, "ftp", 0},
        {"google-drive", "New Google Drive Connection", false, "ftp", 0},
        {"dropbox", "New Dropbox Connection", false, "ftp", 0},
        {"something-else", "New FTP Connection", false, "ftp", 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.provider);
        const PLMConnection connection = PLMConnection::connectionWithProvider(QString::fromLatin1(test.provider));
        EXPECT_TRUE(isCanonicalIdentifier(connection.identifier));
        EXPECT_EQ(connection.provider, QString::fromLatin1(test.provider));
        EXPECT_EQ(connection.name, QString::fromLatin1(test.name));
        EXPECT_EQ(connection.secure, test.secure);
        EXPECT_EQ(connection.transferType, QString::fromLatin1(test.transferType));
        EXPECT_EQ(connection.port, test.port);
        EXPECT_TRUE(connection.host.isEmpty() && connection.bucket.isEmpty() && connection.username.isEmpty());
    }
    // Records and their secrets are found by identifier, so two new records must not share one,
    // even when made right after each other.
    EXPECT_NE(PLMConnection::connectionWithProvider("ftp").identifier,
              PLMConnection::connectionWithProvider("ftp").identifier);
}

TEST(PLMConnectionRecord, TitlesAndSubtitles)
{
    struct Case {
        const char *provider;
        const char *transferType;
        bool secure;
        const char *host;
        const char *bucket;
        const char *title;
        const char *subtitle;
    };
    // For ftp the title follows the transfer type. With an empty type the secure flag decides
    // between "FTP with TLS/SSL" and "FTP", and an unknown type such as "odd" falls back to "FTP".
    // The subtitle adds the host, or "FTP server" when there is none. An unknown provider is
    // titled "Connection", yet its subtitle still goes by the type: "sftp" with host "h" gives
    // "SFTP", the dot and "h".
    const Case cases[] = {
        {"ftp", "sftp", false, "", "", "SFTP", "SFTP \u00B7 FTP server"},
        {"ftp", "ftp", false, "h.example", "", "FTP", "FTP \u00B7 h.example"},
        {"ftp", "ftps-implicit", false, "h", "", "FTP with Implicit SSL", "FTP with Implicit SSL \u00B7 h"},
        {"ftp", "", true, "h", "", "FTP with TLS/SSL", "FTP with TLS/SSL \u00B7 h"},
        {"ftp", "", false, "h", "", "FTP", "FTP \u00B7 h"},
        {"ftp", "odd", false, "h", "", "FTP", "FTP \u00B7 h"},
        {"webdav", "webdav-https", true, "", "", "WebDAV", "WebDAV \u00B7 WebDAV server"},
        {"webdav", "webdav-http", false, "https://d/x", "", "WebDAV", "WebDAV \u00B7 https://d/x"},
        {"amazon-s3", "", true, "", "photos", "Amazon S3", "Amazon S3 \u00B7 photos"},
        {"amazon-s3", "", true, "", "", "Amazon S3", "Amazon S3"},
        {"codex", "", false, "", "", "Codex", "Local Codex projects and chats"},
        {"dropbox", "", false, "", "", "Dropbox", "Dropbox"},
        {"google-drive", "", false, "", "", "Google Drive", "Google Drive"},
        {"mystery", "sftp", false, "h", "", "Connection", "SFTP \u00B7 h"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.provider) + "/" + test.transferType);
        PLMConnection connection;
        connection.provider = QString::fromLatin1(test.provider);
        connection.transferType = QString::fromLatin1(test.transferType);
        connection.secure = test.secure;
        connection.host = QString::fromUtf8(test.host);
        connection.bucket = QString::fromUtf8(test.bucket);
        // The middle dot takes two bytes in UTF-8. Read as Latin-1, the expected text would hold
        // two characters in its place and never match.
        EXPECT_EQ(connection.providerTitle(), QString::fromUtf8(test.title));
        EXPECT_EQ(connection.subtitle(), QString::fromUtf8(test.subtitle));
    }
}

TEST(PLMConnectionRecord, LocationURLs)
{
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
    // A fixed identifier with upper-case letters, so the change of case that a URL host goes
    // through takes part in the test.
    connection.identifier = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F");
    const QString prefix = QStringLiteral("plm-connection://") + connection.identifier;

    struct PathCase {
        QString path;
        QString encoded;
    };
    // An empty path becomes "/". The characters "?", "#" and "%" must be escaped, or the rest of
    // the path would be taken for a query, a fragment or an escape. The accented letter is written
    // as its two UTF-8 bytes, C3 and A9.
    const QList<PathCase> paths = {
        {QStringLiteral(""), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/a b/c%"), QStringLiteral("/a%20b/c%25")},
        {QStringLiteral("/x?y#z"), QStringLiteral("/x%3Fy%23z")},
        {QStringLiteral("/caf\u00E9"), QStringLiteral("/caf%C3%A9")},
    };
    for (const PathCase &test : paths) {
        SCOPED_TRACE(test.path.toStdString());
        const QUrl url = PLMConnectionURL(connection, test.path);
        // QUrl turns the host into lower case, so 0A1B2C3D comes back as 0a1b2c3d and the
        // comparison has to ignore case.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).compare(prefix + test.encoded, Qt::CaseInsensitive), 0)
            << url.toString(QUrl::FullyEncoded).toStdString();
        // Reading the path back must undo the escaping exactly. The empty path is the exception,
        // as it comes back as "/".
        EXPECT_EQ(PLMConnectionRemotePath(url), test.path.isEmpty() ? QStringLiteral("/") : test.path);
        EXPECT_TRUE(PLMConnectionURLMatchesIdentifier(url, connection.identifier));
    }
    // Scheme and host both have to fit: the first URL has the right scheme with another host, the
    // second has another scheme.
    EXPECT_FALSE(PLMConnectionURLMatchesIdentifier(QUrl("plm-connection://other/"), connection.identifier));
    EXPECT_FALSE(PLMConnectionURLMatchesIdentifier(QUrl("file:///x"), connection.identifier));

    struct RootCase {
        const char *provider;
        const char *bucket;
        QString path;
    };
    // For ftp and webdav the bucket field is the starting folder, and a leading slash is added if
    // it has none, so "pub" and "/pub" both give "/pub". For amazon-s3 the bucket stays out of the
    // path and the root is "/".
    const RootCase roots[] = {
        {"ftp", "pub", "/pub"},    {"ftp", "/pub", "/pub"},   {"ftp", "", "/"},
        {"webdav", "d/e", "/d/e"}, {"amazon-s3", "pub", "/"},
    };
    for (const RootCase &test : roots) {
        SCOPED_TRACE(std::string(test.provider) + " " + test.bucket);
        connection.provider = QString::fromLatin1(test.provider);
        connection.bucket = QString::fromLatin1(test.bucket);
        EXPECT_EQ(connection.rootURL(), PLMConnectionURL(connection, test.path));
        EXPECT_EQ(PLMConnectionRemotePath(connection.rootURL()), test.path);
    }
    // Codex has a fixed location of its own, in which the connection's identifier does not appear.
    connection.provider = QStringLiteral("codex");
    EXPECT_EQ(connection.rootURL(), QUrl(QStringLiteral("plm-codex://codex/")));
}

TEST_F(PLMConnectionStoreTest, StoredListSkipsWhatIsNotADictionary)
{
    // The text and the number stand before and between the dictionaries, so the test also shows
    // that skipping them keeps the others in order.
    settings().setArray(
        {QStringLiteral("not a dictionary"), QVariantMap{{"id", "A"}, {"name", "One"}}, 12, QVariantMap{{"id", "B"}}},
        kItems);
    const QList<PLMConnection> all = store.connections();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).identifier, QStringLiteral("A"));
    EXPECT_EQ(all.at(0).name, QStringLiteral("One"));
    EXPECT_EQ(all.at(1).identifier, QStringLiteral("B"));
    EXPECT_EQ(store.connectionWithIdentifier(QStringLiteral("B"))->identifier, QStringLiteral("B"));
    // Lookup by identifier minds the case, unlike the lookup by URL in connectionForURL.
    EXPECT_FALSE(store.connectionWithIdentifier(QStringLiteral("b")).has_value());

    // A value of another kind under the key is read as an empty list.
    settings().setString(QStringLiteral("not a list"), kItems);
    EXPECT_TRUE(store.connections().isEmpty());
}

TEST_F(PLMConnectionStoreTest, SavingKeepsPlaceAppendsNewAndNormalisesTheRest)
{
    settings().setArray(
        {QVariantMap{{"id", "FIRST"}, {"name", "Old"}, {"extra", "dropped"}}, QVariantMap{{"name", "No id"}}}, kItems);
    // Without a stored identifier, every read makes up another one.
    EXPECT_NE(store.connections().at(1).identifier, store.connections().at(1).identifier);

    PLMConnection fresh = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
    // With the identifier cleared, saveConnection has to make one and write it back into the
    // caller's record, or the caller could not find its own connection again.
    fresh.identifier.clear();
    ASSERT_TRUE(store.saveConnection(fresh, std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(isCanonicalIdentifier(fresh.identifier));
    QStringList ids = storedIdentifiers();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.at(0), QStringLiteral("FIRST"));
    EXPECT_TRUE(isCanonicalIdentifier(ids.at(1)));
    EXPECT_EQ(ids.at(2), fresh.identifier);
    // Saving one record rewrites the whole list. The two older entries had three keys and one; now
    // they have the full twelve, and "extra" is gone.
    for (const QVariant &entry : stored()) {
        EXPECT_EQ(entry.toMap().size(), 12);
    }
    // The identifier written for the entry that had none is stable now.
    EXPECT_EQ(store.connections().at(1).identifier, ids.at(1));

    PLMConnection first = *store.connectionWithIdentifier(QStringLiteral("FIRST"));
    first.name = QStringLiteral("Renamed");
    ASSERT_TRUE(store.saveConnection(first, std::nullopt, std::nullopt).ok());
    // A known identifier replaces its entry in place, so the list neither grows nor changes its
    // order.
    EXPECT_EQ(storedIdentifiers(), ids);
    EXPECT_EQ(store.connections().at(0).name, QStringLiteral("Renamed"));

    // Two saves give two notices; writing the array straight into the settings posts none.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(1).object, &store);
    EXPECT_EQ(notices.at(1).userInfo.value("connection").value<PLMConnection>(), first);
}

TEST_F(PLMConnectionStoreTest, SecretsAreKeptApartAndNilKeepsTheStoredOne)
{
    PLMConnection connection = saved(QStringLiteral("Secrets"), QStringLiteral("pw1"));
    EXPECT_EQ(store.passwordForConnection(connection), std::optional<QString>(QStringLiteral("pw1")));
    EXPECT_FALSE(store.secondarySecretForConnection(connection).has_value());
    // Asks the credential store directly, to pin down where the password lies: the account is the
    // identifier with ".password" added. With the service spelled out here, changing that text in
    // the code, which would put stored passwords out of reach, makes the test fail.
    EXPECT_EQ(credentials.passwordForService(QStringLiteral("PelmarFileManager.Connections"),
                                             connection.identifier + QStringLiteral(".password")),
              std::optional<QString>(QStringLiteral("pw1")));

    ASSERT_TRUE(store.saveConnection(connection, std::nullopt, QStringLiteral("key2")).ok());
    EXPECT_EQ(store.passwordForConnection(connection), std::optional<QString>(QStringLiteral("pw1")));
    EXPECT_EQ(store.secondarySecretForConnection(connection), std::optional<QString>(QStringLiteral("key2")));

    // An empty string is not nullopt: it replaces "pw1" and is read back as a password that is
    // present but empty.
    ASSERT_TRUE(store.saveConnection(connection, QString(), std::nullopt).ok());
    EXPECT_EQ(store.passwordForConnection(connection), std::optional<QString>(QString()));

    // The settings list must not carry secrets, so each value in it is compared with both texts
    // used above.
    for (const QVariant &entry : stored()) {
        for (const QVariant &value : entry.toMap()) {
            EXPECT_NE(value.toString(), QStringLiteral("pw1"));
            EXPECT_NE(value.toString(), QStringLiteral("key2"));
        }
    }
}

TEST_F(PLMConnectionStoreTest, AFailedSecretWriteKeepsTheListAndPostsNothing)
{
    // Locked before any secret has been written, so the save meets the key store's error, whose
    // code 7 must reach the caller unchanged.
    keys->locked = true;
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
    const PLMResult<void> result = store.saveConnection(connection, QStringLiteral("pw"), std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), 7);
    // The record is in the list although the save reports a failure. A caller that sees the error
    // must not take it to mean that nothing was stored.
    EXPECT_EQ(storedIdentifiers(), QStringList{connection.identifier});
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(PLMConnectionStoreTest, DeletingDropsTheRecordAndBothSecrets)
{
    PLMConnection keep = saved(QStringLiteral("Keep"), QStringLiteral("k"));
    PLMConnection drop = saved(QStringLiteral("Drop"), QStringLiteral("d"));
    // Passing nullopt keeps password "d" while the second secret is added, so this record has both
    // to lose.
    ASSERT_TRUE(store.saveConnection(drop, std::nullopt, QStringLiteral("d2")).ok());
    // The three saves above have posted notices; they are cleared so that the count below covers
    // the deletions.
    notices.clear();

    EXPECT_TRUE(store.deleteConnection(drop));
    EXPECT_EQ(storedIdentifiers(), QStringList{keep.identifier});
    // Both secrets must be gone for callers as soon as deleteConnection returns, before the wait
    // for the worker further down.
    EXPECT_FALSE(store.passwordForConnection(drop).has_value());
    EXPECT_FALSE(store.secondarySecretForConnection(drop).has_value());
    EXPECT_EQ(store.passwordForConnection(keep), std::optional<QString>(QStringLiteral("k")));

    // Deleting a record that was never saved succeeds and leaves the list alone, but still posts a
    // notice.
    PLMConnection unknown = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
    EXPECT_TRUE(store.deleteConnection(unknown));
    EXPECT_EQ(storedIdentifiers(), QStringList{keep.identifier});
    ASSERT_EQ(notices.size(), 2);
    // Unlike the notice of a save, this one does not carry a connection.
    EXPECT_TRUE(notices.at(1).userInfo.isEmpty());
    EXPECT_EQ(notices.at(1).object, &store);

    // The keyring's part runs on a worker; then the credential file holds
    // neither secret either.
    ASSERT_TRUE(PLMWaitFor([&] { return !store.isWritingSecrets(); }));
    const QString service = QString::fromLatin1(PLMConnectionsCredentialService);
    // Asked at the credential store itself, since the connection store already answered without
    // these secrets before the worker was done. The password of the kept record shows that the
    // removal went by identifier.
    EXPECT_FALSE(credentials.passwordForService(service, drop.identifier + QStringLiteral(".password")));
    EXPECT_FALSE(credentials.passwordForService(service, drop.identifier + QStringLiteral(".secondary")));
    EXPECT_TRUE(credentials.passwordForService(service, keep.identifier + QStringLiteral(".password")));
}

TEST_F(PLMConnectionStoreTest, CodexConnectionAndLookupByLocation)
{
    EXPECT_FALSE(store.hasCodexConnection());
    PLMConnection codex = PLMConnection::connectionWithProvider(QStringLiteral("codex"));
    ASSERT_TRUE(store.saveConnection(codex, std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(store.hasCodexConnection());

    // A second record beside the codex one, so the lookup has to choose between them.
    const PLMConnection ftp = saved(QStringLiteral("Server"));
    // Location hosts may come back in another case than the identifier.
    const QUrl location(QStringLiteral("plm-connection://") + ftp.identifier.toLower() + QStringLiteral("/pub"));
    ASSERT_TRUE(store.connectionForURL(location).has_value());
    EXPECT_EQ(store.connectionForURL(location)->identifier, ftp.identifier);
    EXPECT_EQ(store.connectionForURL(PLMConnectionURL(ftp, QStringLiteral("/x")))->name, QStringLiteral("Server"));
    // A host that fits no stored identifier gives an empty optional.
    EXPECT_FALSE(store.connectionForURL(QUrl(QStringLiteral("plm-connection://nobody/"))).has_value());
}
