/*
 * Builds the fixed parts of the page once, in the constructor, and draws the results column anew
 * from the browser store's state on each change the store reports. Typing goes to the store as its
 * query; a change of the store's request makes followRequest() drop the keyed load before it and
 * start another, which waits a little for a search and then runs load(). The Refresh, Try Again
 * and Load More buttons call load() directly, without the pause. The loads are coroutines that can
 * outlive the page, so they check that it still exists after a wait and before they touch it.
 */
#include "knowledge/views/KnowledgeBrowseView.h"

#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "shell/AppNavigation.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPainter>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <QPointer>

namespace v1 = mirelo::v1;

namespace {

// Pixels left free around a row's title on all four sides. EntryButton adds them and entryRow()
// takes them off again, so a change here moves no text.
constexpr int ringRoom = 4;

// The clickable part of a row: its title and, for a search result, the line that matched.
class EntryButton : public QAbstractButton
{
public:
    // The title and the snippet are child labels. The button's own text is set too, but
    // paintEvent() does not draw it.
    EntryButton(const QString &title, const QString &snippet)
    {
        setCursor(Qt::PointingHandCursor);
        setText(title);
        setAccessibleName(title);
        auto *column = new QVBoxLayout(this);
        // Room for the focus ring around the title; the row's margins give it back.
        column->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
        column->setSpacing(5);
        column->addWidget(new ThemedLabel(title, MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, true));
        if (!snippet.isEmpty()) {
            auto *line = new ThemedLabel(snippet, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
            line->setObjectName(QStringLiteral("snippet"));
            // Holds a long snippet to three lines of its own font: at a line spacing of 15 pixels
            // it gets at most 45.
            line->setMaximumHeight(3 * line->fontMetrics().lineSpacing());
            column->addWidget(line);
        }
    }

protected:
    // The row's box draws the row; the button draws only the ring of the keyboard's focus.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFocusRing(painter, this, QRectF(rect()), 4);
    }

    // A row opens with Return as a link does, as well as with Space as a button does.
    void keyPressEvent(QKeyEvent *event) override
    {
        // click() fires on the press itself, while Space goes to the base class, which clicks on
        // release.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

} // namespace

// The source, the parent's id and the shown texts are moved into the members, so the body has to
// read them from m_browser and m_shown; the parameters no longer hold them.
KnowledgeBrowseView::KnowledgeBrowseView(Stores stores, KnowledgeSource source, QString parentID, Shown shown,
                                         QWidget *parent)
    : QWidget(parent)
    , m_navigation(stores.navigation)
    , m_connections(stores.connections)
    , m_browser(new KnowledgeBrowserStore(stores.account, std::move(source), std::move(parentID),
                                          stores.listings, this))
    , m_shown(std::move(shown))
    , m_search(new QLineEdit)
    , m_results(new QVBoxLayout)
{
    setObjectName(QStringLiteral("knowledgeBrowseView"));
    // At the source's top there is no parent title and the source's own name heads the page;
    // inside a container "Guides" of a source "Team" the heading is "Guides".
    const QString title = m_shown.parentTitle.isEmpty() ? m_shown.sourceTitle : m_shown.parentTitle;
    m_heading.setTitle(PageTitle{title, QString()});

    auto *column = new QVBoxLayout;
    column->setSpacing(18);
    if (!m_browser->parentID().isEmpty()) {
        // Back to the source's top, not to the container above this one.
        auto *back = new QHBoxLayout;
        back->setSpacing(4);
        back->addWidget(new ThemedLabel(QStringLiteral("‹"), MireloFont::ui(13), &ChromeColors<QColor>::accent, false));
        auto *link = new LinkButton(m_shown.sourceTitle);
        link->setObjectName(QStringLiteral("backLink"));
        connect(link, &QAbstractButton::clicked, this, [this] { m_navigation.setSelection(sourceItem(m_browser->source())); });
        back->addWidget(link);
        back->addStretch(1);
        column->addLayout(back);
    }
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    // The cast brings both marks to one pointer type, which the conditional expression needs.
    header->addWidget(m_shown.provider ? static_cast<QWidget *>(providerMark(*m_shown.provider, 24)) : vaultMark(24));
    auto *titleLabel = headingText(title, 20);
    titleLabel->setObjectName(QStringLiteral("browseTitle"));
    header->addWidget(titleLabel);
    header->addStretch(1);
    m_refresh = new StyledButton(QStringLiteral("Refresh"), ButtonKind::secondary, 28);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { load(false); });
    header->addWidget(m_refresh);
    column->addLayout(header);
    auto *detail = bodyText(m_shown.detail, &ChromeColors<QColor>::muted);
    detail->setObjectName(QStringLiteral("browseDetail"));
    column->addWidget(detail);

