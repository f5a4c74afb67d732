// The reader of one knowledge page, a cloud page or a vault note: the trail back to its source, its
// title, when and by whom it changed, the Pin and "Open in" buttons, a note's properties and tags,
// and the body. It handles every link the body opens: another page navigates, a heading scrolls, a
// link between notes is resolved on disk, a web address goes to the browser, and anything else
// leaves one line on the page. One view and its page store live for one selection.
#pragma once

#include "app/SidebarItem.h"
#include "core/Async.h"
#include "knowledge/KnowledgePageStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "ui/PageHeading.h"

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

class AccountStore;
class AppNavigation;
class ConnectionsStore;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class StyledButton;
class VaultListings;

// Cuts a note's blocks into the plan its Markdown view is built from; a long note's on a worker.
using MarkdownCut = std::function<KnowledgeMarkdownView::Plan(const QList<KnowledgeMarkdown::Block> &, const QString &title)>;

// Hands an address to the desktop and answers whether it went.
using UrlOpener = std::function<bool(const QUrl &)>;
// The desktop's opener of web addresses with a host.
bool openOutsideUrl(const QUrl &url);

class KnowledgePageView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    struct Stores {
        AppNavigation &navigation;
        AccountStore &account;
        ConnectionsStore &connections;
        KnowledgePinsStore &pins;
        // The kept vault listings; without them each opening walks the vault.
        VaultListings *listings = nullptr;
    };

    // `provider` is none for a vault. Nothing loads until the view is shown.
    KnowledgePageView(Stores stores, KnowledgeSource source, QString pageID, QString sourceTitle,
                      std::optional<mirelo::v1::Provider> provider, QWidget *parent = nullptr);
    ~KnowledgePageView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    KnowledgePageStore &reader() { return *m_reader; }
    void setOpener(UrlOpener opener) { m_opener = std::move(opener); }
    void setCut(MarkdownCut cut) { m_cut = std::move(cut); }

    // The title the window shows: the page's, else the stored pin's, else the source's.
    QString pageTitle() const;
    const std::optional<QString> &linkError() const { return m_linkError; }
    // The pin of the shown page, or the stored pin of the requested one while it cannot be shown.
    std::optional<KnowledgePin> shownPin() const;
    // The address at the page's source that the "Open in" button opens; none hides the button.
    static std::optional<QUrl> externalAddress(const KnowledgePin &pin);

    // What a followed link does; public so that the body and tests reach the same path.
    void openLink(const QUrl &url);
    // Loads the page afresh, as "Try Again" does.
    QCoro::Task<> load();

    KnowledgeMarkdownView *markdownView() const { return m_markdown; }
    QScrollArea *scrollArea() const { return m_scroll; }
    StyledButton *pinButton() const { return m_pinButton; }
    StyledButton *openButton() const { return m_openButton; }

Q_SIGNALS:
    // The shown state changed: loaded, failed, a link message, the pin.
    void shownChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<Account> currentAccount() const;
    std::optional<KnowledgePin> storedPin() const;
    void rebuild();
    void followReader();
    void followAccount();
    void setLinkError(std::optional<QString> message);
    // Cuts the content's body, and puts it in place of the body shown or the room kept for it.
    void cutBody(const KnowledgePageContent &content, bool rebuilding);
    QCoro::Task<> cutOnWorker(QList<KnowledgeMarkdown::Block> blocks, QString title, QString pageID, bool whole,
                              CancellationToken cancel);
    // After a rebuild, the page lays the body out with the rest of it. Later, the body is laid out
    // at once, and the whole note takes its head's place with the reader where they were.
    void placeBody(KnowledgeMarkdownView::Plan plan, QString pageID, bool whole, bool rebuilding);
    void scrollTo(const QString &anchor);
    void placeScrollTarget();
    void navigate(SidebarItem item);
    QWidget *pinRow(const KnowledgePin &pin);
    QWidget *trail();
    QCoro::Task<> resolveVaultLink(QUrl folder, QUrl link, QString entryID, std::optional<Account> account,
                                   std::optional<SidebarItem> selection);

    AppNavigation &m_navigation;
    AccountStore &m_account;
    ConnectionsStore &m_connections;
    KnowledgePinsStore &m_pins;
    KnowledgePageStore *m_reader;
    QString m_sourceTitle;
    std::optional<mirelo::v1::Provider> m_provider;
    UrlOpener m_opener = openOutsideUrl;
    PageHeading m_heading;
    std::optional<QString> m_linkError;
    // The entry id last seen, to tell a newly loaded page from a redraw.
    std::optional<std::string> m_entryID;
    // The account the last load ran for; none before the first.
    std::optional<std::optional<Account>> m_loadedFor;
    std::optional<CancellationToken> m_loadToken;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QPointer<KnowledgeMarkdownView> m_markdown;
    // The shown body, or the room kept for one until it is cut.
    QPointer<QWidget> m_body;
    MarkdownCut m_cut = &KnowledgeMarkdownView::plan;
    // The cut on a worker, and whether it is of the whole note.
    std::optional<CancellationToken> m_cutting;
    bool m_cuttingWhole = false;
    QPointer<QLabel> m_linkErrorLabel;
    QPointer<StyledButton> m_pinButton;
    QPointer<StyledButton> m_openButton;
    QPointer<QWidget> m_spinner;
    QPointer<QWidget> m_scrollTarget;
    // The body shows only a long note's head, and says that the rest is being read.
    bool m_showsHead = false;
    QPointer<QLabel> m_readingRest;
    // A heading asked for beyond the head, to scroll to once the whole note is in.
    std::optional<QString> m_pendingAnchor;
    // What the body was built for: a page and its id, or a failure.
    using ShownKey = std::tuple<bool, std::string, bool>;
    std::optional<ShownKey> m_shownKey;
};
