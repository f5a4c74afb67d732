// Where a link inside a knowledge page leads: another page or a database of the same source, a
// heading of the same page, a file next to the page, the web, or nowhere the reader can go.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct KnowledgeLink {
    enum class Kind {
        page,
        container,
        anchor,
        relative,
        external,
        unsupported,
    };
    Kind kind = Kind::unsupported;
    // The page's or the container's identifier; for an anchor, the heading's fragment.
    QString id;
    // A page link's fragment, when it has one.
    std::optional<QString> anchor;
    // The link as written, for relative and external links.
    QUrl url;

    static KnowledgeLink classify(const QUrl &url);
    // The identifier that an app link ("mirelo://knowledge<path>?id=...") of `path` carries.
    static std::optional<QString> appID(const QUrl &url, const QString &path);

    bool operator==(const KnowledgeLink &) const = default;
};
