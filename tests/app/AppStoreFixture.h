/*
 * Gives the application store tests a signed-in or signed-out account, a settings file in a
 * scratch folder and a store that is built on first use. A test usually prepares settings with
 * storeJson or signIn, calls store() to read or change state, then looks at the saved form with
 * storedJson or goes on with relaunch(). The settings and the account outlive a relaunch, while
 * the store does not.
 */
#pragma once

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// gtest finds this by the argument's type and prints the URL in failure messages.
inline void PrintTo(const LocalFolder &folder, std::ostream *out)
{
    *out << folder.url.toString().toStdString();
}

// An application store over a settings file of its own, an account store whose server runs on loopback, and a
// way to start the store again on the same settings as the next launch would.
class AppStoreFixture : public ::testing::Test
{
protected:
    AppStoreFixture()
    {
        // The account already exists when this body runs, but the store does not. The API token
        // expires in 3600 seconds, one hour ahead.
        keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        server.issueApiTokens({{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                               {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}});
    }

    void signIn(const QString &workspace = QStringLiteral("w1"))
    {
        account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), workspace,
                                                 QStringLiteral("Acme")}});
    }
    void signOut() { account.setState(AccountStore::SignedOut{}); }

    AppStore &store()
    {
        // Building late lets a test fill the settings first, since a store created earlier would
        // have started without them.
        if (!m_store)
            m_store = std::make_unique<AppStore>(account, defaults);
        return *m_store;
    }
    // The next launch: a new store over what this one saved.
    AppStore &relaunch()
    {
        // The old store is destroyed before the new one starts, so two never share the settings.
        // References taken from the old one are invalid afterwards.
        m_store.reset();
        return store();
    }

    void storeJson(const char *key, const QByteArray &json)
    {
        // Text that isn't valid JSON ends up as an empty object here, so a test that needs broken
        // text has to use setValue.
        defaults.setJson(QString::fromLatin1(key), QJsonDocument::fromJson(json).isArray()
                                                       ? QJsonValue(QJsonDocument::fromJson(json).array())
                                                       : QJsonValue(QJsonDocument::fromJson(json).object()));
    }
    QByteArray storedJson(const char *key) const
    {
        const QJsonValue value = defaults.json(QString::fromLatin1(key));
        if (value.isArray())
            return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        if (value.isObject())
            return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        // A missing key gives no bytes, which differs from a stored "[]" or "{}".
        return {};
    }

    static QUrl folderURL(const QString &path) { return LocalFolder::fromPath(path).url; }

    // The order matters: defaults needs the folder's path, and account is built from the server,
    // keyring and defaults. The store comes last, so it is destroyed before what it uses.
    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};

private:
    std::unique_ptr<AppStore> m_store;
};
