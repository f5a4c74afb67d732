// What the repository access page shows, computed from the members store in one pass per change: the
// people it lists, the repositories by name, the access index of (person, repository) cells with the
// read counts of both lists, and the texts of cells, chips, recent losses and the status line.
#pragma once

#include "members/FullWorkspace.h"
#include "mirelo/v1/members.pb.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MembersStore;

struct AccessPerson
{
    QString id; // the member's user id, as access rows carry it
    QString name;
    QString first;
    WorkspaceRole role = WorkspaceRole::member;
    bool isSelf = false;
    bool operator==(const AccessPerson &) const = default;
};

struct AccessRepository
{
    QString id; // the repository key text
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
    QString name;
    bool operator==(const AccessRepository &) const = default;
};

// The look of a chip, named by the theme's chip kinds.
enum class AccessChipKind { ok, mechanical, none };

struct AccessChipText
{
    QString text;
    AccessChipKind kind = AccessChipKind::mechanical;
    bool operator==(const AccessChipText &) const = default;
};

// One recent loss of read access, as a card tells it.
struct AccessLoss
{
    QString sentenceStart; // "You lost read access to "
    QString repository;    // the full name, set in the monospaced font
    QString sentenceEnd;   // " at GitHub 2 days ago. Mirelo now hides 3 reviews from you."
    QString provider;
    std::optional<QString> manageUrl;
    bool operator==(const AccessLoss &) const = default;
};

namespace AccessTexts {

// The provider's number, "/", the id unchanged: "2/group/app".
QString repoKey(mirelo::v1::Provider provider, const std::string &id);
AccessChipText stateChip(std::optional<int> state);
// `row` is null where the provider has not told yet.
QString reasonText(const mirelo::v1::AccessRow *row, const AccessPerson &person, const QDateTime &now);
// The chips of a member's links: one per provider of the access answer.
std::vector<AccessChipText> linkChips(bool manager, bool linksFailed, const std::vector<mirelo::v1::ProviderLink> &links,
                                      const std::optional<mirelo::v1::ListAccessResponse> &access);
// The status line and its tooltip (none when never checked).
std::pair<QString, std::optional<QString>> statusLine(const std::optional<mirelo::v1::ListAccessResponse> &access,
                                                      const QDateTime &now);
// One line per hidden-repositories entry, in the answer's order.
QStringList hiddenLines(const std::optional<mirelo::v1::ListAccessResponse> &access, const std::optional<QString> &workspace);
QDateTime moment(const google::protobuf::Timestamp &timestamp);

} // namespace AccessTexts

class AccessMatrix
{
public:
    static AccessMatrix build(const MembersStore &members);

    const std::vector<AccessPerson> &people() const { return m_people; }
    const std::vector<AccessRepository> &repositories() const { return m_repositories; }
    // The first row of the answer for this cell; later repeats are ignored.
    const mirelo::v1::AccessRow *row(const QString &personId, const QString &repositoryId) const;
    bool canRead(const QString &personId, const QString &repositoryId) const;
    // How many listed repositories the person reads; how many listed people read the repository.
    int readsOf(const QString &personId) const;
    int readersOf(const QString &repositoryId) const;
    // The recent losses of listed people: lost, with a change less than seven days before `now`.
    std::vector<AccessLoss> recentLosses(const QDateTime &now) const;

private:
    int cell(const QString &personId, const QString &repositoryId) const;

    // The answer the cells point into, shared rather than copied.
    std::shared_ptr<const mirelo::v1::ListAccessResponse> m_access;
    std::vector<AccessPerson> m_people;
    std::vector<AccessRepository> m_repositories;
    QHash<QString, int> m_personAt;
    QHash<QString, int> m_repositoryAt;
    // people × repositories: the answer's row of each cell, or -1.
    std::vector<int> m_cells;
    std::vector<int> m_reads;
    std::vector<int> m_readers;
    // The answer's rows that tell a loss and when, few among thousands: the page reads them at each build.
    std::vector<int> m_lossRows;
};
