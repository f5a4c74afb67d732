#include "shell/Popover.h"

#include "ui/Theming.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

class AccessiblePopover : public QAccessibleWidget
{
public:
    explicit AccessiblePopover(Popover *popover)
        : QAccessibleWidget(popover, QAccessible::PopupMenu)
    {
    }

    QAccessibleInterface *parent() const override
    {
        if (QWidget *anchor = static_cast<Popover *>(widget())->anchor())
            return QAccessible::queryAccessibleInterface(anchor);
        return QAccessibleWidget::parent();
    }
};

QAccessibleInterface *popoverAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("Popover"))
        return new AccessiblePopover(static_cast<Popover *>(object));
    return nullptr;
}

// The rows that take the focus from the keyboard, top to bottom.
QList<QWidget *> keyboardRows(const QWidget *popover)
{
    QList<QWidget *> rows;
    for (QWidget *child : popover->findChildren<QWidget *>()) {
        if (child->isVisibleTo(popover) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            rows.append(child);
    }
    std::ranges::sort(rows, {}, [popover](const QWidget *row) { return row->mapTo(popover, QPoint()).y(); });
    return rows;
}

} // namespace

Popover::Popover(int width, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(new QVBoxLayout(this))
{
    static const bool accessible = [] {
        QAccessible::installFactory(popoverAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width);
    m_content->setContentsMargins(6, 6, 6, 6);
    m_content->setSpacing(1);
    // The default constraint keeps the fixed width; a minimum-size constraint would replace it with
    // the content's own minimum and draw the panel narrower than asked.
    m_content->setSizeConstraint(QLayout::SetDefaultConstraint);
    followTheme(this);
}

void Popover::openBelow(QWidget *anchor)
{
    m_anchor = anchor;
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    show();
}

void Popover::openBeside(QWidget *anchor)
{
    m_anchor = anchor;
    adjustSize();
    move(anchor->mapToGlobal(QPoint(anchor->width() + 6, anchor->height() - height())));
    show();
}

void Popover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Without a compositor a translucent window's clear pixels show black: the window takes the
    // rounded shape itself, so its corners are the desktop behind it either way.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Every pixel the shape keeps is opaque: a pixel that the rounded box only partly covers would show
    // black where no compositor blends it with the desktop.
    painter.setClipRegion(mask());
    painter.fillRect(rect(), currentChrome().raised);
    paintBox(painter, QRectF(rect()), cornerRadius, {.fill = currentChrome().raised, .border = currentChrome().hairline});
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    const bool down = event->key() == Qt::Key_Down;
    if ((down || event->key() == Qt::Key_Up) && !focusWidget()) {
        const QList<QWidget *> rows = keyboardRows(this);
        if (!rows.isEmpty()) {
            (down ? rows.first() : rows.last())->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

#include "moc_Popover.cpp"
