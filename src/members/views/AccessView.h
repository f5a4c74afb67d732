// The repository access page: which member can read which repository of the workspace's code hosts, and
// why, as the providers last reported it. A manager sees every member and groups by member or by
// repository; anyone else sees their own access. The page only reads, and asks the server to check now.
#pragma once

#include "members/AccessMatrix.h"
#include "ui/PageHeading.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppStore;
class ConnectionsStore;
class MembersStore;
class QLabel;
class QListView;
class QVBoxLayout;
class StyledButton;
class TimetableTimer;

// The left pane's rows: the people, or the repositories, with their read counts.
class AccessListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, DetailRole, MonospacedRole };

    void show(const AccessMatrix &matrix, bool byRepository);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The row of `id`, or -1.
    int rowOf(const QString &id) const;

private:
    struct Line
    {
        QString id;
        QString title;
        QString detail;
    };
    std::vector<Line> m_lines;
    bool m_byRepository = false;
};

class AccessView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `app` hands over the member the members page asked for; `connections` is refreshed after a check.
    AccessView(MembersStore &members, ConnectionsStore *connections, AppStore *app, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }
    // Builds the page for adding repositories, which stands in for the whole page while the workspace has
    // nothing to list and no code host connected.
    void setAddRepositories(std::function<QWidget *()> build);

    enum class Face { noWorkspace, failed, loading, accessFailed, accessLoading, addRepositories, empty, panes };
    Face face() const { return m_face; }
    bool byRepository() const { return m_byRepository; }
    void setByRepository(bool byRepository);
    const std::optional<QString> &person() const { return m_person; }
    const std::optional<QString> &repository() const { return m_repository; }
    void selectPerson(const QString &id);
    void selectRepository(const QString &id);
    bool checking() const { return m_checking; }
    const std::optional<QString> &checkError() const { return m_checkError; }
    void checkNow();
    // No access rows, nothing tracked and GitHub, GitLab and Bitbucket each not connected or unavailable.
    bool showsAddRepositories() const;
    // GitHub, GitLab and Bitbucket each have a connection that is not connected or not available.
    static bool noCodeHostConnected(const ConnectionsStore *connections);
    const AccessMatrix &matrix() const { return m_matrix; }
    AccessListModel *listModel() { return &m_list; }
    // The texts of the detail pane's title, chips and table lines ("name | chip | reason | checked").
    QString detailTitle() const;
    QStringList detailChips() const;
    QStringList detailLines() const;

Q_SIGNALS:
    void connectionsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followAccount();
    void storesChanged();
    QCoro::Task<> loadThenSelect(std::optional<QString> workspace);
    void rebuild();
    // Where the list of people or repositories was before the page was built again.
    struct ListPlace
    {
        bool focused;
        int scrolled;
        bool byRepository;
    };
    void restoreList(const ListPlace &place);
    // Shows `id`, the member or repository chosen for the grouping `byRepository`.
    void showChoice(const QString &id, bool byRepository);
    QWidget *header();
    QWidget *body();
    QWidget *detailPane();
    QWidget *footer();

    MembersStore &m_members;
    QPointer<ConnectionsStore> m_connections;
    QPointer<AppStore> m_app;
    std::function<QWidget *()> m_addRepositories;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    TimetableTimer *m_tick;
    Face m_face = Face::loading;
    AccessMatrix m_matrix;
    bool m_matrixStale = true;
    AccessListModel m_list;
    QListView *m_listView = nullptr;
    // The list beside or over the detail, while the page shows them.
    QPointer<QWidget> m_panes;
    bool m_listByRepository = false;
    bool m_byRepository = false;
    std::optional<QString> m_person;
    std::optional<QString> m_repository;
    bool m_checking = false;
    std::optional<QString> m_checkError;
    std::optional<std::optional<QString>> m_loadedFor;
    quint64 m_loads = 0;
    QString m_detailTitle;
    QStringList m_detailChips;
    // The detail's lines, while the page shows them.
    QPointer<QAbstractItemModel> m_detailModel;
};
