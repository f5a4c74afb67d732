/*
 * Builds the page that turns a local folder into a review: the folder's name on top and, below it,
 * a state area (spinner or error) or the form. A FolderReview model holds the choice and reads the
 * folder; its signals drive showState and the follow methods, which copy model values into the
 * widgets, while picks and typing go back to the model's setters. Handlers check m_form or m_head
 * because both are null until buildForm has run, and buildForm ends by copying in the model's
 * current values. Showing the page starts a read and hiding it stops one.
 */
#include "review/views/FolderView.h"

#include "app/AppStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "review/views/RefChoice.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "ui/FramedField.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The rounded surface that holds the form's heading, rows and explanation.
class FolderSectionsBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 10, {currentChrome().surface, currentChrome().hairline});
    }
};

// The colour is looked up at each paint instead of being stored, so a repaint is enough to pick up
// another theme.
class FolderSymbol : public QWidget
{
public:
    explicit FolderSymbol(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(22, 20);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, QStringLiteral("folder"), QRectF(rect()), currentChrome().muted);
    }
};

// The colour is passed as a pointer to a member of the chrome colours, so it names a role and not
// one fixed colour. The label comes back without a parent: the caller must put it in a layout,
// whose widget then owns it.
QLabel *pageText(const QString &text, const QFont &font, ChromeRole colour = &ChromeColors<QColor>::ink,
              bool wraps = false)
{
    return new ThemedLabel(text, font, colour, wraps);
}

// Trailing slashes are cut first, so "/srv/tools//" goes on as "/srv/tools". The path stays raw
// bytes until the last call, which turns only the final component into text.
QString lastComponent(const QByteArray &path)
{
    QByteArray trimmed = path;
    // Stopping at one byte keeps the root path "/" from being trimmed to nothing; an empty path
    // skips the loop.
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    return PathBytes::shown(PathBytes::lastComponent(trimmed));
}

// A path on one line whose middle gives way, so the file's name stays in view.
class MiddleElided : public QWidget
{
public:
    explicit MiddleElided(QString text, QWidget *parent = nullptr) : QWidget(parent), m_text(std::move(text))
    {
        // The font has to be set before the height is computed below, because font() is what both
        // the height and sizeHint() measure.
        setFont(MireloFont::mono(12));
        setMinimumWidth(40);
        setFixedHeight(int(std::ceil(QFontMetricsF(font()).height())));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The painted text may be shortened, so the accessible name carries the full path.
        setAccessibleName(m_text);
        followTheme(this);
    }
    QSize sizeHint() const override
    {
        // Asks for the width of the whole text, rounded up so that a fraction of a pixel does not
        // cause an ellipsis. The minimum width of 40 still lets a narrow row squeeze it.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))), height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(currentChrome().ink);
        // The text is shortened at paint time from the current width, so a resize needs no stored
        // state; m_text itself is never cut.
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

// One line of the summary's lists: the reason as a chip, then the detail.
QWidget *limitRow(const QString &reason, const QString &detail)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("limitRow"));
    // summaryLines() reads this property back. The detail is painted by MiddleElided, which is not
    // a QLabel, so collecting label texts would miss it.
    row->setProperty("line", QString(reason + QLatin1Char('\t') + detail));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new Chip(reason, [] { return currentChrome().chips.context; }, false));
    // The stretch gives the detail all the width the chip leaves over.
    layout->addWidget(new MiddleElided(detail), 1);
    return row;
}

} // namespace

