// The settings window over real stores: an account store in front of the fake web side, with Ada in
// the workspace Acme that she owns, the application, connections and agents stores, and a device relay
// that shares nothing yet.
#pragma once

#include "account/AccountStore.h"
#include "agents/servers/DeviceRelay.h"
#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "settings/SettingsView.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "ui/ThemeChoice.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

class NoSharedSessions final : public DeviceSessions
{
public:
    QList<SharedSession> sharedSessions() const override { return {}; }
};

class SettingsFixture : public ::testing::Test
{
protected:
    static inline const QString ada = QStringLiteral("ada@example.com");

    SettingsFixture()
    {
        ThemeChoice::install(&theme);
        web.addPerson({QStringLiteral("Ada Lovelace"), ada});
        acme = web.addWorkspace(QStringLiteral("Acme"), {ada});
    }
    ~SettingsFixture() override { ThemeChoice::install(nullptr); }

    // Signed in as Ada, as after a restart, in `workspace` under `name`.
    void signIn(std::optional<QString> workspace, std::optional<QString> name)
    {
        keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(ada).toUtf8());
        account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, std::move(workspace), std::move(name)}});
    }
    void signInAcme() { signIn(acme, QStringLiteral("Acme")); }

    // The texts of every label and button under `view` that shows, in creation order.
    static QStringList shownTexts(const QWidget *view)
    {
        QStringList texts;
        for (const QWidget *widget : view->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(view->window()))
                continue;
            if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
                texts.append(label->text());
            else if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
                texts.append(button->text());
        }
        return texts;
    }

    template<class Button = QAbstractButton>
    static Button *button(const QWidget *view, const QString &text)
    {
        for (Button *candidate : view->findChildren<Button *>()) {
            if (candidate->text() == text && candidate->isVisibleTo(view->window()))
                return candidate;
        }
        return nullptr;
    }

    MemorySecretStore keyring;
    UserDefaults defaults;
    ThemeChoice theme{&defaults};
    FakeConnectServer server;
    FakeWebApi web{server};
    QString acme;
    AccountStore account{web.urls(), keyring, defaults};
    AppStore app{account, defaults};
    ConnectionsStore connections{account};
    std::expected<AgentPaths, AgentServerError> found = AgentPaths{};
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           std::expected<AgentPaths, AgentServerError> answer = found;
                           co_return answer;
                       }};
    NoSharedSessions sessions;
    DeviceRelay relay{account, sessions, defaults, QStringLiteral("Test computer")};
    SettingsStores stores{defaults, account, app, connections, agents, relay};
};
