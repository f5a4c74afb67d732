// One page of the main window. The selection holds one; sidebar rows, search results, notifications and links
// between pages produce them. A plain value, compared and hashed in memory and never stored.
#pragma once

#include "agents/AgentKind.h"
#include "knowledge/KnowledgeSource.h"
#include "api/schema/RepoKey.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

struct SidebarItem {
    // An open review session, by its review's id.
    struct Review {
        QUuid id;
        bool operator==(const Review &) const = default;
    };
    // A local folder of the current workspace.
    struct Folder {
        QUrl url;
        bool operator==(const Folder &) const = default;
    };
    struct Connections {
        bool operator==(const Connections &) const = default;
    };
    struct Repository {
        RepoKey key;
        bool operator==(const Repository &) const = default;
    };
    struct AllReviews {
        bool operator==(const AllReviews &) const = default;
    };
    struct NewReview {
        bool operator==(const NewReview &) const = default;
    };
    struct Members {
        bool operator==(const Members &) const = default;
    };
    struct Access {
        bool operator==(const Access &) const = default;
    };
    struct WorkConnections {
        bool operator==(const WorkConnections &) const = default;
    };
    struct WorkConnection {
        QString id;
        bool operator==(const WorkConnection &) const = default;
    };
    struct LinearTicket {
        QString id;
        bool operator==(const LinearTicket &) const = default;
    };
    // The ticket list settings of one work connection.
    struct WorkSettings {
        QString connectionID;
        bool operator==(const WorkSettings &) const = default;
    };
    struct Automations {
        bool operator==(const Automations &) const = default;
    };
    struct Knowledge {
        bool operator==(const Knowledge &) const = default;
    };
    struct AddKnowledge {
        bool operator==(const AddKnowledge &) const = default;
    };
    struct KnowledgeConnection {
        QString id;
        bool operator==(const KnowledgeConnection &) const = default;
    };
    struct KnowledgeVault {
        QUrl folder;
        bool operator==(const KnowledgeVault &) const = default;
    };
    // The title only labels the page, yet it takes part in equality like every other field.
    struct KnowledgeContainer {
        KnowledgeSource source;
        QString id;
        QString title;
        bool operator==(const KnowledgeContainer &) const = default;
    };
    // An anchor is a position inside the page; an empty anchor is still an anchor.
    struct KnowledgePage {
        KnowledgeSource source;
        QString id;
        std::optional<QString> anchor;
        bool operator==(const KnowledgePage &) const = default;
    };
    // Also shows the outcome of adding a folder.
    struct AddRepositories {
        bool operator==(const AddRepositories &) const = default;
    };
    struct Repositories {
        bool operator==(const Repositories &) const = default;
    };
    struct Ticket {
        QString connection;
        QString key;
        bool operator==(const Ticket &) const = default;
    };
    struct Agent {
        QUuid id;
        bool operator==(const Agent &) const = default;
    };
    // An agent program found on this machine, with no session.
    struct InstalledAgent {
        AgentKind kind = AgentKind::claude;
        bool operator==(const InstalledAgent &) const = default;
    };
    struct RemoteAgent {
        QUuid id;
        bool operator==(const RemoteAgent &) const = default;
    };
    struct AgentSettings {
        bool operator==(const AgentSettings &) const = default;
    };
    // The agent settings page, opened for adding an agent.
    struct AddAgent {
        bool operator==(const AddAgent &) const = default;
    };

    // The order is the case's number in hashing.
    using Value = std::variant<Review, Folder, Connections, Repository, AllReviews, NewReview, Members, Access,
                               WorkConnections, WorkConnection, LinearTicket, WorkSettings, Automations, Knowledge,
                               AddKnowledge, KnowledgeConnection, KnowledgeVault, KnowledgeContainer, KnowledgePage,
                               AddRepositories, Repositories, Ticket, Agent, InstalledAgent, RemoteAgent,
                               AgentSettings, AddAgent>;

    Value value;

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    template<class T>
    const T *as() const { return std::get_if<T>(&value); }

    bool operator==(const SidebarItem &) const = default;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);

template<>
struct std::hash<SidebarItem> {
    size_t operator()(const SidebarItem &item) const noexcept { return qHash(item); }
};
