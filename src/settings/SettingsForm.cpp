/*
 * Builds the content of a settings pane as nested layouts: a form stacks sections in a scrolling
 * column, and a section stacks rows in a painted box between a header and a footer. The row
 * builders all end in addRow, which gives the row its parent and minimum height and records it.
 * Painted parts read currentChrome on each paint and other controls get a palette from
 * themeControl, so colours follow the theme without a rebuild. A form is refilled by calling clear
 * and adding sections again, which ends the life of the old ones.
 */
#include "settings/SettingsForm.h"

#include "ui/MireloFont.h"
#include "ui/ScrollingColumn.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The rounded box behind a section's rows, with a hairline between two rows.
class SectionBox : public QWidget
{
public:
    explicit SectionBox(QWidget *parent)
        : QWidget(parent)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), 8, {chrome.raised, chrome.hairline});
        painter.setPen(QPen(chrome.hairlineSoft, 1));
        // Direct children only: these are the rows. A deeper search would also return the labels
        // and buttons inside them and draw lines across the rows.
        const QList<QWidget *> shownRows = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *row : shownRows) {
            if (!row->isVisible() || row->y() <= 1)
                continue;
            // Half a pixel above the row is the middle of the one-pixel gap that the layout
            // leaves. A first row at y 2 with height 34 ends at 36, the next starts at 37, and the
            // line at 36.5 fills the gap exactly.
            const qreal y = row->y() - 0.5;
            painter.drawLine(QPointF(12, y), QPointF(width() - 12, y));
        }
    }
};

} // namespace

ToggleSwitch::ToggleSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // The switch draws no text, so this name is what a screen reader has to announce.
    setAccessibleName(accessibleName);
    // The Tab key can reach the switch, but a click doesn't give it focus, so clicking doesn't
    // bring up the ring that paintEvent draws.
    setFocusPolicy(Qt::TabFocus);
    followTheme(this);
}

// The geometry follows from the widget's height. At the hinted 32 by 18 the track is 31 by 17 with
// radius 8.5 and the knob is 13 across; its left edge is at 2.5 when off and at 31.5 - 2 - 13 =
// 16.5 when on.
void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    if (!isEnabled())
        painter.setOpacity(0.45);
    // The half-pixel inset keeps a one-pixel border within the widget; on the bare edge its outer
    // half would be cut off.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    paintBox(painter, track, radius, {isChecked() ? chrome.accent : chrome.control, isChecked() ? chrome.accent : chrome.controlBorder});
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? chrome.onPrimary : chrome.surface);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        // The brush still holds the knob's colour and would fill the whole switch, hiding track
        // and knob.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(chrome.accent, 1.5));
        // The inset is half the pen's width of 1.5, so the ring isn't clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

// Header and footer exist from the start but hidden, and a hidden widget takes neither room nor
// spacing in the layout. A section without them is therefore just its box, and either can be set
// later without changing the layout.
FormSection::FormSection(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new ThemedLabel(QString(), MireloFont::semibold13(), &ChromeColors<QColor>::ink, false, this);
    m_header->setContentsMargins(4, 0, 0, 0);
    m_header->hide();
    layout->addWidget(m_header);
    m_box = new SectionBox(this);
    m_rowsLayout = new QVBoxLayout(m_box);
    m_rowsLayout->setContentsMargins(12, 2, 12, 2);
    // This gap is where SectionBox draws its hairlines, so the two have to change together.
    m_rowsLayout->setSpacing(1);
    layout->addWidget(m_box);
    m_footer = secondaryNote(QString(), this);
    m_footer->setContentsMargins(4, 0, 4, 0);
    m_footer->hide();
    layout->addWidget(m_footer);
}

// The row becomes a direct child of the box, which is what SectionBox looks for when it draws the
// lines. m_rows holds plain pointers and nothing takes one out again, so a row has to live as long
// as its section.
QWidget *FormSection::addRow(QWidget *row)
{
    row->setParent(m_box);
    // Raises low rows without shrinking tall ones: a minimum of 0 becomes 34, one of 50 stays.
    row->setMinimumHeight(std::max(row->minimumHeight(), 34));
    m_rowsLayout->addWidget(row);
    m_rows.append(row);
    return row;
}

QWidget *FormSection::addValueRow(const QString &title, const QString &value)
{
    auto *titleLabel = new ThemedLabel(title, MireloFont::regular13(), &ChromeColors<QColor>::ink, false);
    auto *valueLabel = new ThemedLabel(value, MireloFont::regular13(), &ChromeColors<QColor>::ink2, false);
    // A label guesses the format by default, so a value that looks like markup would be rendered
    // instead of shown as written.
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setObjectName(QStringLiteral("value"));
    return addRow(rowOf({titleLabel, nullptr, valueLabel}));
}

