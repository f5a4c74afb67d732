/*
 * Shows the agents store as one scrolled column, which is thrown away and built anew whenever one
 * of five store signals arrives; no widget is updated in place. Clicks either call the store
 * directly or leave the page as signals, and what the page shows changes with the next rebuild.
 * The pointers to the column, the add box and the join button are replaced by each rebuild, so
 * they must not be kept across one. The scroll position, the open join form and the note that the
 * page has already scrolled to the add box survive it.
 */
#include "agents/views/AgentSettingsPage.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "core/Paths.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"
#include "agents/widgets/JoinAgentForm.h"
#include "agents/widgets/SettingsBoxes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>

namespace {

// The width of the content itself; with the outset on both sides the column widget may grow to 680
// + 2 * 16 = 712.
constexpr int columnWidth = 680;
// The add box may reach this far beyond the column on either side when it stands out.
constexpr int addOutset = 16;

ThemedLabel *heading(const QString &text, QWidget *parent)
{
    return new ThemedLabel(text, MireloFont::semibold15(), &ChromeColors<QColor>::ink, false, parent);
}

StyledButton *button(const QString &text, ButtonKind kind, QWidget *parent)
{
    return new StyledButton(text, kind, 28, parent);
}

// Rows stacked without spacing, a hairline between each two, on a raised card.
QWidget *listCard(const QList<QWidget *> &rows, QWidget *parent)
{
    auto *card = new RoleBox(10, &ChromeColors<QColor>::raised, &ChromeColors<QColor>::hairline, parent);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // A rule goes before each row but the first, so three rows get two rules.
        if (index > 0)
            stack->addWidget(new Rule(Qt::Horizontal, card));
        rows[index]->setParent(card);
        // Each row must arrive with a layout installed, as it is dereferenced here. The rows set
        // no outer margins of their own, since these would replace them.
        rows[index]->layout()->setContentsMargins(14, 10, 14, 10);
        stack->addWidget(rows[index]);
    }
    return card;
}

