// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCredentialStore.h"

#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A key store in memory; it can be made to fail like a locked keyring.
class PLMFakeKeyStore : public PLMCredentialKeyStore
{
public:
    // While locked this answers with an error; otherwise it returns the optional as it stands. An
    // unset key is thus a success without a value, which the store can tell apart from a keyring
    // that refuses.
    PLMResult<std::optional<QByteArray>> readKey() override
    {
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), 1, QStringLiteral("locked"));
        }
        return key;
    }
    // The lock is checked before the assignment, so a refused save leaves the earlier key as it
    // was.
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        if (locked) {
            return PLMErrorValue(QStringLiteral("test"), 1, QStringLiteral("locked"));
        }
        key = newKey;
        return {};
    }

    // Unset until a store saves its first key. Copying the fake copies the key too, which the
    // damaged-file cases use.
    std::optional<QByteArray> key;
    bool locked = false;
};

class PLMCredentialStoreTest : public ::testing::Test
{
protected:
    QString path() const { return tree.path(QStringLiteral("support/credentials.plm")); }
    // Gives bare entry names, so callers must put "support/" in front before reading. A missing
    // folder gives an empty list.
    QStringList keptAside() const
    {
        return QDir(tree.path(QStringLiteral("support"))).entryList({QStringLiteral("credentials.plm.damaged-*")});
    }

    PLMTestTree tree;
    // Shared between the stores of one test: a second store can open the file only with the key
    // that the first one left here.
    std::shared_ptr<PLMFakeKeyStore> keys = std::make_shared<PLMFakeKeyStore>();
};

} // namespace

TEST_F(PLMCredentialStoreTest, SecretsSurviveARelaunchInTheFileFormat)
{
    {
        PLMCredentialStore store(path(), keys);
        ASSERT_TRUE(store.setPassword(QStringLiteral("s3cret"), QStringLiteral("ftp"), QStringLiteral("ann")).ok());
        // An empty password is still a password: the relaunched store must return a value equal to
        // QString(), not nullopt. By contrast, the nullopt password and the empty service below
        // report success and leave ann's "s3cret" in place.
        ASSERT_TRUE(store.setPassword(QString(), QStringLiteral("ftp"), QStringLiteral("empty")).ok());
        EXPECT_TRUE(store.setPassword(std::nullopt, QStringLiteral("ftp"), QStringLiteral("ann")).ok());
        EXPECT_TRUE(store.setPassword(QStringLiteral("x"), QString(), QStringLiteral("ann")).ok());
        EXPECT_TRUE(store.deletePassword(QStringLiteral("ftp"), QStringLiteral("nobody")).ok());
        // A line feed in the service joins keys as the file format does.
        ASSERT_TRUE(store.setPassword(QStringLiteral("joined"), QStringLiteral("a\nb"), QStringLiteral("c")).ok());
        // Both pairs join to "a\nb\nc", so the entry saved as "a\nb" + "c" is found as "a" +
        // "b\nc".
        EXPECT_EQ(store.passwordForService(QStringLiteral("a"), QStringLiteral("b\nc")), QStringLiteral("joined"));
    }
    const QByteArray first = tree.read(QStringLiteral("support/credentials.plm"));
    EXPECT_TRUE(first.startsWith("PLM1"));
    // The header is 20 bytes, the 4-byte mark and the 16-byte IV, and whole 16-byte blocks follow.
    // A 52-byte file, for example, leaves 32 bytes, or two blocks.
    EXPECT_EQ((first.size() - 20) % 16, 0);
    EXPECT_FALSE(first.contains("s3cret"));
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    PLMCredentialStore relaunched(path(), keys);
    EXPECT_EQ(relaunched.passwordForService(QStringLiteral("ftp"), QStringLiteral("ann")), QStringLiteral("s3cret"));
    EXPECT_EQ(relaunched.passwordForService(QStringLiteral("ftp"), QStringLiteral("empty")), QString());
    EXPECT_FALSE(relaunched.passwordForService(QStringLiteral("ftp"), QStringLiteral("nobody")).has_value());
    // Removing an existing entry makes the store write the file again, which gives a second IV to
    // compare with the first.
    ASSERT_TRUE(relaunched.deletePassword(QStringLiteral("ftp"), QStringLiteral("empty")).ok());
    // A new IV for every write.
    EXPECT_NE(tree.read(QStringLiteral("support/credentials.plm")).mid(4, 16), first.mid(4, 16));
    EXPECT_FALSE(relaunched.takeProblem().has_value());
}

