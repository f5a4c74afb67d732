/*
 * Shows a text of any length without laying all of it out at once. A text within the limits
 * appears as it is; a longer one is cut to a preview, with its size and a button that opens the
 * whole in a scrolling view. `setText` governs all of this and can be called again and again with
 * a growing text: when the new text begins with the old one, the size count and the open view take
 * in what was added instead of starting over. The preview label is optional, so its uses are
 * guarded.
 */
#include "ui/BoundedText.h"

#include "core/Utf8Prefix.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The view lays out only the blocks in sight, but a block whole: a line of megabytes is broken
// into blocks of a size that lays out at once. `run` is how long the line that `text` continues
// already is.
QString inBlocks(QStringView text, qsizetype run = 0)
{
    constexpr qsizetype longest = 10000;
    QString blocks;
    blocks.reserve(text.size() + text.size() / longest + 1);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line feed already in the text starts a fresh count, so ordinary lines pass through
        // unchanged.
        if (text[i] == u'\n') {
            run = 0;
        } else if (++run > longest && !text[i].isLowSurrogate()) {
            // A line of 25,000 characters becomes blocks of 10,000, 10,000 and 5,000. A break
            // never falls before a low surrogate, so a block may be one unit longer to keep a pair
            // whole.
            blocks += text.sliced(start, i - start);
            blocks += u'\n';
            start = i;
            run = 1;
        }
    }
    blocks += text.sliced(start);
    return blocks;
}

// Whether the preview of `text` is the text itself, read without making it: at most as many lines
// as the limit, and as many characters, the line feed that ends the last allowed line aside.
bool fits(QStringView text, BoundedText::Limits limits)
{
    // Rejects a large text by its size before anything is counted; the extra one allows for a
    // closing line feed.
    if (text.size() > qsizetype(limits.characters) + 1)
        return false;
    const qsizetype lineFeeds = text.count(u'\n');
    // With a limit of three lines, "a\nb\nc\n" fits and its last line feed is not counted as a
    // character, while "a\nb\nc\nd" does not fit.
    if (lineFeeds == limits.lines && text.endsWith(u'\n'))
        return text.size() - 1 <= limits.characters;
    return lineFeeds < limits.lines && text.size() <= limits.characters;
}

} // namespace

bool BoundedText::isLong(QStringView text, Limits whole)
{
    return !fits(text, whole);
}

QWidget *BoundedText::wrapped(const QString &text, const QFont &font, ChromeRole colour, QWidget *parent)
{
    // A text that needs no cutting gets a plain label, without the size line, the button or the
    // counting.
    if (isLong(text))
        return new BoundedText(text, font, colour, longPreview, Preview::label, laidOutWhole, parent);
    return new ThemedLabel(text, font, colour, true, parent);
}

QString BoundedText::shownOf(const QString &text)
{
    // Uses the same preview limits as `wrapped`, so it gives the text that the label there
    // displays.
    return isLong(text) ? preview(text, longPreview).value_or(text) : text;
}

QString BoundedText::byteSize(qint64 bytes)
{
    // The number format is fixed to US English to match the English words around it, whatever the
    // user's locale.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Units are decimal: 1,499 bytes read "1 KB", and 2,500,000 read "2.5 MB".
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(locale.toString(qRound64(double(bytes) / 1000)));
    return QStringLiteral("%1 MB").arg(locale.toString(double(bytes) / 1e6, 'f', 1));
}

std::optional<QString> BoundedText::preview(QStringView text, Limits limits)
{
    if (fits(text, limits))
        return std::nullopt;
    QString shown;
    qsizetype start = 0;
    for (int lines = 0; lines < limits.lines; ++lines) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        // Line feeds already added use up room too, which can leave -1 after a line that filled
        // the limit exactly; the cut is then held at 0. With two lines and five characters
        // allowed, "abc\ndefgh" gives "abc\nd" and an ellipsis, which comes on top of the limit.
        const qsizetype room = limits.characters - shown.size();
        if (line.size() > room) {
            qsizetype cut = std::max<qsizetype>(room, 0);
            // A pair of surrogates is one character: it is kept whole or left out.
            if (cut > 0 && line[cut - 1].isHighSurrogate())
                --cut;
            shown += line.first(cut);
            shown += u'\u2026';
            break;
        }
        shown += line;
        if (end < 0)
            break;
        start = end + 1;
        // No line feed follows the last allowed line, or the label would end in a blank one.
        if (lines + 1 < limits.lines)
            shown += u'\n';
    }
    return shown;
}

QString BoundedText::sizeText(qsizetype bytes, qsizetype lineFeeds, bool endsInLineFeed)
{
    // A last line without a line feed still counts: "a\nb" and "a\nb\n" are both 2 lines, and an
    // empty text is 0.
    const qsizetype lines = lineFeeds + (endsInLineFeed || bytes == 0 ? 0 : 1);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 in %2").arg(byteSize(bytes),
                                          lines == 1 ? QStringLiteral("1 line")
                                                     : QStringLiteral("%1 lines").arg(locale.toString(lines)));
}