    auto *searchBox = new RoundedFill(&ChromeColors<QColor>::ground, 6);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 10, 10, 10);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolMark(QStringLiteral("magnifyingglass"), 13, &ChromeColors<QColor>::muted));
    m_search->setFrame(false);
    m_search->setFont(MireloFont::ui(13));
    m_search->setPlaceholderText(QStringLiteral("Search ") + m_shown.sourceTitle);
    m_search->setAccessibleName(QStringLiteral("Search ") + m_shown.sourceTitle);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    searchRow->addWidget(m_search, 1);
    auto *clear = new StyledButton(QStringLiteral("Clear Search"), ButtonKind::quiet, 22);
    clear->setSymbol(QStringLiteral("xmark.circle.fill"));
    clear->setObjectName(QStringLiteral("clearSearch"));
    // Emptying the field is enough: its textChanged signal carries the empty text to the store, as
    // typing does.
    connect(clear, &QAbstractButton::clicked, this, [this] { m_search->clear(); });
    m_clear = clear;
    m_clear->setVisible(false);
    searchRow->addWidget(m_clear);
    column->addWidget(searchBox);

    m_results->setSpacing(18);
    m_results->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_results);
    column->addStretch(1);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(centredScrollingColumn(column, 760, QMargins(32, 32, 32, 32)));

    connect(m_search, &QLineEdit::textChanged, m_browser, &KnowledgeBrowserStore::setQuery);
    connect(m_browser, &KnowledgeBrowserStore::queryChanged, this, [this] {
        // Text that was typed is already in the field. Setting it again would put the cursor at
        // the end, in the middle of the user's editing, so the field is written only when the
        // store's query differs.
        if (m_search->text() != m_browser->query())
            m_search->setText(m_browser->query());
        // This looks at the untrimmed query: two blanks in the field still show the button, though
        // rebuild() trims them and treats them as no search.
        m_clear->setVisible(!m_browser->query().isEmpty());
    });
    connect(m_browser, &KnowledgeBrowserStore::changed, this, [this] {
        // Goes before rebuild(), because without a search text the load begins inside this call,
        // and the results should be drawn from the state after that.
        followRequest();
        rebuild();
    });
    // Draws the state before any load; the first load waits for showEvent().
    rebuild();
}

KnowledgeBrowseView::~KnowledgeBrowseView()
{
    // A keyed load that wakes from its pause after this finds its token cancelled and stops before
    // it calls load().
    if (m_keyedLoad)
        m_keyedLoad->cancel();
}

void KnowledgeBrowseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the page is hidden and shown. Only the first one starts
    // loading, so coming back keeps the rows that are there.
    if (!m_started) {
        m_started = true;
        followRequest();
    }
}

void KnowledgeBrowseView::followRequest()
{
    // Changes before the first show are not lost: showEvent() calls this again and takes the
    // request as it stands then.
    if (!m_started)
        return;
    const KnowledgeBrowserStore::Request request = m_browser->request();
    // The store also reports changes that leave the request as it was; those must not start
    // another load.
    if (m_keyedRequest == request)
        return;
    // Noted before keyedLoad() runs, since that starts at once: if the store reports a change
    // during it, the nested call finds the request known and returns.
    m_keyedRequest = request;
    if (m_keyedLoad)
        m_keyedLoad->cancel();
    // A new token for each request, as the old one stays cancelled. The coroutine gets a copy, and
    // the member is kept to cancel it later.
    m_keyedLoad = CancellationToken();
    keyedLoad(request, *m_keyedLoad);
}

