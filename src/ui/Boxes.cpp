/*
 * Builds and paints the containers, chips and headings that the rest of the interface is put
 * together from. A container hands its content to `wrap`, which insets it by fixed margins, and
 * its paint event then fills the area behind that content. Colours are looked up while painting
 * and each widget registers with `followTheme` in its constructor, so none of them keeps a colour
 * of its own. Chips have one drawing path, `paintChip`, which the widget shares with views that
 * have no chip widget.
 */
#include "ui/Boxes.h"

#include "ui/BoundedText.h"
#include "ui/InterfacePalette.h"
#include "ui/MireloFont.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A chip reads as the text it shows; a plain widget's interface would make it a filler, which
// screen readers pass over.
QAccessibleInterface *chipAccessible(const QString &, QObject *object)
{
    // The cast also accepts classes derived from Chip, such as CategoryChip. For any other object
    // the null result makes Qt go on to its other factories.
    auto *chip = qobject_cast<Chip *>(object);
    return chip ? new QAccessibleWidget(chip, QAccessible::StaticText) : nullptr;
}

// The layout belongs to `box` and makes `content` its child, so `box` deletes both. With null
// content the box is empty but keeps its margins.
QVBoxLayout *wrap(QWidget *box, QWidget *content, const QMargins &margins)
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return layout;
}

// Outside the tone box: 8 at the sides, 6 at the top, nothing below.
const QMargins kToneOutside{8, 6, 8, 0};
const QMargins kToneInside{12, 8, 12, 8};

} // namespace

ToneBox::ToneBox(Tone tone, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_tone(tone)
{
    // The widget covers the outer gap as well as the tinted box, so both margins count for the
    // content: 8 + 12 = 20 at the sides, 6 + 8 = 14 at the top and 0 + 8 = 8 below.
    wrap(this, content, kToneOutside + kToneInside);
    followTheme(this);
}

void ToneBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeChoice &theme = ThemeChoice::shared();
    // Only the outer gap is taken off here. A widget 200 wide and 60 high paints a box 184 by 54,
    // starting at (8, 6).
    paintBox(painter, QRectF(rect()).marginsRemoved(kToneOutside.toMarginsF()), 8,
             {theme.toneColor(m_tone), theme.toneBorder(m_tone)});
}

PanelBox::PanelBox(const QMargins &insets, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    wrap(this, content, insets);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    followTheme(this);
}

void PanelBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 8, {currentChrome().surface, currentChrome().hairline});
}

SheetFrame::SheetFrame(int width, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    wrap(this, content, QMargins(22, 20, 22, 18));
    // The width includes the side margins: a sheet of 480 leaves 480 - 44 = 436 for its content.
    setFixedWidth(width);
    followTheme(this);
}

void SheetFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

void clearLayout(QLayout *layout)
{
    // Taking an item moves the later ones down, so index 0 is the next one until the layout is
    // empty and returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A layout item does not own its widget: deleting the item alone would leave the widget in
        // its parent, still on screen. The deletion is immediate, so this must not run from a
        // signal of a widget inside the layout.
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // An inner layout is its own item, so it is emptied first and deleted here, once.
        delete item;
    }
}

MessageBanner::MessageBanner(const QString &text, bool isError, QWidget *parent)
    : QWidget(parent)
    , m_error(isError)
{
    // The text is often what a server or a program said, of any size.
    QWidget *label = BoundedText::wrapped(text, MireloFont::regular13(),
                                          isError ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2, this);
    wrap(this, label, QMargins(10, 10, 10, 10));
    followTheme(this);
}

void MessageBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_error ? currentChrome().dangerBackground : currentChrome().note);
}

NoteBox::NoteBox(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *label = new ThemedLabel(text, MireloFont::regular12(), &ChromeColors<QColor>::ink2, true, this);
    wrap(this, label, QMargins(12, 9, 12, 9));
    // The vertical policy makes the size hint the least height, so a surrounding layout cannot
    // squeeze lines of the text away.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    followTheme(this);
}

void NoteBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 8, {currentChrome().note});
}

// A view that paints chips itself has to measure with this font too, because the letter spacing of
// upper-case chips adds to the text's width.
QFont chipFont(bool uppercase)
{
    QFont font = MireloFont::ui(uppercase ? 10 : 10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, uppercase ? 0.6 : 0);
    return font;
}

void paintChip(QPainter &painter, const QRectF &rect, const QString &shownText, const QFont &font,
               const ChipStyle &look)
{
    paintBox(painter, rect, 4, {look.background, look.border, 1, look.dashed});
    painter.setPen(look.foreground);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, shownText);
}

Chip::Chip(const QString &text, std::function<ChipStyle()> style, bool uppercase, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(std::move(style))
    , m_uppercase(uppercase)
{
    // The static runs its initializer for the first chip only, so the factory is installed once.
    // It comes before the name is set, since naming a widget can already make Qt create the
    // interface it then keeps.
    static const bool readable = [] {
        QAccessible::installFactory(chipAccessible);
        return true;
    }();
    Q_UNUSED(readable);
    setFont(chipFont(uppercase));
    // The name keeps the case of the given text, even where the chip shows capitals.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

QString Chip::shownText() const
{
    return m_uppercase ? m_text.toUpper() : m_text;
}

QSize Chip::sizeHint() const
{
    // Measured on the text as shown, because capitals are wider. A text 40 wide gives a chip of 52
    // by 19, with 6 free on either side.
    return {fontMetrics().horizontalAdvance(shownText()) + 12, 19};
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintChip(painter, rect(), shownText(), font(), m_style());
}

CategoryChip::CategoryChip(const DisplayCategory &display, const std::optional<QString> &help, QWidget *parent)
    : Chip(displayCategoryLabel(display), [display] { return chipStyle(display); }, true, parent)
{
    const QString label = displayCategoryLabel(display);
    // Without help the tooltip repeats the label, while the description stays empty so that a
    // screen reader does not hear the label twice.
    setToolTip(help.value_or(label));
    setAccessibleName(QStringLiteral("Category: ") + label);
    setAccessibleDescription(help.value_or(QString()));
}

SectionLabel::SectionLabel(const QString &text, QWidget *parent)
    : ThemedLabel(text.toUpper(), [] {
        QFont font = MireloFont::ui(10.5, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.63);
        return font;
    }(), &ChromeColors<QColor>::muted, false, parent)
{
    // Replaces the capitals of the shown text with the text as it was given.
    setAccessibleName(text);
}

#include "moc_Boxes.cpp"
