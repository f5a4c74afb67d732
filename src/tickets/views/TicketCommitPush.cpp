/*
 * Takes a ticket from a click on the button to a confirmed push, in two halves joined by the
 * workflow's push plans. In the first, askCommit() opens the target sheet and its answer reaches
 * commit(), which starts the agent's commit turn and returns. The second begins when the workflow
 * signals a change in its plans: followPlan() opens a confirmation sheet, whose perform step takes
 * the plan by its id and hands it to the workflow to push. blockReason() is the gate that
 * follow(), askCommit() and commit() share, so the button's state and the actions behind it agree.
 */
#include "tickets/views/TicketCommitPush.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Error.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <expected>

CommitTargetSheet::CommitTargetSheet(const QString &key, const QString &agent, QWidget *parent)
    : Sheet(460, parent)
{
    setModal(true);
    addTitle(QStringLiteral("Commit & Push ") + key + QLatin1Char('?'));
    addText(message(key, agent), true)->setObjectName(QStringLiteral("confirmMessage"));
    QHBoxLayout *row = addButtonRow();
    for (const TicketPushTarget target : allTicketPushTargets) {
        auto *button = new StyledButton(ticketPushTargetTitle(target), ButtonKind::secondary, 28, this);
        row->addWidget(button);
        m_buttons.append(button);
        // The sheet closes before the answer goes out, so whatever the answer starts does not run
        // beneath an open modal sheet. Deletion on close waits for the event loop, so the sheet
        // still exists when it emits.
        connect(button, &QAbstractButton::clicked, this, [this, target] {
            accept();
            emit chosen(target);
        });
    }
    StyledButton *cancel = addCancelButton(row, QStringLiteral("Cancel"));
    m_buttons.append(cancel);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    setKeyButtons(cancel, cancel);
    cancel->setFocus();
}

StyledButton *CommitTargetSheet::targetButton(TicketPushTarget target) const
{
    // The constructor appends one button per target in the order of this array, so a target's
    // position here is also its index in m_buttons.
    const qsizetype index = std::find(allTicketPushTargets.begin(), allTicketPushTargets.end(), target) - allTicketPushTargets.begin();
    return m_buttons.value(index);
}

QString CommitTargetSheet::message(const QString &key, const QString &agent)
{
    return agent + QStringLiteral(" commits the changes in the worktrees of ") + key
           + QStringLiteral(". For an environment, it names the branch; for a pull request, it writes the title and "
                            "the description. Mirelo pushes after you confirm.");
}

TicketCommitPush::TicketCommitPush(TicketPageState &page, TicketPageSteps &steps, TicketStepRuns &runs, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_steps(steps)
    , m_runs(runs)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    m_button = new StyledButton(QStringLiteral("Commit & Push"), ButtonKind::secondary, 28, this);
    m_button->setObjectName(QStringLiteral("commitPush"));
    m_reason = plainLabel(QString(), this);
    m_reason->setObjectName(QStringLiteral("commitPushReason"));
    m_reason->setWordWrap(true);
    layout->addWidget(m_button);
    m_stop = new StyledButton(QStringLiteral("Stop Pushing"), ButtonKind::secondary, 28, this);
    m_stop->setObjectName(QStringLiteral("stopPush"));
    m_stop->setToolTip(QStringLiteral("Stop the push after the worktree it is at; the rest are not pushed"));
    layout->addWidget(m_reason, 1);
    layout->addWidget(m_stop);
    // The controls keep their own width when no reason fills the rest of the row.
    for (QWidget *control : std::initializer_list<QWidget *>{m_button, m_stop})
        control->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addStretch(0);
    followTheme(this);

    connect(m_button, &QAbstractButton::clicked, this, &TicketCommitPush::askCommit);
    // These signals cover what blockReason() and isPushing() read. A condition added there needs
    // its signal here too, or the button and the sentence beside it keep their old state.
    connect(&m_steps, &TicketPageSteps::stepsChanged, this, &TicketCommitPush::follow);
    connect(&m_runs, &TicketStepRuns::changed, this, &TicketCommitPush::follow);
    connect(&m_page, &TicketPageState::worktreesChanged, this, &TicketCommitPush::follow);
    connect(&m_page.tabs(), &TicketTabs::openTabsChanged, this, &TicketCommitPush::follow);
    connect(&m_page.tabs(), &TicketTabs::ticketSessionsChanged, this, &TicketCommitPush::follow);
    connect(&m_page.workflow(), &TicketWorkflow::pushPlansChanged, this, &TicketCommitPush::followPlan);
    connect(&m_page.workflow(), &TicketWorkflow::pushesChanged, this, &TicketCommitPush::follow);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_page.workflow().cancelPush(m_page.ref()); });
    // A plan or a push may already exist when the page is built, and no signal would announce it
    // again, so both are read once here.
    follow();
    followPlan();
}

// The checks run from the most basic need to the most passing one, and the first that fails
// supplies the sentence. With no details and no worktrees, for example, the user reads only about
// the ticket. The check on the steps must stay ahead of the use of their inputs.
std::optional<QString> TicketCommitPush::blockReason() const
{
    const std::optional<TicketPageSteps::Steps> steps = m_steps.steps();
    if (!m_page.details())
        return QStringLiteral("Mirelo reads the ticket first.");
    // The steps wait for an agent that can work the ticket.
    if (!steps)
        return QStringLiteral("Open an agent tab for the ticket first: its agent makes the commits.");
    if (std::optional<QString> reason = TicketSteps::commitBlockReason(steps->inputs))
        return reason;
    if (!m_page.worktrees())
        return QStringLiteral("Mirelo is reading the ticket's worktrees.");
    // Without a tab the commit turn opens one for the page's agent.
    return m_runs.waitReason();
}

