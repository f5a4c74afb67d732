/*
 * Shows one knowledge page in a scrolling column and handles its links, pins and jumps to
 * headings. The first show starts load(), the reader signals its changes, and followReader() then
 * either rebuilds the column or touches only the body or the spinner. A body passes through
 * cutBody(), which turns the note's blocks into a plan here or on a worker, and placeBody(), which
 * swaps the new view in. The coroutines that go on to use the view after a wait hold a guarded
 * pointer and a cancellation token, and check both first. Clicked links go to openLink(), which
 * scrolls, changes the shared selection or sets the page's error text.
 */
#include "knowledge/views/KnowledgePageView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "core/ExternalUrl.h"
#include "connections/ConnectionsStore.h"
#include "knowledge/KnowledgeLink.h"
#include "knowledge/VaultLookups.h"
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "shell/AppNavigation.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"

#include <QCoro/QCoroFuture>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <QPointer>
#include <QtConcurrent>

#include <memory>

namespace v1 = mirelo::v1;

// True means the address was handed on, not that a browser opened it; false leaves the caller to
// tell the user.
bool openOutsideUrl(const QUrl &url)
{
    // A link that is no web page is said on the page itself; why a browser could not take one shows
    // over the window.
    if (!isOpenableExternalUrl(url))
        return false;
    openExternalUrl(url.toString(QUrl::FullyEncoded), QApplication::activeWindow());
    return true;
}

// The reader is a child of the view, so it lives as long as the page does. Nothing is loaded here:
// the closing rebuild() draws the trail and an empty page, and showEvent() starts the first load.
KnowledgePageView::KnowledgePageView(Stores stores, KnowledgeSource source, QString pageID, QString sourceTitle,
                                     std::optional<v1::Provider> provider, QWidget *parent)
    : QWidget(parent)
    , m_navigation(stores.navigation)
    , m_account(stores.account)
    , m_connections(stores.connections)
    , m_pins(stores.pins)
    , m_reader(new KnowledgePageStore(stores.account, std::move(source), std::move(pageID), stores.listings, this))
    , m_sourceTitle(std::move(sourceTitle))
    , m_provider(provider)
    , m_column(new QVBoxLayout)
{
    setObjectName(QStringLiteral("knowledgePageView"));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    m_scroll = centredScrollingColumn(m_column, 780, QMargins(32, 32, 32, 32));
    // A page is read, not filled in: most of it is text that takes no focus, so the page itself takes
    // it, from a click on its text or from Tab, for the arrows and Page Up and Down to scroll it.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_scroll);
    frame->addWidget(m_scroll);

    connect(m_reader, &KnowledgePageStore::changed, this, &KnowledgePageView::followReader);
    connect(&m_pins, &KnowledgePinsStore::savedChanged, this, [this] {
        // A page on screen keeps its body; only its button changes. A failed page may lose its pin row.
        if (m_reader->content() && m_pinButton) {
            if (const std::optional<KnowledgePin> pin = shownPin())
            {
                m_pinButton->setText(m_pins.isPinned(*pin) ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
                // The two words differ in width, so the layout has to ask the button for its size
                // again.
                m_pinButton->updateGeometry();
            }
            m_heading.setTitle(PageTitle{pageTitle(), QString()});
            Q_EMIT shownChanged();
            return;
        }
        rebuild();
    });
    connect(&m_account, &AccountStore::stateChanged, this, &KnowledgePageView::followAccount);
    // A page that has just been built grows as it is laid out: the heading scrolled to stays on top
    // until the user scrolls.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &KnowledgePageView::placeScrollTarget);
    // The scroll bar sends actionTriggered for the user's own moves but not for setValue(), so
    // placeScrollTarget() does not cancel its own target. A pending anchor is dropped too, or a
    // body that arrives late would pull the user away from where they scrolled.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        m_scrollTarget = nullptr;
        m_pendingAnchor.reset();
    });
    rebuild();
}

// The coroutines hold copies of these tokens, so cancelling here reaches them although the members
// are about to go.
KnowledgePageView::~KnowledgePageView()
{
    if (m_loadToken)
        m_loadToken->cancel();
    if (m_cutting)
        m_cutting->cancel();
}

