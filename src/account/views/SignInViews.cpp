/*
 * Draws the sign-in dialogue and keeps it in step with the account store. SignInPanel maps the
 * store's state to one of four contents and rebuilds itself on signals from the store and its
 * sign-in flow; a timer lets it notice that the browser wait has run out. Its buttons call the
 * flow and leave it to those signals to change what is shown. SignInGate wraps the panel in a page
 * with no way to dismiss it, while SignInSheet wraps it in a modal dialog and hands it a function
 * that closes the dialog.
 */
#include "account/views/SignInViews.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int panelSpacing = 14;

ThemedLabel *bodyText(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, parent);
    // The fixed vertical policy keeps spare height away from the text; the stretch at the end of
    // rebuild() takes it up.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

ThemedLabel *heading(const QString &text, const QFont &font, QWidget *parent)
{
    return new ThemedLabel(text, font, &ChromeColors<QColor>::ink, false, parent);
}

// A button drawn as bare text in a theme colour, for the link row under the main button.
class TextButton : public QAbstractButton
{
public:
    TextButton(const QString &text, ChromeRole colour, QWidget *parent)
        : QAbstractButton(parent)
        , m_colour(colour)
    {
        setText(text);
        setFont(MireloFont::ui(13));
        setCursor(Qt::PointingHandCursor);
        followTheme(this);
    }

    // Room on each side for the focus ring, which must not cross the text.
    static constexpr int ringRoom = 5;

    QSize sizeHint() const override
    {
        // A text 80 wide and 16 high asks for 92 by 25. Drawing takes 5 off each side, which
        // leaves 82, two more than the text needs.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 + 2 * ringRoom, metrics.height() + 4 + ringRoom};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(buttonOpacity(isEnabled(), isDown()));
        // m_colour points to a member of the colour table, so each paint picks the colour from the
        // theme in use at that moment.
        painter.setPen(currentChrome().*m_colour);
        painter.drawText(rect().adjusted(ringRoom, 0, -ringRoom, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        paintFocusRing(painter, this, QRectF(rect()), 5);
    }

private:
    ChromeRole m_colour;
};

// The gate's card: a surface-coloured rounded box with a hairline border inside its edge.
class GateCard : public QWidget
{
public:
    explicit GateCard(QWidget *parent)
        : QWidget(parent)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 10, {currentChrome().surface, currentChrome().hairline});
    }
};

// Must be called from the widget's own paintEvent(), the time at which Qt lets a painter open on
// it.
void paintGround(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), currentChrome().ground);
}

} // namespace

