/*
 * Draws a ticket's bar of steps and the card for the suggested one. TicketActionBar turns its
 * Fields into a scrolling strip of TicketSlotButtons, a group of TicketBarButtons beside or below
 * it, and a help line. A click on a slot goes through activate, which adds the step to the chain
 * if an add callback was given and otherwise runs it, unless the slot is unavailable or paused; a
 * drag carries the step away as text. The widgets start no work themselves but call the functions
 * in Fields, or the card's run function. Busy, paused and dimmed looks are fixed when a button is
 * built.
 */
#include "tickets/views/TicketActionBar.h"

#include "tickets/views/TicketSidebarColumn.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/SidewaysScrollArea.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Works on its own copy, so the theme's colour that is passed in stays as it is.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// The text is shown as it stands, without markup, and lets the mouse through, so that hovering,
// pressing and dragging reach the button under the label.
QLabel *barText(const QString &text, const QFont &font, ChromeRole role, QWidget *parent)
{
    auto *label = new ThemedLabel(text, font, role, false, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The key digit of a slot, on a faint rounded cap.
class Keycap : public QLabel
{
public:
    Keycap(const QString &text, QWidget *parent)
        : QLabel(text, parent)
    {
        setFont(MireloFont::mono(10.5, QFont::Medium));
        setAlignment(Qt::AlignCenter);
        setMinimumSize(16, 16);
        setContentsMargins(3, 0, 3, 0);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followTheme(this, [this] {
            QPalette colours = palette();
            colours.setColor(QPalette::WindowText, currentChrome().muted);
            setPalette(colours);
        });
        // The same step as in the callback, done once here so that the first paint does not depend
        // on when followTheme calls it.
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, currentChrome().muted);
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own, since a widget can
            // have one active painter at a time. The cap goes first so that the digit lies on top
            // of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const ChromeColors<QColor> &chrome = currentChrome();
            paintBox(painter, QRectF(rect()), 4, BoxLook{.fill = withAlpha(chrome.ink, 0.07), .border = chrome.hairline});
        }
        QLabel::paintEvent(event);
    }
};

// A 1 by 18 point hairline with 6 points on each side.
QWidget *divider(QWidget *parent)
{
    // The holder comes to 13 points in width, 6 + 1 + 6, and the line inside keeps its fixed 18
    // points of height.
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(6, 0, 6, 0);
    auto *line = new QWidget(holder);
    line->setFixedSize(1, 18);
    line->setAutoFillBackground(true);
    followTheme(line, [line] {
        QPalette colours = line->palette();
        colours.setColor(QPalette::Window, currentChrome().hairline);
        line->setPalette(colours);
    });
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, currentChrome().hairline);
    line->setPalette(colours);
    row->addWidget(line);
    return holder;
}

// The slots' part of the bar asks for the width of all its slots, whether its arrows show or not, so
// that it shares a row with the actions only while every slot shows.
class SlotsPart : public QWidget
{
public:
    using QWidget::QWidget;
    void setStrip(QWidget *strip) { m_strip = strip; }

    QSize sizeHint() const override
    {
        // Just the width is replaced, by what the strip inside the scroll area asks for; the
        // height stays the layout's own. Until setStrip is called the plain hint applies.
        QSize hint = QWidget::sizeHint();
        if (m_strip)
            hint.setWidth(m_strip->sizeHint().width());
        return hint;
    }

private:
    QWidget *m_strip = nullptr;
};

