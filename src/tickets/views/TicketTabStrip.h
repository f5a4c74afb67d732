// The row of a ticket's agent tabs above the open tab: one tab per session in the store's order,
// then the add button, or the new agent's tab while the ticket waits for one more agent. The strip
// keeps no list of its own; it reads the tabs, their titles and their marks from the page and the
// agents store, and what a click does is the page's.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AgentStatusDot;
class MarkView;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QScrollArea;
class TicketTabTitle;
class TicketPageState;
class TicketSession;

// The small cross of a tab, an 18-point square that reacts to clicks over its whole area.
class TabCloseGlyph : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TabCloseGlyph(const QString &tip, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One session's tab: its agent's mark, its title, the activity dot of a running driven agent, and
// the close button, which shows only on the open tab or under the pointer.
class TicketTab : public QAbstractButton
{
    Q_OBJECT
public:
    TicketTab(TicketSession &session, QString title, bool open, QWidget *parent = nullptr);

    // No agent runs and none is starting.
    static bool isStopped(const TicketSession &session);
    // Runs on this computer through a driver, so its transcript tells what the agent does.
    static bool isDrivenLocally(const TicketSession &session);

    bool isOpen() const { return m_open; }
    bool stopped() const;
    bool closeShown() const;
    bool dotShown() const;
    qreal markOpacity() const;
    // The title's colour now: the open tab's ink, a stopped tab's muted, else the second ink.
    QColor titleColour() const;
    TabCloseGlyph *closeButton() const { return m_close; }
    // The title as drawn now, shortened when the strip lacks the room for all of it.
    QString shownTitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void follow();

    QPointer<TicketSession> m_session;
    bool m_open;
    bool m_hovering = false;
    MarkView *m_mark;
    QGraphicsOpacityEffect *m_fade;
    TicketTabTitle *m_title;
    AgentStatusDot *m_dot;
    TabCloseGlyph *m_close;
};

class TicketTabStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int stripHeight = 36;

    explicit TicketTabStrip(TicketPageState &page, QWidget *parent = nullptr);

    QList<TicketTab *> tabs() const;
    // A strip too narrow for its tabs shortens their titles, then scrolls them; the add button stays.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    TicketPageState &m_page;
    QScrollArea *m_scroll;
    QHBoxLayout *m_row;
    // The add button or the new agent's tab.
    QHBoxLayout *m_end = nullptr;
};
