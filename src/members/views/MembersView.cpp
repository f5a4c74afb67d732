/*
 * Builds the members page from the members store: a pane with the member list, the pending
 * invitations and the footer buttons, and beside it an inspector while a member is selected. The
 * pane is not patched in place: signals of the store and the account, a new selection and a
 * running resend or revoke lead to rebuild(), which replaces it. State that must survive this,
 * such as the selection, busy invitations and notes, lives in the view, keyed by id. Loading waits
 * until the page is visible, and sheets opened by present() carry the larger changes.
 */
#include "members/views/MembersView.h"

#include "account/AccountStore.h"
#include "account/views/InviteSheet.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersStore.h"
#include "members/views/MemberInspector.h"
#include "members/views/MemberMarks.h"
#include "members/views/MemberSheets.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/ScrollingColumn.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Signed out and signed in without a workspace both give nullopt, so callers treat the two alike.
std::optional<QString> workspaceOf(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

// A member's row: selecting it on a press, its menu on a right click; drawn selected when chosen.
class MemberRow : public QWidget
{
public:
    MemberRow(bool selected, std::function<void()> choose, std::function<void(const QPoint &)> menu)
        : m_selected(selected)
        , m_choose(std::move(choose))
        , m_menu(std::move(menu))
    {
        setObjectName(QStringLiteral("memberRow"));
        // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent() needs
        // because it reads underMouse().
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A right press leaves the selection as it is and leads to contextMenuEvent() alone, so a
        // member's menu can be opened while the inspector shows someone else.
        if (event->button() == Qt::LeftButton)
            m_choose();
    }
    void contextMenuEvent(QContextMenuEvent *event) override { m_menu(event->globalPos()); }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Selection wins over hover: a chosen row keeps its colour while the pointer is on it.
        paintBox(painter, QRectF(rect()), 6, BoxLook{m_selected ? currentChrome().selection : currentChrome().hover});
    }

private:
    bool m_selected;
    std::function<void()> m_choose;
    std::function<void(const QPoint &)> m_menu;
};

// Gives a table column its fixed width. The trailing stretch keeps the content at the left edge,
// and a null `inside` yields an empty column of the same width.
QWidget *fixedWidth(QWidget *inside, int width)
{
    auto *box = new QWidget;
    box->setFixedWidth(width);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    if (inside)
        layout->addWidget(inside);
    layout->addStretch();
    return box;
}

} // namespace

MembersView::MembersView(MembersStore &members, ConnectionsStore *connections, QWidget *parent)
    : QWidget(parent)
    , m_members(members)
    , m_connections(connections)
    , m_frame(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("membersView"));
    m_frame->setContentsMargins(0, 0, 0, 0);
    m_frame->setSpacing(0);
    // One loop can connect these signals because they share one signature; a signal with other
    // parameters would not fit in this list and needs its own connect.
    for (const auto changed : {&MembersStore::workspaceChanged, &MembersStore::errorChanged, &MembersStore::linksChanged,
                               &MembersStore::linksFailedChanged, &MembersStore::loadingChanged})
        connect(&members, changed, this, &MembersView::rebuild);
    connect(&members.account(), &AccountStore::stateChanged, this, &MembersView::followAccount);
    followTheme(this);
    // Gives the page a face before it is first shown. This builds widgets only; the request to
    // load waits for followAccount() on a visible page.
    rebuild();
}

void MembersView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The account may have changed while the page was hidden, when followAccount() does not load.
    // Qt already reports the widget as visible here, so the check in followAccount() passes.
    followAccount();
}

void MembersView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentChrome().surface);
}

// Loads once per workspace rather than on each account change. Going from workspace A to B while
// visible loads B; a further state change still in B only rebuilds, as does hiding and showing the
// page.
void MembersView::followAccount()
{
    const std::optional<QString> workspace = workspaceOf(m_members.account());
    if (isVisible() && m_loadedFor != workspace) {
        // Recorded before load(), so that an account change arriving during the load, with the
        // same workspace, does not start a second one.
        m_loadedFor = workspace;
        m_members.load();
    }
    rebuild();
}

