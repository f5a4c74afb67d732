#include "review/views/RefChoice.h"

#include "ui/ChoicePopover.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QFontMetricsF>
#include <cmath>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kPopoverWidth = 460;
constexpr int kPopoverHeight = 360;
constexpr int kButtonMaxWidth = 260;
constexpr int kButtonHeight = 26;
constexpr int kSHAWidth = 60;

const QString commitSection = QStringLiteral("Commit");

QList<Choice> rowsOf(const QList<RefOption> &options)
{
    QList<Choice> rows;
    rows.reserve(options.size());
    for (qsizetype i = 0; i < options.size(); ++i) {
        const RefOption &option = options.at(i);
        const QString shown = option.section == commitSection ? QStringLiteral("Use commit ") + option.name : option.name;
        rows.append(Choice{i, shown, QString(), option.section});
    }
    return rows;
}

int indexOfValue(const QList<RefOption> &options, const QString &value)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i).value == value)
            return int(i);
    }
    return -1;
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    const auto recolour = [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, currentChrome().hairline);
        line->setPalette(palette);
    };
    recolour();
    followTheme(line, recolour);
    return line;
}

} // namespace

RefSearch::RefSearch(QList<GitRef> refs, QSet<QString> hidden, QString selection, QWidget *parent)
    : QWidget(parent)
    , m_refs(std::move(refs))
    , m_hidden(std::move(hidden))
    , m_selection(std::move(selection))
    , m_field(new QLineEdit)
    , m_list(new ChoiceList)
    , m_empty(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, true))
{
    setFixedSize(kPopoverWidth, kPopoverHeight);
    const QString prompt = QStringLiteral("Search branches and tags, or paste a commit SHA");
    m_field->setPlaceholderText(prompt);
    m_field->setAccessibleName(prompt);
    m_field->setFont(MireloFont::ui(13));
    m_field->setFrame(false);
    m_field->setFixedHeight(28);
    m_field->setTextMargins(8, 0, 8, 0);
    m_field->installEventFilter(this);
    m_empty->setAlignment(Qt::AlignCenter);

    auto *fieldBox = new QWidget;
    auto *fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    fieldLayout->addWidget(m_field);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fieldBox);
    layout->addWidget(divider());
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty, 1);
    if (!m_hidden.isEmpty()) {
        m_footnote = new ThemedLabel(QStringLiteral("Branches and tags already merged into the base are not shown."),
                                     MireloFont::medium11(), &ChromeColors<QColor>::muted, true);
        m_footnote->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(divider());
        layout->addWidget(m_footnote);
    }

    const auto recolour = [this] {
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, currentChrome().ink);
        palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
        m_field->setPalette(palette);
    };
    recolour();
    followTheme(this, recolour);

    connect(m_field, &QLineEdit::textChanged, this, &RefSearch::refilter);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const int index = highlighted();
        if (index >= 0 && index < m_options.size())
            Q_EMIT chosen(m_options.at(index).value);
    });
    connect(m_list, &ChoiceList::chosen, this, [this](qint64 id) {
        if (id >= 0 && id < m_options.size())
            Q_EMIT chosen(m_options.at(id).value);
    });

    m_options = refOptions(m_refs, m_hidden, QString());
    const int checked = indexOfValue(m_options, m_selection);
    m_list->setRows(rowsOf(m_options), checked);
    m_list->setHighlighted(-1);
    m_list->setHighlighted(std::max(0, checked));
    m_list->setVisible(!m_options.isEmpty());
    m_empty->setText(emptyMessage());
    m_empty->setVisible(m_options.isEmpty());
    m_field->setFocus();
}

int RefSearch::highlighted() const
{
    return m_list->highlighted();
}

QString RefSearch::emptyMessage() const
{
    if (!m_options.isEmpty())
        return {};
    if (!m_field->text().isEmpty())
        return QStringLiteral("No branch or tag matches \u201C") + m_field->text() + QStringLiteral("\u201D.");
    return QStringLiteral("Every branch and tag is already merged into the base.");
}

