#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

// What the application reads of an API token (a JSON Web Token); the signature is the server's business.
struct ApiTokenClaims
{
    std::optional<QDateTime> expiry;
    bool hasWorkspace = false;
};

// Nothing when the payload is not base64url JSON of an object.
std::optional<ApiTokenClaims> readApiTokenClaims(QStringView token);

// Until when a token fetched at `now` may be reused: a minute before it expires, and at most a minute.
// A token without an expiry counts as valid for five minutes.
QDateTime reuseMoment(const std::optional<QDateTime> &expiry, const QDateTime &now);
