// "New Review from Pull Request": the sheet that a choice of a repository and a pull request raises
// over the window. This build cannot list the workspace's pull requests or start their reviews yet, so
// it names what was chosen, says so, and closes.
#pragma once

#include "app/AppRecords.h"
#include "navigation/Sheet.h"

class AppNavigation;

// "#42 Fix the login" and "feature → main · ada": the two lines of a pull request.
QString pullRequestHeadline(const mirelo::v1::PullRequest &pullRequest);
QString pullRequestBranches(const mirelo::v1::PullRequest &pullRequest);

class PullRequestSheet : public Sheet
{
    Q_OBJECT
public:
    PullRequestSheet(AppNavigation &navigation, PullRequestChoice choice, QWidget *parent = nullptr);

    const PullRequestChoice &choice() const { return m_choice; }

public Q_SLOTS:
    // Every way of closing clears the choice, which is what keeps the sheet up.
    void reject() override;

private:
    AppNavigation &m_navigation;
    PullRequestChoice m_choice;
};
