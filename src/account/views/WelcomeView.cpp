/*
 * Builds a centred page with a folder card that is always there and a second card that depends on
 * the account. refresh() derives the subtitle and the second card from the account and the
 * connections; it runs at the end of construction, on each stateChanged and on each
 * setConnections. User actions leave as signals, except creating a workspace, which create() does
 * itself through the account's workspaces. The typed name, the last error and the creating flag
 * live in the page and not in the card, so they outlast a card that is replaced while a request
 * runs.
 */
#include "account/views/WelcomeView.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Shared by the cards' fixed width, their height calculation and the provider buttons' width hint,
// so all three change together.
constexpr int cardWidth = 280;

ThemedLabel *text(const QString &content, const QFont &font, ChromeRole colour, QWidget *parent)
{
    // Wrapping, as tall as its width asks: a long sentence takes more lines, never an ellipsis.
    return new ThemedLabel(content, font, colour, true, parent);
}

// The roles of heading, description and footnote differ only in font and colour; all go through
// text(), so all of them wrap.
ThemedLabel *cardHeading(const QString &content, QWidget *parent)
{
    return text(content, MireloFont::ui(13.5, QFont::DemiBold), &ChromeColors<QColor>::ink, parent);
}

ThemedLabel *cardDescription(const QString &content, QWidget *parent)
{
    return text(content, MireloFont::regular12(), &ChromeColors<QColor>::ink2, parent);
}

ThemedLabel *footnote(const QString &content, QWidget *parent)
{
    return text(content, MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, parent);
}

// Gives a card its fixed width and its column. The margins of 16 on both sides leave 280 - 32 =
// 248 for the content.
QVBoxLayout *cardLayout(QWidget *card)
{
    card->setFixedWidth(cardWidth);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    return layout;
}

// Reads the current theme's border colour at each paint, so a repaint is enough to follow a theme
// change.
void paintCard(QWidget *card, QColor fill)
{
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, card->rect(), 10, {fill, currentChrome().hairline});
}

class Card : public WelcomeCard
{
public:
    explicit Card(QWidget *parent)
        : WelcomeCard(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { paintCard(this, currentChrome().surface); }
};

// A card-wide button: the provider's mark and name at the leading edge, in the large control size.
class ProviderButton : public QAbstractButton
{
public:
    // The button's own text is never painted by paintEvent; the visible name is the child label.
    // The text and the accessible name are set so that the button still identifies itself.
    ProviderButton(mirelo::v1::Provider provider, const QString &name, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        row->addWidget(providerMark(provider, 15, this), 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(name, MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, false, this), 1,
                       Qt::AlignVCenter);
        followTheme(this);
    }

