/*
 * Turns a provider's connection state, the outcome of a folder addition and the progress of an
 * import into the labels and sentences of the add-repositories page. Each function works from its
 * arguments alone and keeps nothing between calls. The addition's texts hang on two counts, the
 * new folders and those that were already there, and a single new folder is enough to make the
 * eyebrow, the badge and the title speak of an addition. The import's title and description take
 * an empty list of rows to mean that the search is still going on.
 */
#include "repositories/AddRepositoriesTexts.h"

#include "api/schema/ConnectionLabels.h"
#include "repositories/RepositoryFolderText.h"

namespace v1 = mirelo::v1;

// Starts from a disabled button that calls the provider unavailable, and each state changes only
// what differs. A missing connection and a state the switch does not name both keep that start, so
// neither can be pressed.
ProviderButtonLook providerButtonLook(v1::Provider provider, const std::optional<v1::Connection> &connection, bool waiting)
{
    const QString name = ConnectionLabels::provider(provider);
    ProviderButtonLook look;
    look.label = QStringLiteral("Link %1…").arg(name);
    look.help = QStringLiteral("%1 is unavailable on this Mirelo server.").arg(name);
    if (!connection)
        return look;
    switch (connection->state()) {
    case v1::CONNECTION_STATE_NOT_CONNECTED:
        look.help = QStringLiteral("Connect %1 to this workspace.").arg(name);
        // A waiting flow disables the button but leaves its tooltip, which still tells what a
        // press is for.
        look.enabled = !waiting;
        look.connects = true;
        break;
    case v1::CONNECTION_STATE_CONNECTED:
        // A linked account leaves the button disabled. With any other link state the label stays
        // "Link …" and `connects` stays false, so a press links the account instead of starting
        // the connect flow.
        if (connection->link_state() == v1::LINK_STATE_LINKED) {
            look.label = QStringLiteral("%1 Linked").arg(name);
            look.help = QStringLiteral("Your %1 account is linked.").arg(name);
            look.linked = true;
        } else {
            look.help = QStringLiteral("Link your own %1 account.").arg(name);
            look.enabled = !waiting;
        }
        break;
    case v1::CONNECTION_STATE_ACTION_REQUIRED:
        look.help = QStringLiteral("%1 needs to be connected again. See Connections.").arg(name);
        break;
    default:
        break;
    }
    return look;
}