// Takes its arguments by value because it goes on after followRequest() has returned, when that
// method's local request is gone.
QCoro::Task<> KnowledgeBrowseView::keyedLoad(KnowledgeBrowserStore::Request request, CancellationToken cancel)
{
    const QPointer<KnowledgeBrowseView> self(this);
    // Typing loads once, a moment after the last change of the trimmed text.
    if (!request.query.isEmpty()) {
        // With a pause of 250 ms, letters typed at 0, 100 and 200 ms cancel the first two waits,
        // and one load starts at 450 ms. An empty text skips the pause, so opening a level or
        // clearing the search loads at once.
        auto pause = sleepFor(searchPause, cancel);
        co_await std::move(pause);
    }
    // During the pause the page may have been destroyed or a newer request may have taken over.
    // The token is the coroutine's own copy, so this check reads no member of the page.
    if (!self || cancel.isCancelled())
        co_return;
    co_await load(false);
}

QCoro::Task<> KnowledgeBrowseView::load(bool more)
{
    const QPointer<KnowledgeBrowseView> self(this);
    // Taken before the wait, since m_connections can't be reached through a page that is gone by
    // then.
    const QPointer<ConnectionsStore> connections(&m_connections);
    // The store is a child of this page, so below it may be used only after `self` has been found
    // alive.
    KnowledgeBrowserStore *browser = m_browser;
    auto loading = more ? browser->loadMore() : browser->reload();
    co_await std::move(loading);
    // Success needs nothing more here, as the store's signal redraws the page. A failure that is
    // no longer current belongs to an earlier state and is left alone too.
    if (!self || !connections || !browser->isCurrent() || !browser->failure())
        co_return;
    // Null when the failure is of another kind than a ServerError; such a failure is only shown by
    // rebuild().
    const auto *server = std::get_if<ServerError>(&*browser->failure());
    if (server && server->reason == QLatin1String("link_required")) {
        auto refreshing = connections->refreshKnowledge();
        co_await std::move(refreshing);
    }
}

// A page opens as a page unless its children are asked for; an entry that is no page opens as a
// container whatever asContainer says.
void KnowledgeBrowseView::open(const v1::KnowledgeEntry &entry, bool asContainer)
{
    const KnowledgeSource &source = m_browser->source();
    if (entry.is_page() && !asContainer)
        m_navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{source, textOf(entry.id()), std::nullopt}});
    else
        m_navigation.setSelection(SidebarItem{SidebarItem::KnowledgeContainer{source, textOf(entry.id()), textOf(entry.title())}});
}

QWidget *KnowledgeBrowseView::entryRow(const v1::KnowledgeEntry &entry)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("entryRow"));
    auto *line = new QHBoxLayout(row);
    // 14 - 4 here and 4 inside the button put the title 14 pixels from the row's top, and 12 - 4 +
    // 4 keeps it 12 from the mark. The left margin stays at 14, since the mark there has no ring.
    line->setContentsMargins(14, 14 - ringRoom, 14, 14 - ringRoom);
    line->setSpacing(12 - ringRoom);
    line->addWidget(new SymbolMark(entry.is_page() ? QStringLiteral("doc.text") : QStringLiteral("folder"), 14,
                                   &ChromeColors<QColor>::muted));
    auto *button = new EntryButton(textOf(entry.title()), textOf(entry.snippet()));
    button->setObjectName(QStringLiteral("entryButton"));
    // The lambda keeps a copy of the entry, because the store's rows may be replaced while this
    // button still exists.
    connect(button, &QAbstractButton::clicked, this, [this, entry] { open(entry, false); });
    line->addWidget(button, 1);
    // Only pages of a cloud source get this second button. A folder already opens as a container
    // from its title, and a page of a vault has no children to list.
    if (entry.is_page() && m_shown.provider) {
        auto *children = new StyledButton(QStringLiteral("Browse child pages"), ButtonKind::quiet, 28);
        children->setSymbol(QStringLiteral("chevron.right"));
        children->setObjectName(QStringLiteral("browseChildren"));
        children->setToolTip(QStringLiteral("Browse child pages"));
        children->setAccessibleName(QStringLiteral("Browse children of ") + textOf(entry.title()));
        connect(children, &QAbstractButton::clicked, this, [this, entry] { open(entry, true); });
        line->addWidget(children);
    }
    return row;
}

