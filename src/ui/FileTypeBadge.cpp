/*
 * Draws two small indicators, a file type badge and a progress bar, in the current theme's
 * colours. The badge reduces a path to its extension and looks up a label and colour once, at
 * construction; an unlisted extension gets a document symbol. The bar stores value and total, and
 * animates the filled fraction between them when the value changes.
 */
#include "ui/FileTypeBadge.h"

#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QPainter>
#include <QVariantAnimation>

// The comparison is case-sensitive and the table is in lower case, so pass an extension as
// pathExtension returns it: "TS" would not match.
std::optional<FileTypeStyle> fileTypeStyle(const QString &extension)
{
    struct Entry
    {
        std::initializer_list<const char *> extensions;
        const char *label;
        quint32 color;
        bool darkText;
    };
    static const Entry kTable[] = {
        {{"ts", "mts", "cts"}, "TS", 0x3871E1, false},  {{"tsx"}, "TSX", 0x31827B, false},
        {{"js", "mjs", "cjs"}, "JS", 0xE4AD5F, true},   {{"jsx"}, "JSX", 0xE4AD5F, true},
        {{"py"}, "PY", 0xD59637, true},                 {{"sql"}, "SQL", 0x8060DB, false},
        {{"json"}, "{}", 0xCF7659, false},              {{"md", "mdx"}, "MD", 0x73767C, false},
        {{"swift"}, "SW", 0xCF7659, false},             {{"go"}, "GO", 0x31827B, false},
        {{"rs"}, "RS", 0xB45E43, false},                {{"rb"}, "RB", 0xC54E58, false},
        {{"java"}, "JV", 0x8060DB, false},              {{"kt"}, "KT", 0x8060DB, false},
        {{"css", "scss", "less"}, "CSS", 0x538AF9, false}, {{"html", "htm"}, "<>", 0xCF7659, false},
        {{"yml", "yaml"}, "YML", 0xC54E58, false},      {{"sh", "zsh", "bash"}, "SH", 0x4C4F56, false},
        {{"proto"}, "PB", 0x2A6C67, false},
    };
    for (const Entry &entry : kTable) {
        for (const char *candidate : entry.extensions) {
            if (extension == QLatin1String(candidate))
                return FileTypeStyle{QString::fromLatin1(entry.label), entry.color, entry.darkText};
        }
    }
    return std::nullopt;
}

// "src/App.test.TSX" gives "tsx"; "Makefile", ".gitignore" and "notes." all give an empty string.
QString pathExtension(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

FileTypeBadge::FileTypeBadge(const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_style(fileTypeStyle(pathExtension(path)))
{
    setFixedSize(16, 14);
    followTheme(this);
}

QSize FileTypeBadge::sizeHint() const
{
    return {16, 14};
}

void FileTypeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_style) {
        paintSymbol(painter, QStringLiteral("doc"), QRectF(2.5, 1.5, 11, 11), currentChrome().muted);
        return;
    }
    // fromRgb ignores the alpha bits, so the table's 24-bit values come out opaque.
    paintBox(painter, rect(), 3, {QColor::fromRgb(m_style->color)});
    // Three-letter labels such as "TSX" get the smaller size to fit the 16 pixel width.
    painter.setFont(MireloFont::ui(m_style->label.size() < 3 ? 7.5 : 6.5, QFont::Bold));
    painter.setPen(m_style->darkText ? QColor(0, 0, 0, int(0.85 * 255)) : QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, m_style->label);
}

// The result stays between 0 and `available`, which must not be negative: 3 of 4 over 200 gives
// 150, and 5 of 4 gives 200. A zero total gives an empty bar instead of a division by zero.
qreal progressFillWidth(qint64 value, qint64 total, qreal available)
{
    if (total == 0)
        return 0;
    return std::clamp(qreal(value) * available / qreal(total), 0.0, available);
}

ProgressBar::ProgressBar(QWidget *parent)
    : ProgressBar(Look(), parent)
{
}

ProgressBar::ProgressBar(Look look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_look.height);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    followTheme(this);
}

qreal ProgressBar::fraction() const
{
    return progressFillWidth(m_value, m_total, 1.0);
}

void ProgressBar::setProgress(qint64 value, qint64 total)
{
    // Read before the members change, as fraction() depends on them. A running animation is taken
    // over where it stands: a bar on its way from 0.2 to 0.6 that has reached 0.4 continues from
    // 0.4.
    const qreal before = m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toReal()
                                                                              : fraction();
    const bool valueChanged = value != m_value;
    m_value = value;
    m_total = total;
    // Once stopped, shownFillWidth falls back to fraction(), which is what makes a change of total
    // alone jump, even in the middle of an animation.
    m_animation->stop();
    // Only a new value is animated; a new total alone jumps.
    if (valueChanged && isVisible()) {
        m_animation->setStartValue(before);
        m_animation->setEndValue(fraction());
        m_animation->start();
    }
    update();
}

// The animation runs over fractions, not pixels, so a bar resized while it moves keeps the right
// proportion.
qreal ProgressBar::shownFillWidth() const
{
    const qreal shown = m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toReal()
                                                                             : fraction();
    return shown * width();
}

QSize ProgressBar::sizeHint() const
{
    return {120, m_look.height};
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Half the height as radius makes the ends full semicircles.
    const qreal radius = m_look.capsule ? height() / 2.0 : 0;
    paintBox(painter, rect(), radius, {currentChrome().*m_look.track});
    const qreal fill = shownFillWidth();
    if (fill > 0)
        paintBox(painter, QRectF(0, 0, fill, height()), radius, {currentChrome().*m_look.fill});
}

#include "moc_FileTypeBadge.cpp"