    // 280 - 32 = 248 wide, the space inside the card's margins. The vertical policy is fixed, so
    // 32 is also the final height.
    QSize sizeHint() const override { return {cardWidth - 32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ButtonLook look = buttonLook(ButtonKind::secondary, underMouse() && isEnabled());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(buttonOpacity(isEnabled(), isDown()));
        paintBox(painter, rect(), look.radius, {look.fill, look.border});
        paintFocusRing(painter, this, rect(), look.radius);
    }
    // The hover look comes from underMouse() at paint time, so entering and leaving must each ask
    // for a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

// A file URL that the page can hand on: a local path.
std::optional<QUrl> firstFileUrl(const QMimeData *data)
{
    // Also covers a null pointer and data without URLs, such as dragged plain text.
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Only the first URL decides: a web link followed by a local folder gives nothing.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first();
}

} // namespace

WelcomeCard::WelcomeCard(QWidget *parent)
    : QWidget(parent)
{
    followTheme(this);
}

// The layout answers -1 when there is no layout or when nothing in it depends on the width; the
// ordinary hint is used then.
QSize WelcomeCard::sizeHint() const
{
    // A row of cards does not pass widths down, so each card asks its wrapping lines for their height itself.
    const int height = layout() ? layout()->heightForWidth(cardWidth) : -1;
    return height < 0 ? QWidget::sizeHint() : QSize(cardWidth, height);
}

// The minimum equals the hint, so a short window cannot make the layout squeeze a card below the
// height its wrapped lines need.
QSize WelcomeCard::minimumSizeHint() const
{
    return sizeHint();
}

FolderDropCard::FolderDropCard(QWidget *parent)
    : WelcomeCard(parent)
{
    // Without this Qt delivers no drag or drop events to the card.
    setAcceptDrops(true);
}

void FolderDropCard::setTargeted(bool targeted)
{
    // Repaints only on a real change of the highlight.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

void FolderDropCard::paintEvent(QPaintEvent *)
{
    paintCard(this, m_targeted ? currentChrome().selection : currentChrome().surface);
}

// Accepting here is what makes Qt go on to deliver the leave or drop event that clears the
// highlight. Whether the first URL is a local path is decided only at the drop.
void FolderDropCard::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setTargeted(true);
}

void FolderDropCard::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void FolderDropCard::dropEvent(QDropEvent *event)
{
    // A drop ends the drag without a leave event, so the highlight has to be cleared here too,
    // whatever the drop holds.
    setTargeted(false);
    if (!event->mimeData()->hasUrls() || event->mimeData()->urls().isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Only the first folder of a drop is imported; an item that names no local file does nothing.
    if (const std::optional<QUrl> folder = firstFileUrl(event->mimeData()))
        emit folderDropped(*folder);
}

// The order matters at the end: refresh() writes to the subtitle and inserts into the card row, so
// both must be in place before it is called.
WelcomeView::WelcomeView(AccountStore &account, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_cards(new QHBoxLayout)
{
    setWindowTitle(QStringLiteral("Welcome"));
    // The toolbar and the status bar name the page, not the area the sidebar last showed.
    m_heading.setTitle(PageTitle{QStringLiteral("Welcome"), QString()});
    followTheme(this);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(40, 40, 40, 40);
    page->setSpacing(18);
    // This stretch and the one at the bottom share the spare height equally and keep the content
    // vertically centred.
    page->addStretch(1);
    page->addWidget(new LogoMark(64, this), 0, Qt::AlignHCenter);
    page->addWidget(new ThemedLabel(QStringLiteral("Start with your code"), MireloFont::semibold20(),
                                    &ChromeColors<QColor>::ink, false, this),
                    0, Qt::AlignHCenter);
    auto *subtitle = new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, this);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setMaximumWidth(480);
    m_subtitle = subtitle;
    // Centred, as wide as the page allows up to its limit; the stretches take what is left.
    auto *subtitleRow = new QHBoxLayout;
    subtitleRow->addStretch(1);
    // The weight of 1000 against 1 lets the subtitle take nearly all the width until its maximum
    // stops it. With 600 available it gets 480, and the two stretches split the other 120, about
    // 60 each.
    subtitleRow->addWidget(subtitle, 1000);
    subtitleRow->addStretch(1);
    page->addLayout(subtitleRow);

    m_folderCard = new FolderDropCard(this);

    QVBoxLayout *folder = cardLayout(m_folderCard);
    folder->addWidget(cardHeading(QStringLiteral("Repositories on this computer"), m_folderCard));
    folder->addWidget(cardDescription(QStringLiteral("Choose one repository, or a folder that holds many, like ~/Code. "
                                                     "Mirelo adds every Git repository inside it."),
                                      m_folderCard));
    auto *choose = new StyledButton(QStringLiteral("Choose Folder…"), ButtonKind::primary, 28, m_folderCard);
    connect(choose, &QAbstractButton::clicked, this, &WelcomeView::chooseFolderRequested);
    folder->addWidget(choose, 0, Qt::AlignLeft);
    folder->addWidget(footnote(QStringLiteral("You can also drop a folder here."), m_folderCard));
    // Connects signal to signal: the card's drop leaves the page unchanged as the page's own
    // signal.
    connect(m_folderCard, &FolderDropCard::folderDropped, this, &WelcomeView::folderDropped);

    m_cards->setSpacing(16);
    // The row holds a stretch at index 0, the folder card at 1 and a stretch at 2. refresh()
    // inserts the second card by index, so a new item in this row means changing that index as
    // well.
    m_cards->addStretch(1);
    m_cards->addWidget(m_folderCard, 0, Qt::AlignTop);
    m_cards->addStretch(1);
    page->addLayout(m_cards);

    auto *example = new LinkButton(QStringLiteral("Open the example review"), this);
    connect(example, &QAbstractButton::clicked, this, &WelcomeView::exampleRequested);
    page->addWidget(example, 0, Qt::AlignHCenter);
    page->addStretch(1);

    connect(&account, &AccountStore::stateChanged, this, &WelcomeView::refresh);
    refresh();
}

void WelcomeView::setConnections(std::vector<mirelo::v1::Connection> connections)
{
    // Replaces the whole list; nothing is merged with the earlier connections.
    m_connections = std::move(connections);
    refresh();
}

bool WelcomeView::providerConnected() const
{
    // A connection that needs attention does not count: its repositories may not be readable.
    return std::ranges::any_of(m_connections, [](const mirelo::v1::Connection &connection) {
        return connection.state() == mirelo::v1::CONNECTION_STATE_CONNECTED;
    });
}

QString WelcomeView::subtitle() const
{
    return providerConnected() ? QStringLiteral("Choose your repositories on this computer, or a tracked repository in the "
                                                "sidebar.")
                               : QStringLiteral("Choose your repositories on this computer, or connect the provider that hosts "
                                                "them. You can do both.");
}

// Picks the second card: workspace while nobody is signed in or the account has no workspace,
// provider while no connection is in the connected state, otherwise none. It may be called at any
// time and does nothing to the cards when the choice stands.
void WelcomeView::refresh()
{
    m_subtitle->setText(subtitle());
    const Account *signedIn = m_account.account();
    SecondCard wanted = SecondCard::workspace;
    if (signedIn && signedIn->workspaceID)
        wanted = providerConnected() ? SecondCard::none : SecondCard::provider;
    // Keeps the existing card, so a state change while the user types does not take away the field
    // and its focus. The test of m_second lets the first call build a card, and for none there is
    // nothing to build.
    if (wanted == m_secondCard && (m_second || wanted == SecondCard::none))
        return;
    if (m_second) {
        // The card may hold the button whose click led here.
        m_second->hide();
        m_second->deleteLater();
        m_second = nullptr;
    }
    // These point into the card that is about to be deleted. create() and refreshCreateButton()
    // test them for null, so they must be cleared before anything else runs.
    m_workspaceField = nullptr;
    m_workspaceErrorLabel = nullptr;
    m_createButton = nullptr;
    m_secondCard = wanted;
    if (wanted == SecondCard::workspace)
        m_second = buildWorkspaceCard();
    else if (wanted == SecondCard::provider)
        m_second = buildProviderCard();
    if (m_second) {
        // After the folder card, before the closing stretch.
        m_cards->insertWidget(2, m_second, 0, Qt::AlignTop);
        // A child made after its parent became visible starts out hidden, so the new card is shown
        // explicitly.
        m_second->show();
    }
}

// Fills the new card from the page's stored name and error, so both reappear if the card went away
// and came back.
QWidget *WelcomeView::buildWorkspaceCard()
{
    auto *card = new Card(this);
    QVBoxLayout *layout = cardLayout(card);
    layout->addWidget(cardHeading(QStringLiteral("Name your workspace"), card));
    layout->addWidget(cardDescription(QStringLiteral("A workspace holds your team's reviews and members. Use your team or "
                                                     "company name. You become its owner."),
                                      card));
    // The stored name goes in before textChanged is connected, so the handler does not run for it;
    // the call to refreshCreateButton() at the end sets the button's first state instead.
    m_workspaceField = new QLineEdit(m_workspaceName, card);
    m_workspaceField->setPlaceholderText(QStringLiteral("Workspace name"));
    m_workspaceField->setFont(MireloFont::regular13());
    m_workspaceField->setMinimumHeight(28);
    connect(m_workspaceField, &QLineEdit::textChanged, this, [this](const QString &name) {
        m_workspaceName = name;
        refreshCreateButton();
    });
    // Return takes the same path as a click, so it does nothing while the button is disabled.
    connect(m_workspaceField, &QLineEdit::returnPressed, this, &WelcomeView::startCreating);
    layout->addWidget(m_workspaceField);
    m_workspaceErrorLabel = text(m_workspaceError.value_or(QString()), MireloFont::regular12(),
                                 &ChromeColors<QColor>::danger, card);
    // A hidden label takes no room in the layout, so the card has no gap when there is no error.
    m_workspaceErrorLabel->setVisible(m_workspaceError.has_value());
    layout->addWidget(m_workspaceErrorLabel);
    m_createButton = new StyledButton(QStringLiteral("Create Workspace"), ButtonKind::primary, 28, card);
    connect(m_createButton, &QAbstractButton::clicked, this, &WelcomeView::startCreating);
    layout->addWidget(m_createButton, 0, Qt::AlignLeft);
    layout->addWidget(footnote(QStringLiteral("Then connect GitHub, GitLab or Bitbucket here."), card));
    refreshCreateButton();
    return card;
}

QWidget *WelcomeView::buildProviderCard()
{
    auto *card = new Card(this);
    QVBoxLayout *layout = cardLayout(card);
    layout->addWidget(cardHeading(QStringLiteral("Connect a provider"), card));
    const std::pair<mirelo::v1::Provider, const char *> hosts[] = {
        {mirelo::v1::PROVIDER_GITHUB, "GitHub"},
        {mirelo::v1::PROVIDER_GITLAB, "GitLab"},
        {mirelo::v1::PROVIDER_BITBUCKET, "Bitbucket"},
    };
    for (const auto &[provider, name] : hosts) {
        auto *button = new ProviderButton(provider, QString::fromLatin1(name), card);
        // The provider is captured by value because the lambda outlives the loop and the local
        // array.
        connect(button, &QAbstractButton::clicked, this, [this, provider] { emit connectRequested(provider); });
        layout->addWidget(button);
    }
    layout->addWidget(footnote(QStringLiteral("Opens the provider's own page in your browser."), card));
    return card;
}

void WelcomeView::refreshCreateButton()
{
    // The button exists only while the workspace card is shown, yet create() may finish after the
    // card is gone.
    if (!m_createButton)
        return;
    // Only spaces and tabs around the name count as empty; the store trims the name itself.
    qsizetype begin = 0;
    qsizetype end = m_workspaceName.size();
    while (begin < end && (m_workspaceName.at(begin) == u' ' || m_workspaceName.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (m_workspaceName.at(end - 1) == u' ' || m_workspaceName.at(end - 1) == u'\t'))
        --end;
    // The name "\t web " has 6 characters: begin stops at 2 and end at 5, so the button is
    // enabled. For two spaces both end at 2 and it stays disabled. A running request disables it
    // in either case.
    m_createButton->setEnabled(!m_creating && end > begin);
}

// The button's enabled state is the only gate against an empty name and a second request at the
// same time. The task is not awaited: a QCoro task starts at once and runs on after the returned
// object is dropped.
void WelcomeView::startCreating()
{
    if (m_createButton && m_createButton->isEnabled())
        create();
}

QCoro::Task<> WelcomeView::create()
{
    // The page can be destroyed while the request is awaited, so no member may be touched after
    // the co_await until this pointer has been checked.
    const QPointer<WelcomeView> self(this);
    // Set before the request starts, so the button is already disabled when control returns to the
    // event loop.
    m_creating = true;
    refreshCreateButton();
    auto creating = m_account.workspaces().createWorkspace(m_workspaceName);
    const std::expected<void, ServerError> created = co_await std::move(creating);
    if (!self)
        co_return;
    // Success clears an earlier error, and failure keeps the typed name for another try. The card
    // is not swapped here; that is left to refresh().
    if (created)
        m_workspaceError.reset();
    else
        m_workspaceError = created.error().message;
    m_creating = false;
    // The card may have been replaced during the wait. The error is stored in the page anyway and
    // shown if the card is built again.
    if (m_workspaceErrorLabel) {
        m_workspaceErrorLabel->setText(m_workspaceError.value_or(QString()));
        m_workspaceErrorLabel->setVisible(m_workspaceError.has_value());
    }
    refreshCreateButton();
}

void WelcomeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

#include "moc_WelcomeView.cpp"
