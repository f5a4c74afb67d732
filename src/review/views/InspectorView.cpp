/*
 * Shows the side panel for the block under inspection and builds it anew whenever the session
 * reports a change. The constructor ties four session signals to rebuild(), which destroys the
 * previous widgets, asks the session for the inspected block, and fills the panel either from
 * buildEmpty() or from buildDetails() with buildActions() beneath it. No block data is kept
 * between builds. The buttons remember a block id, look the block up again when clicked, and hand
 * the change to the session.
 */
#include "review/views/InspectorView.h"

#include "account/AccountStore.h"
#include "review/views/DiffTexts.h"
#include "review/views/InspectorTexts.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

ThemedLabel *text(const QString &value, const QFont &font, ChromeRole role, QWidget *parent, bool wraps = true)
{
    auto *label = new ThemedLabel(value, font, role, wraps, parent);
    // QLabel guesses the format of its text by default, so a block label or path holding tags
    // could be drawn as markup. Plain text shows the characters as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *labelledField(const QString &title, const QString &value, QWidget *parent)
{
    auto *field = new QWidget(parent);
    auto *stack = new QVBoxLayout(field);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    stack->addWidget(new SectionLabel(title, field));
    auto *shown = text(value, MireloFont::regular13(), &ChromeColors<QColor>::ink, field);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(shown);
    return field;
}

QWidget *keyRow(const QString &key, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *name = text(key, MireloFont::regular12(), &ChromeColors<QColor>::muted, row, false);
    // One fixed width for the names lines up the values of successive rows: each starts 64 + 8 =
    // 72 from the row's left edge.
    name->setFixedWidth(64);
    line->addWidget(name, 0, Qt::AlignTop);
    line->addWidget(text(value, MireloFont::regular12(), &ChromeColors<QColor>::ink, row), 1, Qt::AlignTop);
    return row;
}

// Removing a correction outlives the panel: the session keeps the result, or its failure.
QCoro::Task<> removeCorrectionOf(QPointer<ReviewSession> session, Block block, bool toServer)
{
    // The coroutine has its own copies of the pointer and the block, so a rebuild that destroys
    // the clicked button and replaces the block does not affect it. The session may be gone by
    // now, and then nothing is removed.
    if (session)
        co_await session->corrections().remove(std::move(block), toServer);
}

// The action area's rule along its top edge.
class ActionArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 1), currentChrome().hairline);
    }
};

} // namespace

bool signedIn(const AccountStore *account)
{
    // A null account counts as signed out, as does every state other than SignedIn.
    return account && std::holds_alternative<AccountStore::SignedIn>(account->state());
}

InspectorView::InspectorView(ReviewSession *session, AccountStore *account, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_account(account)
{
    // The layout has to be installed before the first rebuild() below, which adds its content
    // through layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    followTheme(this);
    connect(session, &ReviewSession::reviewChanged, this, &InspectorView::rebuild);
    connect(session, &ReviewSession::selectionChanged, this, &InspectorView::rebuild);
    connect(session, &ReviewSession::marksChanged, this, &InspectorView::rebuild);
    connect(session, &ReviewSession::correctorNamesChanged, this, &InspectorView::rebuild);
    rebuild();
}

void InspectorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

void InspectorView::rebuild()
{
    // Deleting the content also destroys the three buttons, which are its descendants. Their
    // pointers are therefore cleared in the next step, before anything can return early or read
    // them; a block without a judgment leaves keepButton() and correctButton() null.
    delete m_content;
    m_keep = m_correct = m_remove = nullptr;
    // The pointer is used only within this call. Code that runs later must ask the session again,
    // as the button handlers do.
    const Block *block = m_session ? m_session->inspectedBlock() : nullptr;
    if (!block) {
        m_content = buildEmpty();
    } else {
        m_content = new QWidget(this);
        auto *column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *scroll = new QScrollArea(m_content);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMinimumHeight(120);
        // QScrollArea::setWidget() turns on the background fill of the widget it is given. The two
        // calls that switch the filling off must come after it, or the details would cover the
        // surface colour painted by paintEvent().
        scroll->setWidget(buildDetails(*block));
        scroll->viewport()->setAutoFillBackground(false);
        scroll->widget()->setAutoFillBackground(false);
        // The details take all the spare height and scroll within it, so the actions added below
        // stay in view however long the explanation is.
        column->addWidget(scroll, 1);
        // One of the two is enough. A block with a correction but no judgment still gets the area,
        // because the correction must remain removable; a block with neither has nothing to act
        // on.
        if (block->judgment || m_session->review().corrections.contains(block->id))
            column->addWidget(buildActions(*block));
    }
    layout()->addWidget(m_content);
    // A child created after its parent is on screen starts hidden, so the new content is shown
    // explicitly.
    m_content->show();
}

QWidget *InspectorView::buildEmpty()
{
    // The wording depends on the state of the review's analysis, so the same empty panel can say
    // different things as the analysis moves on.
    const InspectorTexts::EmptyState state = InspectorTexts::emptyState(m_session->review().analysis);
    auto *empty = new QWidget(this);
    auto *stack = new QVBoxLayout(empty);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(8);
    // This stretch and the equal one at the end share the spare height and centre the two texts
    // vertically.
    stack->addStretch(1);
    auto *title = text(state.title, MireloFont::semibold13(), &ChromeColors<QColor>::ink, empty, false);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);
    auto *sentence = text(state.sentence, MireloFont::regular12(), &ChromeColors<QColor>::muted, empty);
    sentence->setAlignment(Qt::AlignHCenter);
    stack->addWidget(sentence);
    stack->addStretch(1);
    return empty;
}