// Full opacity removes the effect instead of setting one of 1, so an ordinary button is painted
// directly and not through an effect. The widget owns the effect it is given and deletes the one
// it had.
void setOpacity(QWidget *widget, qreal opacity)
{
    if (opacity >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

// The suggested card's lines, which ask for no more width than their heading, a line that never
// wraps: the button beside them goes under them before the heading would be squeezed.
class CardTexts : public QWidget
{
public:
    void setHeading(const QWidget *heading) { m_heading = heading; }
    QSize sizeHint() const override
    {
        // The height still comes from the layout, and without a heading the plain hint is returned
        // whole.
        const QSize laid = QWidget::sizeHint();
        return m_heading ? QSize(m_heading->sizeHint().width(), laid.height()) : laid;
    }

private:
    const QWidget *m_heading = nullptr;
};

} // namespace

// Bar

QString TicketActionBar::helpLine(const Fields &fields)
{
    // The chain's sentence comes first and the pause reason, if there is one, follows it in place
    // of the hint about keys. With no open chain to add to, the pause reason stands alone, and the
    // two lines about the classifier come last.
    if (fields.chainOpen && !fields.chainRunning && fields.addToChain)
        return QStringLiteral("Click or drag a step to add it to the chain. ")
            + fields.paused.value_or(QStringLiteral("Press 1 to 9 to run one step alone."));
    if (fields.paused)
        return *fields.paused;
    if (fields.fromClassifier)
        return QStringLiteral("Press 1 to 9. The classifier marks the suggested step.");
    return QStringLiteral("Press 1 to 9. Mirelo's own rules mark the suggested step until the classifier answers.");
}

// Gives "mirelo-step:3" for the step numbered 3. The slot button puts this text into its drag, so
// a drop target has to read the same form.
QString TicketActionBar::dragText(TicketStep step)
{
    return QStringLiteral("mirelo-step:%1").arg(ticketStepNumber(step));
}

// Builds all controls once from m_fields. The click handlers read m_fields through this when they
// run, so the functions in it are not copied into each handler.
TicketActionBar::TicketActionBar(Fields fields, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("ticketActionBar"));
    followTheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);

    // The slots and the actions share a row while it holds every slot; in a narrower bar the slots take
    // a row of their own above the actions, so that the row shows several steps and scrolls to the rest.
    auto *slotsPart = new SlotsPart(this);
    auto *row = new QHBoxLayout(slotsPart);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *scroll = new SidewaysScrollArea(slotsPart);
    scroll->setObjectName(QStringLiteral("slotRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip fill a viewport wider than its slots; the stretch at the strip's end then
    // keeps the slots at the left.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto *buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(0, 2, 0, 2);
    buttons->setSpacing(2);
    const Fields &f = m_fields;
    // Clicks add to the chain just while it is open, does not run and has a function for adding.
    // In all other cases add stays empty below, and the button runs its step.
    const bool adding = f.chainOpen && !f.chainRunning && bool(f.addToChain);
    for (const TicketSlot &slot : f.stepSlots) {
        const TicketStep step = slot.step;
        std::function<void()> add;
        if (adding)
            add = [this, step] { m_fields.addToChain(step); };
        auto *button = new TicketSlotButton(slot, f.working == step, f.paused, add, [this, step] {
            if (m_fields.run)
                m_fields.run(step);
        }, strip);
        // The menu is offered whether or not the chain is open, so a step can be added without
        // opening the chain first. While the chain runs the entry is there but disabled.
        if (f.addToChain) {
            button->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(button, &QWidget::customContextMenuRequested, button, [this, button, step](const QPoint &at) {
                QMenu menu(button);
                QAction *action = menu.addAction(QStringLiteral("Add to Chain"), [this, step] { m_fields.addToChain(step); });
                action->setEnabled(!m_fields.chainRunning);
                menu.exec(button->mapToGlobal(at));
            });
        }
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    scroll->setWidget(strip);
    slotsPart->setStrip(strip);
    strip->setAutoFillBackground(false);
    // Slots are 30 points high and the strip has 2 above and 2 below, which gives 34. The height
    // is fixed because the row never scrolls up or down.
    scroll->setFixedHeight(strip->sizeHint().height());
    // Room for about one slot, however narrow the bar.
    scroll->setMinimumWidth(120);

    // Arrows at both ends of the row show that more slots lie beyond and move to them; they show only
    // while the row does not fit.
    auto *bar = scroll->horizontalScrollBar();
    const auto arrow = [slotsPart, bar](const QString &name, const QString &symbol, const QString &help, int direction) {
        auto *button = new StyledButton(help, ButtonKind::toolbar, 26, slotsPart);
        button->setObjectName(name);
        button->setSymbol(symbol);
        button->setToolTip(help);
        // A click on an arrow leaves the keyboard focus where it was, and holding the arrow down
        // repeats the click and keeps the row moving.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->hide();
        // Moves by half of what is in view but by at least 60 points: 150 for a page of 300, and
        // 60 for a page of 100. The scroll bar clamps the value, so the ends need no check here.
        connect(button, &QAbstractButton::clicked, bar, [bar, direction] {
            bar->setValue(bar->value() + direction * std::max(bar->pageStep() / 2, 60));
        });
        return button;
    };
    auto *left = arrow(QStringLiteral("slotsLeft"), QStringLiteral("chevron.left"), QStringLiteral("Show earlier steps"), -1);
    auto *right = arrow(QStringLiteral("slotsRight"), QStringLiteral("chevron.right"), QStringLiteral("Show later steps"), 1);
    // The scroll bar is hidden by policy but still keeps its range, and a maximum above 0 means
    // that slots lie out of view. At an end of the row the arrow there is disabled and not hidden,
    // so the slots do not shift while scrolling.
    const auto followRow = [bar, left, right] {
        const bool overflows = bar->maximum() > 0;
        left->setVisible(overflows);
        right->setVisible(overflows);
        left->setEnabled(bar->value() > bar->minimum());
        right->setEnabled(bar->value() < bar->maximum());
    };
    // The range changes when the bar or the strip changes size, the value when the row scrolls.
    // Both matter, since the first decides whether the arrows show and the second which of them
    // can be used.
    connect(bar, &QScrollBar::rangeChanged, this, followRow);
    connect(bar, &QScrollBar::valueChanged, this, followRow);
    row->addWidget(left, 0, Qt::AlignVCenter);
    row->addWidget(scroll, 1);
    row->addWidget(right, 0, Qt::AlignVCenter);

    auto *actionsPart = new QWidget(this);
    auto *actions = new QHBoxLayout(actionsPart);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    // Pushes the actions to the right end of whatever width their part is given.
    actions->addStretch(1);
    actions->addWidget(divider(actionsPart));

    // Commit & Push and Chain stand outside the scrolling row, so that they are in view however many
    // slots the row holds.
    const bool commitHeld = f.commitBlocked || f.paused;
    // A reason in commitBlocked wins over the one in paused for the tooltip, and the description
    // of the action appears when neither is set. Either reason also dims the button and disables
    // it.
    auto *commit = new TicketBarButton(QStringLiteral("checkmark.square"), QStringLiteral("Commit & Push"), false, false,
                                       commitHeld, false,
                                       f.commitBlocked.value_or(f.paused.value_or(
                                           QStringLiteral("Commit the changes and push them to an environment"))),
                                       actionsPart);
    commit->setObjectName(QStringLiteral("commitPush"));
    commit->setEnabled(!commitHeld);
    connect(commit, &QAbstractButton::clicked, this, [this] {
        if (m_fields.commit)
            m_fields.commit();
    });
    actions->addWidget(commit);
    // Without a toggleChain function there is no Chain button at all, which is why its click
    // handler can call the function unchecked.
    if (f.toggleChain) {
        const QString help = f.chainRunning ? QStringLiteral("The chain runs")
                             : f.chainOpen  ? QStringLiteral("Close the chain")
                                            : QStringLiteral("Run steps one after the other");
        auto *chain = new TicketBarButton(QStringLiteral("link"), QStringLiteral("Chain"), f.chainOpen, f.chainRunning,
                                          false, false, help, actionsPart);
        chain->setObjectName(QStringLiteral("chain"));
        // A chain that runs and is open cannot be closed from here. One that runs while closed can
        // still be clicked, so that it can be opened.
        chain->setEnabled(!(f.chainRunning && f.chainOpen));
        connect(chain, &QAbstractButton::clicked, this, [this] { m_fields.toggleChain(); });
        actions->addWidget(chain);
    }
    actions->addWidget(divider(actionsPart));
    // Shows the symbol alone; the title is still kept as the button's text and accessible name.
    auto *settings = new TicketBarButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), false, false, false, true,
                                         QStringLiteral("Choose the agent of each action"), actionsPart);
    settings->setObjectName(QStringLiteral("actionSettings"));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (m_fields.openSettings)
            m_fields.openSettings();
    });
    actions->addWidget(settings);
    column->addWidget(new StackingRow(slotsPart, actionsPart, 4, this));

    auto *help = new ThemedLabel(helpLine(f), MireloFont::regular12(), &ChromeColors<QColor>::muted, true, this);
    help->setTextFormat(Qt::PlainText);
    help->setObjectName(QStringLiteral("barHelp"));
    // Room for two lines of the wrapped help and 2 points more, so a long pause reason cannot push
    // the bar higher.
    help->setMaximumHeight(help->fontMetrics().lineSpacing() * 2 + 2);
    column->addSpacing(6);
    column->addWidget(help);
}

void TicketActionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    // The ground is filled first, because the hairline covers its topmost point and would vanish
    // under a later fill.
    painter.fillRect(rect(), chrome.strip);
    painter.fillRect(QRect(0, 0, width(), 1), chrome.hairline);
}

// Slot button

TicketSlotButton::TicketSlotButton(TicketSlot slot, bool working, std::optional<QString> paused, std::function<void()> add,
                                   std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_slot(std::move(slot))
    , m_working(working)
    , m_paused(std::move(paused))
    , m_add(std::move(add))
    , m_action(std::move(action))
{
    // The step's number makes the name distinct, as in "slot-3" for the step numbered 3.
    setObjectName(QStringLiteral("slot-") + QString::number(ticketStepNumber(m_slot.step)));
    setCursor(Qt::PointingHandCursor);
    const bool unavailable = m_slot.state == TicketSlot::State::unavailable;
    const bool suggested = m_slot.state == TicketSlot::State::suggested;
    const QString title = ticketStepTitle(m_slot.step);
    const QString key = ticketStepKeyLabel(m_slot.step);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 10, 0);
    row->setSpacing(6);
    row->addWidget(new Keycap(key, this));
    if (m_working) {
        auto *spinner = new BusySpinner(this);
        spinner->setFixedSize(14, 14);
        row->addWidget(spinner);
    } else {
        // Muted is tested before suggested, and a working slot gets a spinner in place of the
        // symbol.
        const ChromeRole symbolRole = muted() ? &ChromeColors<QColor>::muted
                                      : suggested ? &ChromeColors<QColor>::accent
                                                  : &ChromeColors<QColor>::ink2;
        auto *symbol = new SymbolMark(ticketStepSymbol(m_slot.step), 12.5, symbolRole, this);
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(symbol);
    }
    row->addWidget(barText(title, MireloFont::ui(12.5, suggested ? QFont::Medium : QFont::Normal),
                             muted() ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink, this));
    setFixedHeight(30);

    // In adding mode the tip says what a click does and then gives the slot's reason. Otherwise a
    // pause explains itself, except on an unavailable slot, which keeps its own reason because it
    // could not run without the pause either.
    QString tip;
    if (m_add)
        tip = QStringLiteral("Add %1 to the chain. ").arg(title) + m_slot.reason;
    else if (m_paused && !unavailable)
        tip = *m_paused;
    else
        tip = m_slot.reason;
    // Reasons can quote a repository or a branch: the tooltip shows them as plain text.
    setToolTip(plainToolTip(tip));
    // Puts into words what the colours show. A suggested step titled Plan with key 1 reads "Plan,
    // key 1, suggested", but if it is paused the ending is "cannot run now" instead.
    QString label = title + QStringLiteral(", key ") + key;
    if (m_add)
        label += QStringLiteral(", adds to the chain");
    else if (unavailable || m_paused)
        label += QStringLiteral(", cannot run now");
    else if (suggested)
        label += QStringLiteral(", suggested");
    setAccessibleName(label);
    setAccessibleDescription(m_slot.reason);
    setOpacity(this, opacity());
    // The button is not disabled when its step cannot run, so a click still arrives and activate
    // has to turn it away.
    connect(this, &QAbstractButton::clicked, this, &TicketSlotButton::activate);
    followTheme(this);
}

