/*
 * Draws the add-repositories page into one scrolling column and draws it again whenever the
 * folder, account or connections store signals a change. An import takes the whole column, and its
 * card is updated in place; in the other states the column is emptied and built anew. Because new
 * widgets have no final position until the layout has run, every scroll movement is put off with a
 * zero timer. Two remembered values, the last addition's id and the last opening folder, decide
 * whether a redraw also moves the view. Button presses go to the stores, whose signals then bring
 * the page up to date.
 */
#include "repositories/AddRepositoriesView.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "repositories/AddRepositoriesTexts.h"
#include "repositories/CardPieces.h"
#include "repositories/FolderAdditionCard.h"
#include "repositories/FolderImportCard.h"
#include "repositories/PictureButton.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/ScrollingColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// A section card: a titled column on the ground colour, roomier in full size than in compact.
QWidget *sectionCard(const QString &title, bool compact, QVBoxLayout **column)
{
    // The card is returned without a parent; the caller must put it into a layout, which gives it
    // an owner. The column for its contents comes back through `column` and already holds the
    // title.
    auto *card = new RoundedPanel(10, &ChromeColors<QColor>::ground, &ChromeColors<QColor>::hairline);
    auto *items = new QVBoxLayout(card);
    items->setContentsMargins(QMargins(1, 1, 1, 1) * (compact ? 16 : 20));
    items->setSpacing(compact ? 10 : 12);
    items->setAlignment(Qt::AlignTop);
    items->addWidget(new ThemedLabel(title, compact ? MireloFont::semibold13() : MireloFont::semibold15(),
                                     &ChromeColors<QColor>::ink, true));
    *column = items;
    return card;
}

ThemedLabel *wrappedText(const QString &text, ChromeRole colour)
{
    return new ThemedLabel(text, MireloFont::regular13(), colour, true);
}

} // namespace

AddRepositoriesView::AddRepositoriesView(AppStore &store, ConnectionsStore &connections,
                                         QList<v1::Provider> providers, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_connections(connections)
    , m_providers(std::move(providers))
    , m_column(new QVBoxLayout)
    , m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("addRepositoriesView"));
    m_heading.setTitle(PageTitle{QStringLiteral("Add Repositories"), QString()});
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    frame->addWidget(centredScrollingColumn(m_column, 600, QMargins(32, 32, 32, 32), m_scroll));

    // One loop serves several signals because their member pointers have the same type; a signal
    // with other parameters would need a connect of its own.
    for (const auto changed : {&FolderStore::folderAdditionChanged, &FolderStore::runningImportChanged})
        connect(&store.folderStore(), changed, this, &AddRepositoriesView::rebuild);
    // Whether the running import belongs to the current workspace depends on who is signed in.
    connect(&store.account(), &AccountStore::stateChanged, this, &AddRepositoriesView::rebuild);
    for (const auto changed : {&ConnectionsStore::connectionsChanged, &ConnectionsStore::flowChanged,
                               &ConnectionsStore::messageChanged})
        connect(&connections, changed, this, &AddRepositoriesView::rebuild);

    // What is already there when the page opens counts as seen, so the first `rebuild` does not
    // scroll to an old addition or glide to a row that is already opening. Both values must
    // therefore be set before that call.
    if (const std::optional<FolderAddition> &addition = store.folderStore().folderAddition())
        m_additionID = addition->id;
    if (const std::optional<FolderImport> import = store.folderStore().currentImport())
        m_openingFolder = import->openingFolder();
    rebuild();
}

PageHeading *AddRepositoriesView::pageHeading()
{
    // The heading is a member of the page: the caller must not delete it or keep the pointer
    // longer than the page lives.
    return &m_heading;
}

