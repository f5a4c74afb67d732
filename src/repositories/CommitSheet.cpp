/*
 * Fetches one commit and lays it out for reading. The constructor puts the host link in the footer
 * and starts load(), which renders the progress state, waits for the store's answer and renders
 * again with either a result or an error. render() decides what to show from m_result and m_error
 * alone, so a change to either is seen only after another call to it. The texts come from
 * CommitTexts, and each changed file gets a card from fileCard().
 */
#include "repositories/CommitSheet.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "connections/PullRequestsStore.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "repositories/CommitTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

const QString kSourceUnavailable =
    QStringLiteral("This commit is no longer in the repository. Mirelo keeps no copy of the code.");

// Accepts only a well-formed http or https address that names a host. An ftp address fails on its
// scheme, and a commit sent without an address fails too, which keeps the link hidden.
bool opensOnHost(const std::string &address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

} // namespace

// The link's label reads m_choice and not `choice`, which has been moved from by then; this relies
// on m_choice being declared before m_link.
CommitSheet::CommitSheet(CommitChoice choice, ConnectionsStore *connections, QWidget *parent)
    : ReadingSheet(parent)
    , m_choice(std::move(choice))
    , m_connections(connections)
    , m_link(new LinkButton(QStringLiteral("Open on ") + ConnectionLabels::provider(m_choice.key.provider)))
{
    setObjectName(QStringLiteral("commitSheet"));
    setWindowTitle(QStringLiteral("Commit"));
    m_link->setObjectName(QStringLiteral("commitHostLink"));
    m_link->setFont(MireloFont::ui(12));
    m_link->hide();
    footer()->insertWidget(0, m_link);
    // The server's address for the commit's page, opened as sent; the client never builds one.
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        if (m_result)
            openExternalUrl(QString::fromStdString(m_result->commit.url()), this);
    });
    load();
}

QCoro::Task<> CommitSheet::load()
{
    m_error.reset();
    render();
    if (!m_connections)
        co_return;
    // The sheet can be destroyed while the request is out. This guard lives in the coroutine's own
    // frame, so it can be tested after the wait without touching the sheet; the member accesses
    // below depend on that test.
    const QPointer<CommitSheet> alive(this);
    auto asking = m_connections->pullRequestsStore().commit(m_choice.key, m_choice.sha);
    auto answered = co_await std::move(asking);
    if (!alive)
        co_return;
    if (answered) {
        m_result = Loaded{answered->commit(), ParsedFileDiff::parse(QByteArray::fromStdString(answered->unified_diff()))};
    } else if (answered.error().reason == QStringLiteral("source_unavailable")) {
        m_error = kSourceUnavailable;
    } else {
        m_error = answered.error().message;
    }
    render();
}

void CommitSheet::render()
{
    // Set before the early returns, so the link is hidden during progress and after an error as
    // well as for an address that opensOnHost() refuses.
    m_link->setVisible(!m_error && m_result && opensOnHost(m_result->commit.url()));
    // An error wins over a result; with neither, the sheet shows progress.
    if (m_error) {
        showError(*m_error);
        return;
    }
    if (!m_result) {
        showProgress();
        return;
    }
    const v1::Commit &commit = m_result->commit;
    QVBoxLayout *column = startResult();
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    // A title of megabytes shows its first characters; the body below shows the rest on demand.
    const QString wholeTitle = CommitTexts::title(commit);
    const QString shownTitle = BoundedText::preview(wholeTitle, {.lines = 1, .characters = 500}).value_or(wholeTitle);
    auto *title = new ThemedLabel(shownTitle, MireloFont::ui(16, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, true);
    title->setObjectName(QStringLiteral("commitTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(title);
    auto *subtitle = new ThemedLabel(CommitTexts::subtitle(commit, QDateTime::currentDateTimeUtc()), MireloFont::ui(12),
                                     &ChromeColors<QColor>::muted, true);
    subtitle->setObjectName(QStringLiteral("commitSubtitle"));
    header->addWidget(subtitle);
    column->addLayout(header);
    if (const QString body = CommitTexts::body(commit); !body.isEmpty()) {
        // A repository's authors write its messages, of any size.
        QWidget *message = BoundedText::wrapped(body, MireloFont::ui(13), &ChromeColors<QColor>::ink2);
        message->setObjectName(QStringLiteral("commitBody"));
        // wrapped() returns a plain QWidget pointer, so text selection is switched on only when
        // that widget proves to be a QLabel.
        if (auto *label = qobject_cast<QLabel *>(message))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
    }
    auto *count = new ThemedLabel(CommitTexts::changedCount(m_result->files.size()), MireloFont::ui(13, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, false);
    count->setObjectName(QStringLiteral("commitFileCount"));
    column->addWidget(count);
    for (const ParsedFileDiff &file : m_result->files)
        column->addWidget(fileCard(file));
    column->addStretch();
}

// Builds the card for one file: the path with its chips on top, then one body. The binary test
// comes first, so a binary file never reaches addHunks(); a file with no hunks, such as a pure
// rename, gets a line of text in place of an empty card.
QWidget *CommitSheet::fileCard(const ParsedFileDiff &file) const
{
    auto *card = new ReadingCard;
    card->setObjectName(QStringLiteral("commitFileCard"));
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *path = new ThemedLabel(CommitTexts::displayPath(file), MireloFont::mono(12.5, QFont::Medium),
                                 &ChromeColors<QColor>::ink, false);
    path->setObjectName(QStringLiteral("commitFilePath"));
    header->addWidget(path);
    const auto chip = [](const QString &text) {
        return new Chip(text, [] { return currentChrome().chips.context; }, false);
    };
    if (file.isNew)
        header->addWidget(chip(QStringLiteral("New file")));
    if (file.isDeleted)
        header->addWidget(chip(QStringLiteral("Deleted")));
    header->addStretch();
    card->column()->addLayout(header);
    if (file.isBinary)
        card->column()->addWidget(mutedLine(QStringLiteral("Binary file")));
    else if (!file.hunks.isEmpty())
        addHunks(card->column(), file, QString::fromUtf8(file.path()));
    else
        card->column()->addWidget(mutedLine(QStringLiteral("No line changes to show.")));
    return card;
}

#include "moc_CommitSheet.cpp"