// An unavailable step is not muted while steps are being added, since it can go into the chain
// even if it cannot run now.
bool TicketSlotButton::muted() const
{
    return m_slot.state == TicketSlot::State::unavailable && !m_add;
}

// The order of the tests decides mixed cases: a working slot stays at full strength during a
// pause, and a slot that is both paused and unavailable gets 0.45, not 0.35.
qreal TicketSlotButton::opacity() const
{
    if (m_add || m_working)
        return 1;
    if (m_paused)
        return 0.45;
    if (m_slot.state == TicketSlot::State::unavailable)
        return 0.35;
    return 1;
}

// Adding comes before the checks on purpose of the mode: a paused or unavailable step can still
// join the chain. When the step is to run, m_action is called without a test, so it must hold a
// function.
void TicketSlotButton::activate()
{
    if (m_add) {
        m_add();
        return;
    }
    if (m_slot.state == TicketSlot::State::unavailable || m_paused)
        return;
    m_action();
}

void TicketSlotButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    BoxLook look;
    // The suggested look takes precedence and does not change under the mouse. Other slots get a
    // faint fill on hovering unless they are muted, and a muted one is outlined with dashes.
    if (m_slot.state == TicketSlot::State::suggested) {
        look.fill = chrome.selection;
        look.border = chrome.infoBorder;
    } else {
        if (m_hovering && !muted())
            look.fill = withAlpha(chrome.ink, 0.08);
        if (muted()) {
            look.border = chrome.control;
            look.dashed = true;
        }
    }
    paintBox(painter, QRectF(rect()), 7, look);
}

