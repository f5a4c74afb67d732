// What opening a review needs from the stores next to the application store, and what can go wrong.
#pragma once

#include "api/ServerError.h"
#include "app/SidebarItem.h"
#include "git/GitError.h"
#include "git/LocalRepository.h"
#include "review/model/ReviewModel.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

// Building a review fails with the server's error or with git's.
struct ReviewLoadError {
    std::variant<ServerError, GitError> error;

    const ServerError *serverError() const { return std::get_if<ServerError>(&error); }
    // The sentence the user reads.
    QString text() const;
};

// A clone on this machine that holds a review's commits.
struct OpenedClone {
    LocalRepository repository;
    RepositoryInfo info;
};

// The connections store's share in opening pull-request reviews and in asking the user to link an account.
class CodeHostReviews
{
public:
    virtual ~CodeHostReviews() = default;

    // The pull-request review of `message` with its diff. A source the code host no longer has still gives a
    // review, without the diff.
    virtual QCoro::Task<std::expected<Review, ServerError>> reviewSource(mirelo::v1::Review message) = 0;
    // The first connected code host that the user has not linked to their own account.
    virtual std::optional<mirelo::v1::Provider> unlinkedProvider() const = 0;
    // Opens the link prompt unless a flow is open, linking was declined or the host is not connected.
    virtual void promptLink(mirelo::v1::Provider provider) = 0;
    virtual bool hasOpenFlow() const = 0;
};

// The agents store's share in a click on an agent program.
class AgentStarter
{
public:
    virtual ~AgentStarter() = default;

    // Starts or finds a session of `kind` in its default folder and answers the page to show. `stillCurrent`
    // is asked before acting on the click.
    virtual QCoro::Task<std::optional<SidebarItem>> startInDefaultFolder(AgentKind kind,
                                                                           std::function<bool()> stillCurrent) = 0;
};
