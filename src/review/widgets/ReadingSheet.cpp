#include "review/widgets/ReadingSheet.h"

#include "ui/Buttons.h"
#include "ui/CodeRows.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "review/widgets/PlainHunk.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr QSize kReadingSheetSize{980, 700};

// The footer's own strip colour under its buttons.
class ReadingFooter : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), currentChrome().strip);
    }
};

// The stretches on all four sides take up the spare room, so the content keeps its own size in the
// middle. The holder is returned without a parent; the stack it is added to takes it over.
QWidget *centredInReadingSheet(QWidget *content)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(content);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return holder;
}

} // namespace

ReadingSheet::ReadingSheet(QWidget *parent)
    : Sheet(parent)
    , m_top(new QVBoxLayout)
    , m_body(new QStackedWidget)
    , m_error(new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink2, true))
    , m_progress(new BusySpinner)
    , m_scroll(new QScrollArea)
    , m_footer(new QHBoxLayout)
    , m_done(new StyledButton(QStringLiteral("Done"), ButtonKind::primary))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(kReadingSheetSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setSpacing(0);
    column->addLayout(m_top);

    m_error->setObjectName(QStringLiteral("readingError"));
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setMaximumWidth(520);
    m_error->setMinimumWidth(520);
    // The order of the three addWidget calls on the body sets the page numbers that the rest of
    // the class uses, so a new page belongs after them.
    m_body->addWidget(centredInReadingSheet(m_error));
    m_body->addWidget(centredInReadingSheet(m_progress));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);
    // A new sheet opens on the progress page, before any result or error is known.
    m_body->setCurrentIndex(1);
    column->addWidget(m_body, 1);

    auto *strip = new ReadingFooter;
    strip->setLayout(m_footer);
    m_footer->setContentsMargins(24, 12, 24, 14);
    m_footer->setSpacing(8);
    // The stretch and the Done button are already in the footer when a subclass gets it. Leading
    // controls must therefore be inserted from index 0; a plain addWidget would land to the right
    // of Done.
    m_footer->addStretch(1);
    m_footer->addWidget(m_done);
    column->addWidget(strip);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    followTheme(this);
    setKeyButtons(m_done, nullptr);
}

QString ReadingSheet::errorText() const
{
    // The label keeps its last text after another page is shown, so the page decides whether there
    // is an error to report.
    return m_body->currentIndex() == 0 ? m_error->text() : QString();
}

bool ReadingSheet::showsResult() const
{
    return m_body->currentIndex() == 2;
}

bool ReadingSheet::showsProgress() const
{
    return m_body->currentIndex() == 1;
}

void ReadingSheet::showError(const QString &text)
{
    m_error->setText(text);
    m_body->setCurrentIndex(0);
}

void ReadingSheet::showProgress()
{
    m_body->setCurrentIndex(1);
}

// Replaces the whole result. Setting the scroll area's widget deletes the previous one, so a
// caller must drop any pointer it holds into an earlier column. The page is switched at once,
// before the caller has put anything in the new column.
QVBoxLayout *ReadingSheet::startResult()
{
    m_result = new QWidget;
    m_result->setObjectName(QStringLiteral("readingResult"));
    m_result->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_result);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // The old column goes with the scroll area's widget.
    m_scroll->setWidget(m_result);
    m_body->setCurrentIndex(2);
    return column;
}

void ReadingSheet::showResult()
{
    // Before the first result there is nothing to go back to, and the current page stays.
    if (m_result)
        m_body->setCurrentIndex(2);
}

ReadingCard::ReadingCard(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(6);
}

void ReadingCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, QRectF(rect()), 8, BoxLook{chrome.raised, chrome.hairline});
}

QLabel *mutedLine(const QString &text)
{
    return new ThemedLabel(text, MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
}

// The hunks of one file, made when the card first comes into view: a commit or a comparison of many
// files lays out only what is scrolled to. Until then a line's height stands in for each line.
class LazyHunks : public QWidget
{
public:
    LazyHunks(QList<ParsedHunk> hunks, Language language)
        : m_hunks(std::move(hunks))
        , m_language(language)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // These three answer from the estimate until the hunks exist and from the layout afterwards.
    // All of them have to switch together, or the parent would mix estimated and real sizes.
    bool hasHeightForWidth() const override { return m_built ? QWidget::hasHeightForWidth() : true; }
    int heightForWidth(int width) const override { return m_built ? QWidget::heightForWidth(width) : estimate(); }
    QSize sizeHint() const override { return m_built ? QWidget::sizeHint() : QSize(480, estimate()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Several paints can arrive before the queued call runs; the pending flag lets only the
        // first of them queue a build.
        if (m_built || m_pending)
            return;
        // Made after the paint, not during it.
        m_pending = true;
        // With the widget as context object, Qt drops the queued call if the widget is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this] { build(); }, Qt::QueuedConnection);
    }

private:
    // Counts one line for each hunk's header and ignores wrapping. Hunks of 10 and 4 lines count
    // as 11 + 5 = 16 lines, which is 320 points at a pitch of 20.
    int estimate() const
    {
        qreal height = 0;
        for (const ParsedHunk &hunk : m_hunks)
            height += CodeMetrics::kLinePitch * qreal(hunk.lines.size() + 1);
        return int(height);
    }

    void build()
    {
        // Set before the layout exists, so that a size query made while the hunks are added
        // already goes to the layout.
        m_built = true;
        // The layout comes with the hunks: before them the estimate, not an empty layout, gives the height.
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const ParsedHunk &hunk : std::as_const(m_hunks)) {
            auto *shown = new PlainHunk(hunk, m_language);
            column->addWidget(shown);
            // Qt leaves a child hidden when it is added to a parent that is already on screen, and
            // this parent has just been painted.
            shown->show();
        }
        // Tells the enclosing layout to replace the estimate with the real height.
        updateGeometry();
    }

    QList<ParsedHunk> m_hunks;
    Language m_language;
    bool m_built = false;
    bool m_pending = false;
};

void addHunks(QVBoxLayout *column, const ParsedFileDiff &diff, const QString &path)
{
    column->addWidget(new LazyHunks(diff.hunks, languageForPath(path)));
}

#include "moc_ReadingSheet.cpp"
