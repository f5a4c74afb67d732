#include "agents/widgets/ConversationView.h"

#include "core/DirectionControls.h"
#include "core/Utf8Prefix.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"
#include "agents/widgets/DraftField.h"
#include "agents/widgets/TranscriptRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMargins>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The space below the last thing the list shows.
constexpr int listBottom = 16;
constexpr int cardDetailMaxLines = 8;
constexpr int cardDetailMaxHeight = 320;
constexpr qreal cardRadius = 8;
// A title names what is approved, as a command or a path does, and an agent may make it megabytes
// long: past these the heading shows its first lines and the whole title on demand.
constexpr BoundedText::Limits cardTitleLimits{.lines = 4, .characters = 500};

} // namespace

namespace {

// The detail of a request that is to show whole: as tall as it needs up to 320 points, and
// scrolling within them beyond that.
class DetailScroll : public QScrollArea
{
public:
    explicit DetailScroll(QLabel *label, QWidget *parent = nullptr)
        : QScrollArea(parent)
        , m_label(label)
    {
        setWidget(label);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fit(400);
    }

    bool scrolls() const { return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fit(width());
    }

private:
    void fit(int width)
    {
        const int needed = m_label->heightForWidth(width);
        const bool overflows = needed > cardDetailMaxHeight;
        setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int height = overflows ? cardDetailMaxHeight : std::max(needed, m_label->sizeHint().height());
        if (height != this->height())
            setFixedHeight(height);
    }

    QLabel *m_label;
};

// One request that waits for the user: its title, its detail, and Accept and Decline.
class RequestCard : public QWidget
{
public:
    RequestCard(const AgentConversation::Request &request, const QString &agent, std::function<void(bool)> answer,
                QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("requestCard"));
        setAccessibleName(agent + QStringLiteral(" asks: ")
                          + BoundedText::preview(request.title, cardTitleLimits).value_or(request.title));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);

        // What is approved is what shows: a direction control would draw a command, a path or a
        // branch in another order than the one that takes effect.
        const QString detailText = withVisibleDirectionControls(request.detail);
        const QString titleText = withVisibleDirectionControls(request.title);
        if (BoundedText::isLong(titleText, cardTitleLimits)) {
            auto *title = new BoundedText(titleText, MireloFont::semibold13(), &ChromeColors<QColor>::ink,
                                          cardTitleLimits, BoundedText::Preview::label, cardTitleLimits);
            title->setObjectName(QStringLiteral("requestTitlePreview"));
            title->label()->setObjectName(QStringLiteral("requestTitle"));
            title->setWholeHeight(cardDetailMaxHeight);
            column->addWidget(title);
        } else {
            auto *title = new ThemedLabel(titleText, MireloFont::semibold13(), &ChromeColors<QColor>::ink, true);
            title->setObjectName(QStringLiteral("requestTitle"));
            column->addWidget(title);
        }

        // A tool's arguments may run to megabytes: beyond what a card can lay out at once, the card
        // shows their first lines and the whole text on demand.
        if (BoundedText::isLong(detailText)) {
            const BoundedText::Limits preview{
                .lines = request.showsAll ? BoundedText::longPreview.lines : cardDetailMaxLines,
                .characters = BoundedText::longPreview.characters};
            auto *bounded = new BoundedText(detailText, MireloFont::mono(12), &ChromeColors<QColor>::ink, preview);
            bounded->setObjectName(QStringLiteral("requestDetailPreview"));
            bounded->label()->setObjectName(QStringLiteral("requestDetail"));
            // A preview line may wrap many times: the card stays as tall as a cut detail.
            bounded->label()->setMaximumHeight(request.showsAll ? cardDetailMaxHeight
                                                                : cardDetailMaxLines * QFontMetrics(bounded->label()->font()).lineSpacing());
            bounded->setWholeHeight(cardDetailMaxHeight);
            column->addWidget(bounded);
        } else if (!detailText.isEmpty()) {
            auto *detail = new ThemedLabel(detailText, MireloFont::mono(12), &ChromeColors<QColor>::ink, true);
            detail->setObjectName(QStringLiteral("requestDetail"));
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
            detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (request.showsAll) {
                column->addWidget(new DetailScroll(detail));
            } else {
                // Longer details are cut after their eighth line.
                detail->setMaximumHeight(cardDetailMaxLines * QFontMetrics(detail->font()).lineSpacing());
                column->addWidget(detail);
            }
        }