// Takes the label over: it may have been made under another widget or without naming a parent, and
// from here on the box owns it.
QWidget *noticeBox(ThemedLabel *text, QWidget *parent)
{
    auto *box = new RoleBox(10, &ChromeColors<QColor>::raised, &ChromeColors<QColor>::controlBorder, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    text->setParent(box);
    layout->addWidget(text);
    return box;
}

// The add box's cards, side by side where each gets its least width, else one under another. The row
// asks only for its widest card, so a narrow column takes it without scrolling sideways.
class AddCards : public QWidget
{
public:
    explicit AddCards(QWidget *parent)
        : QWidget(parent)
        , m_row(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(12);
    }

    // The equal stretch shares the width evenly as far as the cards' least widths allow. A card
    // has to come in through here, since one put only into the layout would be missing from the
    // width sums below.
    void add(QWidget *card)
    {
        m_row->addWidget(card, 1);
        m_cards.append(card);
    }

    // The layout's own hint would ask for the sum of all cards while they stand side by side, and
    // the row could then never get narrow enough to stack. With least widths of 200, 180 and 160
    // that would be 564, spacing included; this asks for 200. The height still comes from the
    // layout in its present direction.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (const QWidget *card : m_cards)
            widest = std::max(widest, card->minimumSizeHint().width());
        return {widest, QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The limit itself still counts as wide enough: cards that need 564 stand side by side at
        // 564 and are stacked at 563.
        const QBoxLayout::Direction direction = event->size().width() >= sideBySideWidth() ? QBoxLayout::LeftToRight
                                                                                             : QBoxLayout::TopToBottom;
        // Most resizes do not cross the limit, and leaving here spares them a needless new layout.
        if (m_row->direction() == direction)
            return;
        m_row->setDirection(direction);
        // Laid out again now, not a turn later: the cards never show squeezed.
        m_row->activate();
    }

private:
    int sideBySideWidth() const
    {
        // One gap fewer than there are cards: three cards at a spacing of 12 give 24. The lower
        // bound of 0 keeps an empty row from getting a negative width.
        int width = m_row->spacing() * int(std::max<qsizetype>(0, m_cards.size() - 1));
        for (const QWidget *card : m_cards)
            width += card->minimumSizeHint().width();
        return width;
    }

    QBoxLayout *m_row;
    QList<QWidget *> m_cards;
};

// Builds one card of the add box and takes over `action`, the button at its foot.
QWidget *addCard(const QString &title, const QString &text, QWidget *action, QWidget *parent)
{
    auto *card = new RoleBox(10, &ChromeColors<QColor>::ground, &ChromeColors<QColor>::hairline, parent);
    card->setObjectName(QStringLiteral("addCard"));
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addWidget(new ThemedLabel(title, MireloFont::semibold13(), &ChromeColors<QColor>::ink, false, card));
    stack->addWidget(new ThemedLabel(text, MireloFont::regular12(), &ChromeColors<QColor>::ink2, true, card));
    // Takes up the spare height, so the buttons of cards side by side stand on one line even when
    // their texts differ in length.
    stack->addStretch(1);
    action->setParent(card);
    stack->addWidget(action, 0, Qt::AlignLeft);
    return card;
}

// `style` names a member of the chip styles rather than a colour. The lambda looks it up in the
// current chrome on every call, so no colours of an earlier theme are stored in the chip.
Chip *chip(const QString &text, ChipStyle ChipStyles<QColor>::*style, const QString &help, QWidget *parent)
{
    auto *made = new Chip(text, [style] { return currentChrome().chips.*style; }, false, parent);
    if (!help.isEmpty())
        made->setToolTip(help);
    return made;
}

QString installText()
{
    QStringList names;
    for (const AgentKind kind : allAgentKinds)
        names.append(agentKindDisplayName(kind));
    // The last name is taken out of the list so that it can follow the "or": A, B and C become
    // "Install A, B or C." The list must not be empty for `takeLast`, and the sentence needs at
    // least two kinds.
    const QString last = names.takeLast();
    return QStringLiteral("Install ") + names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last
         + QStringLiteral(". Then find agents again.");
}

// Puts `widget` into the column at the column's own width: the column is wider by the add box's
// outset on either side.
void addInColumn(QVBoxLayout *column, QWidget *widget)
{
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(addOutset, 0, addOutset, 0);
    inset->addWidget(widget);
    column->addLayout(inset);
}

} // namespace

AgentSettingsPage::AgentSettingsPage(AgentsStore &agents, bool focusAdd, QWidget *parent)
    : QWidget(parent)
    , m_agents(agents)
    , m_focusAdd(focusAdd)
    , m_scroll(new QScrollArea(this))
{
    m_heading.setTitle(PageTitle{QStringLiteral("Agents"), QStringLiteral("On this computer and over SSH")});
    followTheme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With the bar always present, the viewport keeps its width when a rebuild makes the content
    // longer or shorter, and the cards and rows do not change their arrangement because of it.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nothing can be reached by scrolling sideways, so content has to fit a narrow column by
    // itself, as the add cards and the remote rows do by stacking.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    // The signals can stand in one list because their member pointers have the same type. A
    // further store signal whose data the page shows has to be added here, or the page would go
    // stale.
    for (const auto changed : {&AgentsStore::discoveryChanged, &AgentsStore::settingsChanged, &AgentsStore::sessionsChanged,
                               &AgentsStore::activityChanged, &AgentsStore::remotesChanged})
        connect(&m_agents, changed, this, &AgentSettingsPage::rebuild);
    rebuild();
}

// An absent result and an empty one differ: without a result nothing is called missing, while an
// empty result makes every kind missing.
QList<AgentKind> AgentSettingsPage::missingKinds() const
{
    QList<AgentKind> missing;
    if (const std::optional<AgentPaths> &installed = m_agents.installed()) {
        for (const AgentKind kind : allAgentKinds)
            if (!installed->contains(kind))
                missing.append(kind);
    }
    return missing;
}

