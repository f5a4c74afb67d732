// Which steps make sense now and which one comes next. A local rule answers at once; the review
// service answers for the exact situation (ticket, allowed steps, worktrees and their diffs, steps
// run, last message) once that situation has stayed the same for a few seconds, and its answers
// are kept by a fingerprint of the situation so that none is asked twice. The advisor also reads
// and keeps the facts of the ticket's worktrees, which gating and the prompts work from.
#pragma once

#include "core/Async.h"
#include "mirelo/v1/reviews.pb.h"
#include "tickets/TicketStep.h"
#include "tickets/TicketStepGates.h"
#include "tickets/TicketWorktreeFacts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AccountStore;
class UserDefaults;

struct TicketSuggestion {
    // Steps to offer now, in catalogue order.
    QList<TicketStep> shown;
    std::optional<TicketStep> next;
    mirelo::v1::TicketCommentKind commentKind = mirelo::v1::TICKET_COMMENT_KIND_UNSPECIFIED;
    mirelo::v1::TicketNotifyKind notifyKind = mirelo::v1::TICKET_NOTIFY_KIND_UNSPECIFIED;
    // The review service gave it; false for the local rule.
    bool fromClassifier = false;

    bool operator==(const TicketSuggestion &) const = default;
};

namespace TicketSteps {

// The bounds of what is sent: the answer needs the gist, and the fingerprint hashes all of it on
// every change of the ticket page.
inline constexpr qsizetype maxTicketBytes = 8'192;
inline constexpr qsizetype maxRequestWorktrees = 32;
inline constexpr qsizetype maxRequestDiffBytes = 16'384;
inline constexpr qsizetype maxRanSteps = 64;
inline constexpr qsizetype maxLastMessageBytes = 1'024;

// The local answer, used until the service's arrives and whenever it cannot.
TicketSuggestion fallbackSuggestion(const TicketStepInputs &inputs);
mirelo::v1::SuggestTicketActionsRequest suggestRequest(const TicketStepInputs &inputs, const QList<TicketStep> &allowed);
// 64 lower-case hexadecimal digits; any change in what the request carries changes it.
QString fingerprint(const TicketStepInputs &inputs);
TicketSuggestion serverSuggestion(const mirelo::v1::SuggestTicketActionsResponse &response,
                                  const TicketStepInputs &inputs);
// The title of the card that presents the suggested step.
QString suggestionTitle(TicketStep step, const TicketStepInputs &inputs, mirelo::v1::TicketCommentKind commentKind);

} // namespace TicketSteps

// Lives on the main thread as long as the ticket page (or the chain runner) that holds it.
//
// Reads and asks each carry a generation: only the newest one started may write, so an older read
// or answer that arrives late never replaces newer facts or suggestions.
class TicketStepAdvisor : public QObject
{
    Q_OBJECT
public:
    // Waits the time unless the token is cancelled first; false then. Tests hand in their own clock.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;
    using FactsReader = std::function<QCoro::Task<TicketWorktreeFacts>(TicketWorktree, CancellationToken)>;

    // How long the situation must stay the same before the service is asked.
    static constexpr std::chrono::milliseconds quietTime{3'000};

    TicketStepAdvisor(AccountStore &account, FactsReader readFacts, Sleep sleep = &sleepFor, QObject *parent = nullptr);
    ~TicketStepAdvisor() override;

    // Reads with git, each worktree with the base that `defaults` recorded for it.
    static FactsReader gitFacts(UserDefaults &defaults);

    // None until a read of the current worktrees has completed.
    const std::optional<QList<TicketWorktreeFacts>> &facts() const { return m_facts; }
    const QHash<QString, TicketSuggestion> &answers() const { return m_answers; }
    // The service's answer for the inputs when there is one, else the local rule's.
    TicketSuggestion suggestion(const TicketStepInputs &inputs) const;

    // Reads the facts of the worktrees, one after the other, into facts(). Other worktrees than the
    // last read's clear the facts at once, so the gates say that they are being read.
    QCoro::Task<> read(QList<TicketWorktree> worktrees, CancellationToken cancellation = {});
    // Obtains the service's answer for the fingerprint into answers() after the quiet time, unless
    // it is known already, the token is cancelled, the worktrees are not read yet or no step may run.
    // Never fails: without an answer the local rule stays in use.
    QCoro::Task<> ask(TicketStepInputs inputs, QString fingerprint, CancellationToken cancellation = {});

    // Asks for the inputs, cancelling an ask for another situation; asking again for the same
    // situation while its ask runs does nothing.
    void advise(const TicketStepInputs &inputs);
    // Cancels the running ask (something makes the steps wait, or the page goes).
    void stopAdvising();

Q_SIGNALS:
    void factsChanged();
    void answersChanged();

private:
    void setFacts(std::optional<QList<TicketWorktreeFacts>> facts);

    QPointer<AccountStore> m_account;
    FactsReader m_readFacts;
    Sleep m_sleep;
    std::optional<QList<TicketWorktreeFacts>> m_facts;
    QHash<QString, TicketSuggestion> m_answers;
    quint64 m_readsStarted = 0;
    quint64 m_asksStarted = 0;
    std::optional<QString> m_advising;
    CancellationToken m_adviseCancellation;
};
