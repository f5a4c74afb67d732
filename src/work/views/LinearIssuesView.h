// The issues of a Linear work connection that the user's own Linear account can read, a page at a
// time, filtered by team, by "Assigned to me" and by a title search; each row opens the issue in
// the browser and carries a pin button. The page keeps its list in itself and reads afresh on
// every visit.
#pragma once

#include "account/Account.h"
#include "core/Async.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/linear.pb.h"
#include "ui/AccessibleRows.h"
#include "ui/PageHeading.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class AccountStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class StyledButton;
class WorkPinsStore;

// The issue rows, one widget each, shown to assistive technology as a list whose children are the
// issues: each named by its key, title and details, the current one being the row that holds the focus.
class LinearIssueRows : public QWidget, public AccessibleRows
{
public:
    explicit LinearIssueRows(QWidget *parent = nullptr);

    // Replaces the rows; `names` has one entry per row widget, in order.
    void setRows(const QList<QWidget *> &rows, const QStringList &names);
    const QList<QWidget *> &rows() const { return m_rows; }

    int accessibleRowCount() const override { return int(m_rows.size()); }
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    int accessibleCurrentRow() const override;
    bool accessibleRowsFocused() const override;

private:
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
    QStringList m_names;
};

class LinearIssuesView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    LinearIssuesView(AccountStore &account, WorkPinsStore &pins, mirelo::v1::Connection connection,
                     QWidget *parent = nullptr);
    ~LinearIssuesView() override;

    // The window's toolbar and status bar name the page "Linear issues".
    PageHeading *pageHeading() override { return &m_heading; }

    const std::vector<mirelo::v1::LinearTeam> &teams() const { return m_teams; }
    const std::vector<mirelo::v1::LinearIssue> &issues() const { return m_issues; }
    const QString &nextPage() const { return m_nextPage; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // The six lines that name what the list shows: account, workspace, connection, team, search, mine.
    QString loadKey() const;

    // Runs one load; `more` asks for the next page. A newer load, another account or another key
    // drops its answer, and only the newest load ends `loading`.
    QCoro::Task<> load(bool more, CancellationToken cancel = {});

signals:
    // Any of the view state changed; the rows are rebuilt.
    void stateChanged();
    // The user chose to open the issue's ticket page, by its key.
    void openRequested(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PageHeading m_heading;
    void followKey();
    void startKeyLoad();
    void submitSearch();
    void rebuild();
    QWidget *issueRow(const mirelo::v1::LinearIssue &issue);

    AccountStore &m_account;
    WorkPinsStore &m_pins;
    mirelo::v1::Connection m_connection;

    std::vector<mirelo::v1::LinearTeam> m_teams;
    std::vector<mirelo::v1::LinearIssue> m_issues;
    QString m_team;
    QString m_search;
    bool m_mine = false;
    QString m_nextPage;
    bool m_loading = false;
    std::optional<QString> m_error;
    QUuid m_requestID = QUuid::createUuid();

    // The load that the key started, cancelled when the key changes or the page leaves the screen.
    std::optional<CancellationToken> m_keyLoad;
    QString m_shownKey;

    QComboBox *m_teamPicker;
    QCheckBox *m_mineToggle;
    QLineEdit *m_searchField;
    StyledButton *m_searchButton;
    StyledButton *m_refreshButton;
    QWidget *m_banner = nullptr;
    QWidget *m_spinner;
    QLabel *m_empty;
    LinearIssueRows *m_rows;
    StyledButton *m_loadMore;
};