// Decides both whether the join button is enabled and whether the form may open. It is false until
// discovery has a result, so a true answer also means that `installed()` holds a value.
bool AgentSettingsPage::canJoin() const
{
    const std::optional<AgentPaths> &installed = m_agents.installed();
    return installed && (installed->contains(AgentKind::codex) || installed->contains(AgentKind::opencode));
}

// Replaces the whole content of the scroll area with a column built from the store's present
// state. The first call comes from the constructor, so the members set here are valid from then
// on.
void AgentSettingsPage::rebuild()
{
    // Read before the old page is taken out, since the bar loses its range along with the page.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old column may hold the button whose click led here, so it goes once that click is done.
    if (QWidget *old = m_scroll->takeWidget()) {
        // `takeWidget` gives up ownership, so nothing else would delete the old page.
        old->hide();
        old->deleteLater();
    }
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    // The page keeps a distance of 32 to its content on either side: 16 as margin here and 16 from
    // the inset that the sections add. The add box may use that second part.
    centre->setContentsMargins(32 - addOutset, 32, 32 - addOutset, 48);
    m_column = new QWidget(page);
    // In a wide window the column stops growing at this width, and the empty stretches on both
    // sides share the rest, which centres it.
    m_column->setMaximumWidth(columnWidth + 2 * addOutset);
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);
    auto *intro = new QWidget(m_column);
    auto *introStack = new QVBoxLayout(intro);
    introStack->setContentsMargins(0, 0, 0, 0);
    introStack->setSpacing(6);
    introStack->addWidget(
        new ThemedLabel(QStringLiteral("Agents"), MireloFont::semibold20(), &ChromeColors<QColor>::ink, false, intro));
    introStack->addWidget(new ThemedLabel(QStringLiteral("Mirelo starts a coding agent in one of your repositories and "
                                                         "shows what it changes. Each agent uses its own login."),
                                          MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, intro));
    addInColumn(column, intro);
    addOnThisComputer(column, m_column);
    addRemotes(column, m_column);
    addAddBox(column, m_column);
    column->addStretch(1);

    // The scroll area becomes the owner of the page here. The page already has its layout, as
    // `setWidget` requires, and the background is switched off afterwards because this call
    // switches it on.
    m_scroll->setWidget(page);
    // On the page's own surface: the scroll area would otherwise fill it with the window colour.
    page->setAutoFillBackground(false);
    // The page needs its full height before the bar is set, or the bar would have no range to take
    // the old value. If the new page is shorter, the bar clamps the value to its new maximum.
    page->adjustSize();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Called twice in each rebuild, for the section's heading and for the install card. Both buttons
// are disabled while a discovery runs and are enabled by the rebuild that follows its end, not by
// the click handler.
QWidget *AgentSettingsPage::findAgainButton(QWidget *parent)
{
    StyledButton *find = button(QStringLiteral("Find Agents Again"), ButtonKind::secondary, parent);
    find->setEnabled(!m_agents.discovering());
    connect(find, &QAbstractButton::clicked, this, [this] { m_agents.discoverAgents(); });
    return find;
}