// Builds the explanation from top to bottom: what the block is, how it was judged, what the
// classifier returned and where that came from. An unclassified block stops after the header and a
// note. The reference to the block is read only while building; nothing created here holds on to
// it.
QWidget *InspectorView::buildDetails(const Block &block)
{
    const Review &review = m_session->review();
    const DisplayCategory display = m_session->display(block);
    const VisibilityDecision decision = m_session->blockDecision(block);
    // May be null when no file contains the block; the location line is then built with an empty
    // path.
    const FileChange *file = m_session->fileContaining(block.id);

    // Created without a parent because rebuild() passes it to the scroll area, which takes
    // ownership.
    auto *details = new QWidget;
    auto *stack = new QVBoxLayout(details);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new CategoryChip(display, m_session->corrections().explanation(block), details), 0, Qt::AlignLeft);
    header->addWidget(text(block.label.toString(), MireloFont::semibold14(), &ChromeColors<QColor>::ink, details));
    header->addWidget(text(InspectorTexts::location(block, file ? file->path.toString() : QString()), MireloFont::mono(11, QFont::Medium),
                           &ChromeColors<QColor>::muted, details));
    stack->addLayout(header);
    stack->addWidget(new Rule(Qt::Horizontal, details));

    // Everything after this branch reads the judgment, so a block without one has to leave here.
    if (!block.judgment) {
        stack->addWidget(labelledField(QStringLiteral("Classification"), QStringLiteral("Not classified"), details));
        stack->addWidget(new NoteBox(InspectorTexts::notClassifiedNote, details));
        stack->addStretch(1);
        return details;
    }
    const Judgment &judgment = *block.judgment;
    // The relevance text comes from the optional details. Without them the label of the judgment's
    // category stands in, so the field is present for every classified block.
    stack->addWidget(labelledField(QStringLiteral("Business relevance"),
                                   block.details ? block.details->relevance : changeCategoryLabel(judgment.category),
                                   details));
    auto *confidence = new QVBoxLayout;
    confidence->setSpacing(4);
    confidence->addWidget(new SectionLabel(QStringLiteral("Classification confidence"), details));
    auto *meterRow = new QHBoxLayout;
    meterRow->setSpacing(8);
    meterRow->addWidget(new ConfidenceMeter(judgment.confidence, 16, 6, details));
    meterRow->addWidget(text(DiffTexts::confidenceWord(judgment.confidence), MireloFont::regular13(), &ChromeColors<QColor>::ink, details, false));
    meterRow->addStretch(1);
    confidence->addLayout(meterRow);
    stack->addLayout(confidence);
    stack->addWidget(new NoteBox(InspectorTexts::confidenceNote, details));
    // An empty kind is left out, title included. The outcomes below are shown whenever details
    // exist.
    if (block.details && !block.details->kind.isEmpty())
        stack->addWidget(labelledField(QStringLiteral("Kind of change"), block.details->kind, details));
    if (block.details)
        stack->addWidget(labelledField(QStringLiteral("Outcomes affected"), block.details->outcomes, details));
    stack->addWidget(labelledField(QStringLiteral("Visibility rule"), decision.rule, details));
    // The field appears only when a reason is returned; an empty optional means the display needs
    // no such explanation.
    if (const std::optional<QString> why = InspectorTexts::uncertainty(block, display))
        stack->addWidget(labelledField(QStringLiteral("Why this is uncertain"), *why, details));
    stack->addWidget(new Rule(Qt::Horizontal, details));

    auto *returned = new QVBoxLayout;
    returned->setSpacing(6);
    returned->addWidget(new SectionLabel(QStringLiteral("What the classifier returned"), details));
    returned->addWidget(keyRow(QStringLiteral("Category"), InspectorTexts::categoryRow(judgment), details));
    returned->addWidget(keyRow(QStringLiteral("Preserves"), InspectorTexts::preservesRow(judgment), details));
    // Takes both the judgment and the session's decision, because what is displayed need not
    // follow from the classifier's answer alone.
    returned->addWidget(keyRow(QStringLiteral("Display"), InspectorTexts::displayRow(judgment, decision), details));
    stack->addLayout(returned);
    stack->addWidget(new NoteBox(InspectorTexts::questionsNote, details));

    auto *provenance = new QVBoxLayout;
    provenance->setSpacing(3);
    provenance->addWidget(new SectionLabel(QStringLiteral("Provenance"), details));
    // The threshold and policy version are those of the review, while the rest of the lines come
    // from this block's judgment.
    for (const QString &line : InspectorTexts::provenance(judgment, review.threshold, review.policyVersion))
        provenance->addWidget(text(line, MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::ink2, details));
    stack->addLayout(provenance);
    stack->addStretch(1);
    return details;
}

