#pragma once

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
