#include "ui/KitStyle.h"

#include "ui/Buttons.h"
#include "ui/FocusRing.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QIconEngine>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QStyleHintReturnMask>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qreal controlRadius = 6;
constexpr int headerTextInset = 4;
// A scroll bar is a slim track with a rounded thumb and no arrow buttons, as the kit's own lists have.
constexpr int scrollBarExtent = 12;
constexpr int scrollBarThumbMinimum = 28;
constexpr qreal scrollBarThumbInset = 3;
constexpr qreal checkBoxRadius = 4;
constexpr int popupRadius = 8;

// The shape of a rounded popup: its rectangle less what lies outside a quarter circle at each corner, row
// by row, so that the edge is the one the panel's own rounded border is drawn along.
QRegion roundedRegion(const QRect &rect, int radius)
{
    QRegion region(rect);
    for (int row = 0; row < radius; ++row) {
        const double y = radius - row - 0.5;
        const int cut = radius - int(std::lround(std::sqrt(double(radius) * radius - y * y)));
        if (cut <= 0)
            continue;
        for (const int top : {rect.top() + row, rect.bottom() - row}) {
            region -= QRect(rect.left(), top, cut, 1);
            region -= QRect(rect.right() - cut + 1, top, cut, 1);
        }
    }
    return region;
}

bool isItemView(const QWidget *widget)
{
    return widget && (qobject_cast<const QAbstractItemView *>(widget)
                      || qobject_cast<const QAbstractItemView *>(widget->parentWidget()));
}

// A symbol of the kit as an icon, drawn in the theme's colours at the size it is painted at.
class SymbolIcon final : public QIconEngine
{
public:
    explicit SymbolIcon(QString symbol)
        : m_symbol(std::move(symbol))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const ChromeColors<QColor> &chrome = currentChrome();
        painter->setRenderHint(QPainter::Antialiasing);
        paintSymbol(*painter, m_symbol, QRectF(rect), mode == QIcon::Disabled ? chrome.faint : chrome.muted);
    }
    QIconEngine *clone() const override { return new SymbolIcon(m_symbol); }

private:
    QString m_symbol;
};

} // namespace

