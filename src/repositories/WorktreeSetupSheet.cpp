/*
 * Lays out three text fields for one repository's setup and moves their text between the fields
 * and the setup store, keyed by the repository's URL. Showing the sheet overwrites the fields with
 * the stored texts; the save button writes all three back together and then closes it. Each field
 * sets its own height: a new layout of its text and a new width both lead to the same fitting
 * step.
 */
#include "repositories/WorktreeSetupSheet.h"

#include "git/WorktreeSetupStore.h"
#include "repositories/RepositoryFolderText.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The rounded field colour and border around a setup text.
class SetupFieldBox : public QWidget
{
public:
    // The layout takes the field over as a child. Its margins leave 8 px at the sides and 6 px
    // above and below, which is where the painted border and round corners show.
    explicit SetupFieldBox(QWidget *field)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->addWidget(field);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), 5, {.fill = chrome.field, .border = chrome.controlBorder});
    }
};

// The base is transparent so that the fill painted by SetupFieldBox shows through. The palette
// holds fixed colours, so a theme change needs this to run again.
void recolourSetupText(QPlainTextEdit *edit)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, currentChrome().ink);
    palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
    edit->setPalette(palette);
}

} // namespace

SetupTextEdit::SetupTextEdit(const QString &placeholder, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(MireloFont::mono(12));
    setPlaceholderText(placeholder);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    recolourSetupText(this);
    followTheme(this, [this] { recolourSetupText(this); });
    // The size changes once the text is laid out, which happens after the text changed.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SetupTextEdit::fitHeight);
    // The signal reports later changes only, so the empty field gets its first height, two lines,
    // here.
    fitHeight();
}

int SetupTextEdit::shownLines() const
{
    return height() / fontMetrics().lineSpacing();
}

int SetupTextEdit::wantedLines() const
{
    // The plain-text layout gives the document's height in lines, not pixels, and counts a wrapped
    // paragraph once for each line it fills. One line gives 2, four give 4 and nine give 6.
    const int lines = qRound(document()->size().height());
    return std::clamp(lines, WorktreeSetupSheet::minimumLines, WorktreeSetupSheet::maximumLines);
}

void SetupTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the lines anew.
    fitHeight();
}

void SetupTextEdit::fitHeight()
{
    // Qt would offer to scroll a field that shows every line already.
    const bool scrolls = qRound(document()->size().height()) > WorktreeSetupSheet::maximumLines;
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int height = wantedLines() * fontMetrics().lineSpacing();
    // setFixedHeight can lead back here through resizeEvent; the second pass finds the height
    // equal and stops.
    if (this->height() != height)
        setFixedHeight(height);
}

WorktreeSetupSheet::WorktreeSetupSheet(WorktreeSetupStore &setups, LocalFolder repository, QWidget *parent)
    : RepositoriesSheet(540, QStringLiteral("Worktree setup of ") + repositoryName(repository.url), parent)
    , m_setups(setups)
    , m_repository(std::move(repository))
    , m_save(new StyledButton(QStringLiteral("Save"), ButtonKind::primary, 28))
{
    // Read from the member, because the parameter has been moved from by now. The title above can
    // still use the parameter, as the base is built before the members.
    const QString name = repositoryName(m_repository.url);
    column()->addWidget(new ThemedLabel(
        QStringLiteral("Prepare Worktrees uses this setup for each new worktree of ") + name
            + QStringLiteral(": Mirelo copies the files, then runs the setup command in the worktree. Run Setup in a "
                             "worktree's menu runs it again. The commands run in your login shell, as in a terminal, "
                             "outside every agent sandbox."),
        MireloFont::regular13(), &ChromeColors<QColor>::ink2, true));
    m_copy = addField(QStringLiteral("Files to copy"), QStringLiteral(".env\n.env.local"),
                      QStringLiteral("Files and folders of ") + name
                          + QStringLiteral(" that Git does not track, in the syntax of .gitignore, one on each line. A "
                                           "file that the worktree has already stays."));
    m_setup = addField(QStringLiteral("Setup command"), QStringLiteral("npm ci"),
                       QStringLiteral("Runs in the new worktree after the copy. It can have more than one line."));
    m_teardown = addField(QStringLiteral("Teardown command"), QStringLiteral("docker compose down"),
                          QStringLiteral("Runs in the worktree before Mirelo deletes it in Repositories settings. When "
                                         "it fails, the worktree stays."));
    addButtons(nullptr, m_save);
    connect(m_save, &QAbstractButton::clicked, this, &WorktreeSetupSheet::save);
}

WorktreeSetup WorktreeSetupSheet::setup() const
{
    return WorktreeSetup{m_copy->toPlainText(), m_setup->toPlainText(), m_teardown->toPlainText()};
}

void WorktreeSetupSheet::showEvent(QShowEvent *event)
{
    load();
    RepositoriesSheet::showEvent(event);
}

void WorktreeSetupSheet::load()
{
    // A repository with no entry gets three empty texts, so the fields show their placeholders.
    // Those are examples only: setup() returns empty text for them.
    const WorktreeSetup stored = m_setups.setup(m_repository.url).value_or(WorktreeSetup{});
    m_copy->setPlainText(stored.copy);
    m_setup->setPlainText(stored.setup);
    m_teardown->setPlainText(stored.teardown);
}

void WorktreeSetupSheet::save()
{
    // Kept exactly as typed; an empty setup removes the repository's entry.
    m_setups.setSetup(setup(), m_repository.url);
    accept();
}

// Adds a label, a boxed field and a help text to the column as one block. The widgets are made
// without a parent and the layouts take them over, so the caller does not delete the returned
// field.
SetupTextEdit *WorktreeSetupSheet::addField(const QString &label, const QString &placeholder, const QString &help)
{
    auto *field = new QWidget;
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new ThemedLabel(label, MireloFont::ui(12.5, QFont::DemiBold), &ChromeColors<QColor>::ink, false));
    auto *edit = new SetupTextEdit(placeholder);
    // The visible label is a separate widget, so the field carries the name itself for screen
    // readers.
    edit->setAccessibleName(label);
    layout->addWidget(new SetupFieldBox(edit));
    layout->addWidget(new ThemedLabel(help, MireloFont::regular12(), &ChromeColors<QColor>::muted, true));
    column()->addWidget(field);
    return edit;
}

#include "moc_WorktreeSetupSheet.cpp"