// Takes the membership's id, not the user's id; nullopt closes the inspector. Choosing the
// selected member again does nothing, so a second click neither toggles the selection nor rebuilds
// the page.
void MembersView::select(std::optional<QString> memberId)
{
    if (m_selected == memberId)
        return;
    m_selected = std::move(memberId);
    rebuild();
}

// Empty until a workspace is loaded. With one member and three pending invitations a manager reads
// "1 member · 3 invitations" and others read "1 member"; zero takes the plural, as in "0
// invitations".
QString MembersView::countLine() const
{
    if (!m_members.workspace())
        return {};
    const qsizetype count = qsizetype(m_members.workspace()->members.size());
    QString line = QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("member") : QStringLiteral("members"));
    if (m_members.isManager()) {
        const qsizetype invited = qsizetype(m_members.pendingInvitations().size());
        line += QStringLiteral(" · %1 %2").arg(invited).arg(invited == 1 ? QStringLiteral("invitation") : QStringLiteral("invitations"));
    }
    return line;
}

QString MembersView::footnote() const
{
    if (m_members.isManager())
        return QStringLiteral("An invitation grants a role in Mirelo only, never repository access.");
    QStringList managers;
    if (m_members.workspace()) {
        // Owners and administrators are found through isManagerRole() on the loaded members. Two
        // of them, A and B, give "To invite someone, ask A or B."
        for (const FullWorkspace::Member &member : m_members.workspace()->members) {
            if (MemberRules::isManagerRole(member.role))
                managers.append(member.user.name);
        }
    }
    return QStringLiteral("To invite someone, ask %1.").arg(managers.join(QStringLiteral(" or ")));
}

// The order is a contract with memberRow(), which ties the first item to the role change and the
// second to the removal. The list is either empty or holds both. It is empty for a viewer who is
// not a manager, for the viewer's own row and for an owner's row.
QStringList MembersView::menuFor(const FullWorkspace::Member &member) const
{
    const std::optional<FullWorkspace::Member> me = m_members.me();
    if (!m_members.isManager() || (me && me->userId == member.userId) || member.role == QLatin1StringView("owner"))
        return {};
    const QString workspace = m_members.workspace() ? m_members.workspace()->name : QStringLiteral("the workspace");
    return {member.role == QLatin1StringView("admin") ? QStringLiteral("Make Member…") : QStringLiteral("Make Administrator…"),
            QStringLiteral("Remove from %1…").arg(workspace)};
}

QString MembersView::invitationStatus(const FullWorkspace::Invitation &invitation, const QDateTime &now) const
{
    // Stays in use when the inviter is not among the loaded members, for example after they left
    // the workspace.
    QString inviter = QStringLiteral("a member");
    if (m_members.workspace()) {
        for (const FullWorkspace::Member &member : m_members.workspace()->members) {
            if (member.userId == invitation.inviterId) {
                inviter = member.user.name;
                break;
            }
        }
    }
    const std::optional<QDateTime> expiry = MemberRules::readInternetDate(invitation.expiresAt);
    // The moment of expiry itself counts as expired: with an expiry of 12:00:00, a `now` of
    // 12:00:00 already gives "Expired". A date that can't be read is not treated as expired.
    const bool expired = expiry && *expiry <= now;
    return QStringLiteral("Invited by %1 · ").arg(inviter)
           + (expired ? QStringLiteral("Expired")
                      : QStringLiteral("expires ") + (expiry ? MemberRules::relativePhrase(*expiry, now) : QString()));
}