void TicketSlotButton::enterEvent(QEnterEvent *event)
{
    // paintEvent reads this flag, and update asks for the repaint that makes the change visible.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TicketSlotButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TicketSlotButton::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the press began, so that mouseMoveEvent can tell a shaky click from a drag.
    m_pressAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void TicketSlotButton::mouseMoveEvent(QMouseEvent *event)
{
    // The distance adds the horizontal and vertical parts. With a start distance of 10, a move of
    // 6 right and 3 down is 9 and still belongs to a click, while 6 and 4 start a drag.
    if (!(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // The drag takes over the mouse, so the release that would normally lift the button may not
    // come here. Lifting it first also keeps the drag from ending as a click.
    setDown(false);
    // Qt deletes the drag object once the drag is over, and the drag owns the data it is given.
    // The picture under the pointer is the button as it looks now.
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(TicketActionBar::dragText(m_slot.step));
    drag->setMimeData(data);
    drag->setPixmap(grab());
    // Blocks until the drop or the cancel, while events are still being handled.
    drag->exec(Qt::CopyAction);
}

// Bar button

TicketBarButton::TicketBarButton(const QString &symbol, const QString &title, bool filled, bool busy, bool dimmed,
                                 bool iconOnly, const QString &help, QWidget *parent)
    : QAbstractButton(parent)
    , m_filled(filled)
{
    // paintEvent does not draw this text: the visible title is a label in the row, and an
    // icon-only button has none.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(help));
    setAccessibleName(busy ? title + QStringLiteral(", running") : title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(iconOnly ? 8 : 10, 0, iconOnly ? 8 : 10, 0);
    row->setSpacing(6);
    // The spinner takes the symbol's place in the row, so a busy button still has one mark before
    // its title.
    if (busy) {
        auto *spinner = new BusySpinner(this);
        spinner->setFixedSize(14, 14);
        row->addWidget(spinner);
    } else {
        auto *mark = new SymbolMark(symbol, 12.5, &ChromeColors<QColor>::ink, this);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(mark);
    }
    if (!iconOnly)
        row->addWidget(barText(title, MireloFont::ui(12.5), &ChromeColors<QColor>::ink, this));
    // The title keeps its natural width also when the row of slots is too narrow and scrolls.
    setMinimumSize(std::max(30, row->sizeHint().width()), 30);
    setFixedHeight(30);
    if (dimmed)
        setOpacity(this, 0.45);
    followTheme(this);
}

void TicketBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    QColor fill = Qt::transparent;
    // A filled button keeps its colour under the mouse, and a disabled one does not react to
    // hovering.
    if (m_filled)
        fill = chrome.toolOn;
    else if (m_hovering && isEnabled())
        fill = withAlpha(chrome.ink, 0.08);
    paintBox(painter, QRectF(rect()), 7, BoxLook{.fill = fill});
}

void TicketBarButton::enterEvent(QEnterEvent *event)
{
    // Kept for paintEvent, which uses it for the hover fill.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TicketBarButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Suggested step card

TicketSuggestedCard::TicketSuggestedCard(TicketStep step, const QString &title, const QString &reason,
                                         const QString &summary, std::function<void()> run, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("suggestedCard"));
    followTheme(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    auto *tile = new QWidget;
    tile->setFixedSize(44, 44);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(12, 12, 12, 12);
    tileLayout->addWidget(new SymbolMark(ticketStepSymbol(step), 18, &ChromeColors<QColor>::onPrimary, tile));
    // paintEvent finds the tile by this name, so changing it here alone would leave the symbol
    // without its coloured ground.
    tile->setObjectName(QStringLiteral("suggestedTile"));

    auto *texts = new CardTexts;
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(5);
    QFont heading = MireloFont::ui(10.5, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto *headingLabel = new ThemedLabel(QStringLiteral("Suggested next \u00B7 key %1").arg(ticketStepKeyLabel(step)).toUpper(),
                                         heading, &ChromeColors<QColor>::muted, false, texts);
    headingLabel->setObjectName(QStringLiteral("suggestedHeading"));
    lines->addWidget(headingLabel);
    texts->setHeading(headingLabel);
    // Title, reason and summary share one form: wrapped to the width at hand and shown as plain
    // text, so that markup in them is not interpreted.
    for (const auto &[text, font, role] :
         {std::tuple{title, MireloFont::ui(16, QFont::DemiBold), &ChromeColors<QColor>::ink},
          std::tuple{reason, MireloFont::regular13(), &ChromeColors<QColor>::ink},
          std::tuple{summary, MireloFont::regular13(), &ChromeColors<QColor>::muted}}) {
        auto *label = new ThemedLabel(text, font, role, true, texts);
        label->setTextFormat(Qt::PlainText);
        lines->addWidget(label);
    }

    auto *button = new StyledButton(ticketStepTitle(step) + QStringLiteral("  ") + ticketStepKeyLabel(step),
                                    ButtonKind::primary, 28);
    button->setObjectName(QStringLiteral("suggestedRun"));
    // The visible text sets the key off with two spaces; the accessible name says "key" in words
    // instead.
    button->setAccessibleName(ticketStepTitle(step) + QStringLiteral(", key ") + ticketStepKeyLabel(step));
    // The step's name is never cut: the lines beside the button wrap to make room, and where they
    // would be narrower than their heading the button goes under them.
    button->setMinimumWidth(button->sizeHint().width());
    auto *action = new QWidget;
    auto *actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
    // In a column too narrow for the tile beside the lines and the button, the tile goes above them.
    // The tile keeps its size, so the lines and the button take all the rest of the row.
    auto *tileRow = new StackingRow(tile, new StackingRow(texts, action, 16), 16, this);
    tileRow->setVerticalAlignment(Qt::AlignTop);
    row->addWidget(tileRow, 1);
    // The function is copied into the handler, so the card needs no member for it, and an empty
    // one makes the click do nothing.
    connect(button, &QAbstractButton::clicked, this, [run] {
        if (run)
            run();
    });
}

void TicketSuggestedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, QRectF(rect()), 10, BoxLook{.fill = chrome.info, .border = chrome.infoBorder});
    // The card paints the tile's ground itself, after its own, and the symbol in the tile is then
    // drawn on top. The tile sits inside a StackingRow that may move it, so its place is mapped to
    // the card's coordinates at each paint.
    if (const QWidget *tile = findChild<QWidget *>(QStringLiteral("suggestedTile")))
        paintBox(painter, QRectF(QRect(tile->mapTo(this, QPoint()), tile->size())), 10, BoxLook{.fill = chrome.primary});
}

#include "moc_TicketActionBar.cpp"
