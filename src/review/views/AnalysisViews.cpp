/*
 * Builds the widgets that report a review's analysis: the steps while it runs, a retry panel after
 * a partial or failed run, and a notice when it was canceled or is unavailable. AnalysisBanner
 * picks one from the session's analysis status. It discards its content and builds it anew
 * whenever the session or account signals a change, so the parts read their texts and button
 * states once and never update themselves. Retry and cancel start coroutines on the session's
 * analysis job, while Analyze calls the function handed to the banner.
 */
#include "review/views/AnalysisViews.h"

#include "account/AccountStore.h"
#include "review/ReviewSession.h"
#include "review/views/InspectorView.h"
#include "review/views/NoticeParts.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/FileTypeBadge.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A button's task runs to its end on the main thread even when the page goes; the session reports
// its outcome through its own fields.
void retryLater(QPointer<ReviewSession> session)
{
    // The pointer goes in as a parameter, not a capture: parameters are kept in the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement.
    // Dropping the returned task does not stop the coroutine.
    [](QPointer<ReviewSession> session) -> QCoro::Task<> {
        if (session)
            co_await session->analysisJob().retry();
    }(std::move(session));
}

void cancelLater(QPointer<ReviewSession> session)
{
    // As in retryLater, the pointer is a parameter so that it outlives the lambda. It is null, and
    // nothing happens, when the session went before the click.
    [](QPointer<ReviewSession> session) -> QCoro::Task<> {
        if (session)
            co_await session->analysisJob().cancel();
    }(std::move(session));
}

