/*
 * Turns the access answer of the members store into a table of people against repositories, and
 * into the texts shown with it. AccessMatrix::build copies the answer once, numbers the listed
 * people and repositories, and stores for each cell the index of its row in that copy, or -1.
 * Lookups go from ids to those numbers through two hashes, then to the cell and back to the row.
 * The AccessTexts functions keep no state: the answer and the current time come in as parameters,
 * and a missing answer or row is a normal case.
 */
#include "members/AccessMatrix.h"

#include "api/schema/ConnectionLabels.h"
#include "members/MembersStore.h"

#include <QCollator>
#include <QUrl>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace v1 = mirelo::v1;

namespace {

// 604800 seconds; recentLosses multiplies it by 1000 to compare in milliseconds.
constexpr qint64 recentSeconds = 7 * 24 * 3600;

} // namespace

namespace AccessTexts {

// The provider's number keeps equal ids of two providers apart. AccessMatrix::build writes the
// same form by hand from byte strings, so both must change together or lookups by this key find
// nothing.
QString repoKey(v1::Provider provider, const std::string &id)
{
    return QString::number(int(provider)) + u'/' + QString::fromStdString(id);
}

// Nanoseconds are cut, not rounded, to whole milliseconds: 1 s and 1,999,999 ns give 1001 ms. The
// result is in UTC, so a caller that shows a clock time converts it first.
QDateTime moment(const google::protobuf::Timestamp &timestamp)
{
    return QDateTime::fromMSecsSinceEpoch(timestamp.seconds() * 1000 + timestamp.nanos() / 1'000'000, Qt::UTC);
}

// No state, the unspecified state and any value without a case of its own all end at "Not
// checked".
AccessChipText stateChip(std::optional<int> state)
{
    switch (state.value_or(v1::ACCESS_STATE_UNSPECIFIED)) {
    case v1::ACCESS_STATE_READ: return {QStringLiteral("Can read"), AccessChipKind::ok};
    case v1::ACCESS_STATE_NONE: return {QStringLiteral("No access"), AccessChipKind::mechanical};
    case v1::ACCESS_STATE_NOT_LINKED: return {QStringLiteral("Not linked"), AccessChipKind::none};
    case v1::ACCESS_STATE_ACTION_REQUIRED: return {QStringLiteral("Link again"), AccessChipKind::none};
    default: break;
    }
    return {QStringLiteral("Not checked"), AccessChipKind::mechanical};
}

QString reasonText(const v1::AccessRow *row, const AccessPerson &person, const QDateTime &now)
{
    if (!row)
        return QStringLiteral("Not checked with the provider yet.");
    const QString provider = ConnectionLabels::provider(row->provider());
    const QString login = QString::fromStdString(row->login());
    // Two forms of the person for the sentences below: "you" and "Your" for the user, "Ann" and
    // "Ann's" for a member whose first name is Ann.
    const QString who = person.isSelf ? QStringLiteral("you") : person.first;
    const QString whose = person.isSelf ? QStringLiteral("Your") : person.first + QStringLiteral("'s");
    switch (row->state()) {
    case v1::ACCESS_STATE_READ: return QStringLiteral("Through %1 account @%2").arg(provider, login);
    case v1::ACCESS_STATE_NONE:
        // Both parts are needed: an unset timestamp reads as the start of 1970 and would give a
        // loss decades old.
        if (row->lost() && row->has_changed_at())
            return QStringLiteral("@%1 lost read access at %2 %3").arg(login, provider, MemberRules::relativePhrase(moment(row->changed_at()), now));
        return QStringLiteral("@%1 cannot read it at %2").arg(login, provider);
    case v1::ACCESS_STATE_NOT_LINKED: return QStringLiteral("No %1 account linked. Only %2 can link one.").arg(provider, who);
    default: break;
    }
    return QStringLiteral("%1 %2 link must be made again. Only %3 can do it.").arg(whose, provider, who);
}

// The chips follow the answer's providers, so a link to a provider the answer does not name gets
// no chip, and a provider without a link gets "not linked". If two links name one provider, the
// first counts.
std::vector<AccessChipText> linkChips(bool manager, bool linksFailed, const std::vector<v1::ProviderLink> &links,
                                      const std::optional<v1::ListAccessResponse> &access)
{
    // Comes before the test of the answer, so a manager sees the failed load even when there is no
    // answer. Without this step the empty list of links would read as "not linked" for each
    // provider.
    if (manager && linksFailed)
        return {{QStringLiteral("Links not loaded"), AccessChipKind::none}};
    std::vector<AccessChipText> chips;
    if (!access)
        return chips;
    for (const v1::ProviderManage &entry : access->providers()) {
        const QString name = ConnectionLabels::provider(entry.provider());
        const auto found = std::find_if(links.begin(), links.end(),
                                        [&entry](const v1::ProviderLink &link) { return link.provider() == entry.provider(); });
        if (found != links.end() && found->state() == v1::LINK_STATE_LINKED)
            chips.push_back({name + QStringLiteral(" · @") + QString::fromStdString(found->login()), AccessChipKind::ok});
        else if (found != links.end() && found->state() == v1::LINK_STATE_ACTION_REQUIRED)
            chips.push_back({name + QStringLiteral(" · link again"), AccessChipKind::none});
        else
            chips.push_back({name + QStringLiteral(" · not linked"), AccessChipKind::none});
    }
    return chips;
}

std::pair<QString, std::optional<QString>> statusLine(const std::optional<v1::ListAccessResponse> &access, const QDateTime &now)
{
    if (!access || !access->has_checked_at())
        return {QStringLiteral("Not checked with the providers yet."), std::nullopt};
    const QDateTime checked = moment(access->checked_at());
    const QString line = QStringLiteral("Checked with the providers ") + MemberRules::relativePhrase(checked, now)
                         + (access->partial() ? QStringLiteral(". A provider was not checked yet") : QStringLiteral(" · every 30 minutes"));
    const QLocale locale = MemberRules::displayLocale();
    // longDate converts to local time itself; the clock time is converted here, so that both
    // halves of the tooltip speak of the same time zone.
    return {line, MemberRules::longDate(checked, locale) + QStringLiteral(" at ")
                      + locale.toString(checked.toLocalTime().time(), QLocale::ShortFormat)};
}

QStringList hiddenLines(const std::optional<v1::ListAccessResponse> &access, const std::optional<QString> &workspace)
{
    QStringList lines;
    if (!access)
        return lines;
    for (const v1::HiddenRepositories &hidden : access->hidden()) {
        const bool one = hidden.count() == 1;
        const QString provider = ConnectionLabels::provider(hidden.provider());
        const QString them = one ? QStringLiteral("it") : QStringLiteral("them");
        // A single arg() call fills the repeated markers %2 and %5 together. A count of 3 without
        // a workspace name gives "3 more GitHub repositories are in the workspace", then "them"
        // twice.
        lines.append(QStringLiteral("%1 more %2 %3 in %4. Your own %2 account cannot read %5, so Mirelo does not show %5 to you.")
                         .arg(QString::number(hidden.count()), provider,
                              one ? QStringLiteral("repository is") : QStringLiteral("repositories are"),
                              workspace.value_or(QStringLiteral("the workspace")), them));
    }
    return lines;
}

} // namespace AccessTexts

