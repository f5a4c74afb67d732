// Addresses and rules of the web side of the account: the sign-in pages, the callback, the web JSON API's
// request pieces and the names of workspaces. Pure functions, so they test without a store.
#pragma once

#include "api/ServerError.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>
#include <utility>

using QueryItems = QList<std::pair<QString, QString>>;

inline constexpr auto signInCallbackURL = "mirelo://auth/callback";

// `base` with `path` appended and `query` percent-encoded in the given order; no "?" for an empty query.
QUrl webURL(const QUrl &base, const QString &path, const QueryItems &query = {});

// The "Origin" of the web base URL: scheme, host and port, nothing else.
QString originOf(const QUrl &base);

// The page that signs the user in and returns to the callback with a code and `state`.
QUrl authorizationURL(const QUrl &web, const QString &state);
// The sign-up page, which continues to the authorisation page afterwards.
QUrl signUpURL(const QUrl &web, const QString &state);

// Whether `url` is a sign-in callback at all: scheme "mirelo", host "auth".
bool isSignInCallback(const QUrl &url);
// The code of a callback that answers the sign-in started with `pendingState`, or nothing.
std::optional<QString> callbackCode(const QUrl &url, const std::optional<QString> &pendingState);

// The error of a web JSON API answer whose status is not 2xx; `status` 0 when there was none.
ServerError webAnswerError(int status, QByteArrayView body);

// The trimmed name of a workspace, or the "invalid" error the user sees.
std::expected<QString, ServerError> checkedWorkspaceName(const QString &typed);
// The slug the server files a new workspace under: the name in lower-case a-z and 0-9 with runs of
// anything else as one "-", then "-" and `suffix`.
QString workspaceSlug(const QString &name, const QString &suffix);

// An identifier from the server as one path segment; nothing for identifiers that would move the path.
std::optional<QString> pathSegment(const QString &identifier);
