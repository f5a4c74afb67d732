/*
 * Builds a fixed-width panel for one member and builds it anew whenever something it shows may
 * have changed. Signals from the members, account and connections stores all lead to rebuild(),
 * which drops the old widgets, works out whether the user looks at themselves and whether they are
 * a manager, and hands those facts to roleBlock() and providerBlock(). The same facts decide which
 * buttons exist, so a button that does not apply is left out, not disabled. Clicks either open a
 * sheet, remembered in m_sheet, or emit accessRequested(). Theme changes take a shorter path and
 * only repaint the panel's own background.
 */
#include "members/views/MemberInspector.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersStore.h"
#include "members/views/MemberMarks.h"
#include "members/views/MemberSheets.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// The member case breaks out to the shared return, so a value outside the three enumerators also
// gets a text and the function has a result on every path.
QString roleDescription(WorkspaceRole role)
{
    switch (role) {
    case WorkspaceRole::owner: return QStringLiteral("Billing and deleting the workspace");
    case WorkspaceRole::admin: return QStringLiteral("Connections and invitations");
    case WorkspaceRole::member: break;
    }
    return QStringLiteral("Reviews, corrects, reports");
}

// The shared object name is also set by hand on the Remove button in rebuild(), which needs
// another kind and size; keep the two in step if either is renamed.
StyledButton *actionButton(const QString &title, QWidget *owner)
{
    auto *button = new StyledButton(title, ButtonKind::secondary, 26, owner);
    button->setObjectName(QStringLiteral("inspectorAction"));
    return button;
}

} // namespace

// The members store is held by reference and has to outlive the panel. The connections store may
// be null at the start or disappear later, which is why it is kept in a QPointer and tested at
// each use.
MemberInspector::MemberInspector(MembersStore &members, ConnectionsStore *connections, FullWorkspace::Member member,
                                 QWidget *parent)
    : QWidget(parent)
    , m_members(members)
    , m_connections(connections)
    , m_member(std::move(member))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("memberInspector"));
    setFixedWidth(320);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // These signals share one pointer-to-member type, which is what lets a single loop connect
    // them. Each causes a full rebuild, as links, access counts, roles and the workspace name are
    // all read from the store while building and are not tracked one by one.
    for (const auto changed : {&MembersStore::workspaceChanged, &MembersStore::linksChanged, &MembersStore::linksFailedChanged,
                               &MembersStore::accessChanged})
        connect(&members, changed, this, &MemberInspector::rebuild);
    connect(&members.account(), &AccountStore::stateChanged, this, &MemberInspector::rebuild);
    if (connections)
        connect(connections, &ConnectionsStore::connectionsChanged, this, &MemberInspector::rebuild);
    // A repaint is enough for the panel itself, because paintEvent() reads the colours from
    // currentChrome() each time and keeps no copy.
    followTheme(this, [this] { update(); });
    rebuild();
}

// Fills the panel behind its child widgets and draws a line one unit wide down the left edge, the
// side that faces the list.
void MemberInspector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().rail);
    painter.fillRect(QRect(0, 0, 1, height()), currentChrome().hairline);
}

// An equal member returns early, so selecting the same person again does not tear down the widgets
// and lose the scroll position. A role or removal sheet that is already open holds its own copy of
// the member and goes on acting on the one it was opened for.
void MemberInspector::setMember(FullWorkspace::Member member)
{
    if (member == m_member)
        return;
    m_member = std::move(member);
    rebuild();
}

// Compares user ids, not membership ids. While the store knows no current user the answer is
// false, and the panel then treats the member as somebody else.
bool MemberInspector::isSelf() const
{
    const std::optional<FullWorkspace::Member> me = m_members.me();
    return me && me->userId == m_member.userId;
}

