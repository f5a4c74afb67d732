// The General pane: the theme and the appearance, with a preview of the theme.
#include "settings/SettingsPages.h"

#include "core/UserDefaults.h"
#include "review/model/ReviewModel.h"
#include "ui/ColorTheme.h"
#include "ui/MireloFont.h"
#include "ui/SyntaxHighlighter.h"
#include "ui/ThemeChoice.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>

namespace {

// Lets the user pick a theme and an appearance and paints a small sample of the theme in each
// scheme it supports. A choice in either box is only written to the defaults; their change signal
// calls refresh(), which sets both boxes, the preview and the footer from the stored values. The
// preview keeps a pointer to the theme it was given and asks variantsOf() for its columns, both
// for the labels and for painting. paintMiniature() draws one column from fixed sample lines,
// using the real highlighter and the theme's own colours.
const QString themeKey = QStringLiteral("theme");
const QString appearanceKey = QStringLiteral("appearance");

enum class LineKind { context, added, removed };

// A line of the sample diff. A number is absent on the side where the line does not exist: a
// removed line has no new number, an added one no old number.
struct SampleLine
{
    std::optional<int> oldNumber;
    std::optional<int> newNumber;
    LineKind kind;
    const char *text;
};

// The count is part of the layout: five rows of 17 go into the fixed window height of 121 used by
// sizeHint() and paintEvent(). Another line here means changing both.
const std::array<SampleLine, 5> sampleLines{{
    {1, 1, LineKind::context, "// Ship paid orders"},
    {2, 2, LineKind::context, "let id: string = \"a1\";"},
    {3, std::nullopt, LineKind::removed, "const max = 10;"},
    {std::nullopt, 3, LineKind::added, "const max = 25;"},
    {4, 4, LineKind::context, "return new Order(id);"},
}};

// The switch has no default, so a compiler that warns about unhandled values can point to a new
// kind. The return after it covers a value outside the enum.
QColor tokenColour(SyntaxHighlighter::Kind kind, const CodeColors<QColor> &code)
{
    switch (kind) {
    case SyntaxHighlighter::Kind::keyword: return code.keyword;
    case SyntaxHighlighter::Kind::type: return code.type;
    case SyntaxHighlighter::Kind::string: return code.string;
    case SyntaxHighlighter::Kind::number: return code.number;
    case SyntaxHighlighter::Kind::comment: return code.comment;
    case SyntaxHighlighter::Kind::punctuation: return code.punctuation;
    case SyntaxHighlighter::Kind::identifier:
    case SyntaxHighlighter::Kind::whitespace: return code.plain;
    }
    return code.plain;
}

// Never empty, which columnLabels() relies on when it takes the first entry. With two entries
// light comes first, matching the order of the labels.
QList<ColorScheme> variantsOf(const ColorTheme &theme)
{
    const std::optional<ColorScheme> forced = theme.forcedScheme();
    if (!forced)
        return {ColorScheme::light, ColorScheme::dark};
    return {*forced};
}

void paintMiniature(QPainter &painter, const QRectF &frame, const ColorTheme &theme, ColorScheme scheme)
{
    const ChromeColors<QColor> chrome = chromeIn(theme.chrome, scheme);
    const CodeColors<QColor> code = codeIn(theme.code, scheme);
    // Saves the state because the clip set next must not reach the border below or the next
    // column.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(frame, 5, 5);
    painter.setClipPath(clip);
    painter.fillRect(frame, chrome.surface);

    // The block header.
    const QRectF header(frame.left(), frame.top(), frame.width(), 24);
    painter.fillRect(header, chrome.blockHeader);
    painter.fillRect(QRectF(header.left(), header.bottom() - 1, header.width(), 1), chrome.hairlineSoft);
    // The chip keeps the theme's chip colours in the application's appearance, as chips do everywhere.
    const ChipStyle business = chromeIn(theme.chrome, ThemeChoice::shared().scheme()).chips.business;
    QFont chipFont = MireloFont::ui(8.5, QFont::DemiBold);
    chipFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const QString chipText = QStringLiteral("BUSINESS");
    // The 8 extra leave 4 on each side of the centred text.
    const qreal chipWidth = QFontMetricsF(chipFont).horizontalAdvance(chipText) + 8;
    // 7.5 is half the chip's height of 15, which centres it in the header.
    const QRectF chip(header.left() + 8, header.center().y() - 7.5, chipWidth, 15);
    paintBox(painter, chip, 4, {business.background, business.border});
    painter.setFont(chipFont);
    painter.setPen(business.foreground);
    painter.drawText(chip, Qt::AlignCenter, chipText);
    painter.setFont(MireloFont::semibold11());
    painter.setPen(chrome.ink);
    // This rectangle is as wide as the header but starts after the chip, so it runs past the
    // frame; the clip cuts off whatever would stick out. The height less 1 keeps the text centred
    // above the hairline.
    painter.drawText(QRectF(chip.right() + 6, header.top(), header.width(), header.height() - 1),
                     Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Rule changed"));
    painter.setFont(MireloFont::medium11());
    painter.setPen(chrome.accent);
    painter.drawText(QRectF(header.left(), header.top(), header.width() - 8, header.height() - 1),
                     Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Details"));

    // The code area.
    const QRectF area(frame.left(), header.bottom(), frame.width(), frame.bottom() - header.bottom());
    painter.fillRect(area, code.ground);
    const QFont mono = MireloFont::mono(11, QFont::Medium);
    painter.setFont(mono);
    const QFontMetricsF metrics(mono);
    qreal y = area.top() + 6;
    for (const SampleLine &line : sampleLines) {
        const QRectF row(area.left(), y, area.width(), 17);
        if (line.kind != LineKind::context) {
            painter.fillRect(row, line.kind == LineKind::added ? code.added : code.removed);
            painter.fillRect(QRectF(row.left(), row.top(), 2, row.height()),
                             line.kind == LineKind::added ? code.addedRule : code.removedRule);
        }
        // One column serves both sides: a removed line shows its old number, the others their new
        // one. The sample reads 1, 2, 3, 3, 4.
        const std::optional<int> number = line.kind == LineKind::removed ? line.oldNumber : line.newNumber;
        painter.setPen(code.lineNumber);
        painter.drawText(QRectF(row.left(), row.top(), 16, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                         number ? QString::number(*number) : QString());
        painter.setPen(code.sign);
        const QString sign = line.kind == LineKind::added ? QStringLiteral("+")
                                                          : (line.kind == LineKind::removed ? QStringLiteral("−") : QString());
        painter.drawText(QRectF(row.left() + 16, row.top(), 14, row.height()), Qt::AlignCenter, sign);
        const QString text = QString::fromUtf8(line.text);
        // Text starts after the number column of 16 and the sign column of 14.
        qreal x = row.left() + 30;
        qsizetype at = 0;
        // Draws one run and moves x past it, so runs must be drawn from left to right without
        // gaps. The point given to drawText is the baseline: with an ascent of 11 and a descent of
        // 3, it lies (17 + 11 − 3) / 2 = 12.5 below the top of the row, which centres the text.
        const auto drawRun = [&](qsizetype start, qsizetype length, const QColor &colour) {
            const QString run = text.mid(start, length);
            painter.setPen(colour);
            painter.drawText(QPointF(x, row.top() + (row.height() + metrics.ascent() - metrics.descent()) / 2), run);
            x += metrics.horizontalAdvance(run);
        };
        // Text between two tokens is drawn in the plain colour. If one token ends at 5 and the
        // next starts at 6, the character at 5 is drawn first; skipping it would shift the rest of
        // the line to the left.
        for (const SyntaxHighlighter::Token &token : SyntaxHighlighter::tokens(text, Language::typescript)) {
            if (token.start > at)
                drawRun(at, token.start - at, code.plain);
            drawRun(token.start, token.length, tokenColour(token.kind, code));
            at = token.start + token.length;
        }
        // Draws what follows the last token, or the whole line if there were no tokens.
        if (at < text.size())
            drawRun(at, text.size() - at, code.plain);
        y += 17;
    }
    // The clip has to go before the border is drawn, since the border lies on the clip's edge and
    // would lose its outer half.
    painter.restore();
    // Set after the restore, so it stays on in the caller's painter.
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, frame, 5, {Qt::transparent, chrome.hairline});
}

} // namespace

ColorThemePreview::ColorThemePreview(QWidget *parent)
    : QWidget(parent)
    , m_theme(&ColorTheme::islands())
{
    setAccessibleName(QStringLiteral("Preview of the %1 theme").arg(m_theme->name));
    followTheme(this);
}

// Keeps the address and makes no copy, so the theme must outlive the preview. The constructor sets
// a theme as well, so m_theme is never null.
void ColorThemePreview::setTheme(const ColorTheme &theme)
{
    m_theme = &theme;
    setAccessibleName(QStringLiteral("Preview of the %1 theme").arg(theme.name));
    update();
}

// Has one label for each entry of variantsOf(), in the same order; paintEvent() uses one index for
// both lists.
QStringList ColorThemePreview::columnLabels() const
{
    const QList<ColorScheme> variants = variantsOf(*m_theme);
    if (variants.size() == 2)
        return {QStringLiteral("Light"), QStringLiteral("Dark")};
    return {variants.first() == ColorScheme::light ? QStringLiteral("Light only") : QStringLiteral("Dark only")};
}

// Comes to a height of 149. The parts are repeated as plain numbers in paintEvent() and must
// change together with it.
QSize ColorThemePreview::sizeHint() const
{
    // 4 above and below, the window (24 + 6 + 5 × 17 + 6), 4 of gap and the label.
    return {400, 4 + 121 + 4 + 16 + 4};
}

void ColorThemePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QList<ColorScheme> variants = variantsOf(*m_theme);
    const QStringList labels = columnLabels();
    // One column takes half the row, as it would beside a second.
    const qreal columnWidth = (width() - 12) / 2.0;
    for (int i = 0; i < variants.size(); ++i) {
        // At a width of 400 a column is (400 − 12) / 2 = 194 wide, so the second starts at 206 and
        // ends at 400.
        const qreal x = i * (columnWidth + 12);
        // The half-pixel offsets put a border one pixel wide on whole pixels instead of spreading
        // it over two.
        const QRectF frame(x + 0.5, 4.5, columnWidth - 1, 121);
        paintMiniature(painter, frame, *m_theme, variants[i]);
        painter.setFont(MireloFont::ui(11, QFont::Medium));
        painter.setPen(currentChrome().muted);
        painter.drawText(QRectF(x, frame.bottom() + 4, columnWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
    }
}

GeneralSettings::GeneralSettings(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    m_section = form->addSection();

    m_theme = new QComboBox;
    m_theme->setAccessibleName(QStringLiteral("Theme"));
    themeControl(m_theme);
    // Each entry carries the theme's id as its data. The id is what gets stored and looked up, and
    // the name is only shown.
    for (const ColorTheme *theme : ColorTheme::all())
        m_theme->addItem(theme->name, theme->id);
    m_section->addRow(rowOf({new ThemedLabel(QStringLiteral("Theme"), MireloFont::regular13(), &ChromeColors<QColor>::ink, false),
                             nullptr, m_theme}));

    m_appearance = new QComboBox;
    m_appearance->setAccessibleName(QStringLiteral("Appearance"));
    themeControl(m_appearance);
    m_appearance->addItem(QStringLiteral("Follow the system"), QStringLiteral("system"));
    m_appearance->addItem(QStringLiteral("Light"), QStringLiteral("light"));
    m_appearance->addItem(QStringLiteral("Dark"), QStringLiteral("dark"));
    m_section->addRow(rowOf({new ThemedLabel(QStringLiteral("Appearance"), MireloFont::regular13(), &ChromeColors<QColor>::ink, false),
                             nullptr, m_appearance}));

    m_preview = new ColorThemePreview;
    m_section->addRow(m_preview);

    // activated comes only from the user's choice and not from setCurrentIndex(), so refresh() can
    // set the boxes without writing to the defaults.
    connect(m_theme, &QComboBox::activated, this, [this](int index) {
        m_defaults.setValue(themeKey, m_theme->itemData(index).toString());
    });
    connect(m_appearance, &QComboBox::activated, this, [this](int index) {
        m_defaults.setValue(appearanceKey, m_appearance->itemData(index).toString());
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == themeKey || key == appearanceKey)
            refresh();
    });
    // Needs both boxes, the preview and the section in place, so it comes last.
    refresh();
}

// Returns the footer that refresh() set last, so it belongs to the theme now shown.
QString GeneralSettings::explanation() const
{
    return m_section->footer()->text();
}

void GeneralSettings::refresh()
{
    // A key that was never stored is passed as no value, which keeps it apart from a stored empty
    // text.
    const ColorTheme &shown = ColorTheme::named(m_defaults.contains(themeKey) ? std::optional(m_defaults.stringValue(themeKey)) : std::nullopt);
    // Looks up the id of the theme that was resolved, not the stored text, so the box and the
    // preview agree on the theme.
    m_theme->setCurrentIndex(m_theme->findData(shown.id));
    int appearance = m_appearance->findData(m_defaults.stringValue(appearanceKey, QStringLiteral("system")));
    // findData() gives −1 for a stored value that is not in the list, which would leave the box
    // blank. The first entry, "Follow the system", is shown instead, and the stored value is not
    // touched.
    m_appearance->setCurrentIndex(appearance < 0 ? 0 : appearance);
    // A theme with one variant decides the appearance; the stored choice waits for another theme.
    m_appearance->setEnabled(!shown.forcedScheme().has_value());
    m_preview->setTheme(shown);
    m_section->setFooter(SettingsTexts::themeExplanation(shown));
}

// The pages of SettingsPages.h share one moc output, compiled here.
#include "moc_SettingsPages.cpp"
