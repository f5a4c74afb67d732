// The repositories of one code host as the track sheet lists them: a header row per owner with its
// Select All or Clear All, then a row per repository with its checkbox and the facts that help the user
// decide. A list model over the sheet's state, painted by its delegate.
#pragma once

#include "api/schema/RepoKey.h"
#include "tracking/TrackChoice.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class TrackListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole };
    enum class Kind { owner, repository };
    // The rows a list showing the model lays out at a time.
    static constexpr int layoutBatch = 2000;

    // One line of the list.
    struct Entry
    {
        Kind kind = Kind::repository;
        qsizetype group = 0;
        // For a repository row: the one in the list the groups point into.
        const mirelo::v1::Repository *repository = nullptr;
        bool last = false;
    };

    // What the rows read besides the list itself.
    struct Facts
    {
        mirelo::v1::Provider provider = mirelo::v1::PROVIDER_GITHUB;
        QHash<RepoKey, mirelo::v1::TrackedRepository> tracked;
        // Normalised origin -> shown path.
        QHash<QString, QString> clones;
        // Open pull requests loaded for untracked repositories.
        QHash<RepoKey, qsizetype> pullRequests;
        QDateTime now;
    };

    explicit TrackListModel(QObject *parent = nullptr);

    // The groups point into a list that must outlive them here: its owner hands new groups whenever
    // it replaces the list.
    void setGroups(std::vector<TrackChoice::Group> groups, Facts facts, QSet<RepoKey> selected);
    const std::vector<TrackChoice::Group> &groups() const { return m_groups; }
    const Facts &facts() const { return m_facts; }
    const QSet<RepoKey> &selected() const { return m_selected; }
    const Entry &entry(int row) const { return m_entries[row]; }

    // What a row shows. Its name is bounded to what a line can show, with direction controls as
    // visible marks.
    QString name(const Entry &entry) const;
    RepoKey keyOf(const Entry &entry) const;
    bool isTracked(const Entry &entry) const;
    bool isChecked(const Entry &entry) const;
    QStringList chips(const Entry &entry) const;
    QString details(const Entry &entry) const;
    std::optional<QString> pullRequestLine(const Entry &entry) const;
    std::optional<QString> groupButton(qsizetype group) const;

    // The user's changes, which the sheet applies to its own selection.
    void toggle(int row);
    void pressGroupButton(qsizetype group);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void selectionEdited(const QSet<RepoKey> &selected);

private:
    std::vector<TrackChoice::Group> m_groups;
    std::vector<Entry> m_entries;
    Facts m_facts;
    QSet<RepoKey> m_selected;
};

// Paints the owner headers and repository rows as cards, and turns clicks and Space into the model's
// toggles and group buttons.
class TrackListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TrackListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the header's button is drawn in a row of `rect`.
    static QRect groupButtonRect(const QRect &rect, const QString &text);
};