void AddRepositoriesView::rebuild()
{
    if (const std::optional<FolderImport> import = m_store.folderStore().currentImport()) {
        // An existing card takes the new progress instead of being replaced. Its rows stay valid
        // for a glide that is under way, and the scroll position is not lost at each step.
        if (m_importCard) {
            m_importCard->setProgress(*import);
        } else {
            clearLayout(m_column);
            m_importCard = new FolderImportCard(m_store, *import);
            m_column->addWidget(m_importCard);
            m_column->addStretch(1);
        }
        followOpeningRow();
        return;
    }
    // The pointer is dropped before the column is cleared, so the next import builds a new card
    // instead of writing to the removed one. Forgetting the opening folder lets that import scroll
    // to its first row even if the folder is the same as before.
    m_importCard = nullptr;
    m_openingFolder.reset();

    // A change of the connections redraws the page under the reader, who keeps the place.
    const int place = m_scroll->verticalScrollBar()->value();
    // The scroll position has to be read before this, since an emptied column shortens the scroll
    // range and the bar pulls its value back into it.
    clearLayout(m_column);
    const std::optional<FolderAddition> &addition = m_store.folderStore().folderAddition();
    if (addition) {
        auto *card = new FolderAdditionCard(m_store, *addition);
        m_column->addWidget(card);
        auto *heading = new QVBoxLayout;
        heading->setContentsMargins(0, 16, 0, 0);
        heading->setSpacing(4);
        heading->addWidget(new ThemedLabel(QStringLiteral("Add more repositories"), MireloFont::semibold15(),
                                           &ChromeColors<QColor>::ink, true));
        heading->addWidget(wrappedText(QStringLiteral("Link the provider that hosts your code, or add other "
                                                      "repositories from this computer."),
                                       &ChromeColors<QColor>::muted));
        m_column->addLayout(heading);
        if (QWidget *shown = banner())
            m_column->addWidget(shown);
        buildSections(true);
        // Only an addition with a new id moves the view to its card. A redraw for another reason,
        // such as a changed connection, finds the same id and puts the reader back at the old
        // place.
        if (m_additionID != addition->id) {
            m_additionID = addition->id;
            scrollToAddition(card);
        } else {
            // At this moment the scroll range still belongs to the old contents, and `setValue`
            // would cut the place to fit it; the timer runs once control is back in the event
            // loop.
            QTimer::singleShot(0, m_scroll, [scroll = m_scroll, place] { scroll->verticalScrollBar()->setValue(place); });
        }
    } else {
        m_column->addWidget(new ThemedLabel(QStringLiteral("Add your repositories"), MireloFont::semibold20(),
                                            &ChromeColors<QColor>::ink, true));
        m_column->addWidget(wrappedText(QStringLiteral("Link the provider that hosts your code, or add repositories "
                                                       "from this computer. You can do both."),
                                        &ChromeColors<QColor>::ink2));
        if (QWidget *shown = banner())
            m_column->addWidget(shown);
        buildSections(false);
        QTimer::singleShot(0, m_scroll, [scroll = m_scroll, place] { scroll->verticalScrollBar()->setValue(place); });
    }
    m_column->addStretch(1);
}

// Returns a new widget without a parent for the caller to add to the column, or null when the
// connections store has no message.
QWidget *AddRepositoriesView::banner() const
{
    const std::optional<ConnectionsStore::Message> &message = m_connections.message();
    if (!message)
        return nullptr;
    auto *banner = new MessageBanner(message->text, message->isError);
    banner->setObjectName(QStringLiteral("addRepositoriesBanner"));
    return banner;
}