        if (!request.canAccept) {
            column->addWidget(new ThemedLabel(
                QStringLiteral("Mirelo cannot show this question yet. Answer it in the Terminal view, or decline it here."),
                MireloFont::regular12(), &ChromeColors<QColor>::ink2, true));
        }

        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        if (request.canAccept) {
            auto *accept = new StyledButton(QStringLiteral("Accept"), ButtonKind::secondary);
            connect(accept, &QAbstractButton::clicked, this, [answer] { answer(true); });
            buttons->addWidget(accept);
        }
        auto *decline = new StyledButton(QStringLiteral("Decline"), ButtonKind::secondary);
        connect(decline, &QAbstractButton::clicked, this, [answer] { answer(false); });
        buttons->addWidget(decline);
        buttons->addStretch(1);
        column->addLayout(buttons);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), cardRadius, BoxLook{chrome.raised, chrome.accent});
    }
};

// What the transcript scrolls on: it paints its whole area itself, so a scroll moves what shows
// on screen by a copy and paints only the strip that comes into sight; and as it grows only at
// its end, growing paints nothing of what already shows.
class ScrolledList : public QWidget
{
public:
    ScrolledList()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(event->rect(), currentChrome().surface);
    }
};

} // namespace

ConversationView::ConversationView(AgentConversation &conversation, QString agent, QString draft, QWidget *parent)
    : QWidget(parent)
    , m_conversation(&conversation)
    , m_agent(std::move(agent))
    , m_list(new ScrolledList)
    , m_listLayout(new QVBoxLayout(m_list))
    , m_empty(new ThemedLabel(QStringLiteral("Messages to %1 and its answers show here.").arg(m_agent),
                              MireloFont::regular13(), &ChromeColors<QColor>::muted, true))
    , m_earlierRow(new QWidget)
    , m_earlierCount(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false))
    , m_transcript(new TranscriptRows)
    , m_cards(new QWidget)
    , m_cardsLayout(new QVBoxLayout(m_cards))
    , m_error(new BoundedText(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger,
                              BoundedText::longPreview))
    , m_field(new DraftField)
    , m_send(new StyledButton(QStringLiteral("Send"), ButtonKind::secondary))
{
    m_transcript->setAgentName(m_agent);
    const int lineHeight = qRound(TranscriptRows::lineHeight());

    auto *earlier = new LinkButton(QStringLiteral("Show Earlier Messages"));
    earlier->setFont(MireloFont::regular12());
    auto *earlierLayout = new QHBoxLayout(m_earlierRow);
    earlierLayout->setContentsMargins(0, 0, 0, 0);
    earlierLayout->setSpacing(8);
    earlierLayout->addWidget(earlier, 0, Qt::AlignVCenter);
    earlierLayout->addWidget(m_earlierCount, 0, Qt::AlignVCenter);
    earlierLayout->addStretch(1);
    connect(earlier, &QAbstractButton::clicked, this, [this] { showEarlier(m_builtFirst); });

    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(lineHeight);

    QVBoxLayout *list = m_listLayout;
    list->setContentsMargins(20, 16, 20, listBottom);
    list->setSpacing(lineHeight);
    list->addWidget(m_empty);
    list->addWidget(m_earlierRow);
    list->addWidget(m_transcript);
    list->addWidget(m_cards);
    list->addWidget(m_error);
    list->addStretch(1);

    auto *scroll = new YieldingScrollArea;
    m_scroll = scroll;
    scroll->setWidget(m_list);
    // Where the page scrolls as a whole, it follows the newest content as the transcript does.
    scroll->setFollowsEnd(true);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->installEventFilter(this);

    // Anchored at the bottom: whatever grows, the view keeps its distance from the newest content.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) { bar->setValue(maximum - m_fromBottom); });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_fromBottom = bar->maximum() - value; });

    m_field->setPlaceholderText(QStringLiteral("Message ") + m_agent);
    m_field->setPlainText(draft);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        followSendable();
        Q_EMIT draftChanged(this->draft());
    });
    connect(m_field, &DraftField::submitted, this, &ConversationView::submit);
    m_send->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_send, &QAbstractButton::clicked, this, &ConversationView::submit);

    auto *input = new QHBoxLayout;
    input->setContentsMargins(10, 10, 10, 10);
    input->setSpacing(8);
    input->addWidget(m_field, 1, Qt::AlignBottom);
    input->addWidget(m_send, 0, Qt::AlignBottom);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_scroll, 1);
    stack->addWidget(new Rule(Qt::Horizontal));
    stack->addLayout(input);

    // The view fills all of itself, so what changes in it never paints the page beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(&conversation, &AgentConversation::messagesChanged, this, &ConversationView::followMessages);
    connect(&conversation, &AgentConversation::requestsChanged, this, &ConversationView::followRequests);
    connect(&conversation, &AgentConversation::errorChanged, this, &ConversationView::followError);
    connect(&conversation, &AgentConversation::activityChanged, this, &ConversationView::followSendable);
    followTheme(this);
    followMessages();
    followRequests();
    followError();
    followSendable();
}

