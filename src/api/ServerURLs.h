#pragma once

#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

// Whether plain http to 127.0.0.1 passes as a base URL: only in builds made to run against the fake
// server of the tests, never in a release.
enum class LoopbackHttp { refused, allowed };

// A base URL as configured: an https URL with a host, or, when allowed, an http URL whose host is
// 127.0.0.1. The scheme is checked on the raw text because QUrl lower-cases it ("HTTPS://..." is refused).
std::optional<QUrl> parseBaseURL(const QString &text, LoopbackHttp loopback = LoopbackHttp::refused);

// The server API and web base URLs that the build configured.
struct ServerURLs
{
    QUrl api;
    QUrl web;

    // Stops the application when the build carries an invalid address: that is a defect of the build,
    // which the start-up check (checkServerURLs) reports before anything reads them.
    static ServerURLs fromBuild();
};

// Both base URLs, or a sentence for the person who built Mirelo naming the setting that is wrong.
std::expected<ServerURLs, QString> checkServerURLs(const QString &apiText, const QString &webText,
                                                   LoopbackHttp loopback = LoopbackHttp::refused);

// checkServerURLs over the addresses compiled into this build.
std::expected<ServerURLs, QString> checkBuildServerURLs();