// The mark of a waiting step: an empty 9-point ring.
class WaitingMark : public QWidget
{
public:
    WaitingMark() { setFixedSize(9, 9); followTheme(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read at each paint, so a repaint is enough to pick up a new theme.
        painter.setPen(QPen(currentChrome().control, 1));
        // Half the pen's width is taken off each side: the outline runs from 0.5 to 8.5, and its
        // 1-point stroke just fits the 9 points without being cut.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The mark comes back without a parent; the layout it is added to gives it one.
QWidget *stepMark(AnalysisStepState state)
{
    switch (state) {
    case AnalysisStepState::done: return new SymbolMark(QStringLiteral("checkmark"), 10, [] { return currentChrome().ink; });
    case AnalysisStepState::running: {
        auto *spinner = new BusySpinner;
        spinner->setFixedSize(12, 12);
        return spinner;
    }
    case AnalysisStepState::waiting: return new WaitingMark;
    }
    // For a value outside the enumerators, so that stepRow() always has a widget to place.
    return new QWidget;
}

QWidget *stepRow(const AnalysisStep &step)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("analysisStep"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *slot = new QWidget;
    // The marks differ in size, such as the 9-point ring and the 12-point spinner. Centring them
    // in a slot of fixed width keeps the labels of all rows on one left edge.
    slot->setFixedWidth(14);
    auto *slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(stepMark(step.state), 0, Qt::AlignCenter);
    line->addWidget(slot);
    const ChromeRole colour = step.state == AnalysisStepState::waiting ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink2;
    // A narrow pane wraps the step's text rather than cutting it.
    line->addWidget(new ThemedLabel(step.label, MireloFont::ui(12), colour, true), 1);
    // A step without progress shows its label alone.
    if (step.progress) {
        line->addWidget(new ThemedLabel(QStringLiteral("%1 of %2").arg(step.progress->first).arg(step.progress->second),
                                        MireloFont::ui(12), &ChromeColors<QColor>::ink2, false));
        line->addWidget(blockProgress(step.progress->first, step.progress->second));
    }
    line->addStretch(1);
    row->setAccessibleName(step.label);
    return row;
}

StyledButton *defaultButton(const QString &title)
{
    return new StyledButton(title, ButtonKind::secondary, 28);
}

}

ProgressBar *blockProgress(int done, int total)
{
    auto *bar = new ProgressBar(
        {.track = &ChromeColors<QColor>::confidenceOff, .fill = &ChromeColors<QColor>::primary, .height = 5, .capsule = false});
    // At its full width where the row has room; a narrow pane shortens the bar rather than the step's text.
    bar->setMinimumWidth(48);
    bar->setMaximumWidth(120);
    // Preferred lets the layout shrink the bar below its size hint, down to the minimum of 48. The
    // vertical policy is passed back unchanged.
    bar->setSizePolicy(QSizePolicy::Preferred, bar->sizePolicy().verticalPolicy());
    bar->setProgress(done, total);
    bar->setAccessibleName(QStringLiteral("%1 of %2 blocks classified").arg(done).arg(total));
    return bar;
}

AnalysisSteps::AnalysisSteps(const ReviewSession &session, QWidget *actions, QWidget *parent)
    : QWidget(parent)
{
    // The session is read here and not kept, so these steps show one moment and are replaced, not
    // refreshed.
    const AnalysisStepsText text = analysisStepsText(session.review(), session.analysisJob().job());
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(titleLine(text.title));
    if (text.queue)
        header->addWidget(new ThemedLabel(*text.queue, MireloFont::ui(12), &ChromeColors<QColor>::muted, false));
    header->addStretch(1);
    // The caller may pass null for a header without buttons. Otherwise the widget becomes part of
    // this one and is destroyed with it.
    if (actions)
        header->addWidget(actions);
    // The header has no widget of its own until now; this call makes content the parent of
    // everything added to it.
    stack->addLayout(header);
    for (const AnalysisStep &step : text.steps)
        stack->addWidget(stepRow(step));
    stack->addWidget(bodyLine(text.note, &ChromeColors<QColor>::muted));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ToneBox(Tone::info, content));
}

RetryPanel::RetryPanel(ReviewSession &session, AccountStore *account, const QString &message, bool failed, QWidget *parent)
    : QWidget(parent)
{
    // The failed flag also picks the symbol and the tone of the box, so wording and colours agree.
    const RetryPanelText text = retryPanelText(session.review(), session.unclassifiedCount(), message, failed);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol = failed ? new SymbolMark(QStringLiteral("xmark.octagon"), 14, [] { return currentChrome().danger; })
                          : new SymbolMark(QStringLiteral("exclamationmark.circle"), 14, [] { return cautionTint(); });
    header->addWidget(symbol, 0, Qt::AlignTop);
    QList<QWidget *> lines{titleLine(text.title)};
    if (text.detail)
        lines.append(bodyLine(*text.detail, &ChromeColors<QColor>::ink2));
    header->addWidget(textColumn(lines), 1);
    auto *retry = defaultButton(text.button);
    retry->setObjectName(QStringLiteral("retryButton"));
    // Evaluated once, at construction. A later sign-in shows only because the banner rebuilds the
    // panel on the account's signal.
    retry->setEnabled(session.analysisJob().canRetry() && signedIn(account));
    // The click may come after the session is gone, hence the guarded pointer. With this as
    // context, the connection ends with the panel.
    connect(retry, &QAbstractButton::clicked, this, [session = QPointer(&session)] { retryLater(session); });
    header->addWidget(retry, 0, Qt::AlignTop);
    stack->addLayout(header);

    // 22 is the symbol's 14 points plus the header's spacing of 8, which lines these rows up with
    // the title's text.
    const auto indented = [](QWidget *widget) {
        widget->setContentsMargins(22, 0, 0, 0);
        return widget;
    };
    // Shows no more than retryPanelFileRows entries and counts the rest below. If that limit were
    // 5, a list of 8 would give 5 rows and "and 3 more".
    for (qsizetype i = 0; i < std::min<qsizetype>(text.listed.size(), retryPanelFileRows); ++i) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(22, 0, 0, 0);
        line->setSpacing(8);
        // Eliding in the middle keeps both the start and the end of a long entry readable.
        line->addWidget(new ElidedLabel(text.listed[i].first, MireloFont::mono(12), &ChromeColors<QColor>::ink2, Qt::ElideMiddle));
        line->addWidget(new Chip(text.listed[i].second, [] { return currentChrome().chips.context; }, false));
        line->addStretch(1);
        stack->addWidget(row);
    }
    if (text.listed.size() > retryPanelFileRows)
        stack->addWidget(indented(bodyLine(QStringLiteral("and %1 more").arg(text.listed.size() - retryPanelFileRows),
                                           &ChromeColors<QColor>::muted)));
    // The limits are explained only when entries are listed above.
    if (!text.listed.isEmpty())
        stack->addWidget(indented(bodyLine(reviewLimitsText, &ChromeColors<QColor>::muted)));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ToneBox(failed ? Tone::danger : Tone::warning, content));
}