ConversationView::~ConversationView() = default;

qsizetype ConversationView::windowStart(const QList<AgentConversation::Message> &messages, qsizetype end)
{
    qsizetype i = end;
    qsizetype total = 0;
    int taken = 0;
    while (i > 0 && taken < windowMessages) {
        total += utf8Length(messages[i - 1].text);
        ++taken;
        if (total > windowBytes && i < end)
            break;
        --i;
    }
    return i;
}

qsizetype ConversationView::firstIndex() const
{
    if (!m_conversation)
        return 0;
    const QList<AgentConversation::Message> &messages = m_conversation->messages();
    if (m_firstShown) {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].id == *m_firstShown)
                return i;
        }
    }
    return windowStart(messages, messages.size());
}

void ConversationView::pinFirstShown()
{
    if (m_firstShown || !m_conversation)
        return;
    const qsizetype first = firstIndex();
    if (first < m_conversation->messages().size())
        m_firstShown = m_conversation->messages()[first].id;
}

void ConversationView::showEarlier(qsizetype firstShownIndex)
{
    if (!m_conversation)
        return;
    const QList<AgentConversation::Message> &messages = m_conversation->messages();
    const qsizetype start = windowStart(messages, std::min(firstShownIndex, messages.size()));
    if (start < messages.size())
        m_firstShown = messages[start].id;
    followMessages();
}

void ConversationView::followMessages()
{
    if (!m_conversation)
        return;
    // An answer that an agent writes piece by piece is read again once for all the pieces that
    // arrive together, as several do in one read of the agent's output; the paint that follows
    // comes once for them too.
    if (growsInPlace()) {
        if (!m_followPending) {
            m_followPending = true;
            QMetaObject::invokeMethod(this, [this] {
                if (m_followPending)
                    buildMessages();
            }, Qt::QueuedConnection);
        }
        return;
    }
    buildMessages();
}

void ConversationView::setReadable(Readable readable)
{
    m_readable = std::move(readable);
    buildMessages();
}

QList<AgentConversation::Message> ConversationView::readableMessages(const QList<AgentConversation::Message> &messages,
                                                                     qsizetype first) const
{
    if (!m_readable)
        return messages;
    // The list is copied only when a reply reads otherwise, so the rows still recognise the others.
    QList<AgentConversation::Message> shown;
    for (qsizetype i = first; i < messages.size(); ++i) {
        const AgentConversation::Message &message = messages[i];
        if (message.role != AgentConversation::Message::Role::agent || message.aside)
            continue;
        std::optional<QString> readable = m_readable(message.text);
        if (!readable)
            continue;
        if (shown.isEmpty())
            shown = messages;
        shown[i].text = std::move(*readable);
    }
    return shown.isEmpty() ? messages : shown;
}

void ConversationView::buildMessages()
{
    m_followPending = false;
    if (!m_conversation)
        return;
    const QList<AgentConversation::Message> &messages = m_conversation->messages();
    m_builtFirst = firstIndex();
    const int heightBefore = m_transcript->height();
    m_transcript->setMessages(readableMessages(messages, m_builtFirst), m_builtFirst);
    m_transcript->setVisible(!messages.isEmpty());
    m_empty->setVisible(messages.isEmpty());
    m_earlierRow->setVisible(m_builtFirst >= 1);
    m_earlierCount->setText(QStringLiteral("%1 earlier").arg(m_builtFirst));
    followEnd();
    scrollAheadOfGrowth(heightBefore);
}

