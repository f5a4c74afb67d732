#include "terminal/views/TerminalHost.h"

#include "ui/ColorTheme.h"
#include "ui/ThemeChoice.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>

namespace {

// The plain text colours of a light and a dark desktop: ink on paper.
constexpr QRgb kLightText = 0xff000000;
constexpr QRgb kLightTextBackground = 0xffffffff;
constexpr QRgb kDarkText = 0xffdcdcdc;
constexpr QRgb kDarkTextBackground = 0xff1e1e1e;

QColor textBackground(ColorScheme scheme)
{
    return QColor::fromRgb(scheme == ColorScheme::dark ? kDarkTextBackground : kLightTextBackground);
}

} // namespace

TerminalHost::TerminalHost(TerminalChannel &channel, QWidget *parent)
    : QWidget(parent)
    , m_channel(&channel)
    , m_view(new TerminalView(channel, this))
{
    setObjectName(QStringLiteral("terminalHost"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_view);
    applyColors();
    connect(&ThemeInUse::instance(), &ThemeInUse::changed, this, &TerminalHost::applyColors);
}

void TerminalHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    // A host added to a page on screen is shown only after the layout's own queued step, so the
    // focus waits for the first show and then for the turn after it, once the page has settled.
    // A view that is no longer shown by then is left alone.
    const QPointer<TerminalView> view(m_view);
    QTimer::singleShot(0, view, [view] {
        if (view && view->isVisible())
            view->setFocus(Qt::OtherFocusReason);
    });
}

std::pair<QColor, QColor> TerminalHost::terminalColors(const ColorTheme &theme, ColorScheme scheme)
{
    if (theme.id == ColorTheme::mirelo().id)
        return {QColor::fromRgb(scheme == ColorScheme::dark ? kDarkText : kLightText), textBackground(scheme)};
    return {codeIn(theme.code, scheme).plain, chromeIn(theme.chrome, scheme).surface};
}

void TerminalHost::applyColors()
{
    const ThemeChoice &choice = ThemeChoice::shared();
    const auto [foreground, background] = terminalColors(choice.theme(), choice.scheme());
    if (m_view)
        m_view->setDefaultColors(foreground, background);
    update();
}

void TerminalHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), textBackground(ThemeChoice::shared().scheme()));
}

#include "moc_TerminalHost.cpp"