// Returns a copy, so that an account remembered before a wait or at the last load can still be
// compared after the store has changed.
std::optional<Account> KnowledgePageView::currentAccount() const
{
    const Account *account = m_account.account();
    return account ? std::optional(*account) : std::nullopt;
}

// Looks the pin up by the id the view was opened with, so it works before anything has loaded and
// after a load has failed.
std::optional<KnowledgePin> KnowledgePageView::storedPin() const
{
    for (const KnowledgePin &pin : m_pins.pinsOfSource(m_reader->source())) {
        if (pin.pageID == m_reader->pageID())
            return pin;
    }
    return std::nullopt;
}

// Loaded content wins over the stored pin, because its title and address are the newer ones. While
// there is content the result always holds a value, which rebuild() relies on when it dereferences
// it.
std::optional<KnowledgePin> KnowledgePageView::shownPin() const
{
    if (const KnowledgePageContent *content = m_reader->content())
        return KnowledgePin{m_reader->source(), textOf(content->entry.id()), textOf(content->entry.title()),
                            textOf(content->entry.web_url())};
    return storedPin();
}

// Falls back step by step: the loaded title, then the title kept in a pin, then the name of the
// source. A pinned page therefore has its own title while it is still loading.
QString KnowledgePageView::pageTitle() const
{
    if (const KnowledgePageContent *content = m_reader->content())
        return textOf(content->entry.title());
    if (const std::optional<KnowledgePin> pin = storedPin())
        return pin->title;
    return m_sourceTitle;
}

// Gives the address for the "Open in" button, or nothing, in which case pinRow() leaves the button
// out.
std::optional<QUrl> KnowledgePageView::externalAddress(const KnowledgePin &pin)
{
    if (const auto *vault = std::get_if<KnowledgeSource::Vault>(&pin.source.value)) {
        const std::optional<QString> notePath = vaultNotePath(pin.pageID);
        if (!notePath)
            return std::nullopt;
        const QString &path = *notePath;
        if (path.startsWith(QLatin1Char('/')))
            return std::nullopt;
        // Any piece that starts with a dot rejects the path, which covers both ".." and hidden
        // folders: "Work/Plan.md" passes, "Work/../Plan.md" and ".trash/Plan.md" do not. Empty
        // pieces from doubled slashes are skipped.
        for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (piece.startsWith(QLatin1Char('.')))
                return std::nullopt;
        }
        // cleanPath() drops a trailing slash, so the folder "/home/me/Notes/" and the path
        // "Work/Plan.md" join as "/home/me/Notes/Work/Plan.md".
        const QString folder = QDir::cleanPath(vault->folder.toLocalFile());
        return VaultReader::obsidianLink(folder + QLatin1Char('/') + path);
    }
    // Strict mode refuses a malformed address instead of repairing it. An empty address is not
    // valid either, so a pin without one gets no button.
    const QUrl address(pin.originalURL, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return address;
}

// Loading waits for the first show, so a view that is built but never shown reads nothing. Later
// shows find m_loadedFor set and keep what is there.
void KnowledgePageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadedFor)
        load();
}

void KnowledgePageView::followAccount()
{
    // Another person, workspace or a sign-out loads the page again for whoever is signed in now.
    if (m_loadedFor && *m_loadedFor != currentAccount())
        load();
    m_heading.setTitle(PageTitle{pageTitle(), QString()});
}

// Starts a fresh load and makes any earlier one void. It draws nothing from the result itself: the
// reader's changed signal brings that to followReader().
QCoro::Task<> KnowledgePageView::load()
{
    setLinkError(std::nullopt);
    if (m_loadToken)
        m_loadToken->cancel();
    m_loadToken = CancellationToken();
    // A copy of this load's own token. A later load() replaces m_loadToken, and this coroutine
    // must still see that its own load was cancelled.
    const CancellationToken cancel = *m_loadToken;
    m_loadedFor = currentAccount();
    const QPointer<KnowledgePageView> self(this);
    const QPointer<ConnectionsStore> connections(&m_connections);
    auto loading = m_reader->load(cancel);
    co_await std::move(loading);
    // The view is tested first because everything after this line reads its members. The store has
    // its own guard, since it is used below and may be gone by now.
    if (!self || cancel.isCancelled() || !connections)
        co_return;
    const KnowledgeLoadError *error = m_reader->error();
    const auto *server = error ? std::get_if<ServerError>(error) : nullptr;
    // The knowledge list learns that the account must be linked again.
    if (server && server->reason == QLatin1String("link_required")) {
        auto refreshing = connections->refreshKnowledge();
        co_await std::move(refreshing);
    }
}

