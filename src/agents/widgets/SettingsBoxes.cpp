/*
 * Draws themed boxes and turns plain sentences into escaped HTML for labels, besides making agent
 * icons. inlineCode sends the code spans of a sentence to monoPiece and escapes the rest itself,
 * while joinedPieces and richLabel take their input as it is. Text must therefore be escaped
 * before it reaches those two.
 */
#include "agents/widgets/SettingsBoxes.h"

#include "ui/MireloFont.h"
#include "ui/Symbols.h"

#include <QPainter>

RoleBox::RoleBox(qreal radius, ChromeRole fill, ChromeRole border, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(fill)
    , m_border([border] { return currentChrome().*border; })
{
    followTheme(this);
}

void RoleBox::setLook(ChromeRole fill, std::function<QColor()> border)
{
    m_fill = fill;
    // paintEvent calls this at every paint without testing it, so it must hold a callable.
    m_border = std::move(border);
    update();
}

void RoleBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, QRectF(rect()), m_radius, BoxLook{.fill = currentChrome().*m_fill, .border = m_border()});
}

QString joinedPieces(const QStringList &pieces)
{
    QString joined;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        if (index > 0)
            joined += index == pieces.size() - 1 ? QStringLiteral(" and ") : QStringLiteral(", ");
        joined += pieces[index];
    }
    return joined;
}

QString monoPiece(const QString &text)
{
    const QFont mono = MireloFont::mono(12);
    // Both values go in through one arg call, so a "%1" inside the text is not replaced in turn.
    return QStringLiteral("<span style=\"font-family:'%1'; font-size:12px\">%2</span>")
        .arg(mono.family().toHtmlEscaped(), text.toHtmlEscaped());
}

QString inlineCode(const QString &sentence)
{
    // Code lands at the odd indexes: "Run `ls` now" splits into "Run ", "ls" and " now". A
    // sentence that opens with a backtick gets an empty first part, which keeps that parity.
    const QStringList parts = sentence.split(u'`');
    QString html;
    for (qsizetype index = 0; index < parts.size(); ++index)
        html += index % 2 == 1 ? monoPiece(parts[index]) : parts[index].toHtmlEscaped();
    return html;
}

ThemedLabel *richLabel(const QString &html, const QFont &font, ChromeRole colour, QWidget *parent)
{
    auto *label = new ThemedLabel(QString(), font, colour, true, parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    // The HTML holds only the views' own sentences and escaped pieces: nothing to follow.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

#include "moc_SettingsBoxes.cpp"

QIcon agentMarkIcon(AgentKind kind)
{
    QPixmap picture(32, 32);
    // 32 device pixels at ratio 2 give the painter a space of 16 by 16 points.
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paintImage(painter, QStringLiteral("agent-") + agentKindRawValue(kind), QRectF(0, 0, 16, 16));
    return QIcon(picture);
}
