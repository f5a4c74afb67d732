#include "ui/BoundedText.h"

#include "core/Utf8Prefix.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString byteSize(qint64 bytes)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(locale.toString(qRound64(double(bytes) / 1000)));
    return QStringLiteral("%1 MB").arg(locale.toString(double(bytes) / 1e6, 'f', 1));
}

// The view lays out only the blocks in sight, but a block whole: a line of megabytes is broken
// into blocks of a size that lays out at once.
QString inBlocks(const QString &text)
{
    constexpr qsizetype longest = 10000;
    QString blocks;
    qsizetype start = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            run = 0;
        } else if (++run > longest && !text[i].isLowSurrogate()) {
            if (blocks.isEmpty())
                blocks.reserve(text.size() + text.size() / longest);
            blocks += QStringView(text).sliced(start, i - start);
            blocks += u'\n';
            start = i;
            run = 1;
        }
    }
    if (start == 0)
        return text;
    blocks += QStringView(text).sliced(start);
    return blocks;
}

} // namespace

std::optional<QString> BoundedText::preview(QStringView text, Limits limits)
{
    QString shown;
    qsizetype start = 0;
    int lines = 0;
    while (true) {
        if (lines == limits.lines)
            break;
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        const qsizetype room = limits.characters - shown.size();
        if (line.size() > room) {
            qsizetype cut = std::max<qsizetype>(room, 0);
            // A pair of surrogates is one character: it is kept whole or left out.
            if (cut > 0 && line[cut - 1].isHighSurrogate())
                --cut;
            shown += line.first(cut);
            shown += u'\u2026';
            return shown;
        }
        shown += line;
        ++lines;
        if (end < 0)
            return std::nullopt;
        start = end + 1;
        if (lines < limits.lines)
            shown += u'\n';
    }
    return start >= text.size() ? std::nullopt : std::optional(shown);
}

QString BoundedText::sizeText(QStringView text)
{
    const qsizetype lines = text.count(u'\n') + (text.endsWith(u'\n') || text.isEmpty() ? 0 : 1);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 in %2").arg(byteSize(utf8Length(text)),
                                          lines == 1 ? QStringLiteral("1 line")
                                                     : QStringLiteral("%1 lines").arg(locale.toString(lines)));
}

BoundedText::BoundedText(QString text, const QFont &font, ChromeRole colour, Limits limits, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_font(font)
    , m_colour(colour)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const std::optional<QString> shown = preview(m_text, limits);
    m_cut = shown.has_value();
    m_label = new ThemedLabel(shown.value_or(m_text), font, colour, true, this);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_label);
    if (!m_cut)
        return;
    m_more = new QWidget(this);
    auto *row = new QHBoxLayout(m_more);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *size = new ThemedLabel(QStringLiteral("The first lines of ") + sizeText(m_text), MireloFont::medium11(),
                                 &ChromeColors<QColor>::muted, false, m_more);
    size->setObjectName(QStringLiteral("boundedTextSize"));
    row->addWidget(size);
    auto *all = new StyledButton(QStringLiteral("Show All"), ButtonKind::quiet, 22, m_more);
    all->setObjectName(QStringLiteral("boundedTextShowAll"));
    connect(all, &QAbstractButton::clicked, this, &BoundedText::showAll);
    row->addWidget(all);
    row->addStretch(1);
    column->addWidget(m_more);
}

void BoundedText::showAll()
{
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
    const auto recolour = [whole = m_whole, colour = m_colour] {
        QPalette palette = whole->palette();
        palette.setColor(QPalette::Text, currentChrome().*colour);
        whole->setPalette(palette);
    };
    recolour();
    followTheme(m_whole, recolour);
    // The layout hands back the label's item, which is ours to delete.
    delete layout()->replaceWidget(m_label, m_whole);
    m_label->hide();
    m_more->hide();
}

#include "moc_BoundedText.cpp"