// Shows one of three states of the discovery: no result yet, a result without agents, or the list
// of agents. An error is shown above these and does not replace them, so agents already known stay
// listed under it.
void AgentSettingsPage::addOnThisComputer(QVBoxLayout *column, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(heading(QStringLiteral("On this computer"), section), 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    if (m_agents.discovering())
        headingRow->addWidget(new BusySpinner(section), 0, Qt::AlignVCenter);
    headingRow->addWidget(findAgainButton(section), 0, Qt::AlignVCenter);
    stack->addLayout(headingRow);

    // The failure's own sentence, shown as it came.
    if (const std::optional<QString> &error = m_agents.discoveryError()) {
        auto *failure = new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::danger, true, section);
        setPlainText(failure, *error);
        stack->addWidget(failure);
    }

    const std::optional<AgentPaths> &installed = m_agents.installed();
    // Without a result the waiting line appears only if there is no error; otherwise the error
    // sentence would stand above a claim that the search is still going on.
    if (!installed) {
        if (!m_agents.discoveryError())
            stack->addWidget(new ThemedLabel(QStringLiteral("Looking for agents…"), MireloFont::regular13(),
                                             &ChromeColors<QColor>::muted, false, section));
    } else if (installed->isEmpty()) {
        QStringList commands;
        for (const AgentKind kind : allAgentKinds)
            commands.append(monoPiece(agentKindRawValue(kind)));
        stack->addWidget(noticeBox(richLabel(QStringLiteral("Mirelo found no agent on the PATH of your login shell. It "
                                                            "looks for ")
                                                 + joinedPieces(commands) + u'.',
                                             MireloFont::regular13(), &ChromeColors<QColor>::ink2),
                                   section));
    } else {
        QList<QWidget *> rows;
        for (const AgentKind kind : m_agents.installedKinds())
            rows.append(installedRow(kind, section));
        stack->addWidget(listCard(rows, section));
        // The line is left out when every kind was found, as it would have nothing to list.
        if (const QList<AgentKind> missing = missingKinds(); !missing.isEmpty()) {
            // The pieces end up in a rich text label, so the display names are escaped before they
            // are joined.
            QStringList pieces;
            for (const AgentKind kind : missing)
                pieces.append(agentKindDisplayName(kind).toHtmlEscaped() + QStringLiteral(" (")
                              + monoPiece(agentKindRawValue(kind)) + u')');
            auto *line = richLabel(QStringLiteral("Not found: ") + joinedPieces(pieces)
                                       + QStringLiteral(". Mirelo looks on the PATH of your login shell."),
                                   MireloFont::regular12(), &ChromeColors<QColor>::muted, section);
            line->setObjectName(QStringLiteral("missingKinds"));
            stack->addWidget(line);
        }
    }
    addInColumn(column, section);
}

// Builds the row of one found agent. It may be called only while `installed()` holds a value,
// which is dereferenced below for the path; the caller takes the kinds from the store's installed
// ones.
QWidget *AgentSettingsPage::installedRow(AgentKind kind, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("installed-") + agentKindRawValue(kind));
    auto *line = new QHBoxLayout(row);
    // Only the spacing is set here; the outer margins come from `listCard`.
    line->setSpacing(12);
    line->addWidget(agentMark(agentKindRawValue(kind), 22, row), 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    const QString name = agentKindDisplayName(kind);
    first->addWidget(new ThemedLabel(name, MireloFont::semibold13(), &ChromeColors<QColor>::ink, false, row));
    // Decides two things that exclude each other: the default agent gets the chip, and the others
    // get the button that makes them the default.
    const bool isDefault = m_agents.defaultAgent() == kind;
    if (isDefault)
        first->addWidget(chip(QStringLiteral("Default"), &ChipStyles<QColor>::ok,
                              QStringLiteral("The default agent leads the Agents list of the sidebar."), row));
    // Only running sessions of this kind count. With three sessions of which two run, the chip
    // reads "2 sessions running"; with none running there is no chip.
    const qsizetype running = std::ranges::count_if(m_agents.sessions(), [kind](const AgentSession *session) {
        return session->kind() == kind && session->isRunning();
    });
    if (running > 0)
        first->addWidget(chip(running == 1 ? QStringLiteral("1 session running")
                                           : QStringLiteral("%1 sessions running").arg(running),
                              &ChipStyles<QColor>::ok, QString(), row));
    if (!agentKindHasServer(kind))
        first->addWidget(chip(QStringLiteral("Terminal only"), &ChipStyles<QColor>::mechanical,
                              QStringLiteral("Mirelo shows the terminal of %1, without the Stream view.").arg(name), row));
    // Keeps the chips next to the name instead of spreading them over the row.
    first->addStretch(1);
    lines->addLayout(first);
    // Cut in the middle, a long path keeps its beginning and the program's name at its end.
    auto *path = new ElidedLabel(Paths::abbreviatedPath(m_agents.installed()->value(kind)), MireloFont::mono(12),
                                 &ChromeColors<QColor>::muted, Qt::ElideMiddle, row);
    lines->addWidget(path);
    line->addLayout(lines, 1);
    line->addSpacing(8);

    if (!isDefault) {
        StyledButton *makeDefault = button(QStringLiteral("Make Default"), ButtonKind::quiet, row);
        // The visible text is the same in each row, so a screen reader needs the agent's name to
        // tell the buttons apart.
        makeDefault->setAccessibleName(QStringLiteral("Make %1 the Default").arg(name));
        connect(makeDefault, &QAbstractButton::clicked, this, [this, kind] { m_agents.setDefaultAgent(kind); });
        line->addWidget(makeDefault, 0, Qt::AlignVCenter);
    }
    StyledButton *start = button(QStringLiteral("Start Session…"), ButtonKind::secondary, row);
    connect(start, &QAbstractButton::clicked, this, [this, kind] { emit startSessionRequested(kind); });
    line->addWidget(start, 0, Qt::AlignVCenter);
    return row;
}

