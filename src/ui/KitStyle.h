// The style every widget of the window is drawn in: Qt's Fusion under the current theme's colours. The
// controls that Qt draws itself (text fields, drop-downs, check boxes, radio choices, scroll bars, table headers, selected
// rows, tooltips, menus) look like the kit's own, keep the kit's focus ring, and disabled text is drawn flat
// in the theme's faint colour, never etched.
#pragma once

#include "ui/ColorTheme.h"

#include <QPalette>
#include <QProxyStyle>

class KitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    KitStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returned = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

// The room between a text field's frame and its text or placeholder.
inline constexpr int fieldTextInset = 6;

// The palette of the widgets that take their colours from it (menus, dialogs, scroll bars, tooltips).
QPalette paletteOf(const ChromeColors<QColor> &chrome);

// Draws the whole application in the kit's style and the current theme's palette, the tooltips' too, and
// follows the theme's changes. Needs a QApplication.
void installKitLook();