// m_folder is declared before m_model and so is initialised first; the model's path and url must
// come from the member, because the folder argument has already been moved from. The model is a
// child of the page and is destroyed with it.
FolderView::FolderView(AppStore &store, LocalFolder folder, QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
    , m_folder(std::move(folder))
    , m_model(new FolderReview(PathText::encoded(m_folder.path()),
                               [store = QPointer<AppStore>(&store), url = m_folder.url]() -> std::optional<FolderComparison> {
                                   // The lambda holds a guarded pointer and its own copy of the
                                   // url, so it needs nothing from the page. A store that is gone
                                   // and a folder without a remembered comparison give the same
                                   // answer: no value.
                                   if (!store || !store->selectionStore().comparisons().contains(url))
                                       return std::nullopt;
                                   return store->selectionStore().comparisons().value(url);
                               },
                               this))
{
    // The other half of the memory: what the model reports here is stored under the folder's url,
    // the same key that the lambda above looks up.
    connect(m_model, &FolderReview::remembered, this, [this](const FolderComparison &choice) {
        if (m_store)
            m_store->selectionStore().setComparison(m_folder.url, choice);
    });

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(32, 32, 32, 32);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(640);
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    // With stretches of 1, 100 and 1 the column takes nearly all the width until it reaches its
    // maximum of 640; after that the two sides share the rest equally and keep it centred.
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new FolderSymbol);
    const QString name = lastComponent(PathText::encoded(m_folder.path()));
    header->addWidget(pageText(name, MireloFont::mono(18, QFont::Medium)));
    header->addStretch(1);
    m_column->addLayout(header);
    // The header is item 0 and this stretch stays last, pushing the content to the top. showState
    // and buildForm both insert at index 1, so their widgets land between the two; adding an item
    // above the header would break that.
    m_column->addStretch(1);

    // The name is copied into the lambda because it is called again after the constructor has
    // returned. The subtitle is asked from the model each time, since it can change once the
    // repository has been read.
    const auto heading = [this, name] { m_heading.setTitle(PageTitle{name, m_model->subtitle()}); };
    heading();
    connect(m_model, &FolderReview::repositoryChanged, this, heading);
    connect(m_model, &FolderReview::repositoryChanged, this, &FolderView::showState);
    connect(m_model, &FolderReview::choiceChanged, this, &FolderView::followChoice);
    connect(m_model, &FolderReview::previewChanged, this, &FolderView::followPreview);
    connect(m_model, &FolderReview::mergedChanged, this, [this] {
        // No picker exists before buildForm, which applies the same condition itself when it
        // creates m_head.
        if (m_head)
            m_head->setHidden(m_model->mergedIntoBase());
    });
    connect(m_model, &FolderReview::openingChanged, this, &FolderView::followButtons);
    // Called once by hand so that the page has content before the model's first signal.
    showState();
}

QLineEdit *FolderView::titleField() const
{
    return m_title ? m_title->edit() : nullptr;
}

// Runs at construction and on each repositoryChanged. Repository information wins over an error:
// once it is there, the state area goes and the form is built or refreshed. Without it, the area
// is made anew for one of three cases: Git missing, another error, or still reading.
void FolderView::showState()
{
    if (m_model->info()) {
        if (m_stateArea) {
            // Deletion is deferred because Try Again lives inside this area: a retry may lead here
            // while the button's click is still being delivered. Clearing the pointer keeps a
            // later call from deleting the area twice.
            m_stateArea->deleteLater();
            m_stateArea = nullptr;
        }
        // The form is built once. Later reads only refresh its texts and references, so the title
        // field and the pickers stay the same objects.
        if (m_form)
            followRepository();
        else
            buildForm();
        return;
    }
    if (m_stateArea)
        m_stateArea->deleteLater();
    const std::optional<GitError> &error = m_model->error();
    // Only a missing Git gets a button, because the reader can install it and try again from the
    // page. Other errors show their message alone.
    if (error && error->kind() == GitError::Kind::gitMissing) {
        auto *retry = new StyledButton(QStringLiteral("Try Again"), ButtonKind::secondary);
        connect(retry, &QAbstractButton::clicked, m_model, &FolderReview::retry);
        m_stateArea = new EmptyStateView(
            QStringLiteral("Mirelo needs Git"),
            QStringLiteral("Mirelo reads a folder with Git. Install git with your package manager (for example "
                           "sudo apt install git). Then choose Try Again."),
            {retry});
    } else if (error) {
        m_stateArea = new NoteBox(error->message());
    } else {
        m_stateArea = new QWidget;
        auto *row = new QHBoxLayout(m_stateArea);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new BusySpinner);
        row->addWidget(pageText(QStringLiteral("Reading the folder…"), MireloFont::regular13(), &ChromeColors<QColor>::muted));
        row->addStretch(1);
    }
    m_stateArea->setObjectName(QStringLiteral("folderState"));
    m_column->insertWidget(1, m_stateArea);
}

