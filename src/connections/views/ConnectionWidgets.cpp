/*
 * Builds the labels, chips and cards of the connection pages and empties their layouts for a
 * rebuild. Colours are given as theme roles or looked up in the current theme, not stored as fixed
 * values. The factories return widgets that the caller places in a layout; clear() later takes
 * them out again and deletes them.
 */
#include "connections/views/ConnectionWidgets.h"

#include "account/AccountStore.h"
#include "ui/Boxes.h"
#include "ui/MireloFont.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ConnectionWidgets {

ThemedLabel *text(const QString &text, qreal size, ChromeRole colour, bool wraps, QFont::Weight weight)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(size, weight), colour, wraps);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

ThemedLabel *title(const QString &text, qreal size)
{
    // The parameter hides the function of the same name, hence the qualified call.
    return ConnectionWidgets::text(text, size, &ChromeColors<QColor>::ink, true, QFont::DemiBold);
}

QString workspaceName(const AccountStore &account, const QString &fallback)
{
    const Account *signedIn = account.account();
    if (signedIn && signedIn->workspaceName)
        return *signedIn->workspaceName;
    return fallback;
}

std::optional<QString> workspaceID(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

Chip *chip(const QString &text, ChipStyle ChipStyles<QColor>::*style, QWidget *parent)
{
    return new Chip(text, [style] { return currentChrome().chips.*style; }, false, parent);
}

void clear(QLayout *layout)
{
    // takeAt() hands over the item but not its widget, so both are deleted, the widget with
    // deleteLater() because its own signal may have led here. A nested layout is itself the item,
    // and goes with it once it is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once, so nothing that looks for a child by its name finds the old one.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

} // namespace ConnectionWidgets

ConnectionCard::ConnectionCard(qreal radius, const QMargins &insets, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_radius(radius)
{
    m_column->setContentsMargins(insets);
    m_column->setSpacing(0);
    followTheme(this);
}

void ConnectionCard::setAccentBar(bool shown)
{
    m_accentBar = shown;
    update();
}

void ConnectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const QRectF box = QRectF(rect());
    paintBox(painter, box, m_radius, {.fill = chrome.surface, .border = chrome.hairline});
    // With a radius of 10 the box's top row starts about 10 pixels in, so an unclipped bar of 3
    // would show outside the corners.
    if (m_accentBar) {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(box, m_radius, m_radius);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, 3, height()), chrome.accent);
        painter.restore();
    }
}


#include "moc_ConnectionWidgets.cpp"