// Returns the label, not the row around it, so the caller can change the text later. The wrapping
// widget is there to give the text 8 pixels above and below.
ThemedLabel *FormSection::addTextRow(const QString &text, ChromeRole colour)
{
    auto *label = new ThemedLabel(text, MireloFont::regular13(), colour, true);
    label->setTextFormat(Qt::PlainText);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(label);
    addRow(row);
    return label;
}

// The one label serves as visible text and as the switch's accessible name. The switch comes back
// off and unconnected, so the caller sets its state.
ToggleSwitch *FormSection::addSwitchRow(const QString &label)
{
    auto *text = new ThemedLabel(label, MireloFont::regular13(), &ChromeColors<QColor>::ink, false);
    auto *toggle = new ToggleSwitch(label);
    addRow(rowOf({text, nullptr, toggle}));
    return toggle;
}

void FormSection::setHeader(const QString &header)
{
    m_header->setText(header);
    m_header->setVisible(!header.isEmpty());
}

void FormSection::setFooter(const QString &footer)
{
    m_footer->setText(footer);
    m_footer->setVisible(!footer.isEmpty());
}

SettingsForm::SettingsForm(QWidget *parent)
    : QWidget(parent)
{
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 8, 20, 20);
    m_column->setSpacing(18);
    // This stretch stays the last item for the life of the form. It pushes short content to the
    // top, and addSection, addLoose and clear all count on it being there.
    m_column->addStretch(1);
    m_scroll = plainScrollArea(m_content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

FormSection *SettingsForm::addSection(const QString &header, const QString &footer)
{
    auto *section = new FormSection(m_content);
    section->setHeader(header);
    section->setFooter(footer);
    // Inserts before the closing stretch: with two sections the count is 3, so the new one goes to
    // index 2.
    m_column->insertWidget(m_column->count() - 1, section);
    return section;
}

void SettingsForm::addLoose(QWidget *widget)
{
    widget->setParent(m_content);
    m_column->insertWidget(m_column->count() - 1, widget);
}

// Takes items from the front until only the stretch is left. Widgets are deleted at once, so
// pointers that addSection or a row builder returned earlier are invalid afterwards.
void SettingsForm::clear()
{
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        // A layout item doesn't own its widget; deleting the item alone would leave the widget in
        // the content area.
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

void themeControl(QWidget *control, bool clear)
{
    // Kept as a function so that the same steps run now and again on a theme change. It starts
    // from the control's present palette, so roles not named here keep their colours.
    const auto recolour = [control, clear] {
        const ChromeColors<QColor> &chrome = currentChrome();
        QPalette palette = control->palette();
        // Both groups get the same colours, so the control looks the same when its window loses
        // focus. The disabled group is set apart below, with faint text.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Base, clear ? QColor(Qt::transparent) : chrome.field);
            palette.setColor(group, QPalette::Text, chrome.ink);
            palette.setColor(group, QPalette::PlaceholderText, chrome.faint);
            palette.setColor(group, QPalette::Button, chrome.control);
            palette.setColor(group, QPalette::ButtonText, chrome.ink);
            palette.setColor(group, QPalette::Window, chrome.raised);
            palette.setColor(group, QPalette::WindowText, chrome.ink);
            palette.setColor(group, QPalette::Highlight, chrome.selection);
            palette.setColor(group, QPalette::HighlightedText, chrome.ink);
            palette.setColor(group, QPalette::Light, chrome.controlBorder);
            palette.setColor(group, QPalette::Mid, chrome.controlBorder);
            palette.setColor(group, QPalette::Dark, chrome.controlBorder);
        }
        palette.setColor(QPalette::Disabled, QPalette::Text, chrome.faint);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, chrome.faint);
        palette.setColor(QPalette::Disabled, QPalette::Button, chrome.control);
        palette.setColor(QPalette::Disabled, QPalette::Base, clear ? QColor(Qt::transparent) : chrome.field);
        control->setPalette(palette);
        // The list of a combo box is a view of its own, so it is given the palette directly.
        if (auto *picker = qobject_cast<QComboBox *>(control))
            picker->view()->setPalette(palette);
    };
    recolour();
    followTheme(control, recolour);
}

ThemedLabel *secondaryNote(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, MireloFont::regular12(), &ChromeColors<QColor>::muted, true, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A nullptr takes up the free width, so {title, nullptr, value} puts the title at the leading side
// and the value at the trailing one. Without a parent the row belongs to nobody until addRow or a
// layout takes it.
QWidget *rowOf(std::initializer_list<QWidget *> widgets, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    for (QWidget *widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch(1);
    }
    return row;
}

#include "moc_SettingsForm.cpp"
