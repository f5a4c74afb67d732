/*
 * Shows an agent stream's review as a filtered file list beside a diff, under a bar for the
 * classifier. The stream's signals drive two paths: followBar sets the message, spinner and
 * button, and followChanges picks the page, refills the list and refreshes the diff. Both read the
 * stream's present state afresh instead of tracking single changes. The chosen file is remembered
 * by its path alone, so the choice outlives a new review. The view does not own the stream, and
 * the methods that read it test for its end first.
 */
#include "agents/widgets/StreamView.h"

#include "agents/sessions/AgentStream.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/CodeTextView.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int statePadding = 24;
// Limits both the preview of the bar's message and the height of its label, so the two stay in
// step.
constexpr int barLines = 3;

const QString classifyingMessage = QStringLiteral("The classifier reads the changes of the last turn.");

// A page that centres `content` in the room it is given, 24 points in from every side.
QWidget *centred(QWidget *content)
{
    // The page has no parent yet; the layout that it is later added to gives it one. Equal
    // stretches above and below the content share the spare height, which centres it vertically.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(statePadding, statePadding, statePadding, statePadding);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// The file's lines block by block, a blank row between two blocks.
std::vector<CodeRow> diffRows(const FileChange &file)
{
    std::vector<CodeRow> rows;
    for (const Block &block : file.blocks) {
        // The test looks at the rows made so far, not at the block's index, so an empty first
        // block causes no blank row at the top. Blocks of 2 and 3 lines give 2 + 1 + 3 = 6 rows.
        if (!rows.empty())
            rows.push_back(CodeRow{std::nullopt, {std::nullopt, std::nullopt}, CodeMetrics::kLinePitch,
                                   CodeMetrics::kLinePitch});
        for (const DiffLine &line : block.lines)
            rows.push_back(CodeRow{line, {line.oldNumber, line.newNumber}, CodeMetrics::kLinePitch,
                                   CodeMetrics::kLinePitch});
    }
    return rows;
}

// The result points into the review's own list, so it must not be kept beyond a change of the
// review. Null stands alike for no review, no path and a path that the review does not hold.
const FileChange *fileAt(const std::optional<Review> &review, const std::optional<QString> &path)
{
    if (!review || !path)
        return nullptr;
    for (const FileChange &file : review->files) {
        if (file.path == *path)
            return &file;
    }
    return nullptr;
}

// The filter's text field on the kit's field box.
class FieldBox : public QWidget
{
public:
    explicit FieldBox(QLineEdit *edit, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 2, 8, 2);
        // The layout makes the edit a child of this box, so the recolouring below can hold a plain
        // pointer to it.
        layout->addWidget(edit);
        edit->setFrame(false);
        edit->setFont(MireloFont::regular13());
        setFixedHeight(28);
        const auto recolour = [edit] {
            QPalette colours = edit->palette();
            // The edit draws no background of its own, so the box from paintEvent shows through.
            colours.setColor(QPalette::Base, Qt::transparent);
            colours.setColor(QPalette::Text, currentChrome().ink);
            colours.setColor(QPalette::PlaceholderText, currentChrome().muted);
            edit->setPalette(colours);
        };
        recolour();
        followTheme(this, recolour);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), 6, BoxLook{currentChrome().field, currentChrome().controlBorder});
    }
};

// A palette holds fixed colours, so this has to run again after each theme change. Highlighted
// text gets the same ink as other text, and a chosen row differs only by its background.
void colourFileList(QListWidget *list)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, chrome.ink);
    colours.setColor(QPalette::Highlight, chrome.selection);
    colours.setColor(QPalette::HighlightedText, chrome.ink);
    list->setPalette(colours);
}

} // namespace