void TicketCommitPush::follow()
{
    const std::optional<QString> reason = blockReason();
    m_button->setEnabled(!reason);
    setPlainText(m_reason, reason.value_or(QString()));
    m_reason->setVisible(reason.has_value());
    // Depends on the running push alone, so Stop Pushing can show while the commit button is held
    // back.
    m_stop->setVisible(m_page.workflow().isPushing(m_page.ref()));
}

void TicketCommitPush::askCommit()
{
    // The pointer clears itself when the closed sheet is deleted, so a second click while the
    // sheet is open does not stack another one.
    if (m_commitSheet || blockReason())
        return;
    m_commitSheet = new CommitTargetSheet(m_page.key(), m_page.agentName(), this);
    m_commitSheet->setObjectName(QStringLiteral("commitSheet"));
    m_commitSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_commitSheet, &CommitTargetSheet::chosen, this, &TicketCommitPush::commit);
    m_commitSheet->open();
}

void TicketCommitPush::commit(TicketPushTarget target)
{
    // The state may have changed while the sheet was open, for example because a step began its
    // turn, so the gate is asked again.
    if (blockReason())
        return;
    const std::optional<TicketPageSteps::Steps> steps = m_steps.steps();
    if (!steps || !m_page.worktrees())
        return;
    // Fetched only after the checks, because this may open a new tab, which a blocked commit must
    // not leave behind.
    TicketSession *session = m_runs.stepSession();
    if (!session)
        return;
    const QString prompt =
        TicketSteps::commitPrompt(m_page.key(), m_steps.advisor().facts().value_or(QList<TicketWorktreeFacts>()), target);
    // Brings the tab to the front before the turn starts, so the user sees the agent work. The
    // plan that the turn leaves comes back through followPlan().
    m_page.selectSession(session);
    m_page.workflow().startCommitTurn(session, *m_page.worktrees(), prompt, target);
}

QString TicketCommitPush::pushButtonTitle(TicketPushTarget target)
{
    return target == TicketPushTarget::pullRequest ? QStringLiteral("Push and Open Pull Requests")
                                                   : QStringLiteral("Push to ") + ticketPushTargetTitle(target);
}

// Brings the sheet in line with the ticket's current plan: no plan closes it, the same plan leaves
// it alone, another plan replaces it. The signal names no ticket, so most of the work here is to
// find out whether anything changed for this one.
void TicketCommitPush::followPlan()
{
    TicketWorkflow &workflow = m_page.workflow();
    const TicketRef ticket = m_page.ref();
    const auto plan = workflow.pushPlans().constFind(ticket);
    if (plan == workflow.pushPlans().cend() || (m_pushSheet && m_shownPlan == plan->id)) {
        // A busy sheet is carrying out its confirmation, so it stays open even though its plan has
        // gone from the workflow.
        if (plan == workflow.pushPlans().cend() && m_pushSheet && !m_pushSheet->busy())
            m_pushSheet->close();
        return;
    }
    // A newer plan replaces the one on screen.
    if (m_pushSheet) {
        // Cut off first, so that closing the old sheet does not run the finished handler below,
        // which is meant for a sheet the user closed.
        m_pushSheet->disconnect(this);
        m_pushSheet->close();
    }
    m_shownPlan = plan->id;
    ConfirmRequest request;
    request.title = QStringLiteral("Push ") + m_page.key() + QLatin1Char('?');
    request.changes = plan->lines();
    request.confirm = pushButtonTitle(plan->target);
    request.width = 560;
    // The perform step holds guarded pointers and copies instead of this widget, so it can tell
    // when the workflow or the page has gone and then does nothing.
    const QPointer<TicketWorkflow> store(&workflow);
    const QPointer<TicketPageState> page(&m_page);
    const QUuid id = plan->id;
    request.perform = [store, page, ticket, id]() -> QCoro::Task<std::expected<void, Error>> {
        if (!store || !page)
            co_return {};
        // A plan replaced while the sheet was open is not pushed.
        if (std::optional<PushPlan> taken = store->takePushPlan(ticket, id))
            store->push(*taken, ticket, page->worktrees().value_or(QList<TicketWorktree>()));
        // The push is not awaited, so the sheet learns only that it was handed over; the outcome
        // of the push does not come back through this result.
        co_return {};
    };
    m_pushSheet = new ConfirmSheet(std::move(request), this);
    m_pushSheet->setObjectName(QStringLiteral("pushSheet"));
    m_pushSheet->setAttribute(Qt::WA_DeleteOnClose);
    // The id is compared because a newer plan may have arrived by now, and that one must survive.
    // After a confirmed push the plan has been taken, so nothing is left to drop.
    connect(m_pushSheet, &QDialog::finished, this, [this, ticket, id] {
        m_shownPlan.reset();
        // Closing the sheet by any button drops the plan it showed.
        if (const auto plan = m_page.workflow().pushPlans().constFind(ticket);
            plan != m_page.workflow().pushPlans().cend() && plan->id == id)
            m_page.workflow().dismissPushPlan(ticket);
    });
    m_pushSheet->open();
}

#include "moc_TicketCommitPush.cpp"