// Replaces the pane with one for the current state, but keeps a living inspector and gives it the
// fresh member. It may run from a click inside the old pane, so the old widgets must outlive the
// call.
void MembersView::rebuild()
{
    const QString name = m_members.workspace() ? m_members.workspace()->name : QString();
    m_heading.setTitle(PageTitle{QStringLiteral("Members"), name});

    if (m_pane) {
        m_frame->removeWidget(m_pane);
        // Out of the tree at once, so that nothing finds the old rows before they are deleted.
        m_pane->hide();
        m_pane->setParent(nullptr);
        // Deleted from the event loop and not at once: a row's press reaches this point through
        // select(), and the row's handler and its stored callback are still on the call stack.
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    std::optional<FullWorkspace::Member> selected;
    if (m_members.workspace() && m_selected) {
        // The member is looked up again on each rebuild, so the inspector gets current data. If
        // the id is no longer in the workspace, `selected` stays empty and the inspector is closed
        // below, while m_selected keeps the id.
        for (const FullWorkspace::Member &member : m_members.workspace()->members) {
            if (member.id == *m_selected) {
                selected = member;
                break;
            }
        }
    }

    QWidget *content = nullptr;
    // The order of these cases matters. The account is asked first, so a workspace the store may
    // still hold is not listed for someone who is in none. Loaded data comes before the error, so
    // a failed reload keeps the list on screen; the banner appears only when there is nothing to
    // list.
    if (!workspaceOf(m_members.account())) {
        m_face = Face::noWorkspace;
        content = new EmptyStateView(QStringLiteral("You are not in a workspace"),
                                     QStringLiteral("Choose a workspace, or create one, in the workspace menu at the top left of the "
                                                    "window. Your local folders work without one."));
    } else if (m_members.workspace()) {
        m_face = Face::loaded;
        content = loadedContent();
    } else if (m_members.error()) {
        m_face = Face::failed;
        const QPointer<MembersStore> store(&m_members);
        content = new ErrorBanner(QStringLiteral("Mirelo could not load the members"), *m_members.error(), QStringLiteral("Try Again"),
                                  [store] {
                                      if (store)
                                          store->load();
                                  });
    } else {
        m_face = Face::loading;
        content = new LoadingPlaceholder({0.62, 0.88, 0.4});
    }
    // The loaded pane fills the page and scrolls by itself; the other faces are small and are
    // centred in a box.
    if (m_face == Face::loaded) {
        m_pane = content;
    } else {
        m_pane = centredStateBox(content);
    }
    m_pane->setMinimumWidth(360);
    // Position 0 keeps the new pane to the left of an inspector that is already in the layout, and
    // the stretch of 1 gives the pane the spare width.
    m_frame->insertWidget(0, m_pane, 1);

    if (selected) {
        if (!m_inspector) {
            m_inspector = new MemberInspector(m_members, m_connections, *selected);
            connect(m_inspector, &MemberInspector::accessRequested, this,
                    [this](const QString &userId) { emit accessRequested(userId); });
            m_frame->addWidget(m_inspector);
        } else {
            // Reusing the inspector keeps the widget in place while the pane beside it is replaced
            // by store signals.
            m_inspector->setMember(*selected);
        }
    } else if (m_inspector) {
        m_frame->removeWidget(m_inspector);
        m_inspector->deleteLater();
        m_inspector = nullptr;
    }
}

// Needs a loaded workspace, since it is dereferenced below; rebuild() calls this only in the
// branch that has checked it. The caller puts the returned pane into the layout.
QWidget *MembersView::loadedContent()
{
    const bool manager = m_members.isManager();
    const std::optional<FullWorkspace::Member> me = m_members.me();
    const FullWorkspace &workspace = *m_members.workspace();

    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 16, 20, 10);
    headerColumn->setSpacing(8);
    auto *title = plainThemedLabel(QStringLiteral("Members"), MireloFont::ui(20, QFont::DemiBold), &ChromeColors<QColor>::ink);
    title->setAccessibleName(QStringLiteral("Members"));
    headerColumn->addWidget(title);
    headerColumn->addWidget(plainThemedLabel(QStringLiteral("A role decides what a person can do in Mirelo. The provider decides which repositories "
                                                "they can read; Mirelo mirrors it and never grants access."),
                                 MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    auto *countRow = new QHBoxLayout;
    auto *count = plainThemedLabel(countLine(), MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::muted);
    count->setObjectName(QStringLiteral("countLine"));
    countRow->addWidget(count);
    countRow->addStretch();
    if (manager) {
        auto *invite = new StyledButton(QStringLiteral("Invite Members…"), ButtonKind::primary, 28);
        invite->setObjectName(QStringLiteral("inviteMembers"));
        connect(invite, &QAbstractButton::clicked, this, &MembersView::openInvite);
        countRow->addWidget(invite);
    }
    headerColumn->addLayout(countRow);
    column->addWidget(header);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(14, 4, 14, 4);
    rows->setSpacing(0);
    auto *heads = new QHBoxLayout;
    heads->setContentsMargins(8, 0, 8, 4);
    heads->addWidget(plainThemedLabel(QStringLiteral("Name"), MireloFont::ui(11, QFont::DemiBold), &ChromeColors<QColor>::muted));
    heads->addStretch();
    // The widths 110 for the role and 70 for the links are repeated in memberRow() and
    // invitationRow(). They must change together, or the headings no longer stand over their
    // columns.
    heads->addWidget(fixedWidth(plainThemedLabel(QStringLiteral("Role"), MireloFont::ui(11, QFont::DemiBold), &ChromeColors<QColor>::muted), 110));
    if (manager)
        heads->addWidget(fixedWidth(plainThemedLabel(QStringLiteral("Linked"), MireloFont::ui(11, QFont::DemiBold), &ChromeColors<QColor>::muted), 70));
    rows->addLayout(heads);
    for (const FullWorkspace::Member &member : m_members.members())
        rows->addWidget(memberRow(member, manager, me));
    // Without pending invitations the section's heading is left out too.
    const std::vector<FullWorkspace::Invitation> pending = m_members.pendingInvitations();
    if (!pending.empty()) {
        auto *section = plainThemedLabel(QStringLiteral("Invitations"), MireloFont::ui(11, QFont::DemiBold), &ChromeColors<QColor>::muted);
        section->setContentsMargins(8, 14, 8, 4);
        rows->addWidget(section);
        for (const FullWorkspace::Invitation &invitation : pending)
            rows->addWidget(invitationRow(invitation, manager));
    }
    // Takes up the height left under a short list, so the rows stay at the top instead of
    // spreading out.
    rows->addStretch();
    column->addWidget(plainScrollArea(list), 1);

    if (m_members.linksFailed()) {
        auto *failed = plainThemedLabel(QStringLiteral("Mirelo could not load the linked accounts. Choose Members again to try again."),
                            MireloFont::ui(12), &ChromeColors<QColor>::danger, true);
        failed->setContentsMargins(20, 0, 20, 0);
        column->addWidget(failed);
    }
    auto *note = plainThemedLabel(footnote(), MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    note->setObjectName(QStringLiteral("footnote"));
    note->setContentsMargins(20, 10, 20, 4);
    column->addWidget(note);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 0, 20, 14);
    auto *leave = new StyledButton(QStringLiteral("Leave %1…").arg(workspace.name), ButtonKind::secondary, 28);
    leave->setObjectName(QStringLiteral("leaveWorkspace"));
    connect(leave, &QAbstractButton::clicked, this, &MembersView::openLeave);
    bottom->addWidget(leave);
    bottom->addStretch();
    if (!manager) {
        auto *mine = new StyledButton(QStringLiteral("My Repository Access"), ButtonKind::secondary, 28);
        mine->setObjectName(QStringLiteral("myRepositoryAccess"));
        connect(mine, &QAbstractButton::clicked, this, [this] {
            // Asked at the click, not when the button is built. If the viewer's own membership
            // isn't known, the request goes out with nullopt, naming no member.
            const std::optional<FullWorkspace::Member> own = m_members.me();
            emit accessRequested(own ? std::optional(own->userId) : std::nullopt);
        });
        bottom->addWidget(mine);
    }
    column->addLayout(bottom);
    return pane;
}

// `me` is the viewer's membership, or nullopt when unknown, in which case no row is marked
// "(you)". A manager also sees the email and the linked accounts. The callbacks hold copies of the
// id and the member, because the references end with this call while the row lives on.
QWidget *MembersView::memberRow(const FullWorkspace::Member &member, bool manager, const std::optional<FullWorkspace::Member> &me)
{
    const QString id = member.id;
    auto *row = new MemberRow(m_selected == id, [this, id] { select(id); }, [this, member](const QPoint &at) {
        // Worked out at the right click, so the viewer's current role decides; an empty list opens
        // no menu.
        const QStringList items = menuFor(member);
        if (items.isEmpty())
            return;
        // The menu belongs to the view, not to the row: a rebuild while it is open removes the
        // row, and the menu and its actions must survive that. It deletes itself on closing.
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        styleMenu(menu);
        menu->addAction(items.at(0), this, [this, member] { openRoleChange(member); });
        menu->addAction(items.at(1), this, [this, member] { openRemove(member); });
        menu->popup(at);
    });
    row->setAccessibleName(member.user.name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(10);
    layout->addWidget(new Initials(member.user.name, 26));
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(0);
    nameLine->addWidget(plainThemedLabel(member.user.name, MireloFont::ui(13), &ChromeColors<QColor>::ink));
    if (me && me->userId == member.userId)
        nameLine->addWidget(plainThemedLabel(QStringLiteral(" (you)"), MireloFont::ui(13), &ChromeColors<QColor>::muted));
    nameLine->addStretch();
    names->addLayout(nameLine);
    if (manager)
        names->addWidget(plainThemedLabel(member.user.email, MireloFont::ui(12), &ChromeColors<QColor>::muted));
    layout->addLayout(names, 1);
    layout->addWidget(fixedWidth(plainThemedLabel(MemberRules::roleLabel(member.role), MireloFont::ui(12), &ChromeColors<QColor>::ink2), 110));
    if (manager) {
        auto *marks = new QWidget;
        marks->setFixedWidth(70);
        auto *markRow = new QHBoxLayout(marks);
        markRow->setContentsMargins(0, 0, 0, 0);
        markRow->setSpacing(3);
        // A member without an entry yields an empty list and so no marks; the fixed width still
        // keeps the column.
        for (const v1::ProviderLink &link : m_members.links().value(member.userId))
            markRow->addWidget(new LinkMark(link));
        markRow->addStretch();
        layout->addWidget(marks);
    }
    return row;
}

// `manager` decides only whether the space of the links column is kept free. The note and the busy
// state come from m_notes and m_busy, so both are still there after a rebuild.
QWidget *MembersView::invitationRow(const FullWorkspace::Invitation &invitation, bool manager)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("invitationRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(10);
    auto *texts = new QWidget;
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(plainThemedLabel(invitation.email, MireloFont::mono(12), &ChromeColors<QColor>::ink));
    // One reading of the account's clock serves both the text and the colour, and the test below
    // is the one in invitationStatus(). "Expired" therefore always appears in the danger colour,
    // even if the moment passes while the row is built.
    const QDateTime now = m_members.account().now();
    const std::optional<QDateTime> expiry = MemberRules::readInternetDate(invitation.expiresAt);
    const bool expired = expiry && *expiry <= now;
    auto *status = plainThemedLabel(invitationStatus(invitation, now), MireloFont::ui(12),
                                    expired ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::muted, true);
    status->setObjectName(QStringLiteral("invitationStatus"));
    lines->addWidget(status);
    if (m_notes.contains(invitation.id)) {
        auto *note = plainThemedLabel(m_notes.value(invitation.id), MireloFont::ui(12), &ChromeColors<QColor>::ink2, true);
        note->setObjectName(QStringLiteral("invitationNote"));
        lines->addWidget(note);
    }
    const bool busy = m_busy.contains(invitation.id);
    auto *resendButton = new StyledButton(QStringLiteral("Resend"), ButtonKind::secondary, 24);
    auto *revokeButton = new StyledButton(QStringLiteral("Revoke"), ButtonKind::secondary, 24);
    resendButton->setObjectName(QStringLiteral("resend"));
    revokeButton->setObjectName(QStringLiteral("revoke"));
    // Both buttons are off while either request runs, so an invitation can't be revoked in the
    // middle of its own resend, nor resent twice.
    resendButton->setEnabled(!busy);
    revokeButton->setEnabled(!busy);
    connect(resendButton, &QAbstractButton::clicked, this, [this, invitation] { resend(invitation); });
    connect(revokeButton, &QAbstractButton::clicked, this, [this, invitation] { revoke(invitation); });
    auto *actions = new QWidget;
    auto *buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(resendButton);
    buttons->addWidget(revokeButton);
    // In a narrow page the buttons go under the invitation's lines rather than past the role column.
    layout->addWidget(new StackingRow(texts, actions, 10), 1);
    layout->addWidget(fixedWidth(plainThemedLabel(MemberRules::roleLabel(invitation.role), MireloFont::ui(12), &ChromeColors<QColor>::ink2), 110));
    if (manager) {
        // An invitation has no linked accounts; the empty box, one pixel high, keeps its role
        // under the Role heading.
        auto *spacer = new QWidget;
        spacer->setFixedSize(70, 1);
        layout->addWidget(spacer);
    }
    return row;
}

namespace {

// A free coroutine with guarded pointers by value: they are copied into its frame and turn null if
// the view or the store is destroyed during the wait. A member coroutine would hold a bare `this`
// instead. `done` receives the note first, then the invitation's id.
QCoro::Task<> resendOn(QPointer<MembersView> view, QPointer<MembersStore> members, FullWorkspace::Invitation invitation,
                       std::function<void(const QString &note, const QString &id)> done)
{
    if (!members)
        co_return;
    auto resending = members->resendInvitation(invitation);
    const std::pair<QString, QString> result = co_await std::move(resending);
    // `done` captures the view as a plain pointer, so it may be called only after this check.
    if (view)
        done(result.first, result.second);
}

} // namespace

void MembersView::resend(const FullWorkspace::Invitation &invitation)
{
    // Marked and rebuilt before the request starts, so that the row's buttons are already disabled
    // while it runs.
    m_busy.insert(invitation.id);
    rebuild();
    const QString old = invitation.id;
    resendOn(this, &m_members, invitation, [this, old](const QString &note, const QString &id) {
        // The id in the result can differ from the one that was sent. The note goes under the
        // returned id, where the new row looks for it, while the busy mark is removed under the
        // old id, where it was set. If `a` comes back as `b`, the note is under `b` and `a` is
        // freed.
        m_notes.insert(id, note);
        m_busy.remove(old);
        rebuild();
    });
}

void MembersView::revoke(const FullWorkspace::Invitation &invitation)
{
    // The sheet's request keeps this callback, which can run after the page is gone; the guard
    // then turns it into nothing. Each call rebuilds, first to disable the row's buttons and later
    // to enable them again.
    const QPointer<MembersView> self(this);
    present(new ConfirmSheet(MemberSheets::revokeRequest(m_members, invitation, [self](const QString &id, bool busy) {
        if (!self)
            return;
        if (busy)
            self->m_busy.insert(id);
        else
            self->m_busy.remove(id);
        self->rebuild();
    })));
}

void MembersView::openInvite()
{
    const QPointer<MembersStore> store(&m_members);
    auto *sheet = new InviteSheet([store](QString emails, WorkspaceRole role) -> QCoro::Task<std::vector<InviteOutcome>> {
        // With the store gone the sheet gets an empty list of outcomes. The inner lambda is the
        // coroutine and captures nothing, so its frame doesn't refer to a closure that ends with
        // this statement.
        if (!store)
            return []() -> QCoro::Task<std::vector<InviteOutcome>> { co_return {}; }();
        return store->invite(std::move(emails), role);
    });
    sheet->setWorkspaceName(m_members.workspace() ? std::optional(m_members.workspace()->name) : std::nullopt);
    // The connections store is optional; without it the sheet is opened with no connections set.
    if (m_connections)
        sheet->setConnections(m_connections->connections());
    present(sheet);
}

void MembersView::openLeave()
{
    present(new LeaveSheet(m_members));
}

void MembersView::openRoleChange(const FullWorkspace::Member &member)
{
    present(new ConfirmSheet(MemberSheets::roleChangeRequest(m_members, member)));
}

void MembersView::openRemove(const FullWorkspace::Member &member)
{
    present(new ConfirmSheet(MemberSheets::removeRequest(m_members, member)));
}

// Takes ownership of the sheet: it becomes a child of the view and deletes itself when closed, so
// callers pass a new one and don't delete it.
void MembersView::present(QDialog *sheet)
{
    // The flags are passed along because setParent() with a parent alone clears the window flags,
    // and the dialog would become a plain child widget inside the page.
    sheet->setParent(this, sheet->windowFlags());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    // open() shows the sheet modal to its window and returns at once, so nothing after present()
    // may count on an answer; results arrive through the sheet's callbacks and the store's
    // signals.
    sheet->open();
}

#include "moc_MembersView.cpp"
