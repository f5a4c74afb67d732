// The views that choose the agent of a ticket session and its steps: a compact picker button whose
// popup lists the agents, local ones first and remote ones under "Remote", and a grid of cards for
// a further tab that tells which agents already have one. All list the page's available agents in
// order; the first is the default. Choosing reports the agent and changes nothing else.
#pragma once

#include "agents/store/AgentsStore.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;
class TicketPageState;

// One row of the menu or one card: the agent's mark, name and detail, its chips and check mark.
class TicketAgentOption : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { row, card };
    TicketAgentOption(const TicketPageState &page, const TicketAgent &agent, Look look, bool selected, bool isDefault,
                      const QString &detail, QWidget *parent = nullptr);

    const TicketAgent &agent() const { return m_agent; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TicketAgent m_agent;
    Look m_look;
    bool m_selected;
    bool m_hovered = false;
};

// The popup's list: the heading, the local rows, and the remote rows under their own heading.
class TicketAgentMenu : public QWidget
{
    Q_OBJECT
public:
    TicketAgentMenu(const TicketPageState &page, const TicketAgent &agent, QWidget *parent = nullptr);
    QList<TicketAgentOption *> rows() const;

signals:
    void chosen(const TicketAgent &agent);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The button that shows the current agent and opens the menu.
class TicketAgentPicker : public QAbstractButton
{
    Q_OBJECT
public:
    TicketAgentPicker(TicketPageState &page, QWidget *parent = nullptr);
    // The open menu, or none.
    TicketAgentMenu *menu() const;
    void openMenu();
    QSize sizeHint() const override;

signals:
    void picked(const TicketAgent &agent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void follow();
    TicketPageState &m_page;
    std::optional<TicketAgent> m_agent;
    bool m_hovered = false;
    // The popup window around the menu, which closes when the user clicks elsewhere.
    QPointer<QFrame> m_popup;
};

// The cards of a new tab: one per agent, "In a tab" on those that already work the ticket.
class TicketAgentCards : public QWidget
{
    Q_OBJECT
public:
    explicit TicketAgentCards(TicketPageState &page, QWidget *parent = nullptr);
    QList<TicketAgentOption *> cards() const;

signals:
    void chosen(const TicketAgent &agent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // Marks the page's agent without making the cards again: a pressed card is still in its signal.
    void followPick();
    void place();
    TicketPageState &m_page;
    QGridLayout *m_grid;
    QList<TicketAgentOption *> m_cards;
    int m_columns = 0;
};
