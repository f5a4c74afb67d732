// The sheet in which the user chooses which repositories of the workspace's code hosts they track: a
// tab per code host with the repositories the user's own linked account can read, grouped by owner and
// matched with the local clones; then, on Track, the run that records the choice with the server.
// It is open while the connect flow's step is the tracking step.
#pragma once

#include "api/schema/RepoKey.h"
#include "connections/FlowStep.h"
#include "core/Async.h"
#include "tracking/TrackChoice.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <map>
#include <optional>
#include <vector>

class AccountStore;
class AppStore;
class CapsuleSegments;
class ConnectionsStore;
class QLineEdit;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;
class TrackListModel;
class TrackProgressView;

class TrackSheet : public QDialog
{
    Q_OBJECT
public:
    // `folders` are the workspace's local folders, matched with the listed repositories.
    TrackSheet(AccountStore &account, ConnectionsStore &connections, QStringList folders,
               std::optional<TrackOffer> offer, QWidget *parent = nullptr);
    ~TrackSheet() override;

    mirelo::v1::Provider provider() const { return m_provider; }
    void setProvider(mirelo::v1::Provider provider);
    void setFilter(const QString &filter);
    const TrackChoice::Lists &lists() const { return m_lists; }
    const std::map<mirelo::v1::Provider, QString> &errors() const { return m_errors; }
    const QSet<RepoKey> &selected() const { return m_selected; }
    void setSelected(QSet<RepoKey> selected);
    const QHash<QString, QString> &clones() const { return m_clones; }
    // Becomes true once the clone map is built.
    bool clonesBuilt() const { return m_clonesBuilt; }
    // The code hosts whose connection the user linked, in tab order.
    std::vector<mirelo::v1::Provider> linkedProviders() const;

    // The parts, for the window's keys and for tests.
    CapsuleSegments *picker() const { return m_picker; }
    QLineEdit *filterField() const { return m_filter; }
    QListView *list() const { return m_list; }
    TrackListModel *listModel() const { return m_model; }
    QWidget *listArea() const { return m_area; }
    ThemedLabel *countLabel() const { return m_count; }
    StyledButton *trackButton() const { return m_track; }
    // The second stage, once Track was pressed.
    TrackProgressView *progress() const { return m_progress; }
    // The repositories whose open pull requests were asked for and not refused: those that came into view.
    const QSet<RepoKey> &askedPullRequests() const { return m_askedPullRequests; }

    // Lists the provider's readable repositories again; the loading placeholder shows meanwhile.
    QCoro::Task<> loadRepositories(mirelo::v1::Provider provider);
    // Hands the ticked repositories to the run.
    void track();

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> buildClones(QStringList folders);
    QCoro::Task<> loadLinked(CancellationToken cancel);
    void followConnections();
    void showArea();
    void showList();
    // Asks, from the event loop, for the pull requests of the rows in view.
    void loadPullRequests();
    void loadVisiblePullRequests();
    void showFooter();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    std::optional<TrackOffer> m_offer;
    mirelo::v1::Provider m_provider = mirelo::v1::PROVIDER_GITHUB;
    TrackChoice::Lists m_lists;
    std::map<mirelo::v1::Provider, QString> m_errors;
    QSet<RepoKey> m_selected;
    QString m_filterText;
    QHash<QString, QString> m_clones;
    bool m_clonesBuilt = false;
    std::vector<mirelo::v1::Provider> m_linked;
    CancellationToken m_loading;
    QSet<RepoKey> m_askedPullRequests;
    bool m_pullRequestsQueued = false;

    QWidget *m_chooser;
    CapsuleSegments *m_picker;
    QLineEdit *m_filter;
    QWidget *m_area;
    QVBoxLayout *m_areaColumn;
    QWidget *m_listPage;
    QListView *m_list;
    TrackListModel *m_model;
    ThemedLabel *m_emptyLine;
    QVBoxLayout *m_helpColumn;
    QWidget *m_help = nullptr;
    QString m_helpText;
    QWidget *m_helpLink;
    ThemedLabel *m_count;
    StyledButton *m_skip;
    StyledButton *m_track;
    QPointer<QWidget> m_state;
    TrackProgressView *m_progress = nullptr;
};

// Opens the track sheet over `window` while the connect flow's step is the tracking step, and closes it
// when the step goes.
class TrackSheetPresenter : public QObject
{
    Q_OBJECT
public:
    TrackSheetPresenter(AccountStore &account, ConnectionsStore &connections, AppStore &app, QWidget *window);
    TrackSheet *sheet() const { return m_sheet; }

private:
    void followFlow();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    AppStore &m_app;
    QWidget *m_window;
    QPointer<TrackSheet> m_sheet;
};