void ConversationView::scrollAheadOfGrowth(int heightBefore)
{
    // Cards or an error under a transcript that grows move down with it, and Qt paints a widget
    // that moves afresh; the scroll that follows, seeing those paints pending, paints the whole list
    // instead of copying it. Moved up now, by what the list grows by, what shows is copied while it
    // is clean, and the layout then paints only the new lines and what moved under them. The
    // scroll area puts the list where its scroll bar says once the list grew, so a guess that was
    // wrong costs a paint and nothing else.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const bool somethingBelow = !m_cards->isHidden() || !m_error->isHidden();
    if (!somethingBelow || m_transcript->isHidden() || !m_list->isVisible() || bar->maximum() == 0)
        return;
    const int grown = m_transcript->sizeHint().height() - heightBefore;
    if (grown > 0)
        m_list->move(m_list->x(), m_list->y() - grown);
}

bool ConversationView::growsInPlace() const
{
    // Only on screen, where the first message shown is pinned, and only while every row stays.
    if (!isVisible() || !m_firstShown)
        return false;
    const QList<AgentConversation::Message> &messages = m_conversation->messages();
    const int rows = m_transcript->rowCount();
    if (rows == 0 || messages.size() - m_builtFirst != rows || firstIndex() != m_builtFirst)
        return false;
    const AgentConversation::Message &kept = m_transcript->message(rows - 1);
    const AgentConversation::Message &newest = messages.constLast();
    return kept.id == newest.id && kept.role == newest.role && kept.aside == newest.aside
        && !kept.text.isSharedWith(newest.text) && newest.text.startsWith(kept.text);
}

void ConversationView::followRequests()
{
    if (!m_conversation)
        return;
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        // A card's own button may be what removed the request: it goes once that click is done.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const AgentConversation::Request &request : m_conversation->requests()) {
        m_cardsLayout->addWidget(new RequestCard(request, m_agent, [this, request](bool accept) {
            Q_EMIT answerRequested(request, accept);
        }));
    }
    m_cards->setVisible(!m_conversation->requests().isEmpty());
    followEnd();
}

void ConversationView::followError()
{
    const std::optional<QString> error = m_conversation ? m_conversation->error() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    followEnd();
}

void ConversationView::followEnd()
{
    // When the transcript ends the list, the space below it is its own: an answer that grows then
    // grows the list only past its end, and the list scrolls up by a copy of what shows.
    const bool transcriptLast = !m_transcript->isHidden() && m_cards->isHidden() && m_error->isHidden();
    m_transcript->setTrailingSpace(transcriptLast ? listBottom : 0);
    QMargins margins = m_listLayout->contentsMargins();
    margins.setBottom(transcriptLast ? 0 : listBottom);
    if (margins != m_listLayout->contentsMargins())
        m_listLayout->setContentsMargins(margins);
}

void ConversationView::followSendable()
{
    m_field->setEnabled(m_inputEnabled);
    m_send->setEnabled(canSend());
}

void ConversationView::setInputEnabled(bool enabled)
{
    m_inputEnabled = enabled;
    followSendable();
}

QString ConversationView::draft() const
{
    return m_field->toPlainText();
}

void ConversationView::setDraft(const QString &text)
{
    if (text != draft())
        m_field->setPlainText(text);
}

bool ConversationView::canSend() const
{
    return m_inputEnabled && m_conversation && m_conversation->activity() != AgentConversation::Activity::starting
        && !draft().trimmed().isEmpty();
}

void ConversationView::submit()
{
    if (!canSend())
        return;
    const QString text = draft();
    // The field is empty before the caller hears of the text, so a caller that reads the draft
    // back sees it sent.
    m_field->clear();
    Q_EMIT sendRequested(text);
}

QPlainTextEdit *ConversationView::field() const
{
    return m_field;
}

std::optional<QString> ConversationView::earlierText() const
{
    if (m_earlierRow->isHidden())
        return std::nullopt;
    return m_earlierCount->text();
}

std::optional<QString> ConversationView::emptyText() const
{
    if (m_empty->isHidden())
        return std::nullopt;
    return m_empty->text();
}

std::optional<QString> ConversationView::errorText() const
{
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->label()->text();
}

QList<QWidget *> ConversationView::requestCards() const
{
    QList<QWidget *> cards;
    for (int i = 0; i < m_cardsLayout->count(); ++i)
        cards.append(m_cardsLayout->itemAt(i)->widget());
    return cards;
}

void ConversationView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentChrome().surface);
}

bool ConversationView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::Show)
        pinFirstShown();
    return QWidget::eventFilter(watched, event);
}

#include "moc_ConversationView.cpp"