BoundedText::BoundedText(QString text, const QFont &font, ChromeRole colour, Limits limits, Preview preview,
                         Limits whole, QWidget *parent)
    : QWidget(parent)
    , m_font(font)
    , m_colour(colour)
    , m_limits(limits)
    , m_wholeLimits(whole)
    , m_column(new QVBoxLayout(this))
    , m_more(new QWidget(this))
    , m_size(new ThemedLabel(QString(), MireloFont::medium11(), &ChromeColors<QColor>::muted, true, m_more))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    if (preview == Preview::label) {
        m_label = new ThemedLabel(QString(), font, colour, true, this);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_column->addWidget(m_label);
    }
    auto *row = new QHBoxLayout(m_more);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // In a narrow column the size line wraps, and Show All stays in sight.
    m_size->setObjectName(QStringLiteral("boundedTextSize"));
    row->addWidget(m_size);
    auto *all = new StyledButton(QStringLiteral("Show All"), ButtonKind::quiet, 22, m_more);
    all->setObjectName(QStringLiteral("boundedTextShowAll"));
    all->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(all, &QAbstractButton::clicked, this, &BoundedText::showAll);
    row->addWidget(all);
    row->addStretch(1);
    m_column->addWidget(m_more);
    m_more->hide();
    // Comes last because `setText` fills the widgets made above and decides whether the size row
    // is shown.
    setText(std::move(text));
}

void BoundedText::setText(QString text)
{
    // The old length and the comparison must be taken before `m_text` is replaced; `known` is
    // where the added part begins.
    const qsizetype known = m_text.size();
    const bool extends = text.startsWith(m_text);
    m_text = std::move(text);
    if (!extends)
        m_counted = {};
    m_cut = isLong(m_text, m_wholeLimits);
    // A label given its own text again keeps its layout.
    if (m_label)
        m_label->setText(m_cut ? preview(m_text, m_limits).value_or(QString()) : m_text);
    if (m_cut) {
        // Counting happens only for a cut text. It resumes from `m_counted.characters`, not from
        // `known`, as earlier calls with a short text counted nothing.
        countTheRest();
        m_size->setText(QStringLiteral("The first lines of ")
                        + sizeText(m_counted.bytes, m_counted.lineFeeds, m_text.endsWith(u'\n')));
    }
    if (m_whole && !m_cut) {
        // The text has become short enough for the label, so the open view is removed and the
        // label returns.
        delete m_whole;
        m_whole = nullptr;
        if (m_label)
            m_label->show();
    } else if (m_whole && extends) {
        // Adding just the new end spares setting the whole document again each time a long text
        // grows.
        appendToWhole(QStringView(m_text).sliced(known));
    } else if (m_whole) {
        m_whole->setPlainText(inBlocks(m_text));
    }
    m_more->setVisible(m_cut && !m_whole);
}

void BoundedText::showAll()
{
    // Opens the view once, and only for a text that is cut.
    if (m_whole || !m_cut)
        return;
    m_whole = new QPlainTextEdit(this);
    m_whole->setObjectName(QStringLiteral("boundedTextWhole"));
    m_whole->setReadOnly(true);
    m_whole->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_whole->setFont(m_font);
    m_whole->setFrameShape(QFrame::NoFrame);
    m_whole->setFixedHeight(m_wholeHeight);
    m_whole->setPlainText(inBlocks(m_text));
    m_whole->viewport()->setAutoFillBackground(false);
    // The colour is a pointer to a member and is looked up at each run, so a later run picks up
    // the theme in force then. The pointers are copied so that the function does not depend on
    // this object.
    const auto recolour = [whole = m_whole, colour = m_colour] {
        QPalette palette = whole->palette();
        palette.setColor(QPalette::Text, currentChrome().*colour);
        whole->setPalette(palette);
    };
    recolour();
    followTheme(m_whole, recolour);
    // The view goes right after the label if there is one, otherwise first, and so stays above the
    // size row.
    m_column->insertWidget(m_label ? 1 : 0, m_whole);
    if (m_label)
        m_label->hide();
    m_more->hide();
    // Sent after the view is in the layout, so a receiver finds the final arrangement.
    Q_EMIT wholeShown();
}

void BoundedText::countTheRest()
{
    // A pair of surrogates that the last count ended inside is counted again whole: alone, its
    // first half counted as the three bytes of a replacement character.
    if (m_counted.characters > 0 && m_text.at(m_counted.characters - 1).isHighSurrogate()) {
        --m_counted.characters;
        // The three bytes of the lone half are taken back before the pair is counted as its four.
        // If no second half has come, the recount adds the same three again.
        m_counted.bytes -= 3;
    }
    const QStringView rest = QStringView(m_text).sliced(m_counted.characters);
    m_counted.bytes += utf8Length(rest);
    m_counted.lineFeeds += rest.count(u'\n');
    m_counted.characters = m_text.size();
}

void BoundedText::appendToWhole(QStringView end)
{
    QTextCursor cursor(m_whole->document());
    cursor.movePosition(QTextCursor::End);
    // A block's length includes its separator, hence the -1. If the last block holds 9,990
    // characters and 30 are added without a line feed, 10 complete it and 20 start a new one.
    cursor.insertText(inBlocks(end, m_whole->document()->lastBlock().length() - 1));
}

#include "moc_BoundedText.cpp"