PillButton::PillButton(const QString &text, bool primary, QWidget *parent)
    : QAbstractButton(parent)
    , m_primary(primary)
{
    setText(text);
    setFont(MireloFont::ui(primary ? 12.5 : 12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // A primary button stretches to the width it is given; a secondary one keeps its size hint.
    setSizePolicy(primary ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

qreal PillButton::opacity() const
{
    return buttonOpacity(isEnabled(), isDown());
}

// A text 100 wide gives 128 by 32 as primary and 124 by 28 as secondary.
QSize PillButton::sizeHint() const
{
    const int padding = m_primary ? 14 : 12;
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * padding, m_primary ? 32 : 28};
}

bool PillButton::hitButton(const QPoint &position) const
{
    // The whole rounded rectangle takes clicks, the transparent one of a secondary button too.
    return rect().contains(position);
}

void PillButton::paintEvent(QPaintEvent *)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    // A primary button is filled and has no border; a secondary one is just a border, so what lies
    // behind it shows through.
    const BoxLook look = m_primary ? BoxLook{.fill = chrome.primary} : BoxLook{.border = chrome.controlBorder};
    paintBox(painter, rect(), 7, look);
    painter.setPen(m_primary ? chrome.onPrimary : chrome.ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocusRing(painter, this, QRectF(rect()), 7);
}

// An empty `close` means that the panel cannot be dismissed: OK and Not Now are then left out.
// `account` is kept by reference and must outlive the panel.
SignInPanel::SignInPanel(AccountStore &account, std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_close(std::move(close))
{
    // The panel passes its focus on to its main button, which shows the ring; Return and Escape
    // still come up to the panel from whichever of its buttons has the focus.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_timeline.setInterval(timelineMilliseconds);
    connect(&m_timeline, &QTimer::timeout, this, &SignInPanel::reevaluate);
    connect(&account, &AccountStore::stateChanged, this, &SignInPanel::rebuild);
    connect(&account.signInFlow(), &AccountSignIn::messageChanged, this, &SignInPanel::rebuild);
    connect(&account.signInFlow(), &AccountSignIn::waitingSinceChanged, this, &SignInPanel::rebuild);
    rebuild();
}

// A state that is neither signed in nor signed out is a sign-in under way, and the flow then
// decides between waiting and timed out.
SignInPanel::Content SignInPanel::contentNow() const
{
    if (std::holds_alternative<AccountStore::SignedIn>(m_account.state()))
        return Content::signedIn;
    if (std::holds_alternative<AccountStore::SignedOut>(m_account.state()))
        return Content::signedOut;
    return m_account.signInFlow().browserWaitTimedOut() ? Content::timedOut : Content::waiting;
}

// Compares first, so that a tick without a change leaves the focus and the spinner alone.
void SignInPanel::reevaluate()
{
    if (contentNow() != m_shown)
        rebuild();
}

void SignInPanel::rebuild()
{
    // Read before the old content is hidden, because hiding the focused widget moves the focus
    // elsewhere.
    const QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    setFocusProxy(nullptr);
    // The old content may hold the button whose click led here, so it goes once that click is done.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Cleared because not every content has both: waiting and timed out set just m_cancel, and
    // signed in without a close function sets neither. keyPressEvent() must not reach a button
    // that is being deleted.
    m_default = nullptr;
    m_cancel = nullptr;
    m_content = new QWidget(this);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(panelSpacing);
    m_shown = contentNow();
    switch (*m_shown) {
    case Content::signedIn: buildSignedIn(stack); break;
    case Content::signedOut: buildSignedOut(stack); break;
    case Content::waiting: buildWaiting(stack); break;
    case Content::timedOut: buildTimedOut(stack); break;
    }
    stack->addStretch(1);
    layout()->addWidget(m_content);
    // A child added to a panel already on screen stays hidden until shown.
    m_content->show();
    // Prefers the main button and falls back to the cancelling one. The focus itself moves only if
    // the panel had it, so a rebuild does not pull it away from another widget.
    if (QAbstractButton *first = m_default ? m_default : m_cancel) {
        setFocusProxy(first);
        if (hadFocus)
            first->setFocus(Qt::OtherFocusReason);
    }
    // The periodic look counts from the moment the content was built.
    if (*m_shown == Content::waiting)
        m_timeline.start();
    else
        m_timeline.stop();
}

void SignInPanel::buildSignedIn(QVBoxLayout *stack)
{
    stack->addWidget(heading(QStringLiteral("You are signed in"), MireloFont::semibold15(), m_content));
    // The argument of value_or() is evaluated even when there is a message, so account() has to be
    // non-null in the signed-in state.
    const Account *account = m_account.account();
    const QString line =
        m_account.signInFlow().message().value_or(QStringLiteral("You are signed in as ") + account->email + u'.');
    stack->addWidget(bodyText(line, m_content));
    if (m_close) {
        auto *ok = new StyledButton(QStringLiteral("OK"), ButtonKind::primary, 28, m_content);
        connect(ok, &QAbstractButton::clicked, this, [this] { m_close(); });
        stack->addWidget(ok, 0, Qt::AlignLeft);
        m_default = ok;
    }
}

void SignInPanel::buildSignedOut(QVBoxLayout *stack)
{
    stack->addWidget(heading(QStringLiteral("Sign in to Mirelo"), MireloFont::semibold20(), m_content));
    stack->addWidget(bodyText(QStringLiteral("Mirelo opens ") + host()
                                  + QStringLiteral(" in your browser. After you sign in, the browser returns you here."),
                              m_content));
    // With a message present, the panel shows it in the danger colour and renames the main button;
    // the click does the same either way.
    const std::optional<QString> &message = m_account.signInFlow().message();
    if (message) {
        auto *error = new ThemedLabel(*message, MireloFont::regular12(), &ChromeColors<QColor>::danger, true, m_content);
        error->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        stack->addWidget(error);
    }
    auto *main = new PillButton(message ? QStringLiteral("Try Again") : QStringLiteral("Continue in Browser"), true,
                                m_content);
    // False asks for the plain sign-in; "Create account" below passes true.
    connect(main, &QAbstractButton::clicked, this, [this] { m_account.signInFlow().signIn(false); });
    stack->addWidget(main);
    m_default = main;

    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    auto *create = new TextButton(QStringLiteral("Create account"), &ChromeColors<QColor>::accent, m_content);
    connect(create, &QAbstractButton::clicked, this, [this] { m_account.signInFlow().signIn(true); });
    links->addWidget(create);
    links->addStretch(1);
    if (m_close) {
        auto *notNow = new TextButton(QStringLiteral("Not Now"), &ChromeColors<QColor>::ink2, m_content);
        connect(notNow, &QAbstractButton::clicked, this, [this] { m_close(); });
        links->addWidget(notNow);
        m_cancel = notNow;
    }
    stack->addLayout(links);
}

void SignInPanel::buildWaiting(QVBoxLayout *stack)
{
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new BusySpinner(m_content), 0, Qt::AlignVCenter);
    title->addWidget(heading(QStringLiteral("Waiting for the browser"), MireloFont::semibold15(), m_content), 1,
                     Qt::AlignVCenter);
    stack->addLayout(title);
    stack->addWidget(bodyText(QStringLiteral("Finish the sign-in on ") + host()
                                  + QStringLiteral(". This window updates when the browser returns you."),
                              m_content));
    addButtonRow(stack, QStringLiteral("Open Browser Again"));
    auto *session = new ThemedLabel(QStringLiteral("A session lasts 30 days, and each day of use extends it."),
                                    MireloFont::regular12(), &ChromeColors<QColor>::muted, true, m_content);
    session->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(session);
}

void SignInPanel::buildTimedOut(QVBoxLayout *stack)
{
    stack->addWidget(heading(QStringLiteral("The browser did not return to Mirelo"), MireloFont::semibold15(), m_content));
    stack->addWidget(bodyText(QStringLiteral("Mirelo waited ten minutes. If you finished the sign-in, the browser may "
                                             "have asked before it opened Mirelo, or the page was closed. Try again."),
                              m_content));
    addButtonRow(stack, QStringLiteral("Try Again"));
}

// Shared by waiting and timed out. Sets m_cancel but no m_default, so the panel does not turn
// Return into another browser round.
void SignInPanel::addButtonRow(QVBoxLayout *stack, const QString &again)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *cancelButton = new PillButton(QStringLiteral("Cancel"), false, m_content);
    connect(cancelButton, &QAbstractButton::clicked, this, &SignInPanel::cancel);
    auto *againButton = new PillButton(again, false, m_content);
    connect(againButton, &QAbstractButton::clicked, this, [this] { m_account.signInFlow().signIn(false); });
    row->addWidget(cancelButton, 0, Qt::AlignVCenter);
    row->addWidget(againButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addLayout(row);
    m_cancel = cancelButton;
}

// The flow is cancelled first, then the surrounding sheet closes. In the gate m_close is empty:
// the panel stays, and the flow's signals decide what it shows next.
void SignInPanel::cancel()
{
    m_account.signInFlow().cancelSignIn();
    if (m_close)
        m_close();
}

// The bare host, without scheme, port or path. Fully encoded, an international name appears in its
// ASCII form beginning with "xn--".
QString SignInPanel::host() const
{
    return m_account.urls().web.host(QUrl::FullyEncoded);
}

void SignInPanel::keyPressEvent(QKeyEvent *event)
{
    QAbstractButton *target = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        target = m_default;
    else if (event->key() == Qt::Key_Escape)
        target = m_cancel;
    // Other keys, and these when their button is missing, go to the base class, which passes them
    // up, so that a dialog around the panel can act on Escape.
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    target->click();
}

SignInGate::SignInGate(AccountStore &account, QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Mirelo"));
    followTheme(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(18);
    // Equal stretches here and at the end keep the logo, the name and the card centred in height.
    stack->addStretch(1);
    stack->addWidget(new LogoMark(72, this), 0, Qt::AlignHCenter);
    stack->addWidget(heading(QStringLiteral("Mirelo"), MireloFont::brand(), this), 0, Qt::AlignHCenter);
    auto *card = new GateCard(this);
    card->setFixedWidth(400);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    m_panel = new SignInPanel(account, {}, card);
    cardLayout->addWidget(m_panel);
    stack->addWidget(card, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // The focus passes from here to the panel and on to the button that rebuild() last set as the
    // panel's own proxy.
    setFocusProxy(m_panel);
}

void SignInGate::paintEvent(QPaintEvent *)
{
    paintGround(this);
}

SignInSheet::SignInSheet(AccountStore &account, QWidget *parent)
    : Sheet(parent)
    , m_account(account)
{
    setModal(true);
    followTheme(this);
    setFixedWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    m_panel = new SignInPanel(account, [this] { close(); }, this);
    layout->addWidget(m_panel, 0, Qt::AlignTop);
    setFocusProxy(m_panel);
    // A successful sign-in stops the presentation; the sheet then closes by itself.
    connect(&account.signInFlow(), &AccountSignIn::signInPresentedChanged, this, [this] {
        if (!m_account.signInFlow().signInPresented())
            done(QDialog::Accepted);
    });
}

// Hides QWidget::close(), and dismisses the flow's message before the sheet goes. It ends with
// done() because reject() below leads back here, and calling that would recurse without end.
void SignInSheet::close()
{
    m_account.signInFlow().dismissSignInMessage();
    done(QDialog::Rejected);
}

// QDialog calls this for Escape and for the window's close button, so those ways out dismiss the
// message too.
void SignInSheet::reject()
{
    close();
}

#include "moc_SignInViews.cpp"