// Works in two passes over the rows, because a cell's column is known only once all repositories
// have been met and sorted. The first pass notes each row's person and repository, the second
// fills the cells and counts.
AccessMatrix AccessMatrix::build(const MembersStore &members)
{
    AccessMatrix matrix;
    const std::optional<FullWorkspace::Member> me = members.me();
    const bool manager = members.isManager();
    for (const FullWorkspace::Member &member : members.members()) {
        // A manager sees everybody, others just themselves. When the store knows no current member
        // and no manager, the list of people stays empty.
        const bool self = me && me->userId == member.userId;
        if (!manager && !self)
            continue;
        // The size before the push is the new person's place, so this line must stay ahead of the
        // push_back.
        matrix.m_personAt.insert(member.userId, int(matrix.m_people.size()));
        matrix.m_people.push_back({member.userId, member.user.name, MemberRules::firstName(member.user.name),
                                   MemberRules::roleOf(member.role), self});
    }
    // People are listed even without an answer. The cells and counts stay empty then, which
    // readsOf has to check for.
    if (!members.access())
        return matrix;
    // Cells and loss rows are indexes into this copy, so they stay right when the store takes a
    // new answer. Copies of the matrix share it.
    matrix.m_access = std::make_shared<const v1::ListAccessResponse>(*members.access());
    const auto &rows = matrix.m_access->rows();

    // One pass over the rows: the repositories in order of appearance, and each row's person and repository
    // by ordinal. Keys stay byte strings until a repository is first met.
    std::unordered_map<std::string, int> repositoryOrdinal;
    std::unordered_map<std::string, int> personOrdinal;
    for (const AccessPerson &person : matrix.m_people)
        personOrdinal.emplace(person.id.toStdString(), int(personOrdinal.size()));
    // A row whose user is not listed keeps -1 and is passed over when the cells are filled.
    std::vector<std::pair<int, int>> cellOfRow(size_t(rows.size()), {-1, -1});
    std::string key;
    for (int i = 0; i < rows.size(); ++i) {
        const v1::AccessRow &row = rows[i];
        // Builds the text of AccessTexts::repoKey in one reused buffer, which spares a conversion
        // to QString for each row.
        key = std::to_string(int(row.provider()));
        key += '/';
        key += row.repository_id();
        // The size passed in is the next free ordinal and is used just when the key is new; the
        // push_back below then fills that very place. Repositories are listed even if the row's
        // user is not.
        auto [found, added] = repositoryOrdinal.try_emplace(key, int(matrix.m_repositories.size()));
        if (added)
            matrix.m_repositories.push_back({QString::fromStdString(key), row.provider(), QString::fromStdString(row.full_name())});
        const auto person = personOrdinal.find(row.user_id());
        if (person != personOrdinal.end())
            cellOfRow[size_t(i)] = {person->second, found->second};
        if (row.lost() && row.has_changed_at())
            matrix.m_lossRows.push_back(i);
    }

    // The repositories by name; their ordinals follow them.
    std::vector<int> order(matrix.m_repositories.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    QCollator collator(MemberRules::displayLocale());
    // Sorts ordinals instead of the repositories, so the old place of each is still known
    // afterwards. Names that compare equal keep their order of appearance.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collator.compare(matrix.m_repositories[size_t(a)].name, matrix.m_repositories[size_t(b)].name) < 0;
    });
    std::vector<AccessRepository> sorted;
    sorted.reserve(order.size());
    std::vector<int> placeOf(order.size());
    for (size_t place = 0; place < order.size(); ++place) {
        // The inverse of order, from old ordinal to sorted place. Names c, a, b give order {1, 2,
        // 0} and placeOf {2, 0, 1}.
        placeOf[size_t(order[place])] = int(place);
        sorted.push_back(std::move(matrix.m_repositories[size_t(order[place])]));
    }
    matrix.m_repositories = std::move(sorted);
    for (size_t i = 0; i < matrix.m_repositories.size(); ++i)
        matrix.m_repositoryAt.insert(matrix.m_repositories[i].id, int(i));

    // Cells lie person by person: with three repositories, person 1 and place 2 meet at 1 * 3 + 2
    // = 5. cell() uses the same formula.
    const size_t width = matrix.m_repositories.size();
    matrix.m_cells.assign(matrix.m_people.size() * width, -1);
    matrix.m_reads.assign(matrix.m_people.size(), 0);
    matrix.m_readers.assign(width, 0);
    for (int i = 0; i < rows.size(); ++i) {
        const auto [person, repository] = cellOfRow[size_t(i)];
        if (person < 0)
            continue;
        int &cell = matrix.m_cells[size_t(person) * width + size_t(placeOf[size_t(repository)])];
        // The first row of a cell stays; later repeats are ignored.
        if (cell >= 0)
            continue;
        cell = i;
        // Counted after the test for repeats, so that a repeated row is not counted twice and the
        // counts agree with canRead.
        if (rows[i].state() == v1::ACCESS_STATE_READ) {
            ++matrix.m_reads[size_t(person)];
            ++matrix.m_readers[size_t(placeOf[size_t(repository)])];
        }
    }
    return matrix;
}