// Runs on each change the reader reports. The key holds whether there is content, its entry id and
// whether there is an error; a change in any of the three rebuilds the column, for example when
// the first content replaces an empty page.
void KnowledgePageView::followReader()
{
    const KnowledgePageContent *content = m_reader->content();
    ShownKey key{content != nullptr, content ? content->entry.id() : std::string(), m_reader->error() != nullptr};
    // The end of a load alone changes only the indicator; the body, and the images in it, stay.
    if (m_shownKey == key && m_spinner) {
        // The rest of a note has arrived while only its head is shown, so the body alone is cut
        // again. m_showsHead stays true until the new body is placed, so without the
        // m_cuttingWhole test each further signal would cancel the running cut and start it over.
        if (content && m_showsHead && !content->head && !(m_cutting && m_cuttingWhole))
            cutBody(*content, false);
        else
            m_spinner->setVisible(m_reader->isLoading() || m_cutting);
    } else {
        rebuild();
    }
    m_shownKey = std::move(key);
    // What follows runs once for each entry that appears, not on every signal; otherwise a late
    // signal would jump back to the anchor after the user had scrolled. When content goes away the
    // id is cleared, so the same page loaded again counts as new.
    const std::optional<std::string> id = content ? std::optional(content->entry.id()) : std::nullopt;
    if (id == m_entryID)
        return;
    m_entryID = id;
    if (!content)
        return;
    if (!content->entry.is_page()) {
        // A database or a folder: its listing takes this page's place.
        navigate(SidebarItem{SidebarItem::KnowledgeContainer{m_reader->source(), textOf(content->entry.id()),
                                                             textOf(content->entry.title())}});
        return;
    }
    // Passes the title and address just loaded to the pin store, so that a pin made under an older
    // title can follow.
    if (const std::optional<KnowledgePin> pin = shownPin())
        m_pins.update(*pin);
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    if (const auto *page = selection ? selection->as<SidebarItem::KnowledgePage>() : nullptr; page && page->anchor)
        scrollTo(*page->anchor);
}

// The message is kept in m_linkError as well as in the label. While the page loads there is no
// label, and a later rebuild() shows the kept text.
void KnowledgePageView::setLinkError(std::optional<QString> message)
{
    if (m_linkError == message)
        return;
    m_linkError = std::move(message);
    if (m_linkErrorLabel) {
        m_linkErrorLabel->setText(m_linkError.value_or(QString()));
        m_linkErrorLabel->setVisible(m_linkError.has_value());
    }
    Q_EMIT shownChanged();
}

void KnowledgePageView::navigate(SidebarItem item)
{
    m_navigation.setSelection(std::move(item));
}

// An empty anchor means the top of the page. Otherwise there are three outcomes: the heading has a
// widget and is scrolled to, the body is not complete yet and the anchor waits for placeBody(), or
// the user is told that the heading is gone.
void KnowledgePageView::scrollTo(const QString &anchor)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    m_scrollTarget = nullptr;
    m_pendingAnchor.reset();
    if (anchor.isEmpty()) {
        bar->setValue(0);
        return;
    }
    const KnowledgePageContent *content = m_reader->content();
    const std::optional<QString> heading = content ? content->markdown.resolveAnchor(anchor) : std::nullopt;
    QWidget *block = heading && m_markdown ? m_markdown->blockWidget(*heading) : nullptr;
    if (!block && content && (content->head || m_cutting)) {
        m_pendingAnchor = anchor;
        return;
    }
    if (!block) {
        setLinkError(QStringLiteral("This heading no longer exists on the page."));
        return;
    }
    // The target stays set after the first placement, so that each change of the scroll range can
    // place it again.
    m_scrollTarget = block;
    placeScrollTarget();
}