// showState calls this only when the model has repository information and no form exists yet. The
// steps at the end read the widgets made above them, so each piece must exist before
// followRepository runs.
void FolderView::buildForm()
{
    m_form = new QWidget;
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(18);

    auto *box = new FolderSectionsBox;
    auto *sections = new QVBoxLayout(box);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(12);
    sections->addWidget(pageText(QStringLiteral("New Review from Folder"), MireloFont::semibold15()));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Captures the row counter by reference, so each call fills the next grid row: the label on
    // the right edge of column 0, the content on the left edge of column 1.
    const auto addRow = [&](const QString &name, QWidget *content) {
        auto *rowLabel = pageText(name, MireloFont::regular12(), &ChromeColors<QColor>::muted);
        rowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(rowLabel, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(content, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };
    m_root = pageText(QString(), MireloFont::mono(12));
    m_root->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(QStringLiteral("Folder"), m_root);
    m_origin = pageText(QString(), MireloFont::ui(13));
    addRow(QStringLiteral("Repository"), m_origin);
    m_base = new RefChoice(QStringLiteral("Base"));
    m_base->setMinimumWidth(200);
    addRow(QStringLiteral("Base"), m_base);
    m_head = new RefChoice(QStringLiteral("Changes"));
    m_head->setHidden(m_model->mergedIntoBase());
    m_head->setMinimumWidth(200);
    addRow(QStringLiteral("Changes"), m_head);
    m_title = new FramedField(QStringLiteral("Title"));
    m_title->setMaximumWidth(420);
    m_title->setMinimumWidth(260);
    addRow(QStringLiteral("Title"), m_title);
    grid->setColumnStretch(1, 1);
    sections->addLayout(grid);
    sections->addWidget(pageText(QStringLiteral("Mirelo compares the changes with the commit where they branched off the "
                                             "base. Every judgment belongs to that commit pair."),
                              MireloFont::regular12(), &ChromeColors<QColor>::muted, true));
    form->addWidget(box);

    m_summary = new QWidget;
    m_summaryLayout = new QVBoxLayout(m_summary);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(8);
    form->addWidget(m_summary);

    form->addWidget(new NoteBox(
        QStringLiteral("Open and Analyze sends the changes to the classifier at once. Open Without Analysis sends nothing.")));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_plain = new StyledButton(QStringLiteral("Open Without Analysis"), ButtonKind::secondary, 28);
    m_analyze = new StyledButton(QStringLiteral("Open and Analyze"), ButtonKind::primary, 28);
    // The spinner is a child of the button and sits in no layout, so followButtons has to place it
    // by hand.
    auto *spinner = new BusySpinner(m_analyze);
    spinner->hide();
    m_spinner = spinner;
    buttons->addWidget(m_plain);
    buttons->addWidget(m_analyze);
    form->addLayout(buttons);

    connect(m_base, &RefChoice::picked, m_model, &FolderReview::setBase);
    connect(m_head, &RefChoice::picked, m_model, &FolderReview::setHead);
    // textEdited fires for the user's typing but not for setText, so the title that followChoice
    // writes does not come back to the model as an edit.
    connect(m_title->edit(), &QLineEdit::textEdited, m_model, &FolderReview::setTitle);
    connect(m_plain, &QAbstractButton::clicked, this, [this] { open(false); });
    connect(m_analyze, &QAbstractButton::clicked, this, [this] { open(true); });

    m_column->insertWidget(1, m_form);
    // Signals sent before the form existed changed no widgets, so the current repository, choice
    // and preview are copied in here. References go in before the selection.
    followRepository();
    followChoice();
    followPreview();
}

// The information is dereferenced unchecked: callers must make sure that it is present, as
// showState does before it comes here or to buildForm.
void FolderView::followRepository()
{
    const RepositoryInfo &info = *m_model->info();
    m_root->setText(Paths::abbreviatedPath(PathBytes::shown(info.root)));
    m_origin->setText(info.origin ? QStringLiteral("Git · origin ") + RepositoryInfo::remoteLabel(*info.origin)
                                  : QStringLiteral("Git · no origin remote"));
    m_base->setRefs(info.refs);
    m_head->setRefs(info.refs);
}

void FolderView::followChoice()
{
    if (!m_form)
        return;
    m_base->setSelection(m_model->base());
    m_head->setSelection(m_model->head());
    // Rewriting the field while the user types would move the cursor.
    if (m_title->edit()->text() != m_model->title())
        m_title->edit()->setText(m_model->title());
    followButtons();
}

// A new preview changes three things together: the short commit ids in the pickers, the summary,
// and whether the review can be opened.
void FolderView::followPreview()
{
    if (!m_form)
        return;
    m_base->setShortSHA(m_model->baseSHA());
    m_head->setShortSHA(m_model->headSHA());
    showSummary();
    followButtons();
}

void FolderView::followButtons()
{
    if (!m_form)
        return;
    const bool enabled = m_model->canOpen();
    m_plain->setEnabled(enabled);
    m_analyze->setEnabled(enabled);
    const bool opening = m_model->opening();
    if (opening) {
        // The width is frozen before the label is cleared, or the button would shrink to fit an
        // empty text. The 16-pixel spinner is then centred: in a button 140 wide it starts at (140
        // - 16) / 2 = 62.
        m_analyze->setFixedWidth(m_analyze->width());
        m_analyze->setText(QString());
        m_spinner->move((m_analyze->width() - 16) / 2, (m_analyze->height() - 16) / 2);
    } else if (m_analyze->text().isEmpty()) {
        // An empty label marks a button that was busy, so an idle one is left alone. setFixedWidth
        // had set both the minimum and the maximum width, so both are released.
        m_analyze->setText(QStringLiteral("Open and Analyze"));
        m_analyze->setMinimumWidth(0);
        m_analyze->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_spinner->setVisible(opening);
}

// Rebuilds the summary from nothing each time. While a preview loads it is a spinner, without a
// preview it stays empty, and otherwise it is one sentence for no changes or the counts followed
// by the files that are limited.
void FolderView::showSummary()
{
    // A layout item does not own its widget, so both are deleted; without the first delete the old
    // rows would stay on the page as children of m_summary.
    while (QLayoutItem *item = m_summaryLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_model->loadingPreview()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new BusySpinner);
        layout->addStretch(1);
        m_summaryLayout->addWidget(row);
        return;
    }
    const std::optional<ChangePreview> &preview = m_model->preview();
    if (!preview)
        return;
    const QString base = m_model->base();
    const QString head = m_model->head();
    // The same name on both sides counts as no changes whatever number the preview holds. Passing
    // both names to a single arg call fills them in one pass, so a "%2" inside a reference name is
    // left as it is.
    if (preview->changedFiles == 0 || base == head) {
        m_summaryLayout->addWidget(pageText(QStringLiteral("There are no changes between %1 and %2.").arg(base, head),
                                         MireloFont::ui(13), &ChromeColors<QColor>::ink, true));
        return;
    }
    const int changed = preview->changedFiles;
    const int analysable = analysableFiles(*preview);
    // Used only for the wording of the last line: 12 changed files with 11 analysable leave 1,
    // giving "That file stays"; 0 or several give "Every file stays".
    const int leftOut = changed - analysable;
    auto *counts = new QWidget;
    auto *countsRow = new QHBoxLayout(counts);
    countsRow->setContentsMargins(0, 0, 0, 0);
    countsRow->setSpacing(0);
    countsRow->addWidget(pageText(changed == 1 ? QStringLiteral("1 changed file.")
                                            : QStringLiteral("%1 changed files.").arg(changed),
                               MireloFont::ui(12.5, QFont::DemiBold)));
    // The row has no spacing, so the leading space separates the two sentences, both on screen and
    // in the text that summaryLines() joins.
    countsRow->addWidget(pageText(QStringLiteral(" Mirelo can analyze %1 of them.").arg(analysable), MireloFont::ui(13)));
    countsRow->addStretch(1);
    counts->setObjectName(QStringLiteral("summaryCounts"));
    m_summaryLayout->addWidget(counts);
    for (const QString &path : preview->tooLarge)
        m_summaryLayout->addWidget(limitRow(QStringLiteral("Larger than 1 MB"), path));
    for (const QString &path : preview->binary)
        m_summaryLayout->addWidget(limitRow(QStringLiteral("Binary file"), path));
    // Too large and binary files are listed in full, but this list stops at 8 rows. With 11 such
    // files, 8 are named and the line below says "and 3 more".
    for (const QString &path : preview->unsupported.mid(0, 8))
        m_summaryLayout->addWidget(limitRow(QStringLiteral("Not analyzed"), path));
    if (preview->unsupported.size() > 8) {
        m_summaryLayout->addWidget(pageText(QStringLiteral("and %1 more").arg(preview->unsupported.size() - 8),
                                         MireloFont::regular12(), &ChromeColors<QColor>::muted));
    }
    // The preview gives only a number here, so the row shows a count where the rows above show a
    // path.
    if (preview->overFileLimit >= 1) {
        m_summaryLayout->addWidget(limitRow(QStringLiteral("Over the 200-file limit"),
                                            preview->overFileLimit == 1
                                                ? QStringLiteral("1 file")
                                                : QStringLiteral("%1 files").arg(preview->overFileLimit)));
    }
    m_summaryLayout->addWidget(pageText((leftOut == 1 ? QStringLiteral("That file stays") : QStringLiteral("Every file stays"))
                                         + QStringLiteral(" visible in the review. Limits: 200 files and 300 blocks for "
                                                          "each review, 1 MB for each file."),
                                     MireloFont::regular12(), &ChromeColors<QColor>::muted, true));
}

// Reads the lines from the widgets themselves, so the result is what showSummary last built. It is
// empty before the form exists, and a loading row, which has no label, gives an empty string.
QStringList FolderView::summaryLines() const
{
    QStringList lines;
    if (!m_summaryLayout)
        return lines;
    for (int i = 0; i < m_summaryLayout->count(); ++i) {
        QWidget *widget = m_summaryLayout->itemAt(i)->widget();
        if (!widget)
            continue;
        if (widget->objectName() == QLatin1String("limitRow")) {
            lines.append(widget->property("line").toString());
            continue;
        }
        if (auto *text = qobject_cast<QLabel *>(widget)) {
            lines.append(text->text());
            continue;
        }
        QString joined;
        // Only the counts row and the loading row get this far. Direct children come in the order
        // they were added, so the two count sentences join in reading order.
        for (QLabel *part : widget->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            joined += part->text();
        lines.append(joined);
    }
    return lines;
}

void FolderView::open(bool analyze)
{
    // Both the buttons and the Return key end here, and open() is public, so the condition is
    // checked again and does not rest on the disabled buttons.
    if (!m_model->canOpen())
        return;
    std::optional<QCoro::Task<std::expected<Review, GitError>>> building = m_model->buildReview();
    if (!building)
        return;
    // The store, not the page, takes the answer: the page may be gone by then.
    [](QCoro::Task<std::expected<Review, GitError>> task, QPointer<AppStore> store, bool analyze) -> QCoro::Task<> {
        // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame
        // across this wait, while captures would vanish with the temporary lambda. The store is a
        // guarded pointer and is checked after the wait, since it may be gone too.
        auto review = co_await std::move(task);
        if (!store)
            co_return;
        if (review)
            store->reviewStore().open(std::move(*review), analyze);
        else
            store->selectionStore().setErrorMessage(review.error().message());
    }(std::move(*building), m_store, analyze);
}

// Qt also sends show events when a minimized window comes back, so load() can run many times for
// one page.
void FolderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->load();
}

void FolderView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->stopReading();
}

// Receives keys that the focused child leaves unhandled. Return and the keypad's Enter act like
// Open and Analyze, but only when the form exists and the model can open; otherwise the base class
// gets the key and can pass it on to the parent.
void FolderView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_form && m_model->canOpen()) {
        open(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_FolderView.cpp"
