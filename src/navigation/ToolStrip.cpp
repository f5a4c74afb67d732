/*
 * Shows one button per sidebar area with the account controls at the foot, and keeps both in step
 * with the layout settings and the account store. A click ends in `select`, which writes to the
 * settings, and the buttons are then drawn from what the settings hold, not from the click itself.
 * The waiting count is kept by the `now` button, which words it for accessibility, while a
 * separate badge widget is placed from that button's geometry. Both follow methods also run at the
 * end of the constructor, so the strip starts out matching its stores.
 */
#include "navigation/ToolStrip.h"

#include "account/AccountStore.h"
#include "navigation/AccountButton.h"
#include "navigation/WorkspaceMenuButton.h"
#include "shell/LayoutSettings.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The hairline between the knowledge and the reviews buttons.
class StripSeparator : public QWidget
{
public:
    StripSeparator()
    {
        setFixedSize(20, 9);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Row 4 of the 9 leaves four clear rows on either side of the line.
        painter.fillRect(QRectF(0, 4, 20, 1), currentChrome().hairline);
    }
};

// The count over the "In progress" button's top trailing corner. It reaches past the button, which
// would clip it, so it stands in the strip beside the button rather than inside it.
class StripBadge : public QWidget
{
public:
    explicit StripBadge(QWidget *strip)
        : QWidget(strip)
    {
        setObjectName(QStringLiteral("stripBadge"));
        // The badge overlaps the button's corner, so a click on it has to fall through to the
        // button beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        followTheme(this);
    }

    static QFont font() { return MireloFont::ui(9, QFont::Bold); }

