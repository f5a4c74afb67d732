// The strip at the foot of a ticket's sessions: one button per step slot with its key digit, then
// "Commit & Push", "Chain" and "Settings", and a line of help under them. It keeps nothing but hover
// marks; the page builds it from its steps and calls back.
//
// Also the suggested step card, which puts one step forward with a button that runs it.
#pragma once

#include "tickets/TicketSlot.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

class TicketActionBar : public QWidget
{
    Q_OBJECT
public:
    struct Fields {
        QList<TicketSlot> stepSlots;
        // The step the page runs now; its slot shows a spinner.
        std::optional<TicketStep> working;
        // Why no step can start now.
        std::optional<QString> paused;
        // The classifier chose the suggested slot, not Mirelo's own rules.
        bool fromClassifier = false;
        bool chainOpen = false;
        bool chainRunning = false;
        // Without it there is no Chain button.
        std::function<void()> toggleChain;
        // Without it steps cannot be added to the chain from the bar.
        std::function<void(TicketStep)> addToChain;
        std::optional<QString> commitBlocked;
        std::function<void()> commit;
        std::function<void()> openSettings;
        std::function<void(TicketStep)> run;
    };

    explicit TicketActionBar(Fields fields, QWidget *parent = nullptr);

    // The line under the buttons.
    static QString helpLine(const Fields &fields);
    // What dragging a step carries to the chain strip: "mirelo-step:<stored number>".
    static QString dragText(TicketStep step);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fields m_fields;
};

// One slot of the bar: key cap, symbol (or a spinner while it works) and title.
class TicketSlotButton : public QAbstractButton
{
    Q_OBJECT
public:
    TicketSlotButton(TicketSlot slot, bool working, std::optional<QString> paused, std::function<void()> add,
                     std::function<void()> action, QWidget *parent = nullptr);

    const TicketSlot &slot() const { return m_slot; }
    bool adding() const { return bool(m_add); }
    qreal opacity() const;
    // What a click does now: add, run, or nothing.
    void activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool muted() const;

    TicketSlot m_slot;
    bool m_working;
    std::optional<QString> m_paused;
    std::function<void()> m_add;
    std::function<void()> m_action;
    bool m_hovering = false;
    QPoint m_pressAt;
};

// "Commit & Push", "Chain" and "Settings": a symbol (or spinner) and a title on a rounded ground.
class TicketBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    TicketBarButton(const QString &symbol, const QString &title, bool filled, bool busy, bool dimmed, bool iconOnly,
                    const QString &help, QWidget *parent = nullptr);
    bool filled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_filled;
    bool m_hovering = false;
};

class TicketSuggestedCard : public QWidget
{
    Q_OBJECT
public:
    TicketSuggestedCard(TicketStep step, const QString &title, const QString &reason, const QString &summary,
                        std::function<void()> run, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
