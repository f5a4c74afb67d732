// The visible side of signing in: the panel that follows the account store's sign-in state, the gate
// that fills the main window while nobody is signed in, and the sheet over the main window.
#pragma once

#include "ui/Sheet.h"

#include <QAbstractButton>
#include <QTimer>

#include <functional>

class AccountStore;
class QVBoxLayout;

// The panel's main buttons: the primary one spans the panel's width on the theme's primary colour, the
// secondary ones fit their label inside a thin border.
class PillButton : public QAbstractButton
{
    Q_OBJECT
public:
    PillButton(const QString &text, bool primary, QWidget *parent = nullptr);
    bool primary() const { return m_primary; }
    // The opacity the button is drawn at now.
    qreal opacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    bool m_primary;
};

// Shows the sign-in state and starts, repeats or cancels the browser sign-in. `close` is given by the sheet.
class SignInPanel : public QWidget
{
    Q_OBJECT
public:
    // The waiting view is looked at again this often, to notice when the browser has been gone too long.
    static constexpr int timelineMilliseconds = 15'000;

    SignInPanel(AccountStore &account, std::function<void()> close = {}, QWidget *parent = nullptr);

    // One tick of the timeline: the waiting view turns into the timed-out view once the wait is too long.
    void reevaluate();
    const QTimer &timeline() const { return m_timeline; }
    // The button bound to Return and the one bound to Escape; null when the content has none.
    QAbstractButton *defaultButton() const { return m_default; }
    QAbstractButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Content { signedIn, signedOut, waiting, timedOut };
    Content contentNow() const;
    void rebuild();
    void buildSignedIn(QVBoxLayout *stack);
    void buildSignedOut(QVBoxLayout *stack);
    void buildWaiting(QVBoxLayout *stack);
    void buildTimedOut(QVBoxLayout *stack);
    void addButtonRow(QVBoxLayout *stack, const QString &again);
    void cancel();
    QString host() const;

    AccountStore &m_account;
    std::function<void()> m_close;
    QWidget *m_content = nullptr;
    std::optional<Content> m_shown;
    QTimer m_timeline;
    QAbstractButton *m_default = nullptr;
    QAbstractButton *m_cancel = nullptr;
};

// Fills the main window while nobody is signed in: the logo, the product name and the panel on a card.
class SignInGate : public QWidget
{
    Q_OBJECT
public:
    explicit SignInGate(AccountStore &account, QWidget *parent = nullptr);
    SignInPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SignInPanel *m_panel;
};

// The panel as a modal sheet with a close action; it closes itself when the store stops presenting it.
class SignInSheet : public Sheet
{
    Q_OBJECT
public:
    explicit SignInSheet(AccountStore &account, QWidget *parent = nullptr);
    SignInPanel *panel() const { return m_panel; }

public Q_SLOTS:
    void reject() override;

private:
    void close();

    AccountStore &m_account;
    SignInPanel *m_panel;
};
