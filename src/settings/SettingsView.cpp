/*
 * Shows the settings window and switches its pages. SettingsWindow keeps a scroll area and puts a
 * new SettingsView in it when it is presented after being closed; the view lays out the pane list
 * beside the page. A click on a row runs choose(), which stores the pane, and showPane() then
 * marks the row, sets the title and replaces the page. The filter hides rows but leaves the chosen
 * pane and its page alone. The stores are held by reference and handed on to the pages that need
 * them.
 */
#include "settings/SettingsView.h"

#include "settings/SettingsForm.h"
#include "settings/SettingsPages.h"
#include "ui/ChoiceButtons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The filter field: a magnifying glass and a plain field on a rounded box.
class FilterBox : public QWidget
{
public:
    // Takes over a field made without a parent: the box becomes its owner, while the view keeps a
    // plain pointer to read the text.
    FilterBox(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(28);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(6);
        layout->addWidget(new SymbolMark(QStringLiteral("magnifyingglass"), 11, &ChromeColors<QColor>::muted, this));
        field->setParent(this);
        layout->addWidget(field, 1);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The field itself is frameless, so the border and ground the user sees are painted here,
        // in the theme's colours at the time of painting.
        paintBox(painter, QRectF(rect()), 6, {currentChrome().field, currentChrome().controlBorder});
    }
};

// The list column's ground.
class ListColumn : public QWidget
{
public:
    explicit ListColumn(QWidget *parent)
        : QWidget(parent)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), currentChrome().ground);
    }
};

} // namespace

PaneRow::PaneRow(SettingsPane pane, QWidget *parent)
    : QAbstractButton(parent)
    , m_pane(pane)
{
    pressChoiceButtonsOfClass(QLatin1StringView("PaneRow"));
    setText(SettingsPanes::title(pane));
    setAccessibleName(SettingsPanes::title(pane));
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row, but a click leaves the keyboard focus where it was, for example in the
    // filter field.
    setFocusPolicy(Qt::TabFocus);
    followTheme(this);
}

void PaneRow::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    // The chosen row carries the selected state for assistive technology.
    setCheckable(true);
    // A button that is not checkable ignores setChecked(), so this must follow setCheckable().
    // Painting goes by m_chosen, not by the checked state.
    setChecked(chosen);
    update();
}

void PaneRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    QColor fill = Qt::transparent;
    // The chosen fill wins over the hover fill, so pointing at the chosen row does not change it.
    if (m_chosen) {
        fill = chrome.selection;
    } else if (m_hovering) {
        fill = chrome.ink;
        fill.setAlphaF(0.07);
    }
    paintBox(painter, QRectF(rect()), 6, {fill});
    // In a row 28 high the symbol's top is (28 - 14) / 2 = 7, which leaves 7 below it as well.
    paintSymbol(painter, SettingsPanes::symbol(m_pane), QRectF(8, (height() - 14) / 2.0, 16, 14),
                m_chosen ? chrome.ink : chrome.ink2);
    painter.setFont(MireloFont::regular13());
    painter.setPen(chrome.ink);
    // The text starts at 32, which is 8 of margin, 16 of symbol and 8 of gap. Taking 40 off the
    // width keeps 8 free on the right, so a row 180 wide has 140 for its title.
    painter.drawText(QRectF(32, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(chrome.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, so the whole stroke falls inside the row and
        // is not cut off at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

void PaneRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaneRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

SettingsView::SettingsView(SettingsStores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_pane(SettingsPanes::stored(stores.defaults))
{
    // The size is fixed so that a smaller window scrolls the view instead of squeezing its layout.
    setFixedSize(fullSize);
    followTheme(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new ListColumn(this);
    // With margins of 10 on both sides this leaves 180 for a row, the width PaneRow gives as its
    // size hint.
    m_list->setFixedWidth(200);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(1);
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(QStringLiteral("Search settings"));
    m_filter->setFrame(false);
    m_filter->setFont(MireloFont::ui(12.5));
    m_filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    themeControl(m_filter, true);
    column->addWidget(new FilterBox(m_filter, m_list));
    column->addSpacing(8);
    for (SettingsPane pane : SettingsPanes::all()) {
        auto *row = new PaneRow(pane, m_list);
        // The pane is captured by value, because the loop variable is gone by the time a row is
        // clicked.
        connect(row, &QAbstractButton::clicked, this, [this, pane] { choose(pane); });
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);
    layout->addWidget(m_list);

    auto *area = new QWidget(this);
    // The header is the first item of this layout and stays; showPane() adds the current page
    // below it.
    m_pageArea = new QVBoxLayout(area);
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    m_pageArea->setSpacing(0);
    auto *header = new QWidget(area);
    header->setFixedHeight(40);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(new ThemedLabel(QStringLiteral("Settings"), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, header));
    headerRow->addWidget(new ThemedLabel(QStringLiteral("›"), MireloFont::regular13(), &ChromeColors<QColor>::faint, false, header));
    m_title = new ThemedLabel(QString(), MireloFont::semibold13(), &ChromeColors<QColor>::ink, false, header);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    m_pageArea->addWidget(header);
    layout->addWidget(area, 1);

    connect(m_filter, &QLineEdit::textChanged, this, &SettingsView::followFilter);
    // Comes last because it needs the rows, the title label and the page layout made above.
    showPane();
}

QList<PaneRow *> SettingsView::shownRows() const
{
    QList<PaneRow *> shown;
    for (PaneRow *row : m_rows) {
        // isHidden() tells only whether the row itself was hidden. isVisible() would be false for
        // every row as long as the window is not on screen.
        if (!row->isHidden())
            shown.append(row);
    }
    return shown;
}

QString SettingsView::headerTitle() const
{
    return m_title->text();
}

void SettingsView::choose(SettingsPane pane)
{
    // Storing comes before the early return, so a click on the pane already shown is stored too,
    // for example General when it was only the default. The return then keeps the page and
    // whatever was typed in it.
    SettingsPanes::store(m_stores.defaults, pane);
    if (pane == m_pane)
        return;
    m_pane = pane;
    showPane();
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

void SettingsView::followFilter()
{
    const QList<SettingsPane> shown = SettingsPanes::shown(m_filter->text());
    // Every row is set on each change, so clearing the filter brings all of them back. The row of
    // the chosen pane can be hidden while its page stays open.
    for (PaneRow *row : m_rows)
        row->setHidden(!shown.contains(row->pane()));
}

void SettingsView::showPane()
{
    for (PaneRow *row : m_rows)
        row->setChosen(row->pane() == m_pane);
    m_title->setText(SettingsPanes::title(m_pane));
    // The old page is deleted at once, before the next one is made, so two pages never react to
    // the stores together. Code that runs inside a page must therefore not touch that page after
    // it has called choose(). On the first call there is no page yet.
    if (m_page)
        delete m_page;
    m_page = makePage(m_pane);
    m_pageArea->addWidget(m_page, 1);
}

QWidget *SettingsView::makePage(SettingsPane pane)
{
    // There is no default case, so a compiler can warn when a new pane lacks its page. The empty
    // widget below serves a value outside the enum.
    switch (pane) {
    case SettingsPane::general: return new GeneralSettings(m_stores.defaults, this);
    case SettingsPane::notifications: return new NotificationSettings(m_stores.defaults, this);
    case SettingsPane::account: return new AccountSettings(m_stores.account, m_stores.app, m_stores.connections, this);
    case SettingsPane::repositories: return new RepositoriesSettings(m_stores.account, m_stores.connections, this);
    case SettingsPane::agents: return new AgentSettings(m_stores.agents, this);
    case SettingsPane::devices: return new DeviceSettings(m_stores.relay, m_stores.account, m_stores.defaults, this);
    case SettingsPane::workspace: return new WorkspaceSettings(m_stores.account, m_stores.connections, this);
    case SettingsPane::folders: return new FolderSettings(m_stores.app, m_stores.account, this);
    case SettingsPane::privacy: return new PrivacySettings(this);
    }
    return new QWidget(this);
}

// Makes only the frame around the content; the view does not exist until present() is called.
SettingsWindow::SettingsWindow(SettingsStores stores, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_stores(stores)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A screen lower or narrower than the view, as at a large scale factor, scrolls it.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_scroll);
    // A shortcut of the window, so that it closes whichever control has the focus: a drop-down would
    // take Ctrl+W as the start of a search among its items.
    auto *closing = new QShortcut(QKeySequence::Close, this);
    closing->setContext(Qt::WindowShortcut);
    connect(closing, &QShortcut::activated, this, &QWidget::close);
    fitToScreen();
}

// With 800 by 500 available, the room is 784 by 452. That is lower than 540, so a scroll bar of,
// say, 15 widens 780 to 795, and the bound brings the size to 784 by 452. With 1280 by 720
// available the full 780 by 540 fits.
void SettingsWindow::fitToScreen()
{
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize size = SettingsView::fullSize;
    if (shownOn) {
        const QSize room = shownOn->availableGeometry().size() - frameAllowance;
        // A view that scrolls up and down keeps its whole width beside the scroll bar where the room allows.
        if (room.height() < size.height())
            size.rwidth() += m_scroll->verticalScrollBar()->sizeHint().width();
        // The minimum is applied last and so wins over the room: on a tiny screen the window stays
        // 320 by 240.
        size = size.boundedTo(room).expandedTo(QSize(320, 240));
    }
    setFixedSize(size);
}

void SettingsWindow::present()
{
    // A window opened anew starts with an empty filter on the stored pane; one still open comes forward as it is.
    if (!isVisible() || !m_view) {
        // Closing does not remove the view, so the old one is still here and must go first.
        // Deleting a null pointer on the first call does nothing.
        delete m_view;
        m_view = new SettingsView(m_stores);
        // The scroll area becomes the owner of the view, which was made without a parent.
        m_scroll->setWidget(m_view);
        // Measured again because the window may be on another screen than when it was made.
        fitToScreen();
    }
    show();
    raise();
    activateWindow();
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Only keys that no control of the window took arrive here: an open drop-down takes its Escape.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_SettingsView.cpp"
