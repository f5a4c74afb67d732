/*
 * Lays a comment out as a row of badge and bubble, and paints by hand what the layout does not
 * give: the bubble's strip and outline, the round badge and the line below it. Texts are set once
 * in the constructors, so a changed comment needs a new view, while colours are read at each
 * paint. The painted parts take their place from the laid-out geometry and from a few fixed sizes,
 * which therefore depend on each other. The text helpers turn times, sizes and names into what the
 * widgets show.
 */
#include "work/widgets/TicketComments.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "work/widgets/RenderedHtml.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <google/protobuf/timestamp.pb.h>

namespace v1 = mirelo::v1;

namespace {

QString commentText(const std::string &value)
{
    return QString::fromStdString(value);
}

// The bubble of one comment: a header strip with a rule under it, then the body.
class Bubble : public QWidget
{
public:
    // The header is created by the caller and merely remembered here; the caller also has to put
    // it into the bubble's layout, since painting reads its geometry.
    Bubble(QWidget *header, QWidget *parent)
        : QWidget(parent)
        , m_header(header)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        // The fills below are plain rectangles; the clip gives them the bubble's round corners.
        painter.setClipPath(shape);
        painter.fillRect(rect(), chrome.surface);
        // The strip is as high as the layout made the header. QRect::bottom() is the last row
        // inside: a header 30 high at the top has bottom 29, so the strip covers rows 0 to 29 and
        // the rule lies on row 29.
        const QRect header = m_header->geometry();
        painter.fillRect(QRect(0, 0, width(), header.bottom() + 1), chrome.strip);
        painter.fillRect(QRect(0, header.bottom(), width(), 1), chrome.hairlineSoft);
        // The outline runs along the edge of the clip shape, so the clip is lifted first to keep
        // it from trimming the line.
        painter.setClipping(false);
        paintBox(painter, QRectF(rect()), 8, {Qt::transparent, chrome.hairline});
    }

private:
    QWidget *m_header;
};

} // namespace

QString ticketTime(const google::protobuf::Timestamp &stamp, const QLocale &locale)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(stamp.seconds()).toLocalTime();
    // The long date without its weekday and with the month abbreviated: "Dec 17, 2026", "17. Dez. 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Four d's are the weekday, so the day number's "d" stays: "dddd, MMMM d, yyyy" becomes "MMMM
    // d, yyyy" here and "MMM d, yyyy" after the next step.
    format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Hours and minutes: a locale whose short time form carries seconds loses them.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes along with the seconds: "HH:mm:ss" becomes "HH:mm".
    time.remove(QRegularExpression(QStringLiteral("[:.]ss")));
    // A locale that puts the weekday last leaves the space before it behind, hence the trim.
    return locale.toString(when.date(), format.trimmed()) + QStringLiteral(", ") + locale.toString(when.time(), time);
}

QString fileSize(qint64 bytes)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // The default locale chooses the decimal sign, so 1,300,000 bytes read "1.3 MB" or "1,3 MB";
    // the unit names stay the same.
    const QLocale locale;
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(locale.toString(qRound64(double(bytes) / 1000)));
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(locale.toString(double(bytes) / 1e6, 'f', 1));
    return QStringLiteral("%1 GB").arg(locale.toString(double(bytes) / 1e9, 'f', 2));
}

QString initialsOf(const QString &name)
{
    QString initials;
    // Empty parts are skipped so that a double space does not use up one of the two words: "red
    // green blue" gives "RG". An empty name gives no initials.
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts).mid(0, 2))
        initials += word.left(1).toUpper();
    return initials;
}

InitialsBadge::InitialsBadge(const QString &name, int size, QWidget *parent)
    : QWidget(parent)
    , m_initials(initialsOf(name))
{
    setFixedSize(size, size);
    // The badge paints nothing but initials, so the full name is passed on for screen readers.
    setAccessibleName(name);
    followTheme(this);
}

void InitialsBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    painter.setPen(Qt::NoPen);
    painter.setBrush(chrome.avatar);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(chrome.onInk);
    painter.setFont(MireloFont::ui(height() * 0.4, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, m_initials);
}

// The body starts without a parent because its bubble does not exist yet; it is put under the
// bubble further down. The header is made first for the same reason, as Bubble wants it at
// construction.
CommentView::CommentView(const v1::TicketComment &comment, bool last, QWidget *parent)
    : QWidget(parent)
    , m_last(last)
    , m_body(new RenderedHtmlView(commentText(comment.body_html())))
{
    setObjectName(QStringLiteral("comment"));
    // A comment without an author still gets its badge and name label, both empty, so the row
    // keeps its shape.
    const QString author = comment.has_author() ? commentText(comment.author().name()) : QString();
    auto *row = new QHBoxLayout(this);
    // The last comment has no gap below it for the line to cross.
    row->setContentsMargins(0, 0, 0, last ? 0 : gap);
    row->setSpacing(10);
    // Badge size and top alignment are what threadLine() counts on for its fixed offsets.
    row->addWidget(new InitialsBadge(author, 28, this), 0, Qt::AlignTop);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 7, 12, 8);
    headerRow->setSpacing(8);
    auto *name = new ElidedLabel(author, MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::ink, Qt::ElideRight);
    name->setObjectName(QStringLiteral("commentAuthor"));
    headerRow->addWidget(name, 0, Qt::AlignBaseline);
    if (comment.has_created_at()) {
        auto *time = new ElidedLabel(ticketTime(comment.created_at()), MireloFont::regular12(),
                                     &ChromeColors<QColor>::faint, Qt::ElideRight);
        time->setObjectName(QStringLiteral("commentTime"));
        headerRow->addWidget(time, 0, Qt::AlignBaseline);
    }
    headerRow->addStretch(1);

    auto *bubble = new Bubble(header, this);
    bubble->setObjectName(QStringLiteral("commentBubble"));
    header->setParent(bubble);
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    auto *bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(14, 11, 14, 13);
    m_body->setParent(bubble);
    bodyBox->addWidget(m_body);
    column->addLayout(bodyBox);
    row->addWidget(bubble, 1);
    followTheme(this);
}

QRectF CommentView::threadLine() const
{
    if (m_last)
        return {};
    return QRectF(13, 34, 2, std::max(0, height() - 34));
}

void CommentView::paintEvent(QPaintEvent *)
{
    if (m_last)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentChrome().hairlineSoft);
    painter.drawRoundedRect(threadLine(), 1, 1);
}

#include "moc_TicketComments.cpp"