void RefSearch::refilter()
{
    m_options = refOptions(m_refs, m_hidden, m_field->text());
    m_list->setRows(rowsOf(m_options), indexOfValue(m_options, m_selection));
    m_list->setHighlighted(-1);
    m_list->setHighlighted(0);
    const bool empty = m_options.isEmpty();
    m_list->setVisible(!empty);
    m_empty->setText(emptyMessage());
    m_empty->setVisible(empty);
}

bool RefSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int last = int(m_options.size()) - 1;
        if (key == Qt::Key_Down) {
            m_list->setHighlighted(std::max(0, std::min(highlighted() + 1, last)));
            return true;
        }
        if (key == Qt::Key_Up) {
            m_list->setHighlighted(std::max(0, highlighted() - 1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RefSearch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().raised);
    const QRectF field = QRectF(m_field->geometry()).translated(m_field->parentWidget()->pos());
    paintBox(painter, field, 6, {currentChrome().field, currentChrome().controlBorder});
}

RefButton::RefButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as the widest it may be, so that the pickers of a form line up.
    setFixedSize(kButtonMaxWidth, kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTheme(this);
}

QSize RefButton::sizeHint() const
{
    const QFontMetricsF metrics(MireloFont::mono(12));
    const qreal width = metrics.horizontalAdvance(text().isEmpty() ? QStringLiteral("Choose…") : text());
    return {std::min(kButtonMaxWidth, int(std::ceil(8 + width + 4 + 10 + 8))), kButtonHeight};
}

void RefButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &c = currentChrome();
    const QRectF box = QRectF(rect());
    paintBox(painter, box, 5, {c.field, hasFocus() ? c.accent : c.controlBorder});

    // The up-down chevron: this control opens a list.
    const QRectF mark(box.right() - 8 - 8, box.center().y() - 5, 8, 10);
    QPainterPath chevrons;
    chevrons.moveTo(mark.left(), mark.top() + 3.5);
    chevrons.lineTo(mark.center().x(), mark.top());
    chevrons.lineTo(mark.right(), mark.top() + 3.5);
    chevrons.moveTo(mark.left(), mark.bottom() - 3.5);
    chevrons.lineTo(mark.center().x(), mark.bottom());
    chevrons.lineTo(mark.right(), mark.bottom() - 3.5);
    painter.setPen(QPen(c.muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevrons);

    const QFont font = MireloFont::mono(12);
    painter.setFont(font);
    painter.setPen(text().isEmpty() ? c.muted : c.ink);
    const QRectF textBox(box.left() + 8, box.top(), mark.left() - 4 - (box.left() + 8), box.height());
    const QString shown = text().isEmpty() ? QStringLiteral("Choose…") : text();
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(shown, Qt::ElideMiddle, textBox.width()));
}

RefChoice::RefChoice(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_button(new RefButton)
    , m_sha(new ThemedLabel(QStringLiteral("—"), MireloFont::mono(12), &ChromeColors<QColor>::muted, false))
{
    m_button->setAccessibleName(title);
    m_sha->setFixedWidth(kSHAWidth);
    m_sha->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_button);
    row->addWidget(m_sha);
    connect(m_button, &QAbstractButton::clicked, this, &RefChoice::open);
}

void RefChoice::setSelection(const QString &selection)
{
    m_selection = selection;
    m_button->setText(selection);
    m_button->setAccessibleDescription(selection);
    m_button->updateGeometry();
    m_button->update();
}

void RefChoice::setShortSHA(const std::optional<QString> &sha)
{
    m_sha->setText(sha.value_or(QStringLiteral("—")));
}

RefSearch *RefChoice::openSearch() const
{
    return m_popover && m_popover->isVisible() ? m_popover->findChild<RefSearch *>() : nullptr;
}

void RefChoice::open()
{
    if (openSearch())
        return;
    // A popup closes when the user clicks elsewhere; the selection then stays as it was.
    auto *popover = new QFrame(m_button, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *search = new RefSearch(m_refs, m_hidden, m_selection, popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search);
    connect(search, &RefSearch::chosen, this, [this, popover](const QString &value) {
        popover->close();
        Q_EMIT picked(value);
    });
    popover->move(m_button->mapToGlobal(QPoint(m_button->width() / 2 - kPopoverWidth / 2, m_button->height() + 4)));
    popover->show();
    search->field()->setFocus();
    m_popover = popover;
}

#include "moc_RefChoice.cpp"