// Lists the remote agents in the order of the store, or a notice when there are none.
void AgentSettingsPage::addRemotes(QVBoxLayout *column, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(heading(QStringLiteral("Remote agents"), section));
    if (m_agents.remotes().isEmpty()) {
        stack->addWidget(noticeBox(new ThemedLabel(QStringLiteral("No remote agent yet."), MireloFont::regular13(),
                                                   &ChromeColors<QColor>::ink2, true, section),
                                   section));
    } else {
        QList<QWidget *> rows;
        for (const RemoteAgent &agent : m_agents.remotes()) {
            auto *row = new QWidget(section);
            auto *line = new QHBoxLayout(row);
            line->setSpacing(12);
            line->addWidget(agentMark(agentKindRawValue(agent.kind), 22, row), 0, Qt::AlignVCenter);
            auto *texts = new QWidget(row);
            auto *lines = new QVBoxLayout(texts);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            // Names, hosts and folders are the user's own text: painted as plain text.
            lines->addWidget(new ElidedLabel(agent.name.isEmpty() ? agent.host : agent.name, MireloFont::semibold13(),
                                             &ChromeColors<QColor>::ink, Qt::ElideRight, texts));
            // Host and folder are joined by a colon, so host "box" with folder "/srv/app" reads
            // "box:/srv/app". The host is shown here even when it already stands in for an empty
            // name above.
            lines->addWidget(new ElidedLabel(agentKindDisplayName(agent.kind) + QStringLiteral(" · ") + agent.host + u':'
                                                 + agent.directory,
                                             MireloFont::mono(12), &ChromeColors<QColor>::muted, Qt::ElideMiddle, texts));
            // `agent` refers to an entry of the store's list, which may have changed by the time a
            // button is clicked. The handlers therefore capture a copy of the id.
            const QUuid id = agent.id;
            auto *actions = new QWidget(row);
            auto *buttons = new QHBoxLayout(actions);
            buttons->setContentsMargins(0, 0, 0, 0);
            // Pushes the buttons to the right end of their part of the row.
            buttons->addStretch(1);
            StyledButton *open = button(QStringLiteral("Open"), ButtonKind::secondary, actions);
            connect(open, &QAbstractButton::clicked, this, [this, id] { emit openRemoteRequested(id); });
            StyledButton *remove = button(QStringLiteral("Remove"), ButtonKind::destructive, actions);
            connect(remove, &QAbstractButton::clicked, this, [this, id] { m_agents.removeRemote(id); });
            buttons->addWidget(open, 0, Qt::AlignVCenter);
            buttons->addWidget(remove, 0, Qt::AlignVCenter);
            // In a narrow column the buttons go under the address rather than cutting it.
            line->addWidget(new StackingRow(texts, actions, 20, row), 1);
            rows.append(row);
        }
        stack->addWidget(listCard(rows, section));
    }
    addInColumn(column, section);
}

