/*
 * Builds notice rows for a review: each free function takes its wording from a text helper, adds a
 * symbol and buttons, and returns the row under an object name. The row is a snapshot of the state
 * passed in, so a later change needs a newly built one. Clicks either run the NoticeAction the
 * caller handed over or set state on the ReviewSession directly, through a QPointer that is
 * checked first. SourceFooter is the exception: it stays in place and rebuilds its own row
 * whenever the session reports a changed review.
 */
#include "review/views/ReviewNotices.h"

#include "review/views/NoticeParts.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "review/widgets/ReviewTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

StyledButton *noticeButton(const QString &title, const char *name)
{
    auto *button = new StyledButton(title, ButtonKind::secondary, 28);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

StyledButton *primaryButton(const QString &title, const char *name)
{
    auto *button = new StyledButton(title, ButtonKind::primary, 28);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The colour is passed as a function, not a value, so it isn't fixed here to the theme in force
// when the symbol is built.
SymbolMark *accentSymbol(const QString &name)
{
    return new SymbolMark(name, 14, [] { return currentChrome().accent; });
}

// The action is moved into the connection, so it lives as long as the button does and the caller
// need not keep it. An empty action is allowed: the button still shows, and a click on it does
// nothing.
void runOnClick(QAbstractButton *button, NoticeAction action)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
}

// Hands the widget back so that a builder can name and return its row in one expression.
QWidget *named(QWidget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}

// Up to three buttons, in this order: compare, the main action, close. Only the main one runs
// `act`; the other two write to the session themselves.
QWidget *newCommitsBanner(ReviewSession &session, const NewCommits &commits, NoticeAction act)
{
    const NoticeText text = newCommitsText(session.review(), commits);
    auto *column = textColumn({titleWithLeadIn(text.title, text.leadIn), bodyLine(text.detail, &ChromeColors<QColor>::muted)});
    QList<QWidget *> buttons;
    // Comparing needs both a revision to compare with and a session that can compare. Both are
    // tested once, while the banner is built.
    if (commits.revisionID && session.canCompareRevisions()) {
        auto *compare = noticeButton(QStringLiteral("Compare Revisions"), "compareButton");
        // The id is copied because `commits` is only a reference and may be gone by the time of
        // the click. Each click makes a fresh UUID, so two requests for the same revision still
        // differ.
        QObject::connect(compare, &QAbstractButton::clicked, compare, [session = QPointer(&session), with = commits.revisionID] {
            if (session)
                session->setComparing(CompareRequest{QUuid::createUuid(), with});
        });
        buttons.append(compare);
    }
    auto *main = primaryButton(newCommitsAction(commits), "newCommitsButton");
    runOnClick(main, std::move(act));
    buttons.append(main);
    auto *close = new StyledButton(QString(), ButtonKind::toolbar, 28);
    close->setObjectName(QStringLiteral("keepReadingButton"));
    close->setSymbol(QStringLiteral("xmark"));
    close->setToolTip(QStringLiteral("Keep reading this revision"));
    close->setAccessibleName(QStringLiteral("Keep reading this revision"));
    // Records which head was dismissed instead of a plain flag, so the dismissal can be told apart
    // from one for a later head.
    QObject::connect(close, &QAbstractButton::clicked, close, [session = QPointer(&session), head = commits.headSHA] {
        if (session)
            session->setDismissedHead(head);
    });
    buttons.append(close);
    return named(noticeRow(Tone::info, accentSymbol(QStringLiteral("arrow.triangle.branch")), column, buttons, NoticeLayout::spaced),
                 "newCommitsBanner");
}

// Returns null when there is nothing to tell, before any widget is made, so callers must check the
// result.
QWidget *readingCarriedNote(const ReviewSession &session, const CarriedMarks &carried, NoticeAction close)
{
    const std::optional<NoticeText> text = carriedText(session.review(), carried, session.readFiles());
    if (!text)
        return nullptr;
    QList<QWidget *> lines{bodyLine(text->title, &ChromeColors<QColor>::ink2)};
    if (!text->detail.isEmpty())
        lines.append(bodyLine(text->detail, &ChromeColors<QColor>::muted));
    auto *ok = noticeButton(QStringLiteral("OK"), "carriedOkButton");
    runOnClick(ok, std::move(close));
    return named(noticeRow(Tone::info, accentSymbol(QStringLiteral("checkmark.circle")), textColumn(lines), {ok},
                           NoticeLayout::textFills),
                 "readingCarriedNote");
}

// When the newer revision can't be opened the note still appears, with its text alone, and `open`
// goes unused.
QWidget *newerRevisionNote(const Review &review, const RevisionInfo &newer, NoticeAction open)
{
    QList<QWidget *> buttons;
    if (newerRevisionOpenable(newer)) {
        auto *button = noticeButton(QStringLiteral("Open ") + shortSHA(newer.headSHA), "openNewerButton");
        runOnClick(button, std::move(open));
        buttons.append(button);
    }
    return named(noticeRow(Tone::info, accentSymbol(QStringLiteral("clock.arrow.circlepath")),
                           textColumn({bodyLine(newerRevisionText(review, newer), &ChromeColors<QColor>::ink2)}), buttons,
                           NoticeLayout::centred),
                 "newerRevisionNote");
}

QWidget *sourceClosedBanner(const Review &review, const ClosedSource &closed, NoticeAction dismiss)
{
    // The current time, in UTC, is read once here, so wording that depends on it stays as it was
    // when the banner was built.
    const NoticeText text = sourceClosedText(review, closed, QDateTime::currentDateTimeUtc());
    auto *button = noticeButton(QStringLiteral("Continue Reading"), "continueReadingButton");
    runOnClick(button, std::move(dismiss));
    const QString symbol = closed.merged ? QStringLiteral("arrow.triangle.merge") : QStringLiteral("xmark.circle");
    return named(noticeRow(Tone::info, accentSymbol(symbol),
                           textColumn({titleLine(text.title), bodyLine(text.detail, &ChromeColors<QColor>::ink2)}), {button},
                           NoticeLayout::textFills),
                 "sourceClosedBanner");
}

QWidget *sourceUnavailableBanner(ReviewSession &session, NoticeAction analyzeHead)
{
    const NoticeText text = sourceUnavailableText(session.review(), session.visibilityCounts());
    // Both buttons are stacked in one widget, which the row then receives as a single entry;
    // passed separately they would be two entries of the row.
    auto *buttons = new QWidget;
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *analyze = primaryButton(QStringLiteral("Analyze the Current Head"), "analyzeHeadButton");
    runOnClick(analyze, std::move(analyzeHead));
    auto *show = noticeButton(QStringLiteral("Show the Judgments"), "showJudgmentsButton");
    QObject::connect(show, &QAbstractButton::clicked, show, [session = QPointer(&session)] {
        if (session)
            session->setMissingNoticeDismissed(true);
    });
    column->addWidget(analyze, 0, Qt::AlignRight);
    column->addWidget(show, 0, Qt::AlignRight);
    return named(noticeRow(Tone::warning, new SymbolMark(QStringLiteral("questionmark.folder"), 14, &cautionTint),
                           textColumn({titleLine(text.title), bodyLine(text.leadIn, &ChromeColors<QColor>::ink2),
                                       bodyLine(text.detail, &ChromeColors<QColor>::muted)}),
                           {buttons}, NoticeLayout::textFills),
                 "sourceUnavailableBanner");
}

QWidget *sourceMissingBanner(const Review &review, NoticeAction choose)
{
    const NoticeText text = sourceMissingText(review);
    auto *button = primaryButton(QStringLiteral("Choose a Clone\u2026"), "chooseCloneButton");
    runOnClick(button, std::move(choose));
    return named(noticeRow(Tone::warning, new SymbolMark(QStringLiteral("folder.badge.questionmark"), 14, &cautionTint),
                           textColumn({titleWithLeadIn(text.title, text.leadIn), bodyLine(text.detail, &ChromeColors<QColor>::muted)}),
                           {button}, NoticeLayout::spaced),
                 "sourceMissingBanner");
}

SourceFooter::SourceFooter(ReviewSession &session, NoticeAction changeClone, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_changeClone(std::move(changeClone))
{
    setObjectName(QStringLiteral("sourceFooter"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    // The layout must already exist at this point, since follow() adds its row through layout().
    // The signal covers later changes only, hence the direct call below for the first fill.
    connect(&session, &ReviewSession::reviewChanged, this, &SourceFooter::follow);
    followTheme(this);
    follow();
}

// Rebuilds from scratch: the old row goes with its label and button, and deleting it also takes it
// out of the layout. Clearing the pointer matters because the early return leaves it null, which
// paintEvent() reads as nothing to draw.
void SourceFooter::follow()
{
    delete m_row;
    m_row = nullptr;
    const std::optional<QString> text = m_session ? sourceFooterText(m_session->review()) : std::nullopt;
    // With text the footer is 28 pixels high; without it, 0, so it takes up no height yet remains
    // connected and can come back at the next change.
    setFixedHeight(text ? 28 : 0);
    if (!text)
        return;
    m_row = new QWidget;
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolMark(QStringLiteral("folder"), 10, [] { return currentChrome().muted; }));
    // Eliding in the middle keeps both the start and the end of a long text readable. The stretch
    // of 1 gives the label the spare width and keeps the button at the right edge.
    auto *label = new ElidedLabel(*text, MireloFont::ui(12), &ChromeColors<QColor>::ink2, Qt::ElideMiddle);
    label->setObjectName(QStringLiteral("sourceFooterText"));
    row->addWidget(label, 1);
    auto *change = new LinkButton(QStringLiteral("Change\u2026"));
    change->setObjectName(QStringLiteral("changeCloneButton"));
    // The action is called from the member, not moved into the connection, because each rebuilt
    // row needs it again.
    connect(change, &QAbstractButton::clicked, this, [this] {
        if (m_changeClone)
            m_changeClone();
    });
    row->addWidget(change);
    layout()->addWidget(m_row);
}

// Draws a one-pixel line along the top edge, only while there is a row.
void SourceFooter::paintEvent(QPaintEvent *)
{
    if (!m_row)
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), currentChrome().hairline);
}

#include "moc_ReviewNotices.cpp"
