/*
 * Gives a menu and its nested submenus the interface font and one shared style. That style takes a
 * separator with text for a heading, enlarges it when Qt measures the item and shrinks the
 * rectangle by the same amounts when Qt draws it. The two steps must agree, or the text loses its
 * room.
 */
#include "ui/Menus.h"

#include "ui/KitStyle.h"
#include "ui/MireloFont.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace {

bool isHeading(const QStyleOption *option)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    return item && item->menuItemType == QStyleOptionMenuItem::Separator && !item->text.isEmpty();
}

// The kit's style, where a heading gets its own room above and below its text.
class MenuStyle : public KitStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize made = KitStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem && isHeading(option))
            made.setHeight(std::max(made.height(), option->fontMetrics.height())
                           + menuHeadingSpaceAbove + menuHeadingSpaceBelow);
        return made;
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuItem && isHeading(option)) {
            // The option is const, so a copy is narrowed: text 16 high was measured as 16 + 8 + 3
            // = 27, and 16 remain here.
            QStyleOptionMenuItem heading = *qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            heading.rect.adjust(0, menuHeadingSpaceAbove, 0, -menuHeadingSpaceBelow);
            KitStyle::drawControl(element, &heading, painter, widget);
            return;
        }
        KitStyle::drawControl(element, option, painter, widget);
    }
};

QStyle *menuStyle()
{
    // One for the whole run, owned by the application.
    static QPointer<MenuStyle> style;
    // The pointer turns null when the application deletes its child, so a dangling style is not
    // handed out.
    if (!style) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void styleMenu(QMenu *menu)
{
    menu->setFont(MireloFont::regular13());
    menu->setStyle(menuStyle());
    // A style set on a widget does not reach its children, so each submenu is styled in turn.
    for (QAction *action : menu->actions()) {
        if (QMenu *inner = action->menu())
            styleMenu(inner);
    }
}