// Gives -1 for an unknown id as well as for a cell without a row. Without an answer no repository
// is known, so the empty m_cells is never indexed.
int AccessMatrix::cell(const QString &personId, const QString &repositoryId) const
{
    const auto person = m_personAt.constFind(personId);
    const auto repository = m_repositoryAt.constFind(repositoryId);
    if (person == m_personAt.cend() || repository == m_repositoryAt.cend())
        return -1;
    return m_cells[size_t(*person) * m_repositories.size() + size_t(*repository)];
}

// The pointer leads into the shared answer and holds as long as some matrix still keeps that
// answer.
const v1::AccessRow *AccessMatrix::row(const QString &personId, const QString &repositoryId) const
{
    const int index = cell(personId, repositoryId);
    return index < 0 ? nullptr : &m_access->rows(index);
}

bool AccessMatrix::canRead(const QString &personId, const QString &repositoryId) const
{
    const v1::AccessRow *found = row(personId, repositoryId);
    return found && found->state() == v1::ACCESS_STATE_READ;
}

int AccessMatrix::readsOf(const QString &personId) const
{
    const auto person = m_personAt.constFind(personId);
    // m_reads is empty when there was no answer, although the person is known. readersOf needs no
    // such test, as repositories and their counts are filled together.
    return person == m_personAt.cend() || m_reads.empty() ? 0 : m_reads[size_t(*person)];
}