    // Shifted 3 to the right of the button's trailing edge and 2 above its top.
    void place(int count, const QRect &button)
    {
        // With nobody waiting the badge is hidden, and its bold face need not be loaded for a width
        // nobody sees; the window's first frame would otherwise load it.
        if (count < 1) {
            hide();
            return;
        }
        m_text = QString::number(count);
        // The text gets 3 of padding on either side, and the minimum equals the height, so a
        // narrow count is drawn as a circle. An advance of 5.4 gives 6 + 6 = 12 and is widened to
        // 14; one of 11.2 gives 12 + 6 = 18.
        const int width = std::max(14, int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 6);
        // `QRect::right()` is the last column inside the button, hence the 1. For a button at x 6
        // and 32 wide it is 37, so a badge of 14 runs from 27 to 41; a wider badge grows to the
        // left.
        setGeometry(button.right() + 1 + 3 - width, button.top() - 2, width, 14);
        show();
        // The badge is created before the buttons, and later siblings stack above earlier ones.
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentChrome().primary);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(currentChrome().onPrimary);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

StripButton::StripButton(SidebarArea area, QWidget *parent)
    : ToolButton(symbolName(area), 32, 18, 8, parent)
    , m_area(area)
{
    setCheckable(true);
    describe();
}

void StripButton::setBadge(int badge)
{
    if (m_badge == badge)
        return;
    m_badge = badge;
    describe();
    update();
}

void StripButton::describe()
{
    setToolTip(title(m_area));
    // A count of 3 appends ", 3 waiting for you"; zero or less leaves the bare title.
    setAccessibleName(m_badge < 1 ? title(m_area)
                                  : QStringLiteral("%1, %2 waiting for you").arg(title(m_area)).arg(m_badge));
}

ToolStrip::ToolStrip(LayoutSettings &layout, AccountStore &account, AppNavigation &navigation,
                     const WindowServices &services, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_account(account)
    , m_navigation(navigation)
    , m_services(services)
    , m_stack(new QVBoxLayout(this))
    , m_workspaceMenu(new WorkspaceMenuButton(navigation))
    , m_badge(new StripBadge(this))
{
    setObjectName(QStringLiteral("toolStrip"));
    setFixedWidth(44);
    m_stack->setContentsMargins(0, 2, 0, 10);
    m_stack->setSpacing(4);
    for (const SidebarArea area : allSidebarAreas) {
        if (area == SidebarArea::reviews)
            m_stack->addWidget(new StripSeparator, 0, Qt::AlignHCenter);
        auto *button = new StripButton(area);
        // Later lookups use `at`, which throws for a missing key, so `now` has to be among
        // `allSidebarAreas`.
        m_buttons.emplace(area, button);
        m_stack->addWidget(button, 0, Qt::AlignHCenter);
        connect(button, &QAbstractButton::clicked, this, [this, area] { select(area); });
    }
    // The badge is in no layout, so the button's own moves and resizes are the cue to place it
    // again.
    m_buttons.at(SidebarArea::now)->installEventFilter(this);
    m_stack->addStretch(1);
    m_stack->addSpacing(8);
    m_stack->addWidget(m_workspaceMenu, 0, Qt::AlignHCenter);
    connect(&m_layout, &LayoutSettings::areaChanged, this, &ToolStrip::followLayout);
    connect(&m_layout, &LayoutSettings::panelShownChanged, this, &ToolStrip::followLayout);
    connect(&m_account, &AccountStore::stateChanged, this, &ToolStrip::followAccount);
    followLayout();
    followAccount();
}

QList<QWidget *> ToolStrip::tabOrder() const
{
    QList<QWidget *> order;
    for (const SidebarArea area : allSidebarAreas)
        order.append(m_buttons.at(area));
    order.append(m_workspaceMenu);
    if (m_accountButton)
        order.append(m_accountButton);
    return order;
}

void ToolStrip::setWaitingCount(int count)
{
    // The button takes the count first, since `placeBadge` reads it back from there.
    m_buttons.at(SidebarArea::now)->setBadge(count);
    placeBadge();
}

bool ToolStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        placeBadge();
    return QWidget::eventFilter(watched, event);
}

void ToolStrip::placeBadge()
{
    const StripButton *now = m_buttons.at(SidebarArea::now);
    static_cast<StripBadge *>(m_badge)->place(now->badge(), now->geometry());
}

void ToolStrip::select(SidebarArea area)
{
    if (area == m_layout.area()) {
        m_layout.setPanelShown(!m_layout.panelShown());
    } else {
        m_layout.setArea(area);
        m_layout.setPanelShown(true);
    }
    // A checkable button flips its own checked state when clicked, so the state is set again from
    // the settings.
    followLayout();
}

void ToolStrip::followLayout()
{
    const bool shown = m_layout.panelShown();
    const SidebarArea chosen = m_layout.area();
    for (const auto &[area, button] : m_buttons) {
        button->setOn(shown && area == chosen);
        button->setChecked(button->isOn());
    }
}

// Works in two steps: a button whose account is gone or differs is dropped, then one is built for
// the present account. A switch of accounts passes through both in one call; an unchanged account
// keeps its button.
void ToolStrip::followAccount()
{
    const Account *account = m_account.account();
    if (m_accountButton && (!account || m_accountButton->account() != *account)) {
        // `removeItem` only detaches the layout, so it is deleted by hand. Deleting a layout
        // leaves its widgets alive, and the button can go later.
        m_stack->removeItem(m_accountHolder);
        delete m_accountHolder;
        m_accountHolder = nullptr;
        // Later: the sign-out that removes the button runs from its own menu.
        m_accountButton->hide();
        m_accountButton->deleteLater();
        m_accountButton = nullptr;
    }
    if (account && !m_accountButton) {
        m_accountButton = new AccountButton(*account, m_account, m_layout.defaults(), m_services);
        m_accountHolder = new QVBoxLayout;
        // With the stack's spacing of 4 this puts 10 between the menu button and the account
        // button.
        m_accountHolder->setContentsMargins(0, 6, 0, 0);
        m_accountHolder->addWidget(m_accountButton, 0, Qt::AlignHCenter);
        m_stack->addLayout(m_accountHolder);
    }
}

#include "moc_ToolStrip.cpp"