AnalysisBanner::AnalysisBanner(ReviewSession &session, AccountStore *account, std::function<void()> analyze, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_account(account)
    , m_analyze(std::move(analyze))
    , m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("analysisBanner"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(2);
    // Each of these signals leads to a full rebuild, since the choice of box, its buttons and the
    // message line all read from the session.
    for (const auto changed : {&ReviewSession::reviewChanged, &ReviewSession::serverChanged, &ReviewSession::jobChanged})
        connect(&session, changed, this, &AnalysisBanner::rebuild);
    // The account is optional; without one there is no sign-in state to follow.
    if (account)
        connect(account, &AccountStore::stateChanged, this, &AnalysisBanner::rebuild);
    // The signals report only later changes, so the first content has to be built here.
    rebuild();
}

void AnalysisBanner::rebuild()
{
    // A rebuild can start inside a click on a button in this very content, for example when a
    // retry changes the job at once. Deleting is therefore left to the event loop, and hiding
    // takes the old box out of sight and out of the layout until then. Clearing the pointer lets
    // the early returns below leave an empty banner.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_session)
        return;
    ReviewSession &session = *m_session;
    const AnalysisStatus &analysis = session.review().analysis;
    QWidget *box = nullptr;
    // Shared by the canceled and unavailable cases; a null button gives a notice with text only.
    const auto noticeWith = [](const QString &text, QWidget *button) {
        auto *column = textColumn({bodyLine(text, &ChromeColors<QColor>::ink2)});
        column->setMinimumHeight(24);
        QList<QWidget *> buttons;
        if (button)
            buttons.append(button);
        return noticeRow(Tone::info, new SymbolMark(QStringLiteral("info.circle"), 14, [] { return currentChrome().accent; }),
                         column, buttons, NoticeLayout::centred);
    };
    if (analysis.is<AnalysisStatus::Running>()) {
        auto *cancel = defaultButton(QStringLiteral("Cancel Analysis"));
        cancel->setObjectName(QStringLiteral("cancelAnalysisButton"));
        connect(cancel, &QAbstractButton::clicked, this, [session = m_session] { cancelLater(session); });
        // The button is made here and handed over, so AnalysisSteps needs only a const session and
        // knows nothing of canceling.
        box = new AnalysisSteps(session, cancel);
    } else if (const auto *partial = std::get_if<AnalysisStatus::Partial>(&analysis.value)) {
        // Partial and failed runs share one panel; the last argument is what sets a warning apart
        // from a failure.
        box = new RetryPanel(session, m_account, partial->text, false);
    } else if (const auto *failed = std::get_if<AnalysisStatus::Failed>(&analysis.value)) {
        box = new RetryPanel(session, m_account, failed->text, true);
    } else if (const auto *canceled = std::get_if<AnalysisStatus::Canceled>(&analysis.value)) {
        auto *retry = defaultButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setEnabled(session.analysisJob().canRetry());
        connect(retry, &QAbstractButton::clicked, this, [session = m_session] { retryLater(session); });
        box = noticeWith(canceled->text, retry);
    } else if (analysis.is<AnalysisStatus::Unavailable>()) {
        StyledButton *analyze = nullptr;
        // Only a review of a local folder can be sent from here; other sources get the notice
        // without a button.
        if (session.review().source.is<ReviewSource::LocalFolder>()) {
            analyze = new StyledButton(QStringLiteral("Analyze"), ButtonKind::primary, 28);
            analyze->setObjectName(QStringLiteral("analyzeButton"));
            // Read once: a change in the busy state shows at the next rebuild.
            analyze->setEnabled(!session.serverBusy());
            connect(analyze, &QAbstractButton::clicked, this, [this] {
                // Calling an empty std::function would throw, so a banner built without a callback
                // ignores the click.
                if (m_analyze)
                    m_analyze();
            });
        }
        box = noticeWith(notSentForAnalysisText, analyze);
    }
    // A complete analysis shows nothing, and so no message either: the message belongs to the box.
    if (!box)
        return;
    // One wrapper holds both the box and the message, so the next rebuild can remove them together
    // through m_content.
    m_content = new QWidget;
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(box);
    // The message line exists only while the session has a message; it sits below the box,
    // whichever box was chosen.
    if (const auto &message = session.serverMessage()) {
        auto *line = bodyLine(*message, &ChromeColors<QColor>::danger);
        line->setObjectName(QStringLiteral("serverMessage"));
        line->setContentsMargins(16, 0, 16, 2);
        stack->addWidget(line);
    }
    m_stack->addWidget(m_content);
}

#include "moc_AnalysisViews.cpp"