StreamView::StreamView(AgentStream &stream, QString emptyMessage, QWidget *parent)
    : QWidget(parent)
    , m_stream(&stream)
    , m_emptyMessage(std::move(emptyMessage))
    , m_barSpinner(new BusySpinner)
    , m_barMessage(new BoundedText(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2,
                                   {.lines = barLines, .characters = BoundedText::longPreview.characters}))
    , m_classifyAgain(new StyledButton(QStringLiteral("Classify Again"), ButtonKind::secondary))
    , m_progressPage(centred(new BusySpinner))
    , m_emptyPage(new QWidget)
    , m_filesPage(new QWidget)
    , m_filter(new QLineEdit)
    , m_files(new QListWidget)
    , m_choose(new QWidget)
{
    // The bar: progress, the message cut after three lines, and the one action.
    auto *barRow = new QWidget;
    auto *barLayout = new QHBoxLayout(barRow);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(10);
    barLayout->addWidget(m_barSpinner, 0, Qt::AlignVCenter);
    QLabel *barLabel = m_barMessage->label();
    barLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // With a line spacing of 17 pixels, for example, the label grows to 51 pixels at most.
    barLabel->setMaximumHeight(barLines * QFontMetrics(barLabel->font()).lineSpacing());
    barLayout->addWidget(m_barMessage, 1, Qt::AlignVCenter);
    barLayout->addWidget(m_classifyAgain, 0, Qt::AlignVCenter);
    m_bar = new ToneBox(Tone::info, barRow);
    // The stream decides whether a classification is due; the view neither waits for it nor
    // keeps it: the stream owns the work it starts.
    connect(m_classifyAgain, &QAbstractButton::clicked, this, [this] {
        // The stream may have gone by the time of the click.
        if (m_stream)
            m_stream->classify();
    });

    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);

    // The files: the list with its filter, a hairline, and the chosen file's diff.
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_files->setFrameShape(QFrame::NoFrame);
    m_files->setTextElideMode(Qt::ElideMiddle);
    // Lets Qt measure one item and use its size for all, which holds because each item is a single
    // line in the same font.
    m_files->setUniformItemSizes(true);
    m_files->setFont(MireloFont::mono(12));
    // Together with the transparent base colour this lets the surface that the view paints show
    // behind the list.
    m_files->viewport()->setAutoFillBackground(false);
    colourFileList(m_files);
    followTheme(m_files, [this] { colourFileList(m_files); });
    auto *listColumn = new QWidget;
    listColumn->setFixedWidth(fileListWidth);
    auto *listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(8, 8, 8, 0);
    listLayout->setSpacing(6);
    listLayout->addWidget(new FieldBox(m_filter));
    listLayout->addWidget(m_files, 1);
    connect(m_filter, &QLineEdit::textChanged, this, &StreamView::fillFileList);
    connect(m_files, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        // A null item means that the list has no current row. That leaves the selection and its
        // diff as they are.
        if (current)
            selectFile(current->data(Qt::UserRole).toString());
    });

    auto *chooseLabel = new ThemedLabel(QStringLiteral("Choose a file"), MireloFont::regular13(),
                                        &ChromeColors<QColor>::muted, false);
    auto *chooseLayout = new QVBoxLayout(m_choose);
    chooseLayout->addWidget(chooseLabel, 0, Qt::AlignCenter);
    auto *rightPane = new QWidget;
    m_rightPane = new QStackedLayout(rightPane);
    // The only page that stays in this pane; showSelected adds and drops the diff view beside it.
    m_rightPane->addWidget(m_choose);

    auto *filesLayout = new QHBoxLayout(m_filesPage);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(0);
    filesLayout->addWidget(listColumn);
    filesLayout->addWidget(new Rule(Qt::Vertical));
    filesLayout->addWidget(rightPane, 1);

    auto *pagesHolder = new QWidget;
    m_pages = new QStackedLayout(pagesHolder);
    m_pages->addWidget(m_progressPage);
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(m_filesPage);

    auto *barHolder = new QWidget;
    auto *barHolderLayout = new QVBoxLayout(barHolder);
    barHolderLayout->setContentsMargins(0, 0, 0, 6);
    barHolderLayout->addWidget(m_bar);
    m_bar->setObjectName(QStringLiteral("classifierBar"));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(barHolder);
    stack->addWidget(pagesHolder, 1);

    // The review and the error together decide which page shows, so both signals lead to
    // followChanges. The other three concern only the bar.
    connect(&stream, &AgentStream::reviewChanged, this, &StreamView::followChanges);
    connect(&stream, &AgentStream::errorChanged, this, &StreamView::followChanges);
    connect(&stream, &AgentStream::classifyingChanged, this, &StreamView::followBar);
    connect(&stream, &AgentStream::noteChanged, this, &StreamView::followBar);
    connect(&stream, &AgentStream::classificationFailedChanged, this, &StreamView::followBar);
    followTheme(this);
    // These two calls show what the stream already holds, for which no signal will come. They must
    // follow the construction above, since they use m_bar, m_pages and m_rightPane, which are set
    // in this body and not in the initialiser list.
    followBar();
    followChanges();
}

StreamView::~StreamView() = default;

// Works out the whole bar from the stream's state, so it can run after any signal in any order. A
// running classification hides the stream's note behind its own message; with neither, or without
// a stream, there is no bar.
void StreamView::followBar()
{
    const bool classifying = m_stream && m_stream->isClassifying();
    std::optional<QString> message;
    if (classifying)
        message = classifyingMessage;
    else if (m_stream)
        message = m_stream->note();
    // The parent is the holder with the 6-point margin, so hiding it removes the gap under the bar
    // too. barMessage and barShowsProgress ask the same widget.
    m_bar->parentWidget()->setVisible(message.has_value());
    m_barMessage->setText(message.value_or(QString()));
    m_barSpinner->setVisible(classifying);
    // The button sits inside the bar, so after a failure it can be seen only when the stream has a
    // note as well.
    m_classifyAgain->setVisible(m_stream && m_stream->classificationFailed() && !classifying);
}

