/*
 * Wraps a frameless line edit in a widget that paints the box around it. The edit keeps the text
 * and the focus, while the frame reads the edit's focus and the invalid flag at each paint, so a
 * change of either has to ask this widget for a repaint.
 */
#include "ui/FramedField.h"

#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

FramedField::FramedField(const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_edit);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setFont(MireloFont::ui(13));
    m_edit->installEventFilter(this);
    setFixedHeight(28);
    const auto recolour = [this] {
        QPalette palette = m_edit->palette();
        // Lets the box painted behind the edit show through, including the error background.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, currentChrome().ink);
        palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
        m_edit->setPalette(palette);
    };
    // Colours the edit for the theme in use now; followTheme gets the same function for later
    // changes.
    recolour();
    followTheme(this, recolour);
}

void FramedField::setInvalid(bool invalid)
{
    if (m_invalid == invalid)
        return;
    m_invalid = invalid;
    update();
}

bool FramedField::eventFilter(QObject *watched, QEvent *event)
{
    // A focus change repaints the edit but not the frame, which belongs to this widget. The event
    // still goes on to the edit.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void FramedField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &c = currentChrome();
    const bool focused = m_edit->hasFocus();
    // Invalid wins over focus for the colour, but focus still widens the border to 2.
    const QColor border = m_invalid ? c.inputErrorBorder : focused ? c.accent : c.controlBorder;
    paintBox(painter, QRectF(rect()), 6,
             {.fill = m_invalid ? c.inputErrorBackground : c.field, .border = border, .borderWidth = focused ? 2.0 : 1.0});
}

#include "moc_FramedField.cpp"
