// The panel before a ticket session: what Mirelo knows of the ticket, the agent, the question that
// starts the session and the brief that opens it. It starts nothing itself: the page creates the
// session from the question. Shown in place of the tabs while the ticket has none, and as the tab
// of a further agent while one is being added.
#pragma once

#include <QFrame>
#include <QWidget>

#include <optional>

class AppStore;
class EmptyStateView;
class QPlainTextEdit;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;
class TicketAgentCards;
class TicketAgentPicker;
class TicketPageState;
class TicketPageSteps;
class TicketStepRuns;
class TicketSuggestedCard;
class QGridLayout;

// The rounded field around the question, its agent and the Send button; a click anywhere in it
// gives the question the keyboard.
class TicketQuestionBox : public QFrame
{
    Q_OBJECT
public:
    TicketQuestionBox(QPlainTextEdit *field, QWidget *controls, QWidget *parent = nullptr);

    // Puts the controls beside the field while it keeps room for its hint on one line, and under it
    // otherwise; to be called again when the hint changes.
    void arrange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_field;
    QWidget *m_controls;
    QGridLayout *m_grid;
    std::optional<bool> m_beside;
};

class TicketStartPanel : public QWidget
{
    Q_OBJECT
public:
    TicketStartPanel(TicketPageState &page, AppStore &store, bool adding, QWidget *parent = nullptr);

    // The trimmed question goes to the page, which starts the session; blanks send nothing. A
    // question the page could not take comes back into the field, with the reason below it.
    void send();

    QPlainTextEdit *question() const { return m_question; }
    StyledButton *sendButton() const { return m_send; }
    TicketAgentPicker *picker() const { return m_picker; }
    TicketAgentCards *cards() const { return m_cards; }
    const QString &brief() const { return m_briefText; }
    // The notes shown under the question, in order.
    QStringList notes() const;
    // Puts the page's suggested step forward in a card that runs it; not while adding an agent.
    void offerSuggestion(TicketPageSteps &steps, TicketStepRuns &runs);
    TicketSuggestedCard *suggestedCard() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followAgent();
    void followFacts();
    void followBrief();
    void followQuestion();
    void fitQuestion();
    void followSuggestion();

    TicketPageState &m_page;
    bool m_adding;
    QVBoxLayout *m_column;
    QWidget *m_facts = nullptr;
    QVBoxLayout *m_factsColumn = nullptr;
    TicketAgentCards *m_cards = nullptr;
    TicketPageSteps *m_steps = nullptr;
    TicketStepRuns *m_runs = nullptr;
    TicketSuggestedCard *m_card = nullptr;
    QWidget *m_questionArea;
    QVBoxLayout *m_notes;
    EmptyStateView *m_empty;
    QPlainTextEdit *m_question;
    TicketAgentPicker *m_picker = nullptr;
    StyledButton *m_send;
    TicketQuestionBox *m_box;
    ThemedLabel *m_reason;
    StyledButton *m_briefToggle;
    ThemedLabel *m_brief;
    QString m_briefText;
};