std::optional<QString> StreamView::barMessage() const
{
    // isHidden tells whether this widget itself was hidden. isVisible would also be false while
    // the view or its window is not on screen, and the answer would then depend on that.
    if (m_bar->parentWidget()->isHidden())
        return std::nullopt;
    return m_barMessage->label()->text();
}

bool StreamView::barShowsProgress() const
{
    return !m_bar->parentWidget()->isHidden() && !m_barSpinner->isHidden();
}

void StreamView::followChanges()
{
    // Without a stream the last page stays as it was.
    if (!m_stream)
        return;
    const std::optional<Review> &review = m_stream->review();
    std::optional<std::pair<QString, QString>> empty;
    // The order of the tests is the rule: files win over an error, an error wins over a missing or
    // empty review, and progress shows only when there is neither a review nor an error.
    if (review && !review->files.isEmpty()) {
        m_shown = Shown::files;
    } else if (m_stream->error()) {
        m_shown = Shown::cannotRead;
        empty = std::pair(QStringLiteral("Mirelo cannot read the changes"), *m_stream->error());
    } else if (!review) {
        m_shown = Shown::progress;
    } else {
        m_shown = Shown::noChanges;
        empty = std::pair(QStringLiteral("No changes yet"), m_emptyMessage);
    }

    // The empty state is rebuilt only when its title or message differs, so repeated signals leave
    // the widgets standing. In the other two states `empty` is none, which clears the page.
    if (empty != m_emptyState) {
        m_emptyState = empty;
        QLayout *layout = m_emptyPage->layout();
        // takeAt hands over the layout item but does not delete its widget, so both are deleted
        // here.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (empty)
            layout->addWidget(centred(new EmptyStateView(empty->first, empty->second)));
    }

    switch (m_shown) {
    case Shown::progress: m_pages->setCurrentWidget(m_progressPage); break;
    case Shown::noChanges:
    case Shown::cannotRead: m_pages->setCurrentWidget(m_emptyPage); break;
    case Shown::files: m_pages->setCurrentWidget(m_filesPage); break;
    }
    // Both run whichever page shows: without files in the review they empty the list and drop the
    // diff.
    fillFileList();
    showSelected();
}

void StreamView::fillFileList()
{
    // Clearing the list and setting its current item would otherwise emit currentItemChanged and
    // come back through selectFile. The block lasts until the method returns, by either way out.
    const QSignalBlocker quiet(m_files);
    m_files->clear();
    if (!m_stream || !m_stream->review())
        return;
    // " src " is trimmed to "src" and keeps "Src/main.cpp", as case does not count. A filter of
    // blanks alone shows every file.
    const QString filter = m_filter->text().trimmed();
    for (const FileChange &file : m_stream->review()->files) {
        if (!filter.isEmpty() && !file.path.contains(filter, Qt::CaseInsensitive))
            continue;
        // List items draw their text as it is: a path never turns into markup.
        const QString path = file.path;
        auto *item = new QListWidgetItem(path, m_files);
        item->setData(Qt::UserRole, path);
        item->setToolTip(plainToolTip(path));
        // Refilling made new items, so the current row is set again by path. When the filter
        // leaves out the selected file no row is current, yet m_selected and the diff stay.
        if (m_selected && file.path == *m_selected)
            m_files->setCurrentItem(item);
    }
}

void StreamView::selectFile(std::optional<QString> path)
{
    // Choosing the same file again leaves its diff untouched. Passing none goes back to "Choose a
    // file".
    if (path == m_selected)
        return;
    m_selected = std::move(path);
    showSelected();
}

void StreamView::showSelected()
{
    // m_selected is not cleared when the review lacks the file, so its diff comes back once a
    // later review holds that path again.
    const FileChange *file = m_stream ? fileAt(m_stream->review(), m_selected) : nullptr;
    if (!file) {
        if (m_diff) {
            m_diff->deleteLater();
            m_diff = nullptr;
        }
        m_rightPane->setCurrentWidget(m_choose);
        return;
    }
    // Another file gets a diff view of its own, so nothing of the last one's scrolling or
    // selection carries over.
    if (m_diff && m_diffPath != file->path) {
        // deleteLater lets an event still under way in the old view finish; the pointer is cleared
        // at once so that the next test makes a new view.
        m_diff->deleteLater();
        m_diff = nullptr;
    }
    if (!m_diff) {
        m_diff = new CodeTextView;
        m_diffPath = file->path;
        m_rightPane->addWidget(m_diff);
    }
    // A new review of the same file reaches this line with the existing view, which only gets new
    // rows.
    m_diff->setRows(diffRows(*file), file->language, false);
    m_rightPane->setCurrentWidget(m_diff);
}

void StreamView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentChrome().surface);
}

std::optional<std::pair<QString, QString>> StreamView::emptyState() const
{
    if (m_shown != Shown::noChanges && m_shown != Shown::cannotRead)
        return std::nullopt;
    return m_emptyState;
}

#include "moc_StreamView.cpp"
