/*
 * Paints small fixed-size pictures from a few stored values. Provider numbers and agent kinds
 * become image names, which MarkView draws at paint time, with a question mark when the name is
 * empty or cannot be drawn. LogoMark asks for the window icon at each paint, while SymbolMark and
 * ConfidenceMeter read their colours then, so these widgets hold no picture or colour that could
 * go stale. Fractional sizes are rounded up for the widget, so the drawing is not cut off.
 */
#include "ui/Marks.h"

#include "ui/Symbols.h"
#include "ui/Theming.h"

#include "mirelo/v1/connections.pb.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include <cmath>

QString providerImageName(int provider)
{
    // A provider without a case here gets an empty name, so a number newly added to the protocol
    // shows as a question mark until it has one.
    switch (provider) {
    case mirelo::v1::PROVIDER_GITHUB: return QStringLiteral("provider-github");
    case mirelo::v1::PROVIDER_GITLAB: return QStringLiteral("provider-gitlab");
    case mirelo::v1::PROVIDER_BITBUCKET: return QStringLiteral("provider-bitbucket");
    case mirelo::v1::PROVIDER_JIRA: return QStringLiteral("provider-jira");
    case mirelo::v1::PROVIDER_LINEAR: return QStringLiteral("provider-linear");
    case mirelo::v1::PROVIDER_CONFLUENCE: return QStringLiteral("provider-confluence");
    case mirelo::v1::PROVIDER_NOTION: return QStringLiteral("provider-notion");
    case mirelo::v1::PROVIDER_SLACK: return QStringLiteral("provider-slack");
    default: return {};
    }
}

MarkView::MarkView(const QString &imageName, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_image(imageName)
    , m_size(size)
{
    // sizeHint() reads m_size, so the member has to be set before this call; a size of 13.5 makes
    // a 14 by 14 widget.
    setFixedSize(sizeHint());
    setAccessibleName(QString());
    followTheme(this);
}

QSize MarkView::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void MarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    if (m_image.isEmpty() || !paintImage(painter, m_image, square))
        paintSymbol(painter, QStringLiteral("questionmark"), square, currentChrome().muted);
}

MarkView *providerMark(int provider, qreal size, QWidget *parent)
{
    return new MarkView(providerImageName(provider), size, parent);
}

MarkView *agentMark(const QString &agentKind, qreal size, QWidget *parent)
{
    // The prefix keeps the name from being empty, so an unknown kind reaches the question mark
    // only through paintImage() returning false.
    return new MarkView(QStringLiteral("agent-") + agentKind, size, parent);
}

QIcon bundledLogo()
{
    return QIcon(QStringLiteral(":/mirelo/logo.svg"));
}

QIcon applicationIcon()
{
    const QIcon given = QGuiApplication::windowIcon();
    return given.isNull() ? bundledLogo() : given;
}

LogoMark::LogoMark(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(sizeHint());
}

QSize LogoMark::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QIcon given = QGuiApplication::windowIcon();
    if (given.isNull()) {
        paintLogo(painter, QRectF(0, 0, m_size, m_size));
        return;
    }
    // The desktop's icon keeps the pictures it drew.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The icon is asked for in device pixels to stay sharp: size 20 at a ratio of 2 asks for 40 by
    // 40. The source rectangle below spans whatever comes back, so a smaller pixmap still fills
    // the square.
    const QSize device = (QSizeF(m_size, m_size) * devicePixelRatioF()).toSize();
    const QPixmap logo = given.pixmap(device);
    painter.drawPixmap(QRectF(0, 0, m_size, m_size), logo, QRectF(QPointF(0, 0), QSizeF(logo.size())));
}

ConfidenceMeter::ConfidenceMeter(Confidence confidence, qreal segmentWidth, qreal height, QWidget *parent)
    : QWidget(parent)
    , m_confidence(confidence)
    , m_segmentWidth(segmentWidth)
    , m_height(height)
{
    static const char *const kNames[] = {"Low", "Medium", "High"};
    setAccessibleName(QStringLiteral("Confidence ") + QLatin1String(kNames[level() - 1]));
    setFixedSize(sizeHint());
    followTheme(this);
}

int ConfidenceMeter::level() const
{
    switch (m_confidence) {
    case Confidence::low: return 1;
    case Confidence::medium: return 2;
    case Confidence::high: return 3;
    }
    // Reached only by a value outside the enumeration; 1 keeps the name lookup in the constructor
    // within its array.
    return 1;
}

QSize ConfidenceMeter::sizeHint() const
{
    // Three bars and two gaps of 2: segments 8 wide need 28, with the bars starting at 0, 10 and
    // 20.
    return {int(std::ceil(3 * m_segmentWidth + 4)), int(std::ceil(m_height))};
}

void ConfidenceMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int n = 1; n <= 3; ++n) {
        const QRectF bar((n - 1) * (m_segmentWidth + 2), (height() - m_height) / 2, m_segmentWidth, m_height);
        paintBox(painter, bar, 1, {n <= level() ? currentChrome().ink : currentChrome().confidenceOff});
    }
}

// Captures the role and not the colour, so a changed theme shows at the next paint.
SymbolMark::SymbolMark(const QString &symbol, qreal size, ChromeRole colour, QWidget *parent)
    : SymbolMark(symbol, size, [colour] { return currentChrome().*colour; }, parent)
{
}

SymbolMark::SymbolMark(const QString &symbol, qreal size, std::function<QColor()> colour, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_colour(std::move(colour))
{
    setFixedSize(sizeHint());
    followTheme(this);
}

QSize SymbolMark::sizeHint() const
{
    return {int(std::ceil(m_size)), int(std::ceil(m_size))};
}

void SymbolMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, m_symbol, QRectF(rect()), m_colour());
}

#include "moc_Marks.cpp"
