/*
 * Lets the user pick a git reference from a button that opens a searchable popover. open() gives
 * the search a function that turns a query into rows, and each run also stores the matching
 * options in a list shared with the handler of the choice. A chosen row's id is an index into that
 * list, which yields the value sent out through picked(). The picker does not change its own
 * selection on a pick; its owner does so through setSelection().
 */
#include "review/views/RefChoice.h"

#include "ui/ChoicePopover.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QFontMetricsF>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kButtonMaxWidth = 260;
constexpr int kButtonHeight = 26;
constexpr int kSHAWidth = 60;

// Compared as text with each option's section, so it must match the section name used by
// refOptions() exactly.
const QString commitSection = QStringLiteral("Commit");

// Turns options into rows one for one and in the same order. The id of each row is its position,
// which is what lets open() find the option again: id 2 is options.at(2). Filtering or sorting the
// rows here would break that link.
QList<Choice> rowsOf(const QList<RefOption> &options)
{
    QList<Choice> rows;
    rows.reserve(options.size());
    for (qsizetype i = 0; i < options.size(); ++i) {
        const RefOption &option = options.at(i);
        const QString shown = option.section == commitSection ? QStringLiteral("Use commit ") + option.name : option.name;
        rows.append(Choice{i, shown, QString(), option.section});
    }
    return rows;
}

// The position of the current selection among the listed options, or -1 when the query has
// filtered it out or nothing is selected that matches.
int indexOfValue(const QList<RefOption> &options, const QString &value)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i).value == value)
            return int(i);
    }
    return -1;
}

} // namespace

RefButton::RefButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as the widest it may be, so that the pickers of a form line up.
    setFixedSize(kButtonMaxWidth, kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTheme(this);
}

QSize RefButton::sizeHint() const
{
    const QFontMetricsF metrics(MireloFont::mono(12));
    const qreal width = metrics.horizontalAdvance(text().isEmpty() ? QStringLiteral("Choose…") : text());
    // The text plus 30 for margins, gap and mark, rounded up and capped: an advance of 100 gives
    // 130, and one of 240.5 would give 271 and is cut to 260.
    return {std::min(kButtonMaxWidth, int(std::ceil(8 + width + 4 + 10 + 8))), kButtonHeight};
}

void RefButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &c = currentChrome();
    const QRectF box = QRectF(rect());
    paintBox(painter, box, 5, {c.field, hasFocus() ? c.accent : c.controlBorder});

    // The up-down chevron: this control opens a list.
    const QRectF mark(box.right() - 8 - 8, box.center().y() - 5, 8, 10);
    QPainterPath chevrons;
    chevrons.moveTo(mark.left(), mark.top() + 3.5);
    chevrons.lineTo(mark.center().x(), mark.top());
    chevrons.lineTo(mark.right(), mark.top() + 3.5);
    chevrons.moveTo(mark.left(), mark.bottom() - 3.5);
    chevrons.lineTo(mark.center().x(), mark.bottom());
    chevrons.lineTo(mark.right(), mark.bottom() - 3.5);
    painter.setPen(QPen(c.muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevrons);

    const QFont font = MireloFont::mono(12);
    painter.setFont(font);
    painter.setPen(text().isEmpty() ? c.muted : c.ink);
    const QRectF textBox(box.left() + 8, box.top(), mark.left() - 4 - (box.left() + 8), box.height());
    const QString shown = text().isEmpty() ? QStringLiteral("Choose…") : text();
    // Cut in the middle, so both the start and the end of a long branch name stay readable.
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(shown, Qt::ElideMiddle, textBox.width()));
}

RefChoice::RefChoice(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_button(new RefButton)
    , m_sha(new ThemedLabel(QStringLiteral("—"), MireloFont::mono(12), &ChromeColors<QColor>::muted, false))
{
    m_button->setAccessibleName(title);
    m_sha->setFixedWidth(kSHAWidth);
    m_sha->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_button);
    row->addWidget(m_sha);
    connect(m_button, &QAbstractButton::clicked, this, &RefChoice::open);
}

// Only shows the value; picked() is not emitted, so an owner can call this from its own handler
// without a loop. The accessible name stays the picker's title and the description carries the
// value.
void RefChoice::setSelection(const QString &selection)
{
    m_selection = selection;
    m_button->setText(selection);
    m_button->setAccessibleDescription(selection);
    m_button->updateGeometry();
    m_button->update();
}

void RefChoice::setShortSHA(const std::optional<QString> &sha)
{
    m_sha->setText(sha.value_or(QStringLiteral("—")));
}

ChoiceSearch *RefChoice::openSearch() const
{
    // The popover is deleted some time after it closes, and until then the pointer is still set.
    // Testing visibility makes a closed popover count as gone at once.
    return m_popover && m_popover->isVisible() ? m_popover->findChild<ChoiceSearch *>() : nullptr;
}

QList<RefOption> RefChoice::options() const
{
    return openSearch() && m_options ? *m_options : QList<RefOption>();
}

// Opens the popover on copies of the references, the hidden set and the selection. Calls to the
// setters while it is open therefore show only at the next opening. A second call while it is open
// does nothing.
void RefChoice::open()
{
    if (openSearch())
        return;
    // Written by each run of the rows function and read by the handler of the choice, so an id
    // refers to the result of the latest query. Shared ownership keeps it alive for both and for
    // options().
    const auto options = std::make_shared<QList<RefOption>>();
    ChoiceSearch::Content content{
        .prompt = QStringLiteral("Search branches and tags, or paste a commit SHA"),
        .rows = [options, refs = m_refs, hidden = m_hidden, selection = m_selection](const QString &query) {
            *options = refOptions(refs, hidden, query);
            return ChoiceRows{rowsOf(*options), indexOfValue(*options, selection)};
        },
        .emptyMessage = [](const QString &query) {
            // A query without matches is quoted back to the user. With no query, an empty list is
            // explained by everything being merged already.
            if (!query.isEmpty())
                return QStringLiteral("No branch or tag matches \u201C") + query + QStringLiteral("\u201D.");
            return QStringLiteral("Every branch and tag is already merged into the base.");
        },
        .footnote = m_hidden.isEmpty() ? QString() : QStringLiteral("Branches and tags already merged into the base are not shown."),
        .size = {460, 360},
    };
    // A popup closes when the user clicks elsewhere; the selection then stays as it was.
    auto *popover = new QFrame(m_button, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *search = new ChoiceSearch(std::move(content), popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search);
    connect(search, &ChoiceSearch::chosen, this, [this, popover, options](qint64 id) {
        // An id outside the latest list is ignored: with three options, 0 to 2 are accepted.
        if (id < 0 || id >= options->size())
            return;
        // The value is copied out before the popover closes, so what is emitted does not depend on
        // the popover or its list.
        const QString value = options->at(id).value;
        popover->close();
        Q_EMIT picked(value);
    });
    // Centred under the button with a gap of 4. For a button 260 wide and 26 high and a search 460
    // wide, the offset is 130 - 230 = -100 across and 30 down.
    popover->move(m_button->mapToGlobal(QPoint(m_button->width() / 2 - search->width() / 2, m_button->height() + 4)));
    popover->show();
    search->field()->setFocus();
    // Stored together, because options() reads the list only while this popover is the open one.
    m_popover = popover;
    m_options = options;
}

#include "moc_RefChoice.cpp"