void KnowledgePageView::placeScrollTarget()
{
    if (!m_scrollTarget)
        return;
    // The layout is brought up to date first, or the heading's position would be read from old
    // geometry. setValue() stops at the end of the range: a heading at 1400 with a range up to 900
    // lands at 900, and once the range grows to 2000 the next call reaches 1400.
    m_scroll->widget()->layout()->activate();
    m_scroll->verticalScrollBar()->setValue(m_scrollTarget->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
}

void KnowledgePageView::openLink(const QUrl &url)
{
    // An error from an earlier link must not stay beside the outcome of this one.
    setLinkError(std::nullopt);
    const KnowledgePageContent *content = m_reader->content();
    const KnowledgeLink link = KnowledgeLink::classify(url);
    const KnowledgeSource &source = m_reader->source();
    switch (link.kind) {
    case KnowledgeLink::Kind::page:
        // A link to this same page scrolls instead of navigating. Both the loaded entry's id and
        // the id the view was opened with count as this page, and a link without an anchor goes to
        // the top.
        if ((content && link.id == textOf(content->entry.id())) || link.id == m_reader->pageID())
            scrollTo(link.anchor.value_or(QString()));
        else
            navigate(SidebarItem{SidebarItem::KnowledgePage{source, link.id, link.anchor}});
        return;
    case KnowledgeLink::Kind::container:
        if (m_provider == v1::PROVIDER_NOTION)
            navigate(SidebarItem{SidebarItem::KnowledgeContainer{source, link.id, QStringLiteral("Database")}});
        else
            setLinkError(QStringLiteral("Open this link at its source."));
        return;
    case KnowledgeLink::Kind::anchor:
        scrollTo(link.id);
        return;
    case KnowledgeLink::Kind::relative:
        // A relative link needs the loaded note, because it is resolved against that note's path.
        // The account and selection are passed as they are at the click, for the check after the
        // lookup.
        if (const auto *vault = std::get_if<KnowledgeSource::Vault>(&source.value); vault && content)
            resolveVaultLink(vault->folder, url, textOf(content->entry.id()), currentAccount(), m_navigation.selection());
        else
            setLinkError(QStringLiteral("Open this link at its source."));
        return;
    case KnowledgeLink::Kind::external:
        if (!m_opener(url))
            setLinkError(QStringLiteral("Mirelo could not open this link."));
        return;
    case KnowledgeLink::Kind::unsupported:
        setLinkError(QStringLiteral("Mirelo cannot open this kind of link."));
        return;
    }
}

// The arguments are taken by value because the coroutine can outlast the call in openLink() that
// made them.
QCoro::Task<> KnowledgePageView::resolveVaultLink(QUrl folder, QUrl link, QString entryID, std::optional<Account> account,
                                                  std::optional<SidebarItem> selection)
{
    const QPointer<KnowledgePageView> self(this);
    // Shares the token of the current load, so loading the page again also drops a lookup that is
    // still running.
    const CancellationToken cancel = m_loadToken.value_or(CancellationToken());
    VaultResult<std::optional<QString>> target = std::optional<QString>();
    const std::optional<QString> notePath = vaultNotePath(entryID);
    // Only a link with neither scheme nor host can name a note in the vault. For any other the
    // target stays empty and the message at the end is shown.
    if (link.scheme().isEmpty() && link.host().isEmpty() && notePath) {
        QCoro::Task<VaultResult<std::optional<QString>>> resolving =
            VaultLookups::reference(m_reader->listings(), folder.toLocalFile(), *notePath, link.path(), cancel);
        target = co_await std::move(resolving);
    }
    // The user may have gone to another page or account meanwhile.
    if (!self || cancel.isCancelled() || currentAccount() != account || m_navigation.selection() != selection)
        co_return;
    // The lookup must have succeeded, found a file, and that file must be Markdown. A link
    // "Plan.md#Goals" is looked up as "Plan.md" and opens that note at the anchor "Goals".
    if (target && *target && QFileInfo(**target).suffix().toLower() == QLatin1String("md")) {
        std::optional<QString> anchor;
        if (link.hasFragment())
            anchor = link.fragment(QUrl::FullyDecoded);
        navigate(SidebarItem{SidebarItem::KnowledgePage{m_reader->source(), vaultNoteID(**target), anchor}});
        co_return;
    }
    setLinkError(QStringLiteral("This note no longer exists in the vault."));
}

QWidget *KnowledgePageView::trail()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("trail"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *top = new LinkButton(m_sourceTitle);
    top->setFont(MireloFont::ui(12));
    connect(top, &QAbstractButton::clicked, this, [this] { navigate(sourceItem(m_reader->source())); });
    line->addWidget(top);
    if (const KnowledgePageContent *content = m_reader->content()) {
        for (const v1::KnowledgeEntry &entry : content->breadcrumb) {
            line->addWidget(new SymbolMark(QStringLiteral("chevron.right"), 9, &ChromeColors<QColor>::faint));
            auto *step = new LinkButton(textOf(entry.title()));
            step->setFont(MireloFont::ui(12));
            const SidebarItem item =
                entry.is_page() ? SidebarItem{SidebarItem::KnowledgePage{m_reader->source(), textOf(entry.id()), std::nullopt}}
                                : SidebarItem{SidebarItem::KnowledgeContainer{m_reader->source(), textOf(entry.id()),
                                                                              textOf(entry.title())}};
            // The item is captured by value: the breadcrumb belongs to content that the reader may
            // have replaced by the time of the click.
            connect(step, &QAbstractButton::clicked, this, [this, item] { navigate(item); });
            line->addWidget(step);
        }
    }
    line->addStretch(1);
    return row;
}

// Used for a loaded page and for a failed one that has a stored pin. The click handlers keep their
// own copies of the pin and address, so they do not depend on the reader's content.
QWidget *KnowledgePageView::pinRow(const KnowledgePin &pin)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("pinRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    m_pinButton = new StyledButton(m_pins.isPinned(pin) ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                                   ButtonKind::secondary, 28);
    m_pinButton->setObjectName(QStringLiteral("pinButton"));
    connect(m_pinButton, &QAbstractButton::clicked, this, [this, pin] { m_pins.toggle(pin); });
    line->addWidget(m_pinButton);
    m_openButton = nullptr;
    if (const std::optional<QUrl> address = externalAddress(pin)) {
        const QString name = m_provider ? providerDisplayName(*m_provider) : QStringLiteral("Obsidian");
        m_openButton = new StyledButton(QStringLiteral("Open in ") + name, ButtonKind::secondary, 28);
        m_openButton->setObjectName(QStringLiteral("openButton"));
        // A vault's address is built here from the note's path, so it alone goes to Obsidian.
        const bool obsidian = pin.source.is<KnowledgeSource::Vault>();
        connect(m_openButton, &QAbstractButton::clicked, this, [this, obsidian, url = *address] {
            if (obsidian)
                openInObsidian(url, this);
            else if (!m_opener(url))
                setLinkError(QStringLiteral("Mirelo could not open this page at its source."));
        });
        line->addWidget(m_openButton);
    }
    line->addStretch(1);
    return row;
}

// Starts a new body and voids any cut still running, so an older result can't land on top of a
// newer one. The body on screen stays until placeBody() replaces it.
void KnowledgePageView::cutBody(const KnowledgePageContent &content, bool rebuilding)
{
    if (m_cutting)
        m_cutting->cancel();
    m_cutting.reset();
    const bool whole = !content.head;
    QString pageID = textOf(content.entry.id());
    // Short notes are cut at once, so the body is there when this returns. Longer ones go to a
    // worker to keep the window responsive, with m_cutting set until the result is placed.
    if (content.markdown.blocks.size() <= KnowledgeMarkdownView::cutOnWorkerFrom) {
        placeBody(m_cut(content.markdown.blocks, textOf(content.entry.title())), std::move(pageID), whole, rebuilding);
        return;
    }
    m_cutting = CancellationToken();
    m_cuttingWhole = whole;
    cutOnWorker(content.markdown.blocks, textOf(content.entry.title()), std::move(pageID), whole, *m_cutting);
}

QCoro::Task<> KnowledgePageView::cutOnWorker(QList<KnowledgeMarkdown::Block> blocks, QString title, QString pageID,
                                             bool whole, CancellationToken cancel)
{
    const QPointer<KnowledgePageView> self(this);
    // Held through a pointer: the result of an awaited future is copied out of it. The blocks go
    // with the work, so a note left meanwhile is freed on the worker.
    using Plan = KnowledgeMarkdownView::Plan;
    // The work gets copies of the cut function, blocks and title and never touches the view, which
    // may be destroyed meanwhile. The token isn't passed in: a cancelled cut runs to its end and
    // its plan is dropped.
    QFuture<std::shared_ptr<Plan>> cutting = QtConcurrent::run(
        KnowledgePageStore::markdownPool(), [cut = m_cut, blocks = std::move(blocks), title = std::move(title)] {
            return std::make_shared<Plan>(cut(blocks, title));
        });
    const std::shared_ptr<Plan> plan = co_await cutting;
    if (!self || cancel.isCancelled())
        co_return;
    // Whoever starts another cut cancels this token first, so past the check above m_cutting still
    // belongs to this cut and may be cleared.
    m_cutting.reset();
    placeBody(std::move(*plan), std::move(pageID), whole, false);
}

// Swaps the new body in for m_body, which is an empty placeholder after a rebuild() or the
// previous body otherwise. With rebuilding set it stops early, because rebuild() sets the spinner
// and sends the signal itself.
void KnowledgePageView::placeBody(KnowledgeMarkdownView::Plan plan, QString pageID, bool whole, bool rebuilding)
{
    // The reading place must be taken before the old view is deleted below. After a rebuild()
    // m_markdown is null and there is no place to keep.
    const std::optional<KnowledgeMarkdownView::Place> place =
        m_markdown ? std::optional(m_markdown->topPlace()) : std::nullopt;
    auto *view = new KnowledgeMarkdownView(std::move(plan), m_reader->source(), std::move(pageID), m_reader->listings());
    connect(view, &KnowledgeMarkdownView::linkActivated, this, &KnowledgePageView::openLink);
    // replaceWidget() hands back the old layout item, which the caller owns, and leaves the old
    // widget alive, so both are deleted here.
    delete m_column->replaceWidget(m_body, view);
    delete m_body;
    m_body = view;
    m_markdown = view;
    if (whole && m_showsHead) {
        m_showsHead = false;
        delete m_readingRest;
    }
    if (rebuilding)
        return;
    // Once the whole note is in, nothing is read any more, and the page moves up only once, here.
    m_spinner->setVisible(!whole && m_reader->isLoading());
    // Shown and laid out at its width before the place is taken back: a layout skips a widget that
    // has yet to show.
    view->show();
    m_scroll->widget()->layout()->activate();
    // The anchor is moved out first because scrollTo() clears m_pendingAnchor while still using
    // its argument. If only the head is in and lacks the heading, scrollTo() sets it pending again
    // for the whole note. An anchor goes before the old reading place.
    if (const std::optional<QString> anchor = std::exchange(m_pendingAnchor, std::nullopt))
        scrollTo(*anchor);
    else if (place)
        view->keepPlace(*place);
    Q_EMIT shownChanged();
}

// Builds the column anew for one of three states: content, a failed load, or neither yet. Content
// is tested first, so a page that has some shows no error banner.
void KnowledgePageView::rebuild()
{
    // A cut still running was meant for the body that is about to be removed.
    if (m_cutting)
        m_cutting->cancel();
    m_cutting.reset();
    emptyLayout(m_column);
    m_markdown = nullptr;
    m_readingRest = nullptr;
    m_showsHead = false;
    m_pinButton = nullptr;
    m_openButton = nullptr;
    m_column->addWidget(trail());
    m_spinner = new BusySpinner;
    m_spinner->setObjectName(QStringLiteral("loadingIndicator"));
    m_spinner->setVisible(m_reader->isLoading());
    m_column->addWidget(m_spinner);
    const auto linkErrorLabel = [this](qreal size) {
        m_linkErrorLabel = new ThemedLabel(m_linkError.value_or(QString()), MireloFont::ui(size), &ChromeColors<QColor>::danger, true);
        m_linkErrorLabel->setObjectName(QStringLiteral("linkError"));
        m_linkErrorLabel->setVisible(m_linkError.has_value());
        return m_linkErrorLabel.data();
    };

    if (const KnowledgePageContent *content = m_reader->content()) {
        auto *header = new QVBoxLayout;
        header->setSpacing(12);
        auto *title = new HeadingLabel(textOf(content->entry.title()), MireloFont::ui(22, QFont::DemiBold), 1);
        title->setObjectName(QStringLiteral("pageTitle"));
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(title);
        // Either part may be missing: with no time the line holds just the author, and with
        // neither it is empty.
        QStringList meta;
        if (content->updatedAt)
            meta.append(QStringLiteral("Updated ") + QLocale().toString(content->updatedAt->toLocalTime(), QLocale::ShortFormat));
        if (!content->author.isEmpty())
            meta.append(QStringLiteral("by ") + content->author);
        auto *changed = new ThemedLabel(meta.join(QLatin1Char(' ')), MireloFont::ui(11, QFont::Medium),
                                        &ChromeColors<QColor>::muted, false);
        changed->setObjectName(QStringLiteral("pageChanged"));
        header->addWidget(changed);
        header->addWidget(pinRow(*shownPin()));
        m_column->addLayout(header);

        if (!content->properties.isEmpty()) {
            auto *box = new RoundedFill(&ChromeColors<QColor>::ground, 6);
            box->setObjectName(QStringLiteral("properties"));
            auto *rows = new QVBoxLayout(box);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(0);
            for (qsizetype i = 0; i < content->properties.size(); ++i) {
                const VaultProperty &property = content->properties[i];
                auto *row = new QHBoxLayout;
                row->setContentsMargins(10, 10, 10, 10);
                row->setSpacing(16);
                auto *name = new ThemedLabel(property.name, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
                name->setFixedWidth(110);
                row->addWidget(name, 0, Qt::AlignTop);
                // A note's author writes its values, of any size.
                QWidget *value = BoundedText::wrapped(property.value, MireloFont::ui(12), &ChromeColors<QColor>::ink);
                value->setObjectName(QStringLiteral("propertyValue"));
                // The value may come back as something other than a label, depending on what
                // BoundedText chose, so the cast is tested.
                if (auto *label = qobject_cast<QLabel *>(value))
                    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                row->addWidget(value, 1, Qt::AlignTop);
                rows->addLayout(row);
                // Rules go between rows and not after the last one: three properties get two
                // rules.
                if (i + 1 < content->properties.size())
                    rows->addWidget(horizontalRule());
            }
            m_column->addWidget(box);
        }
        if (!content->tags.isEmpty()) {
            auto *tags = new QWidget;
            tags->setObjectName(QStringLiteral("tags"));
            auto *line = new QHBoxLayout(tags);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            for (const QString &tag : content->tags)
                line->addWidget(new Chip(QStringLiteral("#") + tag, [] { return currentChrome().chips.context; }, false));
            line->addStretch(1);
            m_column->addWidget(tags);
        }
        m_column->addWidget(linkErrorLabel(12));
        m_column->addWidget(horizontalRule());
        // An empty widget holds the body's position in the column, above the "reading the rest"
        // line, until placeBody() swaps the real view in.
        m_body = new QWidget;
        m_column->addWidget(m_body);
        m_showsHead = content->head;
        if (m_showsHead) {
            m_readingRest = new ThemedLabel(QStringLiteral("Reading the rest of this note\u2026"), MireloFont::ui(12),
                                            &ChromeColors<QColor>::muted, true);
            m_readingRest->setObjectName(QStringLiteral("readingRest"));
            m_column->addWidget(m_readingRest);
        }
    } else if (const KnowledgeLoadError *error = m_reader->error()) {
        auto *banner = new ErrorBanner(knowledgeFailureText(*error), knowledgeFailureDetail(*error),
                                       QStringLiteral("Try Again"), [this] { load(); });
        banner->setObjectName(QStringLiteral("errorBanner"));
        m_column->addWidget(banner);
        // A pinned page that fails to load keeps its buttons, so it can still be unpinned or
        // opened at its source.
        if (const std::optional<KnowledgePin> pin = storedPin())
            m_column->addWidget(pinRow(*pin));
        m_column->addWidget(linkErrorLabel(13));
    } else {
        // There is no label in this state, so setLinkError() must not find an old one.
        m_linkErrorLabel = nullptr;
    }
    m_column->addStretch(1);
    if (const KnowledgePageContent *content = m_reader->content()) {
        // Comes after the column is complete, because a short note is placed before this call
        // returns and needs the placeholder in the layout. The spinner is set afterwards, once it
        // is known whether a worker is still cutting.
        cutBody(*content, true);
        m_spinner->setVisible(m_reader->isLoading() || m_cutting);
    }
    m_heading.setTitle(PageTitle{pageTitle(), QString()});
    Q_EMIT shownChanged();
}

#include "moc_KnowledgePageView.cpp"
