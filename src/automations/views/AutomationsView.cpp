/*
 * Shows the automations of the current workspace as a column of cards, with a button that tells
 * how to start a new one. The constructor lays out the fixed parts once and ties the stores'
 * change signals to follow(), which brings the changing parts up to date from what the stores hold
 * at that moment. Cards are matched by automation id, so a refresh updates an existing card
 * instead of replacing it. The links to Jira connections are built in one place, for both the
 * empty page and the popover.
 */
#include "automations/views/AutomationsView.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "automations/AutomationsStore.h"
#include "automations/views/AutomationCard.h"
#include "automations/views/AutomationTexts.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "shell/Popover.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString startText = QStringLiteral(
    "An automation starts from the list of a Jira connection page. Open a connection, set the board and the filters, "
    "then click Automate… on the board bar.");

// A button whose label is a mark and a text, as the kit's buttons draw theirs: the text stays its name.
StyledButton *markedButton(QWidget *mark, const QString &text, ButtonKind kind, ChromeRole colour, QWidget *parent)
{
    // The button's own text stays empty because a mark and a label are laid out inside it. The
    // accessible name therefore has to be set by hand, or a screen reader would have no words for
    // the button.
    auto *button = new StyledButton(QString(), kind, 28, parent);
    button->setAccessibleName(text);
    mark->setParent(button);
    // Mouse events pass through the mark, and through the label below, so the whole face of the
    // button reacts as one area.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    const ButtonLook look = buttonLook(kind, false);
    auto *label = new ThemedLabel(text, MireloFont::ui(look.fontSize, look.weight), colour, false, button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role, which the theme does not set.
    label->setForegroundRole(QPalette::WindowText);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(int(look.padding), 0, int(look.padding), 0);
    row->setSpacing(7);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // With an empty text the button cannot work out this width itself; the row's hint counts the
    // mark, the gap, the label and the padding on both sides.
    button->setMinimumWidth(row->sizeHint().width());
    return button;
}

} // namespace