int AccessMatrix::readersOf(const QString &repositoryId) const
{
    const auto repository = m_repositoryAt.constFind(repositoryId);
    return repository == m_repositoryAt.cend() ? 0 : m_readers[size_t(*repository)];
}

std::vector<AccessLoss> AccessMatrix::recentLosses(const QDateTime &now) const
{
    std::vector<AccessLoss> losses;
    for (const int index : m_lossRows) {
        const v1::AccessRow &row = m_access->rows(index);
        const QDateTime changed = AccessTexts::moment(row.changed_at());
        // A change exactly seven days old is already out. One that lies after now gives a negative
        // span and stays in.
        if (changed.msecsTo(now) >= recentSeconds * 1000)
            continue;
        const QString user = QString::fromStdString(row.user_id());
        // The loss rows were gathered for all users, so those of people who are not listed drop
        // out here.
        const auto person = std::find_if(m_people.begin(), m_people.end(), [&user](const AccessPerson &p) { return p.id == user; });
        if (person == m_people.end())
            continue;
        const QString provider = ConnectionLabels::provider(row.provider());
        QString hidden;
        // Begins with a space because it is joined straight to the end of the sentence; without
        // hidden reviews it stays empty and adds nothing.
        if (row.reviews() >= 1) {
            hidden = QStringLiteral(" Mirelo now hides %1 %2 from %3.")
                         .arg(QString::number(row.reviews()), row.reviews() == 1 ? QStringLiteral("review") : QStringLiteral("reviews"),
                              person->isSelf ? QStringLiteral("you") : person->first);
        }
        std::optional<QString> manage;
        for (const v1::ProviderManage &entry : m_access->providers()) {
            if (entry.provider() != row.provider())
                continue;
            const QUrl url(QString::fromStdString(entry.manage_url()), QUrl::StrictMode);
            // The link is offered just for an absolute address with a host; otherwise manage stays
            // empty.
            if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
                manage = url.toString();
            // The first entry of the provider decides, even if its address was refused above.
            break;
        }
        losses.push_back({(person->isSelf ? QStringLiteral("You") : person->name) + QStringLiteral(" lost read access to "),
                          QString::fromStdString(row.full_name()),
                          QStringLiteral(" at %1 %2.").arg(provider, MemberRules::relativePhrase(changed, now)) + hidden, provider,
                          manage});
    }
    return losses;
}
