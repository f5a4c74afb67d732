// What the server found of a ticket in one tracked repository: its open pull requests (merge
// requests on GitLab) and the branches that name the ticket, each with a link to its code host,
// and for every pull request a button that starts a review of it. Reads nothing itself.
#pragma once

#include "mirelo/v1/tickets.pb.h"

#include <QWidget>

class AppStore;

class RepositoryMatches : public QWidget
{
    Q_OBJECT
public:
    RepositoryMatches(AppStore &store, mirelo::v1::TicketRepository match, QWidget *parent = nullptr);

    // "GitHub", "GitLab" ... and "Provider" for an unspecified or unknown provider.
    static QString providerName(int provider);
    // "#42 · feature/MIR-12 → main · ann"; empty fields stay empty.
    static QString pullRequestLine(const mirelo::v1::PullRequest &pullRequest);

private:
    QWidget *pullRequestRow(const mirelo::v1::PullRequest &pullRequest);
    QWidget *branchRow(const mirelo::v1::TicketBranch &branch);
    QWidget *link(const QString &url, QWidget *parent);
    void startReview(const mirelo::v1::PullRequest &pullRequest);

    AppStore &m_store;
    mirelo::v1::TicketRepository m_match;
};