// Widgets made here without a parent get one from Qt when the layout that holds them is installed
// on a widget.
AutomationsView::AutomationsView(AutomationEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_column(new QVBoxLayout)
    , m_new(markedButton(new SymbolMark(QStringLiteral("plus"), 12, &ChromeColors<QColor>::onPrimary), QStringLiteral("New Automation"),
                         ButtonKind::primary, &ChromeColors<QColor>::onPrimary, nullptr))
    , m_waiting(new NoteBox(QStringLiteral("Automations start once Mirelo has found an agent on this computer.")))
    , m_cardColumn(new QVBoxLayout)
    , m_lock(new QWidget)
{
    setObjectName(QStringLiteral("automationsView"));
    m_column->setSpacing(20);
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new ThemedLabel(QStringLiteral("Automations"), MireloFont::ui(20, QFont::DemiBold), &ChromeColors<QColor>::ink, false));
    auto *about = new ThemedLabel(QStringLiteral("An automation runs a saved chain on the tickets of a Jira list. Mirelo checks the "
                                                 "lists every 5 minutes while it runs on this computer."),
                                  MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    about->setObjectName(QStringLiteral("automationsAbout"));
    titles->addWidget(about);
    header->addLayout(titles, 1);
    m_new->setObjectName(QStringLiteral("newAutomation"));
    header->addWidget(m_new, 0, Qt::AlignTop);
    m_column->addLayout(header);
    m_waiting->setObjectName(QStringLiteral("waitingForAgents"));
    m_column->addWidget(m_waiting);
    m_cardColumn->setSpacing(20);
    m_column->addLayout(m_cardColumn);
    m_lock->setObjectName(QStringLiteral("automationsLock"));
    auto *lock = new QHBoxLayout(m_lock);
    lock->setContentsMargins(0, 0, 0, 0);
    lock->setSpacing(6);
    lock->addWidget(new SymbolMark(QStringLiteral("lock"), 12, &ChromeColors<QColor>::muted, m_lock));
    lock->addWidget(new ThemedLabel(QStringLiteral("One ticket at a time for each automation. Comment, Notify and Run Locally wait "
                                                   "for your approval. No step commits or pushes."),
                                    MireloFont::ui(12), &ChromeColors<QColor>::muted, true, m_lock),
                    1);
    m_column->addWidget(m_lock);
    m_column->addStretch(1);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(centredScrollingColumn(m_column, 900, QMargins(32, 40, 32, 56)));

    connect(m_new, &QAbstractButton::clicked, this, &AutomationsView::toggleStart);
    connect(&m_environment.automations, &AutomationsStore::automationsChanged, this, &AutomationsView::follow);
    connect(&m_environment.account, &AccountStore::stateChanged, this, &AutomationsView::follow);
    connect(&m_environment.workflow.agents(), &AgentsStore::discoveryChanged, this, &AutomationsView::follow);
    // The connections store may be null; the page then works without its signal, and
    // connectionLinks() treats it as having no readable connection.
    if (m_environment.connections)
        connect(m_environment.connections, &ConnectionsStore::workChanged, this, &AutomationsView::follow);
    // Comes last because follow() fills the layouts and switches the widgets set up above. It also
    // gives the page its first content without waiting for a signal.
    follow();
}

AutomationsView::~AutomationsView() = default;

Popover *AutomationsView::startPopover() const
{
    return m_start;
}

// Reads the cards back from the layout, so they come in the order shown. The cast skips the empty
// state, which sits in the same column.
QList<AutomationCard *> AutomationsView::cards() const
{
    QList<AutomationCard *> shown;
    for (int i = 0; i < m_cardColumn->count(); ++i) {
        if (auto *card = qobject_cast<AutomationCard *>(m_cardColumn->itemAt(i)->widget()))
            shown.append(card);
    }
    return shown;
}

void AutomationsView::follow()
{
    const Account *account = m_environment.account.account();
    m_heading.setTitle(PageTitle{QStringLiteral("Automations"), account ? account->workspaceName.value_or(QString()) : QString()});
    // The note goes away as soon as the agents store holds a result at all, whatever that result
    // contains.
    m_waiting->setVisible(!m_environment.workflow.agents().installed().has_value());

    // No workspace is handled like a workspace without automations: existing cards go and the
    // empty state appears.
    const std::optional<QString> workspace = m_environment.workspace();
    const std::vector<Automation> shown = workspace ? m_environment.automations.ofWorkspace(*workspace) : std::vector<Automation>{};
    QMap<QUuid, AutomationCard *> kept;
    // Deletes the layout items only; the widgets they held live on. That lets the loop below add
    // the kept cards again in the store's present order.
    while (QLayoutItem *item = m_cardColumn->takeAt(0))
        delete item;
    for (const Automation &automation : shown) {
        // take() removes the card from the old map and gives null for an unknown id, so what is
        // left in m_cards afterwards belongs to automations that are gone. With cards for A and B
        // and a new list of B and C, B is updated, C is made and A is left over.
        AutomationCard *card = m_cards.take(automation.id);
        if (card)
            card->setAutomation(automation);
        else
            card = new AutomationCard(m_environment, automation);
        kept.insert(automation.id, card);
        m_cardColumn->addWidget(card);
    }
    for (AutomationCard *gone : std::as_const(m_cards)) {
        // Hidden at once because the card is no longer in the layout but stays a child until the
        // event loop deletes it. The delayed deletion also lets a handler of that card which is
        // still running finish.
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
    m_lock->setVisible(!shown.empty());
    // The empty state is made anew on each pass, so its links match the connections of the moment.
    // Its layout item is already gone from the column here.
    if (m_empty) {
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (shown.empty()) {
        m_empty = new EmptyStateView(QStringLiteral("No automation yet"), startText, connectionLinks(nullptr));
        m_empty->setObjectName(QStringLiteral("automationsEmpty"));
        m_cardColumn->addWidget(m_empty, 0, Qt::AlignHCenter);
    }
}

// Gives one button for each readable connection, or a single label when there is none, so a caller
// has at least one widget to place. The caller lays the widgets out; with a null `parent` they
// have no owner until then.
QList<QWidget *> AutomationsView::connectionLinks(QWidget *parent)
{
    std::vector<mirelo::v1::Connection> readable;
    if (m_environment.connections)
        readable = AutomationTexts::readableJira(m_environment.connections->work());
    if (readable.empty()) {
        auto *none = new ThemedLabel(QStringLiteral("This workspace has no Jira connection that you can read."), MireloFont::ui(12),
                                     &ChromeColors<QColor>::muted, true, parent);
        none->setObjectName(QStringLiteral("noReadableJira"));
        return {none};
    }
    QList<QWidget *> links;
    for (const mirelo::v1::Connection &connection : readable) {
        auto *button = markedButton(providerMark(int(connection.provider()), 14), QStringLiteral("Open ") + connectionTitle(connection),
                                    ButtonKind::secondary, &ChromeColors<QColor>::ink, parent);
        button->setObjectName(QStringLiteral("openConnection"));
        // The id is captured by value because `connection` refers into a local vector that is gone
        // before a click can come.
        connect(button, &QAbstractButton::clicked, this, [this, id = QString::fromStdString(connection.id())] {
            // The same links also stand on the empty page, where no popover may be open. If one
            // is, it closes before the selection moves to another page.
            if (m_start)
                m_start->close();
            if (m_environment.select)
                m_environment.select(SidebarItem{SidebarItem::WorkConnection{id}});
        });
        links.append(button);
    }
    return links;
}

// A second click on the button closes an open popover instead of stacking another one. Each
// opening builds a new popover, so the links are read from the store at that click.
void AutomationsView::toggleStart()
{
    if (m_start) {
        m_start->close();
        return;
    }
    m_start = new Popover(320, this);
    m_start->setObjectName(QStringLiteral("startPopover"));
    // Closing also deletes the popover, and with it the label and links that have it as their
    // parent.
    m_start->setAttribute(Qt::WA_DeleteOnClose);
    m_start->content()->setContentsMargins(14, 14, 14, 14);
    m_start->content()->setSpacing(10);
    m_start->content()->addWidget(new ThemedLabel(startText, MireloFont::ui(13), &ChromeColors<QColor>::ink, true, m_start));
    for (QWidget *link : connectionLinks(m_start))
        m_start->content()->addWidget(link, 0, Qt::AlignLeft);
    m_start->openBelow(m_new);
}

#include "moc_AutomationsView.cpp"