// Replaces the whole results column. The parts do not exclude one another: while a further page
// loads, the spinner stands above the rows already there and Load More is disabled.
void KnowledgeBrowseView::rebuild()
{
    emptyLayout(m_results);
    // Reset by hand, so that loadMoreButton() gives null when no new button is made below,
    // whenever the old one is really deleted.
    m_loadMore = nullptr;
    const bool current = m_browser->isCurrent();
    const bool busy = m_browser->busy();
    m_refresh->setEnabled(current && !busy);
    const QString query = m_browser->query().trimmed();

    if (current && m_browser->failure()) {
        const KnowledgeLoadError &failure = *m_browser->failure();
        // A failed further page is asked again; a failed first page loads afresh.
        const bool more = !m_browser->cursor().isEmpty();
        auto *banner = new ErrorBanner(knowledgeFailureText(failure), knowledgeFailureDetail(failure),
                                       QStringLiteral("Try Again"), [this, more] { load(more); });
        banner->setObjectName(QStringLiteral("errorBanner"));
        m_results->addWidget(banner);
    }
    // Rows that are not current count as loading: they are hidden below and the spinner takes
    // their place.
    if (!current || busy) {
        auto *spinner = new BusySpinner;
        spinner->setObjectName(QStringLiteral("loadingIndicator"));
        m_results->addWidget(spinner);
    }
    const std::vector<v1::KnowledgeEntry> &rows = m_browser->rows();
    if (current && !busy && !m_browser->failure() && rows.empty()) {
        // A page may come back without rows while a cursor remains, so it is too early to say that
        // nothing matches.
        if (!m_browser->cursor().isEmpty()) {
            auto *more = bodyText(QStringLiteral("There are more pages to check. Choose Load More to continue."),
                                  &ChromeColors<QColor>::muted);
            more->setObjectName(QStringLiteral("emptyState"));
            m_results->addWidget(more);
        } else if (!query.isEmpty()) {
            auto *clear = new StyledButton(QStringLiteral("Clear Search"), ButtonKind::secondary, 28);
            connect(clear, &QAbstractButton::clicked, this, [this] { m_search->clear(); });
            auto *empty = new EmptyStateView(QStringLiteral("No page matches “") + query + QStringLiteral("”"),
                                             QStringLiteral("Try fewer words, or search another knowledge base."), {clear});
            empty->setObjectName(QStringLiteral("emptyState"));
            m_results->addWidget(empty);
        } else {
            // An empty optional equals no provider, so a vault gets the second message.
            const QString message = m_shown.provider == v1::PROVIDER_NOTION
                                        ? QStringLiteral("Renew access in Knowledge Base settings to share more pages from Notion.")
                                        : QStringLiteral("This location has no pages your account can read.");
            auto *empty = new EmptyStateView(QStringLiteral("No pages here"), message);
            empty->setObjectName(QStringLiteral("emptyState"));
            m_results->addWidget(empty);
        }
    }
    // Rows stay in sight during a load and beside an error banner, as long as they are current.
    if (current && !rows.empty()) {
        auto *list = new RoundedFill(&ChromeColors<QColor>::ground, 8);
        list->setObjectName(QStringLiteral("entries"));
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const v1::KnowledgeEntry &entry : rows) {
            column->addWidget(entryRow(entry));
            column->addWidget(horizontalRule());
        }
        m_results->addWidget(list);
    }
    if (current && !m_browser->cursor().isEmpty()) {
        m_loadMore = new StyledButton(QStringLiteral("Load More"), ButtonKind::secondary, 28);
        m_loadMore->setObjectName(QStringLiteral("loadMore"));
        m_loadMore->setEnabled(!busy);
        connect(m_loadMore, &QAbstractButton::clicked, this, [this] { load(true); });
        m_results->addWidget(m_loadMore, 0, Qt::AlignLeft);
    }
    if (m_browser->reachedSearchLimit()) {
        auto *limit = bodyText(QStringLiteral("Showing up to 50 matching notes. Refine your search to find another note."),
                               &ChromeColors<QColor>::muted);
        limit->setObjectName(QStringLiteral("searchLimit"));
        m_results->addWidget(limit);
    }
    // Sent last, so that a listener finds the new widgets and the new loadMoreButton().
    Q_EMIT shownChanged();
}

#include "moc_KnowledgeBrowseView.cpp"