// Builds both cards first and places them last: below each other in full size, side by side with
// equal widths in compact. The compact form drops the explanations, because the heading above it
// already gives them.
void AddRepositoriesView::buildSections(bool compact)
{
    QVBoxLayout *providers = nullptr;
    QWidget *providerCard = sectionCard(QStringLiteral("Link a provider"), compact, &providers);
    providerCard->setObjectName(QStringLiteral("providerSection"));
    QVBoxLayout *local = nullptr;
    QWidget *localCard = sectionCard(QStringLiteral("Local repositories"), compact, &local);
    localCard->setObjectName(QStringLiteral("localSection"));

    if (!compact) {
        providers->addWidget(wrappedText(QStringLiteral("Connect Bitbucket, GitHub, or GitLab to find repositories "
                                                        "your account can read."),
                                         &ChromeColors<QColor>::ink2));
        local->addWidget(wrappedText(QStringLiteral("Choose a Git repository, or a parent folder to add the "
                                                    "repositories inside it."),
                                     &ChromeColors<QColor>::ink2));
    }
    for (const v1::Provider provider : std::as_const(m_providers))
        providers->addWidget(providerButton(provider, compact), 0, Qt::AlignLeft);

    const QString addLocal = QStringLiteral("Add Local Repositories…");
    // The two button classes have different pointer types, so one side is cast to their common
    // base for the conditional to have a type.
    QAbstractButton *addButton = compact
        ? static_cast<QAbstractButton *>(new StyledButton(addLocal, ButtonKind::secondary, 28))
        : new PictureButton(addLocal, {.image = QString(), .symbol = QStringLiteral("folder.badge.plus"), .size = 15}, ButtonKind::primary);
    addButton->setObjectName(QStringLiteral("addLocalRepositories"));
    // The outcome is reported on this page, so the chosen repository's own page does not open.
    connect(addButton, &QAbstractButton::clicked, &m_store, [store = &m_store] { store->folderStore().chooseFolders(false); });
    local->addWidget(addButton, 0, Qt::AlignLeft);

    if (!compact) {
        m_column->addWidget(providerCard);
        m_column->addWidget(localCard);
        return;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(providerCard, 1, Qt::AlignTop);
    row->addWidget(localCard, 1, Qt::AlignTop);
    m_column->addLayout(row);
}

QWidget *AddRepositoriesView::providerButton(v1::Provider provider, bool compact)
{
    // The flow is optional and may be at another step, so its presence is tested before the step
    // is read. A waiting flow holds back the buttons of all providers, not only its own.
    const bool waiting = m_connections.flow() && std::holds_alternative<FlowSteps::Waiting>(*m_connections.flow());
    const ProviderButtonLook look = providerButtonLook(provider, m_connections.connection(provider), waiting);
    auto *button = new PictureButton(look.label, {.image = providerImageName(provider), .symbol = QString(), .size = compact ? 13.0 : 16.0},
                                     ButtonKind::secondary);
    button->setObjectName(QStringLiteral("providerButton"));
    button->setFillsWidth(!compact);
    button->setToolTip(look.help);
    button->setEnabled(look.enabled);
    ConnectionsStore *connections = &m_connections;
    // The choice between connecting and linking is fixed when the button is made. That holds
    // because a changed connection redraws the page and replaces the button. The lambda captures
    // the store and not the page, so it needs nothing from the page when it runs.
    connect(button, &QAbstractButton::clicked, connections, [connections, provider, connects = look.connects] {
        if (connects)
            connections->beginConnect(provider);
        else
            connections->link(provider, QString());
    });
    return button;
}

void AddRepositoriesView::scrollToAddition(QWidget *card)
{
    // A glide that is still running would keep writing to the scroll bar and override the jump
    // below.
    if (m_glide)
        m_glide->stop();
    // The card is the timer's context: if another redraw deletes it first, the call is dropped and
    // the captured pointer is never used. The card's top, measured in the scrolled widget, is the
    // scroll value that brings it to the upper edge.
    QTimer::singleShot(0, card, [scroll = m_scroll, card] {
        scroll->verticalScrollBar()->setValue(card->mapTo(scroll->widget(), QPoint(0, 0)).y());
    });
}

// Needs `m_importCard` to be set, so `rebuild` calls it only in the import branch. Progress that
// leaves the opening folder unchanged returns early and does not disturb a reader who has scrolled
// away.
void AddRepositoriesView::followOpeningRow()
{
    const std::optional<QUrl> opening = m_importCard->progress().openingFolder();
    if (opening == m_openingFolder)
        return;
    // An empty value is stored too, so a folder that opens after a pause counts as a change.
    m_openingFolder = opening;
    if (!opening)
        return;
    QTimer::singleShot(0, m_importCard, [this, scroll = m_scroll, card = m_importCard, folder = *opening] {
        // The row is looked up when the timer fires, not when it is set, because the card may have
        // changed its rows in between; without a row nothing moves.
        QWidget *row = card->row(folder);
        if (!row)
            return;
        QScrollBar *bar = scroll->verticalScrollBar();
        const int centre = row->mapTo(scroll->widget(), QPoint(0, row->height() / 2)).y();
        // Puts the row's middle at the middle of the visible part. A row 36 high at 500 has its
        // centre at 518, and with 400 visible the target is 318. Near either end the clamp keeps
        // the target within the bar's range.
        const int target = std::clamp(centre - scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
        // No start value is set, so the glide begins at the bar's value at that moment, even
        // halfway through an earlier glide.
        auto *glide = new QPropertyAnimation(bar, "value", bar);
        glide->setDuration(250);
        glide->setEasingCurve(QEasingCurve::InOutQuad);
        glide->setEndValue(target);
        // The earlier glide must stop before the new one is stored, or two animations would write
        // to the same bar. A stopped or finished glide deletes itself, and the guarded pointer
        // then becomes null.
        if (m_glide)
            m_glide->stop();
        m_glide = glide;
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

#include "moc_AddRepositoriesView.cpp"