namespace AdditionTexts {

namespace {

QString repositoriesWord(qsizetype count)
{
    return count == 1 ? QStringLiteral("repository") : QStringLiteral("repositories");
}

// The part between the total and the closing sentence. It brings its own leading space, so an
// empty result leaves no double gap. With 3 added and 1 existing it reads " It added 3 new; the
// other 1 was already added."
QString middlePart(qsizetype added, qsizetype existing)
{
    if (added > 0 && existing > 0) {
        return QStringLiteral(" It added %1 new; the other %2 %3 already added.")
            .arg(added)
            .arg(existing)
            .arg(existing == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    }
    if (added > 0)
        return {};
    return existing == 1 ? QStringLiteral(" You added it before, so nothing changed.")
                         : QStringLiteral(" You added each of them before, so nothing changed.");
}

} // namespace

QString eyebrow(const FolderAddition &addition)
{
    return addition.added.isEmpty() ? QStringLiteral("ALREADY IN MIRELO") : QStringLiteral("ADDED TO MIRELO");
}

QString badgeSymbol(const FolderAddition &addition)
{
    return addition.added.isEmpty() ? QStringLiteral("checkmark") : QStringLiteral("plus");
}

QString title(const FolderAddition &addition)
{
    const qsizetype added = addition.added.size();
    const qsizetype existing = addition.existing.size();
    // New folders are tested first: 2 added and 5 existing give "2 repositories added", and the 5
    // go unmentioned here.
    if (added == 1)
        return QStringLiteral("%1 added").arg(repositoryName(addition.added.first().url));
    if (added > 1)
        return QStringLiteral("%1 repositories added").arg(added);
    if (existing == 2)
        return QStringLiteral("Both repositories are already added");
    if (existing == 1)
        return QStringLiteral("%1 is already added").arg(repositoryName(addition.existing.first().url));
    return QStringLiteral("All %1 repositories are already added").arg(existing);
}

QString description(const FolderAddition &addition, const QSet<QString> &pinned)
{
    const qsizetype added = addition.added.size();
    const qsizetype existing = addition.existing.size();
    const qsizetype total = added + existing;
    qsizetype inSidebar = 0;
    for (const LocalFolder &folder : addition.added + addition.existing)
        inSidebar += pinned.contains(folder.path()) ? 1 : 0;
    // The sidebar pins only a few folders; the others are on the repositories page.
    QString closing;
    // A total of 1 is tested first, because one pinned folder would also match `inSidebar ==
    // total` and be called "They". With 5 folders of which 2 are pinned, the last case applies and
    // says "2 are in the sidebar".
    if (total == 1)
        closing = inSidebar == 1 ? QStringLiteral("It is in the sidebar, under Repositories.")
                                 : QStringLiteral("It is on the Repositories page.");
    else if (inSidebar == total)
        closing = QStringLiteral("They are in the sidebar, under Repositories.");
    else if (inSidebar == 0)
        closing = QStringLiteral("They are on the Repositories page.");
    else
        closing = QStringLiteral("All of them are on the Repositories page; %1 in the sidebar, under Repositories.")
                      .arg(inSidebar == 1 ? QStringLiteral("1 is") : QStringLiteral("%1 are").arg(inSidebar));
    // No count and no folder are given here; after an addition the closing sentence stands alone.
    if (addition.isRepository) {
        if (added > 0)
            return closing;
        return QStringLiteral("You added this repository before, so nothing changed. ") + closing;
    }
    // The folder's name goes in with the last `arg` call, so a "%1" inside it is shown as it is. A
    // further `arg` call on the result would replace it.
    return QStringLiteral("Mirelo found %1 Git %2 in %3.").arg(total).arg(repositoriesWord(total), addition.folder)
        + middlePart(added, existing) + QLatin1Char(' ') + closing;
}

} // namespace AdditionTexts

namespace ImportTexts {

QString title(const FolderImport &progress)
{
    const qsizetype rows = progress.rows.size();
    if (rows == 0)
        return QStringLiteral("Looking for repositories");
    if (rows == 1)
        return QStringLiteral("Adding 1 repository");
    return QStringLiteral("Adding %1 repositories").arg(rows);
}

QString description(const FolderImport &progress)
{
    const qsizetype rows = progress.rows.size();
    if (rows == 0) {
        return QStringLiteral("Mirelo is searching %1, three folders down. The list appears when the search ends.")
            .arg(progress.folder);
    }
    return QStringLiteral("Mirelo found %1 Git %2 in %3. Each one must open with Git before it joins the sidebar "
                          "under Repositories.")
        .arg(rows)
        .arg(rows == 1 ? QStringLiteral("repository") : QStringLiteral("repositories"), progress.folder);
}

QString checkedLine(const FolderImport &progress)
{
    // Both numbers come from the same progress value, so the line cannot mix two moments of the
    // import.
    return QStringLiteral("%1 of %2 checked").arg(progress.finishedCount()).arg(progress.rows.size());
}

QString addedLine(const FolderImport &progress)
{
    return QStringLiteral("%1 added").arg(progress.addedCount());
}

QString stepText(FolderImport::Step step)
{
    // Without a default case, a compiler that checks enum switches can point out a new step that
    // has no text. A value outside the enumerators falls through to the empty string below.
    switch (step) {
    case FolderImport::Step::waiting:
        return QStringLiteral("Waiting");
    case FolderImport::Step::opening:
        return QStringLiteral("Opening with Git…");
    case FolderImport::Step::added:
        return QStringLiteral("Added");
    case FolderImport::Step::existing:
        return QStringLiteral("Already added");
    case FolderImport::Step::skipped:
        return QStringLiteral("Skipped: Git cannot open it");
    }
    return {};
}

} // namespace ImportTexts