KitStyle::KitStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returned) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText: return 0;
    case SH_Menu_Mask:
        // Menus and the lists of drop-downs are rounded by their window's shape, which X11 keeps without a
        // compositor; a translucent corner would need one, and shows black without.
        if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returned); mask && option) {
            mask->region = roundedRegion(option->rect, popupRadius);
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    default: return QProxyStyle::styleHint(hint, option, widget, returned);
    }
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return scrollBarExtent;
    case PM_ScrollBarSliderMin: return scrollBarThumbMinimum;
    // The first and the last item keep clear of a popup's rounded corners.
    case PM_MenuVMargin: return popupRadius / 2;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    QSize made = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_HeaderSection)
        made.rwidth() += headerTextInset;
    return made;
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element == SE_LineEditContents && frame && frame->lineWidth > 0) {
        // The text and the placeholder keep clear of the frame; a bare field sits in a frame of its own.
        const QRect box = option->rect;
        rect.setLeft(std::max(rect.left(), box.left() + fieldTextInset));
        rect.setRight(std::min(rect.right(), box.right() - fieldTextInset));
    }
    return rect;
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const ChromeColors<QColor> &chrome = currentChrome();
    switch (element) {
    case PE_PanelLineEdit: {
        // The field's own base: the theme's field colour, or what the widget asked for (a bare field on a
        // panel asks for none).
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        if (frame && frame->lineWidth <= 0) {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            return;
        }
        const bool enabled = option->state & State_Enabled;
        paintBox(*painter, QRectF(option->rect), controlRadius,
                 {.fill = enabled ? option->palette.color(QPalette::Base) : chrome.surface, .border = chrome.controlBorder});
        if (widget)
            paintFocusRing(*painter, widget, QRectF(option->rect), controlRadius);
        return;
    }
    case PE_FrameLineEdit: return;
    case PE_IndicatorCheckBox: {
        // The kit's box: the field's colour in the control's frame, or filled with the primary colour under
        // a white mark when ticked; a third state shows a dash.
        const bool enabled = option->state & State_Enabled;
        const bool ticked = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        const QRectF box(option->rect);
        const QColor filled = enabled ? chrome.primary : chrome.faint;
        if (ticked || partly)
            paintBox(*painter, box, checkBoxRadius, {.fill = filled, .border = filled});
        else
            paintBox(*painter, box, checkBoxRadius, {.fill = enabled ? chrome.field : chrome.surface, .border = chrome.controlBorder});
        if (!ticked && !partly)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The dash is a whole pixel or two thick, so that it stays crisp at any scale.
        const qreal stroke = ticked ? std::max<qreal>(1.5, box.width() / 9) : std::max<qreal>(2, std::round(box.width() / 7));
        painter->setPen(QPen(chrome.onPrimary, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const auto at = [&box](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
        if (ticked)
            painter->drawPolyline(QPolygonF{at(0.26, 0.52), at(0.43, 0.69), at(0.75, 0.33)});
        else
            painter->drawLine(at(0.28, 0.5), at(0.72, 0.5));
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        // The kit's choice: a ring in the control's frame round the field's colour, or filled with the
        // primary colour round a dot of its ink when chosen.
        const bool enabled = option->state & State_Enabled;
        const bool chosen = option->state & State_On;
        const QRectF ring = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor filled = enabled ? chrome.primary : chrome.faint;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(chosen ? filled : chrome.controlBorder, 1));
        painter->setBrush(chosen ? filled : (enabled ? chrome.field : chrome.surface));
        painter->drawEllipse(ring);
        if (chosen) {
            const qreal dot = ring.width() * 0.38;
            painter->setPen(Qt::NoPen);
            painter->setBrush(chrome.onPrimary);
            painter->drawEllipse(QRectF(ring.center() - QPointF(dot / 2, dot / 2), QSizeF(dot, dot)));
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect:
        // A check box or a choice shows the kit's ring round the whole control, drawn after it, instead of
        // Qt's frame.
        if (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget))
            return;
        break;
    case PE_PanelMenu:
        // Menus and the lists of drop-downs: the raised colour in a hairline, where Qt's own frame is the
        // window colour darkened, near black on a dark theme.
        paintBox(*painter, QRectF(option->rect), popupRadius, {.fill = chrome.raised, .border = chrome.hairline});
        return;
    case PE_FrameMenu:
        // The panel draws the rounded border itself.
        return;
    case PE_Frame:
        // The frame of a drop-down's list, whose shape keeps it from drawing the menu panel.
        if (widget && widget->inherits("QComboBoxPrivateContainer")) {
            paintBox(*painter, QRectF(option->rect), popupRadius, {.fill = chrome.raised, .border = chrome.hairline});
            return;
        }
        break;
    case PE_PanelTipLabel:
        paintBox(*painter, QRectF(option->rect), 0, {.fill = chrome.raised, .border = chrome.hairline});
        return;
    case PE_PanelItemViewRow:
    case PE_PanelItemViewItem:
        // The selected row in the theme's selection colour, under the cells' own ink.
        if ((option->state & State_Selected) && isItemView(widget)) {
            painter->fillRect(option->rect, chrome.selection);
            return;
        }
        if (element == PE_PanelItemViewRow && !(option->state & State_Selected))
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        break;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    const ChromeColors<QColor> &chrome = currentChrome();
    switch (element) {
    case CE_HeaderSection:
        // A flat band on the ground with a hairline along its foot, as the kit's tables have.
        painter->fillRect(option->rect, chrome.ground);
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), chrome.hairline);
        return;
    case CE_HeaderLabel:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            QStyleOptionHeader muted = *header;
            muted.palette.setColor(QPalette::ButtonText, chrome.muted);
            // In line with the text of the cells below, which keep this much from their edge.
            muted.rect.adjust(headerTextInset, 0, 0, 0);
            return QProxyStyle::drawControl(element, &muted, painter, widget);
        }
        break;
    case CE_CheckBox:
    case CE_RadioButton:
        QProxyStyle::drawControl(element, option, painter, widget);
        if (widget)
            paintFocusRing(*painter, widget, QRectF(option->rect), checkBoxRadius);
        return;
    case CE_MenuEmptyArea:
        // A menu's margins show its panel, whose corners are rounded.
        return;
    case CE_HeaderEmptyArea:
        painter->fillRect(option->rect, chrome.ground);
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), chrome.hairline);
        return;
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // The whole length is the groove; the thumb's length tells the page's share of the whole.
    const QRect box = bar->rect;
    const bool across = bar->orientation == Qt::Horizontal;
    const int length = across ? box.width() : box.height();
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    const int thumb = range <= 0 ? length
                                 : std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)),
                                              std::min(scrollBarThumbMinimum, length), length);
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                              bar->upsideDown);
    const auto span = [&](int from, int size) {
        return across ? QRect(box.left() + from, box.top(), size, box.height())
                      : QRect(box.left(), box.top() + from, box.width(), size);
    };
    QRect rect;
    switch (sub) {
    case SC_ScrollBarGroove: rect = box; break;
    case SC_ScrollBarSlider: rect = span(start, thumb); break;
    case SC_ScrollBarSubPage: rect = span(0, start); break;
    case SC_ScrollBarAddPage: rect = span(start + thumb, length - start - thumb); break;
    default: return {};
    }
    return across ? visualRect(bar->direction, box, rect) : rect;
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option); bar && control == CC_ScrollBar) {
        // The track is the ground the bar stands on, tinted while the pointer is over it; the thumb is the
        // ink made faint, firmer under the pointer and while dragged.
        const ChromeColors<QColor> &chrome = currentChrome();
        const bool enabled = option->state & State_Enabled;
        if (!enabled || bar->maximum <= bar->minimum)
            return;
        const bool over = option->state & State_MouseOver;
        if (over) {
            QColor track = chrome.ink;
            track.setAlphaF(0.05f);
            painter->fillRect(option->rect, track);
        }
        const bool dragged = (option->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
        const bool onThumb = over && (bar->activeSubControls & SC_ScrollBarSlider);
        QColor thumb = chrome.ink;
        thumb.setAlphaF(dragged ? 0.5f : onThumb ? 0.4f : 0.28f);
        const QRectF pill = QRectF(subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget))
                                .adjusted(scrollBarThumbInset, scrollBarThumbInset, -scrollBarThumbInset, -scrollBarThumbInset);
        const qreal radius = std::min(pill.width(), pill.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(thumb);
        painter->drawRoundedRect(pill, radius, radius);
        painter->restore();
        return;
    }
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    if (control != CC_ComboBox || !combo || combo->editable)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // A drop-down is a control of the kit: its box, its chevron, and the ring when Tab brought the focus.
    const ChromeColors<QColor> &chrome = currentChrome();
    const bool enabled = option->state & State_Enabled;
    const ButtonLook look = buttonLook(ButtonKind::secondary, enabled && (option->state & State_MouseOver));
    const QRectF box(option->rect);
    paintBox(*painter, box, controlRadius, {.fill = look.fill, .border = look.border});
    const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(enabled ? chrome.ink2 : chrome.faint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF middle = QRectF(arrow).center();
    painter->drawPolyline(QPolygonF{middle + QPointF(-3.5, -1.75), middle + QPointF(0, 1.75), middle + QPointF(3.5, -1.75)});
    painter->restore();
    if (widget)
        paintFocusRing(*painter, widget, box, controlRadius);
}

QPalette paletteOf(const ChromeColors<QColor> &chrome)
{
    QPalette palette;
    palette.setColor(QPalette::Window, chrome.ground);
    palette.setColor(QPalette::WindowText, chrome.ink);
    palette.setColor(QPalette::Base, chrome.field);
    palette.setColor(QPalette::AlternateBase, chrome.raised);
    palette.setColor(QPalette::Text, chrome.ink);
    palette.setColor(QPalette::Button, chrome.control);
    palette.setColor(QPalette::ButtonText, chrome.ink);
    palette.setColor(QPalette::Highlight, chrome.accent);
    palette.setColor(QPalette::HighlightedText, chrome.onInk);
    palette.setColor(QPalette::ToolTipBase, chrome.raised);
    palette.setColor(QPalette::ToolTipText, chrome.ink);
    palette.setColor(QPalette::PlaceholderText, chrome.faint);
    palette.setColor(QPalette::Link, chrome.accent);
    // The shades Qt's own drawing derives its frames and bevels from.
    palette.setColor(QPalette::Light, chrome.raised);
    palette.setColor(QPalette::Midlight, chrome.hairlineSoft);
    palette.setColor(QPalette::Mid, chrome.hairline);
    palette.setColor(QPalette::Dark, chrome.controlBorder);
    palette.setColor(QPalette::Shadow, chrome.controlBorder);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, chrome.faint);
    palette.setColor(QPalette::Disabled, QPalette::Light, chrome.raised);
    return palette;
}