// For a non-manager the result does not depend on m_member at all: it is the signed-in user's
// list. That is right on screen because rebuild() shows the block to a non-manager only when the
// member is that same user. A manager gets an empty list for a member without an entry, and so
// does a non-manager without a connections store.
std::vector<v1::ProviderLink> MemberInspector::providerLinks() const
{
    if (m_members.isManager())
        return m_members.links().value(m_member.userId);
    return m_connections ? m_connections->connectedProviders() : std::vector<v1::ProviderLink>();
}

QStringList MemberInspector::actions() const
{
    QStringList titles;
    for (const StyledButton *button : findChildren<StyledButton *>())
        titles.append(button->text());
    return titles;
}

// Takes the panel from one consistent state to the next: old content out, facts read once from the
// stores, scrolling content in, then the bottom bar if it applies. It is safe to call repeatedly,
// and the first call from the constructor finds both pointers null and skips the removal.
void MemberInspector::rebuild()
{
    if (m_content) {
        m_column->removeWidget(m_content);
        // Deletion is deferred so that a handler still running in one of these widgets can finish.
        // m_content needs no reset, since every rebuild assigns it again further down.
        m_content->deleteLater();
    }
    if (m_bottom) {
        m_column->removeWidget(m_bottom);
        m_bottom->deleteLater();
        // The bar is not built for every member. Without this reset the next rebuild would take a
        // deleted widget out of the layout.
        m_bottom = nullptr;
    }
    const bool self = isSelf();
    const bool manager = m_members.isManager();
    const std::optional<FullWorkspace::Member> me = m_members.me();
    // An unknown user counts as a plain member, the role with the fewest rights, so the owner's
    // transfer button does not appear until the user is known.
    const WorkspaceRole own = me ? MemberRules::roleOf(me->role) : WorkspaceRole::member;
    const QString first = MemberRules::firstName(m_member.user.name);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Initials(m_member.user.name, 34));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(plainThemedLabel(m_member.user.name + (self ? QStringLiteral(" (you)") : QString()), MireloFont::ui(15, QFont::DemiBold),
                          &ChromeColors<QColor>::ink));
    const std::optional<QDateTime> joined = MemberRules::readInternetDate(m_member.createdAt);
    // The email goes only to managers and to the member themselves. Anybody else sees a line that
    // starts with "joined".
    QString details = (manager || self) ? m_member.user.email + QStringLiteral(" · ") : QString();
    details += QStringLiteral("joined ") + (joined ? MemberRules::longDate(*joined) : QString());
    // Wrapped: an address and a long date are wider than the rail.
    lines->addWidget(plainThemedLabel(details, MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    header->addLayout(lines, 1);
    column->addLayout(header);
    // The role rows are shown to everyone; roleBlock() applies its own conditions to the buttons
    // below them.
    column->addWidget(roleBlock(self, manager, own));

    // A non-manager looking at a colleague gets neither provider accounts nor access counts.
    // Inside this branch a non-manager is therefore always looking at themselves, which
    // providerLinks() relies on.
    if (manager || self) {
        column->addWidget(providerBlock(self, manager));
        const std::vector<MembersStore::AccessCount> counts = m_members.accessCounts(m_member.userId);
        // With no counts the whole section goes, heading included, while the button below stays
        // and still leads to the access page.
        if (!counts.empty()) {
            auto *block = new QWidget;
            auto *rows = new QVBoxLayout(block);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(4);
            rows->addWidget(new SectionLabel(QStringLiteral("Repository access")));
            for (const MembersStore::AccessCount &count : counts) {
                // The noun follows the total, not the number read: 1 of 5 gives "Reads 1 of 5
                // GitHub repositories", and 1 of 1 gives "Reads 1 of 1 GitHub repository".
                rows->addWidget(plainThemedLabel(QStringLiteral("Reads %1 of %2 %3 %4")
                                         .arg(count.read)
                                         .arg(count.total)
                                         .arg(ConnectionLabels::provider(count.provider),
                                              count.total == 1 ? QStringLiteral("repository") : QStringLiteral("repositories")),
                                     MireloFont::ui(13), &ChromeColors<QColor>::ink));
            }
            column->addWidget(block);
        }
        auto *show = actionButton(self ? QStringLiteral("Show My Repository Access")
                                       : QStringLiteral("Show %1's Repository Access").arg(first),
                                  body);
        // The id is read at the click, not captured. It matches the button's text because
        // setMember() replaces the member and the buttons together.
        connect(show, &QAbstractButton::clicked, this, [this] { emit accessRequested(m_member.userId); });
        column->addWidget(show, 0, Qt::AlignLeft);
    }
    column->addStretch();

    auto *scroll = plainScrollArea(body);
    // A permanent scroll bar keeps the width left for wrapped text the same, whether or not the
    // content is taller than the panel.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = scroll;
    // The stretch gives the scroll area all spare height. The bar added after it keeps its own
    // height and stays in view while the content scrolls.
    m_column->addWidget(scroll, 1);

    // Nobody is offered their own removal here, and the owner's removal is offered to no one: an
    // administrator who selects the owner gets no bar at all.
    if (manager && !self && MemberRules::roleOf(m_member.role) != WorkspaceRole::owner) {
        m_bottom = new QWidget;
        auto *bar = new QVBoxLayout(m_bottom);
        bar->setContentsMargins(12, 12, 12, 12);
        const QString workspace = m_members.workspace() ? m_members.workspace()->name : QStringLiteral("the Workspace");
        auto *remove = new StyledButton(QStringLiteral("Remove from %1…").arg(workspace), ButtonKind::destructive, 28);
        remove->setObjectName(QStringLiteral("inspectorAction"));
        remove->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bar->addWidget(remove);
        connect(remove, &QAbstractButton::clicked, this, &MemberInspector::openRemove);
        m_column->addWidget(m_bottom);
    }
}

// Lists the three roles and adds the buttons the viewer may use. `role` belongs to the member
// shown and `own` to the viewer. The ownership note needs self while the other two conditions
// exclude it, so it never appears beside them; the change button and the named transfer can appear
// together when the viewer is the owner and the member an administrator.
QWidget *MemberInspector::roleBlock(bool self, bool manager, WorkspaceRole own)
{
    auto *block = new QWidget;
    auto *rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    rows->addWidget(new SectionLabel(QStringLiteral("Role")));
    const WorkspaceRole role = MemberRules::roleOf(m_member.role);
    for (const WorkspaceRole shown : {WorkspaceRole::owner, WorkspaceRole::admin, WorkspaceRole::member}) {
        const bool current = shown == role;
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(plainThemedLabel(MemberRules::roleLabel(MemberRules::roleText(shown)), MireloFont::ui(13, current ? QFont::DemiBold : QFont::Normal),
                            current ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::muted));
        row->addWidget(plainThemedLabel(roleDescription(shown), MireloFont::ui(12), &ChromeColors<QColor>::muted, true), 1);
        if (current) {
            auto *mark = plainThemedLabel(QStringLiteral("Current"), MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted);
            mark->setObjectName(QStringLiteral("currentRole"));
            row->addWidget(mark);
        }
        rows->addLayout(row);
    }
    if (manager && !self && role != WorkspaceRole::owner) {
        // The label is chosen from the parsed role, whereas roleChangeRequest() decides the
        // direction again from the role's text. Both turn an administrator into a member and a
        // member into an administrator, and they have to stay in agreement.
        auto *change = actionButton(role == WorkspaceRole::admin ? QStringLiteral("Make Member…") : QStringLiteral("Make Administrator…"), block);
        connect(change, &QAbstractButton::clicked, this, &MemberInspector::openRoleChange);
        rows->addWidget(change, 0, Qt::AlignLeft);
    }
    if (self && role == WorkspaceRole::owner) {
        rows->addWidget(plainThemedLabel(QStringLiteral("Transfer ownership first to change your role. A workspace always has one owner."),
                             MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
        auto *transfer = actionButton(QStringLiteral("Transfer Ownership…"), block);
        // Passing true leaves the new owner open, to be picked in the sheet.
        connect(transfer, &QAbstractButton::clicked, this, [this] { openTransfer(true); });
        rows->addWidget(transfer, 0, Qt::AlignLeft);
    }
    // Being a manager is not enough here; the viewer must be the owner. The member must be an
    // administrator because transferCandidates() accepts no other role, so a plain member has to
    // be promoted first.
    if (own == WorkspaceRole::owner && !self && role == WorkspaceRole::admin) {
        auto *transfer = actionButton(QStringLiteral("Transfer Ownership to %1…").arg(MemberRules::firstName(m_member.user.name)), block);
        connect(transfer, &QAbstractButton::clicked, this, [this] { openTransfer(false); });
        rows->addWidget(transfer, 0, Qt::AlignLeft);
    }
    return block;
}

QWidget *MemberInspector::providerBlock(bool self, bool manager)
{
    auto *block = new QWidget;
    auto *rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    rows->addWidget(new SectionLabel(QStringLiteral("Provider accounts")));
    const std::vector<v1::ProviderLink> links = providerLinks();
    // The failure is the members store's, and a non-manager's links come from the connections
    // store, so it is reported to managers only. Testing it before the empty list keeps a failed
    // load from reading as "No provider is connected". Links that are still held are listed below
    // in either case.
    if (manager && m_members.linksFailed()) {
        rows->addWidget(plainThemedLabel(QStringLiteral("Mirelo could not load the provider accounts."), MireloFont::ui(12), &ChromeColors<QColor>::danger));
    } else if (links.empty()) {
        const QString workspace = m_members.workspace() ? m_members.workspace()->name : QStringLiteral("the workspace");
        rows->addWidget(plainThemedLabel(QStringLiteral("No provider is connected to %1.").arg(workspace), MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    }
    for (const v1::ProviderLink &link : links) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainThemedLabel(ConnectionLabels::provider(link.provider()), MireloFont::ui(13), &ChromeColors<QColor>::ink));
        row->addStretch();
        // A login is shown only for a working link. Of the other states, one that needs action
        // reads "link it again" and all the rest read "not linked".
        if (link.state() == v1::LINK_STATE_LINKED)
            row->addWidget(plainThemedLabel(u'@' + QString::fromStdString(link.login()), MireloFont::mono(12), &ChromeColors<QColor>::muted));
        else
            row->addWidget(plainThemedLabel(link.state() == v1::LINK_STATE_ACTION_REQUIRED ? QStringLiteral("link it again") : QStringLiteral("not linked"),
                                MireloFont::ui(12), &ChromeColors<QColor>::muted));
        rows->addLayout(row);
    }
    rows->addWidget(plainThemedLabel(self ? QStringLiteral("Only you can link or unlink these accounts, in Connections.")
                              : QStringLiteral("Only %1 can link or unlink these accounts.").arg(MemberRules::firstName(m_member.user.name)),
                         MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    return block;
}

// open() returns at once and leaves the sheet running. The sheet is a child of the panel but not
// of its rebuilt content, so a rebuild does not close it. It deletes itself on closing, and
// m_sheet, being a QPointer, then turns null by itself.
void MemberInspector::openRoleChange()
{
    auto *sheet = new ConfirmSheet(MemberSheets::roleChangeRequest(m_members, m_member), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

void MemberInspector::openRemove()
{
    auto *sheet = new ConfirmSheet(MemberSheets::removeRequest(m_members, m_member), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

// With self true no target is passed, and the sheet preselects somebody only if there is exactly
// one administrator. Otherwise the member shown is passed and starts out selected.
void MemberInspector::openTransfer(bool self)
{
    auto *sheet = new TransferSheet(m_members, self ? std::nullopt : std::optional(m_member), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

#include "moc_MemberInspector.cpp"
