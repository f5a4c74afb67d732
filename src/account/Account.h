#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The signed-in account.
struct Account
{
    QString name;
    QString email;
    std::optional<QString> workspaceID;
    std::optional<QString> workspaceName;

    bool operator==(const Account &) const = default;
};

// An organisation on the server that the user belongs to.
struct Workspace
{
    QString id;
    QString name;

    bool operator==(const Workspace &) const = default;
};

// An invitation to another member's workspace, addressed to the signed-in user.
struct UserInvitation
{
    QString id;
    QString organizationId;
    QString organizationName;
    QString role;
    QString email;
    QString expiresAt; // ISO 8601, as the server wrote it

    // The expiry as an internet date-time, with or without fractional seconds; nothing when unreadable.
    std::optional<QDateTime> expiry() const;
    // An unreadable expiry never expires.
    bool isExpiredAt(const QDateTime &now) const;

    bool operator==(const UserInvitation &) const = default;
};

// The server's word that a membership ended.
struct MembershipNotice
{
    qint64 id = 0;
    QString workspaceName;
    QString reason;
    std::optional<QString> actorName;

    bool operator==(const MembershipNotice &) const = default;
};

// A way of signing in to the web site linked to the user: the password or an identity provider.
struct SignInMethod
{
    QString id;
    QString provider;
    QString label;

    // "Password" for "credential", the brand for the known providers, the identifier itself otherwise.
    static QString providerName(const QString &provider);

    bool operator==(const SignInMethod &) const = default;
};

// The e-mail of the account that the onboarding record belongs to, and whether it has seen the first collapse.
struct OnboardingRecord
{
    QString email;
    bool firstCollapseSeen = false;
};
