// The transcript of one agent conversation with its request cards, its error and the field in
// which the user writes the next message. The view only reads the conversation: what the user
// sends or answers leaves through `sendRequested` and `answerRequested`, and the draft's text
// through `draftChanged`, so the caller keeps it when the view goes.
//
// Opening a long conversation builds only its newest messages, at most 60 within 32768 bytes of
// text; "Show Earlier Messages" adds as many again. Once the view is on screen the window is
// pinned to its first message and takes in everything that arrives after it.
#pragma once

#include "agents/AgentConversation.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BoundedText;
class DraftField;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;
class TranscriptRows;

class ConversationView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int windowMessages = 60;
    static constexpr qsizetype windowBytes = 32768;

    ConversationView(AgentConversation &conversation, QString agent, QString draft, QWidget *parent = nullptr);
    ~ConversationView() override;

    // Where a window that ends just before `end` begins: at most 60 messages within 32768 bytes
    // of text, and always the message just before `end`, however long.
    static qsizetype windowStart(const QList<AgentConversation::Message> &messages, qsizetype end);

    // The index of the first message shown.
    qsizetype firstIndex() const;
    const std::optional<QString> &firstShown() const { return m_firstShown; }
    void showEarlier(qsizetype firstShownIndex);

    // What a person reads in place of an agent's reply, such as an answer written for Mirelo to read;
    // none leaves the reply as it is. The conversation keeps the reply unchanged.
    using Readable = std::function<std::optional<QString>(const QString &reply)>;
    void setReadable(Readable readable);

    bool isInputEnabled() const { return m_inputEnabled; }
    void setInputEnabled(bool enabled);

    QString draft() const;
    void setDraft(const QString &text);
    bool canSend() const;
    // Sends the draft as typed and empties the field, when sending is possible.
    void submit();

    TranscriptRows *transcript() const { return m_transcript; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QPlainTextEdit *field() const;
    StyledButton *sendButton() const { return m_send; }
    // The "N earlier" text, or none while every message shows.
    std::optional<QString> earlierText() const;
    // The shown empty-state sentence and error (the first lines of a long one), or none.
    std::optional<QString> emptyText() const;
    std::optional<QString> errorText() const;
    // The request cards in order.
    QList<QWidget *> requestCards() const;

Q_SIGNALS:
    void sendRequested(const QString &text);
    void answerRequested(const AgentConversation::Request &request, bool accept);
    void draftChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pinFirstShown();
    void followMessages();
    void buildMessages();
    // The messages from `first` on with each agent reply as a person reads it.
    QList<AgentConversation::Message> readableMessages(const QList<AgentConversation::Message> &messages, qsizetype first) const;
    void followRequests();
    void followError();
    void followSendable();
    void followEnd();
    // Scrolls the list ahead of the layout by what the transcript grew from `heightBefore`.
    void scrollAheadOfGrowth(int heightBefore);
    // Whether the change is only the newest message growing at its end.
    bool growsInPlace() const;

    QPointer<AgentConversation> m_conversation;
    const QString m_agent;
    std::optional<QString> m_firstShown;
    bool m_inputEnabled = true;
    bool m_followPending = false;
    Readable m_readable;
    // The first index when the rows were last built: what "Show Earlier Messages" grows from.
    qsizetype m_builtFirst = 0;
    // How far the view is from the newest content; kept when content grows, so it stays anchored.
    int m_fromBottom = 0;

    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    ThemedLabel *m_empty;
    QWidget *m_earlierRow;
    ThemedLabel *m_earlierCount;
    TranscriptRows *m_transcript;
    QWidget *m_cards;
    QVBoxLayout *m_cardsLayout;
    BoundedText *m_error;
    DraftField *m_field;
    StyledButton *m_send;
};
