/*
 * Turns job states and read counts into short labelled widgets, and lines up a repository's parts
 * in a row. Wording is settled once, when a widget is made, whereas colours are looked up through
 * the current chrome when they are needed.
 */
#include "ui/StatusChips.h"

#include "ui/MireloFont.h"

#include "mirelo/v1/reviews.pb.h"

#include <QHBoxLayout>
#include <QPainter>

// The style is a pointer to a member, not a colour, so the result stays valid when the theme
// changes. A number that matches no case reads "Unknown".
AnalysisChipLook analysisChipLook(int jobState)
{
    using Chips = ChipStyles<QColor>;
    switch (jobState) {
    case mirelo::v1::JOB_STATE_QUEUED: return {QStringLiteral("Queued"), &Chips::mechanical};
    case mirelo::v1::JOB_STATE_PREPARING: return {QStringLiteral("Preparing"), &Chips::business};
    case mirelo::v1::JOB_STATE_ANALYZING: return {QStringLiteral("Analyzing"), &Chips::business};
    case mirelo::v1::JOB_STATE_COMPLETE: return {QStringLiteral("Analysis complete"), &Chips::ok};
    case mirelo::v1::JOB_STATE_PARTIAL: return {QStringLiteral("Partial analysis"), &Chips::mixed};
    case mirelo::v1::JOB_STATE_FAILED: return {QStringLiteral("Analysis failed"), &Chips::failed};
    case mirelo::v1::JOB_STATE_CANCELED: return {QStringLiteral("Canceled"), &Chips::mechanical};
    default: return {QStringLiteral("Unknown"), &Chips::mechanical};
    }
}

QString readingText(qint64 read, qint64 total)
{
    // Only the read count decides: 0 of 12 and 0 of 0 both give "Not started", 3 of 12 gives "3 of
    // 12 files read".
    if (read == 0)
        return QStringLiteral("Not started");
    return QStringLiteral("%1 of %2 files read").arg(read).arg(total);
}

Chip *sourceChip(const QString &source, QWidget *parent)
{
    auto *chip = new Chip(source, [] { return currentChrome().chips.other; }, true, parent);
    chip->setAccessibleName(QStringLiteral("Source: ") + source);
    return chip;
}

Chip *analysisChip(int jobState, QWidget *parent)
{
    const AnalysisChipLook look = analysisChipLook(jobState);
    // The lambda applies the member pointer to the current chrome on each call, so it picks the
    // style of the theme then in force.
    auto *chip = new Chip(look.text, [style = look.style] { return currentChrome().chips.*style; }, true, parent);
    chip->setAccessibleName(QStringLiteral("Analysis: ") + look.text);
    return chip;
}

ReadingChip::ReadingChip(qint64 read, qint64 total, QWidget *parent)
    : QWidget(parent)
    , m_text(readingText(read, total))
{
    setFont(MireloFont::regular12());
    setAccessibleName(QStringLiteral("My reading: ") + m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

QSize ReadingChip::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 16, 22};
}

void ReadingChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 6, {currentChrome().strip, currentChrome().hairline});
    painter.setPen(currentChrome().ink2);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// Status and action may be null and the last check absent; each is then left out. An empty
// last-check string still adds a label. Widgets passed in become children of the row, which
// deletes them with itself.
RepositoryRow::RepositoryRow(const QString &name, const std::optional<QString> &lastCheck, QWidget *status,
                             QWidget *action, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(13, 9, 13, 9);
    layout->setSpacing(10);
    auto *nameLabel =
        new ElidedLabel(name, MireloFont::mono(12.5, QFont::Medium), &ChromeColors<QColor>::ink, Qt::ElideMiddle, this);
    nameLabel->setObjectName(QStringLiteral("name"));
    layout->addWidget(nameLabel, 0, Qt::AlignVCenter);
    if (status)
        layout->addWidget(status, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes what follows to the trailing end.
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (lastCheck)
        layout->addWidget(new ThemedLabel(*lastCheck, MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this), 0,
                          Qt::AlignVCenter);
    if (action)
        layout->addWidget(action, 0, Qt::AlignVCenter);
}

#include "moc_StatusChips.cpp"
