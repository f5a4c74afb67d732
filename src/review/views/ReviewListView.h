// "All Reviews": the workspace's reviews as the server lists them, a page at a time, narrowed by text,
// repository, analysis state and source state, and opened on activation. A change of the filters or of
// the workspace reloads the first page 0.3 seconds later, and an answer to a request built under other
// filters is dropped.
#pragma once

#include "core/Async.h"
#include "review/ReviewSleep.h"
#include "ui/PageHeading.h"

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class AccountStore;
class AppStore;
class ConnectionsStore;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QVBoxLayout;
class StyledButton;

// "Open", "Merged", "Closed", else "Pull request".
QString sourceStateLabel(int state);

class ReviewListView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{300};

    ReviewListView(AppStore *store, AccountStore *account, ConnectionsStore *connections, QWidget *parent = nullptr,
                   ReviewSleep sleep = &sleepFor);

    PageHeading *pageHeading() override { return &m_heading; }

    // The filters as typed.
    void setQuery(const QString &query);
    void setRepository(const QString &repository);
    void setAnalysis(mirelo::v1::JobState state);
    void setSourceState(mirelo::v1::SourceState state);
    void clearFilters();
    QString filterKey() const;
    bool hasFilters() const;
    // Connected code hosts at which the user has linked no account of their own.
    std::vector<mirelo::v1::Connection> unlinkedHosts() const;

    QCoro::Task<> load(bool reset);
    // Opens the review of `id` through the store, with the listed review's provider when it is listed.
    void openSelection(const QString &id);

    const std::vector<mirelo::v1::Review> &reviews() const { return m_reviews; }
    const QString &nextPage() const { return m_nextPage; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    QLineEdit *queryField() const { return m_queryField; }
    QComboBox *analysisPicker() const { return m_analysisPicker; }
    QComboBox *sourcePicker() const { return m_sourcePicker; }
    QTableWidget *table() const { return m_table; }
    // The content shown now: "error", "loading", "table", "empty" or "invitation".
    QString contentName() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filtersChanged();
    void scheduleReload();
    void showContent();
    void fillTable();
    // Shares the view's width among the columns: what each needs whole while they fit, else the title
    // gives way first, then the repository and the author.
    void fitColumns();
    void nameCell(int row, int column);
    void publish();

    QPointer<AppStore> m_store;
    QPointer<AccountStore> m_account;
    QPointer<ConnectionsStore> m_connections;
    ReviewSleep m_sleep;
    PageHeading m_heading;

    QString m_query;
    QString m_repository;
    mirelo::v1::JobState m_analysis = mirelo::v1::JOB_STATE_UNSPECIFIED;
    mirelo::v1::SourceState m_sourceState = mirelo::v1::SOURCE_STATE_UNSPECIFIED;
    std::vector<mirelo::v1::Review> m_reviews;
    QString m_nextPage;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_selected;

    QString m_scheduledKey;
    std::optional<CancellationToken> m_reload;
    bool m_onScreen = false;

    QLineEdit *m_queryField;
    QLineEdit *m_repositoryField;
    QComboBox *m_analysisPicker;
    QComboBox *m_sourcePicker;
    StyledButton *m_clear;
    QVBoxLayout *m_content;
    QWidget *m_shown = nullptr;
    QString m_shownName;
    QTableWidget *m_table = nullptr;
};
