/*
 * Asks the user to confirm the deletion of a worktree and carries it out. The first showing starts
 * a background look at the folder, which settles whether it still belongs to the repository and
 * how many files have uncommitted changes; the delete button stays disabled until then. Signals
 * about sessions and setups, and the end of either coroutine, lead to render, which derives the
 * whole sheet again from the current state. Both coroutines can outlast the sheet, so they work on
 * copies and touch members after a wait only once a QPointer shows that it still exists.
 */
#include "repositories/WorktreeDeletionSheet.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Error.h"
#include "core/PathBytes.h"
#include "core/Paths.h"
#include "git/WorktreeSetupStore.h"
#include "repositories/RepositoryFolderText.h"
#include "repositories/WorktreeDeletion.h"
#include "tickets/TicketSession.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <expected>

namespace {

constexpr BoundedText::Limits commandPreview{.lines = 4, .characters = 2000};

QWidget *deletionFact(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *symbol = new SymbolMark(QStringLiteral("exclamationmark.triangle.fill"), 11, &ChromeColors<QColor>::danger);
    // Level with the first line of the text.
    symbol->setContentsMargins(0, 3, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // A failure carries what the teardown or git printed, of any size.
    QWidget *label = BoundedText::wrapped(text, MireloFont::regular13(), &ChromeColors<QColor>::danger);
    label->setObjectName(QStringLiteral("deletionFact"));
    layout->addWidget(label, 1);
    return row;
}

// Worded apart for one file and for several: 1 gives "1 file has", 3 gives "3 files have". The
// caller passes only counts above zero.
QString changedFilesFact(int count)
{
    if (count == 1)
        return QStringLiteral("1 file has changes that are not committed. Deleting the worktree deletes them.");
    return QStringLiteral("%1 files have changes that are not committed. Deleting the worktree deletes them.").arg(count);
}

} // namespace

WorktreeDeletionSheet::WorktreeDeletionSheet(TicketTabs &tabs, WorktreeSetupStore &setups, LocalFolder repository,
                                             LinkedWorktree worktree, std::function<QCoro::Task<>()> deleted,
                                             QWidget *parent)
    : RepositoriesSheet(500, QStringLiteral("Delete the worktree ") + worktree.title() + QLatin1Char('?'), parent)
    , m_tabs(tabs)
    , m_setups(setups)
    , m_repository(std::move(repository))
    , m_worktree(std::move(worktree))
    , m_deleted(std::move(deleted))
    , m_explanation(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true))
    // The repository's teardown command, of any size: its first lines, and the rest on demand.
    , m_command(new BoundedText(QString(), MireloFont::mono(12), &ChromeColors<QColor>::ink2, commandPreview,
                                BoundedText::Preview::label, commandPreview))
    , m_facts(new QWidget)
    , m_spinner(new BusySpinner)
    , m_delete(new StyledButton(QStringLiteral("Delete Worktree"), ButtonKind::destructive, 28))
{
    m_command->setObjectName(QStringLiteral("teardownCommand"));
    auto *facts = new QVBoxLayout(m_facts);
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(8);
    column()->addWidget(m_explanation);
    column()->addWidget(m_command);
    column()->addWidget(m_facts);
    addButtons(m_spinner, m_delete, 10);

    // The deletion outlives the sheet but not the page that presented it.
    QObject *owner = parent ? static_cast<QObject *>(parent) : this;
    // Copies of the token share one cancellation, so this reaches the copy that startDeletion
    // hands to the run. With a parent, closing the sheet alone does not stop a deletion.
    connect(owner, &QObject::destroyed, owner, [lifetime = m_lifetime] { lifetime.cancel(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { startDeletion(); });
    // A session that starts or stops work in the folder, or an edited teardown command, changes
    // what the open sheet must say and whether it may delete.
    connect(&m_tabs, &TicketTabs::ticketSessionsChanged, this, &WorktreeDeletionSheet::render);
    connect(&m_tabs, &TicketTabs::activityChanged, this, &WorktreeDeletionSheet::render);
    connect(&m_setups, &WorktreeSetupStore::setupsChanged, this, &WorktreeDeletionSheet::render);
    render();
}

QString WorktreeDeletionSheet::explanation() const
{
    const QString name = repositoryName(m_repository.url);
    const QString folder = Paths::abbreviatedPath(PathBytes::shown(m_worktree.path));
    QString text;
    if (teardownCommand())
        text += QStringLiteral("Mirelo first runs the teardown command of ") + name + QStringLiteral(" in the worktree. ");
    if (m_worktree.isMissing)
        text += QStringLiteral("The folder ") + folder + QStringLiteral(" is gone already. Git removes its record of the worktree from ")
                + name + QLatin1Char('.');
    else
        text += QStringLiteral("Git deletes the folder ") + folder + QStringLiteral(" and the files in it.");
    if (m_worktree.branch)
        text += QStringLiteral(" The branch ") + *m_worktree.branch + QStringLiteral(" stays in ") + name
                + QStringLiteral(", with its commits.");
    else
        text += QStringLiteral(" The worktree has no branch: a commit that no branch holds can be lost.");
    return text;
}

// The command that both the explanation shows and startDeletion runs. None for a missing folder,
// which leaves nowhere to run it, and none for a stray one, where it would act on files that are
// not this worktree's.
std::optional<QString> WorktreeDeletionSheet::teardownCommand() const
{
    if (m_worktree.isMissing || m_stray)
        return std::nullopt;
    const std::optional<WorktreeSetup> setup = m_setups.setup(m_repository.url);
    return setup ? WorktreeSetup::trimmedCommand(setup->teardown) : std::nullopt;
}

// Reads three states of `m_changes`: unset while the look at the folder is still running, set but
// holding none when there is no count, and set to a number. Unset adds no sentence, and neither
// does a count of 0. The stray case is tested first because such a folder is never counted and
// would otherwise be reported as unreadable.
QStringList WorktreeDeletionSheet::facts() const
{
    QStringList facts;
    if (const TicketSession *session = workingSession())
        facts.append(QStringLiteral("An agent of ") + session->ref().key
                     + QStringLiteral(" works in this worktree. Stop the agent first."));
    if (m_stray)
        facts.append(LinkedWorktree::strayFolderText(Paths::abbreviatedPath(PathBytes::shown(m_worktree.path))));
    else if (m_changes && *m_changes && **m_changes > 0)
        facts.append(changedFilesFact(**m_changes));
    else if (m_changes && !*m_changes && !m_worktree.isMissing)
        facts.append(QStringLiteral("Git could not read the changes of this worktree. Git refuses to delete a worktree "
                                    "with changes."));
    if (m_worktree.isLocked)
        facts.append(QStringLiteral("Git locked this worktree. Deleting it removes the lock."));
    if (m_failure)
        facts.append(*m_failure);
    return facts;
}

bool WorktreeDeletionSheet::spinnerShown() const
{
    // isHidden asks about the spinner's own flag; isVisible would also be false whenever the sheet
    // itself is not on screen.
    return !m_spinner->isHidden();
}

void WorktreeDeletionSheet::showEvent(QShowEvent *event)
{
    RepositoriesSheet::showEvent(event);
    // Showing the sheet again, for instance after it was hidden, does not start a second count.
    if (!m_counting) {
        m_counting = true;
        countChanges();
    }
}

QCoro::Task<> WorktreeDeletionSheet::countChanges()
{
    const QPointer<WorktreeDeletionSheet> self(this);
    // Copied before the first wait, because the member goes with the sheet while the coroutine may
    // still be using it.
    const LinkedWorktree worktree = m_worktree;
    const QByteArray repository = PathBytes::ofLocalUrl(m_repository.url);
    // git would count the files of whatever repository the folder leads to now.
    bool stray = false;
    if (!worktree.isMissing)
        stray = !co_await LinkedWorktree::leadsBack(worktree.path, repository);
    std::optional<int> count;
    if (!stray)
        count = co_await worktree.changeCount();
    if (!self)
        co_return;
    m_stray = stray;
    // Stores the count even when it is none, which sets the outer optional: the look is over, the
    // spinner may stop and the button may be enabled.
    m_changes = count;
    render();
    Q_EMIT changesRead();
}

QCoro::Task<> WorktreeDeletionSheet::startDeletion()
{
    // Repeats the conditions of the delete button, so a call that does not come from an enabled
    // button starts nothing either. The flag below is set before the first wait, which keeps a
    // second click from starting a second run.
    if (m_deleting || !m_changes || m_stray || workingSession())
        co_return;
    m_deleting = true;
    m_failure.reset();
    render();

    const QPointer<WorktreeDeletionSheet> self(this);
    // `force` follows the count the user was shown: 3 changed files give true, while 0 or an
    // unreadable count gives false and leaves git to refuse if it finds changes. The teardown
    // command is fixed here too, so a later edit of the setup does not alter a run under way.
    const WorktreeDeletion deletion{
        .repository = PathBytes::ofLocalUrl(m_repository.url),
        .worktree = m_worktree,
        .teardown = teardownCommand(),
        .shell = m_tabs.agents().shell(),
        .force = *m_changes && **m_changes > 0,
    };
    const CancellationToken lifetime = m_lifetime;
    // Copied so that the callback can still be called when the sheet is gone by the end of the
    // run.
    const auto deleted = m_deleted;
    const std::expected<void, Error> removed = co_await deletion.run(lifetime);
    if (removed) {
        // A page that is gone has nothing to read again.
        if (!lifetime.isCancelled() && deleted)
            co_await deleted();
        // Tested only now, since the sheet may have been closed or destroyed during the run or the
        // callback.
        if (self && self->isVisible())
            self->accept();
        co_return;
    }
    if (!self)
        co_return;
    m_failure = removed.error().message;
    // Allows another attempt: the button is enabled again beside the failure, which stays until
    // the next attempt clears it.
    m_deleting = false;
    render();
    Q_EMIT failed();
}

// Asked anew on each call rather than kept, so the facts, the button and the check at the start of
// a deletion follow the sessions as they are at that moment.
TicketSession *WorktreeDeletionSheet::workingSession() const
{
    return m_tabs.ticketSessionWorkingIn(m_worktree.path);
}

void WorktreeDeletionSheet::render()
{
    m_explanation->setText(explanation());
    const std::optional<QString> command = teardownCommand();
    m_command->setText(command.value_or(QString()));
    m_command->setVisible(command.has_value());

    QLayout *layout = m_facts->layout();
    // The facts are rebuilt from nothing each time; without clearing, every signal would add the
    // same rows again.
    clearLayout(layout);
    const QStringList shown = facts();
    for (const QString &fact : shown)
        layout->addWidget(deletionFact(fact));
    m_facts->setVisible(!shown.isEmpty());

    // Turns during both waits, the first look at the folder and the deletion. An unreadable count
    // ends the first one as well, so it does not leave the spinner running.
    m_spinner->setVisible(!m_changes || m_deleting);
    m_delete->setEnabled(m_changes && !m_deleting && !m_stray && !workingSession());
}

#include "moc_WorktreeDeletionSheet.cpp"
