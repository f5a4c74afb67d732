// A review did not open: it does not exist, or the user's account at its code host cannot read its
// repository. The sheet offers to link another account there and to go back to the list of reviews.
#pragma once

#include "app/AppRecords.h"
#include "ui/Sheet.h"

#include <QPointer>

class AppNavigation;
class CodeHostAccounts;
class StyledButton;

// "your provider account", "your GitHub account", or "your GitHub account @ada" when the user's own
// account at that host is linked.
QString reviewNotFoundAccount(const std::optional<mirelo::v1::Provider> &provider,
                              const std::optional<mirelo::v1::Connection> &connection);

class ReviewNotFoundSheet : public Sheet
{
    Q_OBJECT
public:
    // `codeHosts` may be null: then no connection is known and no link is offered.
    ReviewNotFoundSheet(AppNavigation &navigation, CodeHostAccounts *codeHosts, ReviewNotFound missing,
                        QWidget *parent = nullptr);

    const ReviewNotFound &missing() const { return m_missing; }
    QString explanation() const;
    // Hidden unless the review's code host is connected.
    StyledButton *linkButton() const { return m_link; }

public Q_SLOTS:
    // Every way of closing clears the record, which is what keeps the sheet up.
    void reject() override;

private:
    std::optional<mirelo::v1::Connection> connection() const;
    void follow();
    void linkAnother();
    void backToReviews();

    AppNavigation &m_navigation;
    QPointer<CodeHostAccounts> m_codeHosts;
    ReviewNotFound m_missing;
    QLabel *m_explanation;
    StyledButton *m_link;
};