// Goes into the column directly and not through `addInColumn`, so the box spans the outset as
// well. Both looks use the same side padding, which keeps the text on the column's edge with or
// without the highlight.
void AgentSettingsPage::addAddBox(QVBoxLayout *column, QWidget *parent)
{
    auto *box = new RoleBox(12, &ChromeColors<QColor>::raised, &ChromeColors<QColor>::hairline, parent);
    // Kept for `showEvent`, which scrolls to this box.
    m_addBox = box;
    box->setObjectName(QStringLiteral("add"));
    auto *stack = new QVBoxLayout(box);
    stack->setSpacing(10);
    if (m_focusAdd) {
        stack->setContentsMargins(addOutset, addOutset, addOutset, addOutset);
        // The border is given as a function that reads the current chrome when called, so it is
        // not tied to the theme in use during the rebuild.
        box->setLook(&ChromeColors<QColor>::raised, [] { return currentChrome().chips.ok.border; });
    } else {
        // Without the highlight the box draws nothing and its content lines up with the column.
        stack->setContentsMargins(addOutset, 0, addOutset, 0);
        box->setLook(&ChromeColors<QColor>::surface, [] { return QColor(Qt::transparent); });
    }
    stack->addWidget(heading(QStringLiteral("Add an agent"), box));
    auto *cards = new AddCards(box);
    cards->add(addCard(QStringLiteral("Install on this computer"), installText(), findAgainButton(box), box));
    StyledButton *connectRemote = button(QStringLiteral("Connect Remote Agent…"), ButtonKind::secondary, box);
    connect(connectRemote, &QAbstractButton::clicked, this, &AgentSettingsPage::connectRemoteRequested);
    cards->add(addCard(QStringLiteral("Remote agent"),
                             QStringLiteral("Use an agent on another machine over SSH, with your SSH config and keys."),
                             connectRemote, box));
    m_join = button(QStringLiteral("Join a Session…"), ButtonKind::secondary, box);
    // Worked out anew in each rebuild, so a discovery that finds one of the two agents enables the
    // button without further code.
    m_join->setEnabled(canJoin());
    m_join->setToolTip(canJoin() ? QStringLiteral("Join a running Codex or opencode session.")
                                 : QStringLiteral("Install Codex or opencode to join one of their sessions."));
    connect(m_join, &QAbstractButton::clicked, this, &AgentSettingsPage::openJoinForm);
    cards->add(addCard(QStringLiteral("Running session"),
                             QStringLiteral("Join a Codex or opencode session that you started in a terminal."), m_join, box));
    stack->addWidget(cards);
    column->addWidget(box);
}

// Opens one form at a time. The guarded pointer turns null when the form is deleted, and only then
// does another click open a new one.
void AgentSettingsPage::openJoinForm()
{
    if (m_joinForm || !canJoin())
        return;
    // The `canJoin` test above makes this dereference valid. Codex comes first when both agents
    // are installed; opencode is chosen only when Codex is missing.
    const AgentKind kind = m_agents.installed()->contains(AgentKind::codex) ? AgentKind::codex : AgentKind::opencode;
    // The form's parent is the page itself and not the column, so a store signal that rebuilds the
    // column leaves an open form alone.
    m_joinForm = new JoinAgentForm(m_agents, kind, this);
    // Deleting the form on close also clears `m_joinForm`; a form that was merely hidden would
    // block the next one.
    m_joinForm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_joinForm, &JoinAgentForm::joined, this, &AgentSettingsPage::sessionJoined);
    m_joinForm->open();
}

// This fill is the ground of the whole page: the viewport and the column's page have their own
// background switched off and let it show through.
void AgentSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

// Scrolls to the add box the first time the page is shown, if it was opened for adding.
// Spontaneous events come from the window system, for instance when a minimized window returns,
// and must not move the view.
void AgentSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusAdd || m_scrolledToAdd || event->spontaneous())
        return;
    // Set once and kept across rebuilds, so later shows and store changes leave the user's own
    // scroll position alone.
    m_scrolledToAdd = true;
    // Once laid out, the add box goes to the top of the view at once, without an animation.
    m_scroll->widget()->adjustSize();
    // The box's top edge in the page's coordinates is also the bar value that brings it to the
    // top. If too little content follows it, the bar stops at its maximum: a box at 540 with a
    // maximum of 300 leaves the bar at 300.
    m_scroll->verticalScrollBar()->setValue(m_addBox->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
}

#include "moc_AgentSettingsPage.cpp"