void installKitLook()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (!qobject_cast<KitStyle *>(QApplication::style()))
        QApplication::setStyle(new KitStyle);
    const auto apply = [] {
        // Only while the kit's style is the application's: one put in its place keeps its own colours.
        if (!qobject_cast<KitStyle *>(QApplication::style()))
            return;
        const QPalette palette = paletteOf(ThemeChoice::shared().chrome());
        QApplication::setPalette(palette);
        QToolTip::setPalette(palette);
    };
    // Tooltips are top-level labels that take the system font unless told otherwise.
    QToolTip::setFont(MireloFont::ui(12));
    apply();
    // Whichever choice is in use, now or later, once however often this is called.
    static const QMetaObject::Connection following =
        QObject::connect(&ThemeInUse::instance(), &ThemeInUse::changed, qApp, apply);
}

QIcon KitStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // Every menu bar asks for its overflow button's icon as it is made; Fusion's reads image files, and the
    // first image read loads every image format plugin before the window has drawn anything.
    if (icon == SP_ToolBarHorizontalExtensionButton)
        return QIcon(new SymbolIcon(QStringLiteral("chevron.right")));
    if (icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new SymbolIcon(QStringLiteral("chevron.down")));
    return QProxyStyle::standardIcon(icon, option, widget);
}

#include "moc_KitStyle.cpp"