// Builds the buttons that apply to the block, followed by the notes. Keep and Correct need a
// judgment, Remove needs a correction, and each is tested on its own, so any mix of the two groups
// can appear.
QWidget *InspectorView::buildActions(const Block &block)
{
    const Review &review = m_session->review();
    // The panel is only the first parent. Adding the area to the content's column moves it under
    // m_content, so it is destroyed with the rest at the next rebuild.
    auto *area = new ActionArea(this);
    auto *stack = new QVBoxLayout(area);
    // The top margin is one more than the others to make room for the rule painted along the top
    // edge.
    stack->setContentsMargins(14, 15, 14, 14);
    stack->setSpacing(9);
    // The handlers capture this copy. Capturing the block itself would leave them with a reference
    // that may no longer be valid at the click.
    const QString id = block.id;
    if (block.judgment) {
        const bool kept = m_session->kept().contains(id);
        m_keep = new StyledButton(kept ? QStringLiteral("Kept Visible") : QStringLiteral("Keep Visible"),
                                  kept ? ButtonKind::secondary : ButtonKind::primary, 28, area);
        // The block is fetched again at the click and must still carry the id the button was made
        // for. If the inspection has moved to another block, the click does nothing instead of
        // marking the wrong one.
        connect(m_keep, &QAbstractButton::clicked, this, [this, id] {
            if (const Block *found = m_session ? m_session->inspectedBlock() : nullptr; found && found->id == id)
                m_session->toggleKept(*found);
        });
        stack->addWidget(m_keep);
        m_correct = new StyledButton(QStringLiteral("Correct Classification\u2026"), ButtonKind::secondary, 28, area);
        // Needs code lines and a review that is not the example. The button is disabled, not
        // hidden, and the note further down gives the reason.
        m_correct->setEnabled(!block.lines.isEmpty() && !review.source.is<ReviewSource::Example>());
        connect(m_correct, &QAbstractButton::clicked, this, [this, id] {
            if (const Block *found = m_session ? m_session->inspectedBlock() : nullptr; found && found->id == id)
                m_session->setCorrecting(*found);
        });
        stack->addWidget(m_correct);
    }
    if (review.corrections.contains(id)) {
        m_remove = new StyledButton(QStringLiteral("Remove Correction"), ButtonKind::secondary, 28, area);
        m_remove->setToolTip(InspectorTexts::removeHelp);
        // The sign-in state is read at the click, not when the button is built, so a removal
        // reaches the server only if the user is signed in at that moment.
        connect(m_remove, &QAbstractButton::clicked, this, [this, id] {
            const Block *found = m_session ? m_session->inspectedBlock() : nullptr;
            if (found && found->id == id)
                removeCorrectionOf(m_session, *found, signedIn(m_account));
        });
        stack->addWidget(m_remove);
    }
    // At most one reason is given. For an example review whose block also has no lines, the
    // example note wins.
    std::optional<QString> note;
    if (review.source.is<ReviewSource::Example>())
        note = InspectorTexts::exampleNote;
    else if (block.lines.isEmpty())
        note = InspectorTexts::noCodeNote;
    if (note)
        stack->addWidget(text(*note, MireloFont::regular12(), &ChromeColors<QColor>::muted, area));
    stack->addWidget(text(InspectorTexts::keepNote, MireloFont::medium11(), &ChromeColors<QColor>::muted, area));
    return area;
}

QStringList InspectorView::shownTexts() const
{
    QStringList texts;
    if (!m_content)
        return texts;
    // The search goes through all descendants, so labels inside nested boxes are found too. The
    // order is that of the widget tree, which makes the order of creation in the build methods
    // matter here. A widget that is neither label, chip nor button adds nothing.
    for (const QWidget *child : m_content->findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(child))
            texts << label->text();
        else if (const auto *chip = qobject_cast<const Chip *>(child))
            texts << chip->shownText();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            texts << button->text();
    }
    return texts;
}

#include "moc_InspectorView.cpp"