TEST_F(PLMCredentialStoreTest, FilesThatDoNotOpenReadEmptyAndAreKeptAside)
{
    {
        PLMCredentialStore store(path(), keys);
        ASSERT_TRUE(store.setPassword(QStringLiteral("s3cret"), QStringLiteral("ftp"), QStringLiteral("ann")).ok());
    }
    const QByteArray good = tree.read(QStringLiteral("support/credentials.plm"));
    QByteArray flipped = good;
    // XOR with a non-zero value is sure to change the byte, while the length stays a whole number
    // of blocks. The damage can't be noticed from the size alone.
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 0x5A);
    struct Case {
        const char *name;
        QByteArray content;
    };
    // "truncated" keeps just the 20-byte header with no data behind it. "other key" has an intact
    // file; there the key is swapped inside the loop instead.
    const Case cases[] = {
        {"tampered", flipped},
        {"truncated", good.left(20)},
        {"foreign", QByteArray("PK\x03\x04 not ours at all, and long enough")},
        {"other key", good},
    };
    for (const Case &c : cases) {
        // Clears what the previous case left; its kept-aside file would otherwise be counted
        // below.
        PLMRemoveTestTree(tree.path(QStringLiteral("support")));
        tree.file(QStringLiteral("support/credentials.plm"), c.content);
        // A copy holding the key that wrote the good file, so the swap for "other key" doesn't
        // reach the other cases.
        auto caseKeys = std::make_shared<PLMFakeKeyStore>(*keys);
        if (QByteArray(c.name) == "other key") {
            caseKeys->key = QByteArray(32, 'k');
        }
        PLMCredentialStore store(path(), caseKeys);
        EXPECT_FALSE(store.passwordForService(QStringLiteral("ftp"), QStringLiteral("ann")).has_value()) << c.name;
        ASSERT_TRUE(store.setPassword(QStringLiteral("new"), QStringLiteral("ftp"), QStringLiteral("bob")).ok());
        const QStringList kept = keptAside();
        // Must stop the test on failure, because kept[0] is read next.
        ASSERT_EQ(kept.size(), 1) << c.name;
        EXPECT_EQ(tree.read(QStringLiteral("support/") + kept[0]), c.content) << c.name;
        // Taking the problem also clears it, so the second call finds none.
        EXPECT_TRUE(store.takeProblem().has_value());
        EXPECT_FALSE(store.takeProblem().has_value());
        EXPECT_EQ(PLMCredentialStore(path(), caseKeys).passwordForService(QStringLiteral("ftp"), QStringLiteral("bob")),
                  QStringLiteral("new"));
    }
}

TEST_F(PLMCredentialStoreTest, ALockedKeyringFailsTheSaveAndWritesNothing)
{
    keys->locked = true;
    PLMCredentialStore store(path(), keys);
    const PLMResult<void> saved
        = store.setPassword(QStringLiteral("s3cret"), QStringLiteral("ftp"), QStringLiteral("ann"));
    ASSERT_FALSE(saved.ok());
    // The store reports its own domain and a general text, not the "test" error that the key store
    // returned.
    EXPECT_EQ(saved.error().domain(), QLatin1String(PLMCredentialStoreErrorDomain));
    EXPECT_EQ(saved.error().localizedDescription(), QStringLiteral("Unable to decrypt or encrypt credentials."));
    EXPECT_FALSE(saved.error().localizedDescription().contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(PLMCredentialStoreTest, TheFileKeyLivesInTheSecretService)
{
    {
        // The fake in `keys` takes no part here. The second store asks for a key store again and
        // must get back the key the first one used.
        PLMCredentialStore store(path(), PLMSecretServiceKeyStore());
        ASSERT_TRUE(store.setPassword(QStringLiteral("s3cret"), QStringLiteral("ftp"), QStringLiteral("ann")).ok());
    }
    PLMCredentialStore relaunched(path(), PLMSecretServiceKeyStore());
    EXPECT_EQ(relaunched.passwordForService(QStringLiteral("ftp"), QStringLiteral("ann")), QStringLiteral("s3cret"));
    EXPECT_FALSE(relaunched.takeProblem().has_value());
}
