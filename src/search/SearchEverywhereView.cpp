/*
 * Shows the search palette over the window and drives it from the keyboard and the mouse. Typing,
 * a change of scope or new candidates all lead to refresh(), which rebuilds the rows and brings
 * the list, the empty text, the footer and the panel's size into line with them. While the view is
 * shown a KeyMonitor brings it the command keys before the text field gets them. Closing goes
 * through the navigation: the view only clears the searching state there and does not hide or
 * delete itself.
 */
#include "search/SearchEverywhereView.h"

#include "search/KeyMonitor.h"
#include "search/SearchCandidates.h"
#include "search/SearchResultList.h"
#include "search/SearchScopes.h"
#include "shell/WindowChrome.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/SmallControls.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the panel, its footer and its shadow, whose corners have to follow one another.
constexpr qreal panelRadius = 12;

// One scope's tab: medium on the selection colour with a border while it is the palette's scope.
class ScopeTab : public QAbstractButton
{
public:
    ScopeTab(SearchScope scope, QWidget *parent)
        : QAbstractButton(parent)
        , m_scope(scope)
    {
        setObjectName(QStringLiteral("scopeTab-") + searchScopeRawValue(scope));
        setText(searchScopeTabText(scope));
        setAccessibleName(text());
        // Without focus on the tabs, the caret stays in the search field when one is clicked.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        followTheme(this);
    }

    SearchScope scope() const { return m_scope; }
    void setSelected(bool selected)
    {
        // Checked reads as the selected state; other tabs carry no state at all.
        setCheckable(selected);
        // setChecked has no effect on a button that is not checkable, so the order matters. For
        // the other tabs, setCheckable(false) has already cleared the checked state.
        setChecked(selected);
        // The checked tab uses a wider font, so its size hint has changed as well as its look.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // Rounded up so the text is not cut: a text 41.3 wide gives 42 + 20 = 62.
        return {int(std::ceil(QFontMetricsF(tabFont()).horizontalAdvance(text()))) + 20, 26};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ChromeColors<QColor> &chrome = currentChrome();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked())
            paintBox(painter, QRectF(rect()), 6, {.fill = chrome.selection, .border = chrome.infoBorder});
        painter.setFont(tabFont());
        painter.setPen(isChecked() ? chrome.ink : chrome.ink2);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont tabFont() const { return MireloFont::ui(12.5, isChecked() ? QFont::Medium : QFont::Normal); }

    SearchScope m_scope;
};

// The panel's own ground; a click on it stays in the panel rather than reaching the backdrop.
class PalettePanel : public QWidget
{
public:
    explicit PalettePanel(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("searchPanel"));
        setAccessibleName(QStringLiteral("Search Everywhere"));
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), panelRadius, {.fill = currentChrome().raised, .border = currentChrome().hairline});
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// The footer's strip, square at the top and rounded with the panel at the bottom.
class PaletteFooter : public QWidget
{
public:
    explicit PaletteFooter(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("searchFooter"));
        setFixedHeight(30);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inside the panel's 1-point border.
        const QRectF r = QRectF(rect()).adjusted(1, 0, -1, -1);
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - (panelRadius - 1));
        // Qt counts angles anticlockwise from three o'clock, so 0 by -90 runs down the bottom
        // right corner, and 270 by -90 below runs round the bottom left one. The radius is 11, the
        // panel's 12 less its border.
        path.arcTo(QRectF(r.right() - 2 * (panelRadius - 1), r.bottom() - 2 * (panelRadius - 1), 2 * (panelRadius - 1),
                          2 * (panelRadius - 1)),
                   0, -90);
        path.lineTo(r.left() + (panelRadius - 1), r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * (panelRadius - 1), 2 * (panelRadius - 1), 2 * (panelRadius - 1)),
                   270, -90);
        path.closeSubpath();
        QColor strip = currentChrome().strip;
        // Scales the theme's own alpha rather than replacing it, so a strip colour that is already
        // translucent stays in proportion.
        strip.setAlphaF(strip.alphaF() * 0.6);
        painter.fillPath(path, strip);
    }
};

// The keys claimed from menu shortcuts. They have to match the cases of handleKey(): a key handled
// there but absent here could still be taken by a shortcut.
bool isCommandKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

// Starts from the field's current palette so that roles not named here keep their colours. The
// transparent base lets the panel's ground show through.
void recolourField(QLineEdit *field)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, chrome.ink);
    palette.setColor(QPalette::PlaceholderText, chrome.muted);
    palette.setColor(QPalette::Highlight, chrome.selection);
    palette.setColor(QPalette::HighlightedText, chrome.ink);
    field->setPalette(palette);
}

} // namespace

// The build order matters: setScope() and refresh() use the tabs, the field, the spinner's row and
// the footer, so they run once everything is in place. Navigation and candidates are held by
// reference and must stay alive as long as the view uses them.
SearchEverywhereView::SearchEverywhereView(AppNavigation &navigation, SearchCandidates &candidates,
                                           SearchScope initialScope, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_candidates(candidates)
    , m_scope(initialScope)
    , m_panel(new PalettePanel(this))
    , m_list(new SearchResultList)
    , m_emptyTitle(new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink2, false))
    , m_emptyHint(new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false))
{
    setObjectName(QStringLiteral("searchEverywhere"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(buildScopeBar());
    column->addWidget(buildQueryRow());
    column->addWidget(new Rule(Qt::Horizontal));
    column->addWidget(m_list);
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("searchEmpty"));
    empty->setFixedHeight(140);
    auto *lines = new QVBoxLayout(empty);
    lines->setSpacing(6);
    lines->addStretch(1);
    for (ThemedLabel *label : {m_emptyTitle, m_emptyHint}) {
        // The title repeats what the user typed, so plain text keeps a query such as "<b>" from
        // being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        lines->addWidget(label);
    }
    lines->addStretch(1);
    m_empty = empty;
    column->addWidget(empty);
    column->addWidget(buildFooter());
    m_panel->setFixedWidth(panelWidth);

    connect(m_list, &SearchResultList::hovered, this, &SearchEverywhereView::setChosen);
    connect(m_list, &SearchResultList::clicked, this, &SearchEverywhereView::openRow);
    // New candidates leave the stored choice where it is, by position and not by result, so the
    // selection does not jump back to the top while the user moves through the list.
    connect(&m_candidates, &SearchCandidates::changed, this, [this] { refresh(false); });
    connect(&m_candidates, &SearchCandidates::lookingChanged, this,
            [this] { m_spinner->setVisible(m_candidates.isLooking()); });
    // This moves the choice within the rows already built and does not rebuild them, so a source
    // has to announce changed before found.
    connect(&m_candidates, &SearchCandidates::found, this, [this] { setChosen(firstResultIndex(m_rows)); });
    connect(&m_navigation, &AppNavigation::searchingChanged, this, &SearchEverywhereView::followSearching);
    // Clears a query the candidates may still hold, before the first rows are computed.
    m_candidates.setQuery(QString());
    setScope(initialScope);
    // Needed on its own: m_scope already equals the initial scope, so the setScope() call above
    // sets up the tabs but does not refresh.
    refresh(true);
    followTheme(this);
}

SearchEverywhereView::~SearchEverywhereView()
{
    // The candidates may go after the palette's own members; they must not reach it meanwhile.
    disconnect(&m_candidates, nullptr, this, nullptr);
}

QWidget *SearchEverywhereView::buildScopeBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 6);
    row->setSpacing(2);
    for (const SearchScope scope : allSearchScopes) {
        auto *tab = new ScopeTab(scope, bar);
        // The field does not exist yet at this point; buildQueryRow() makes it later, and the
        // handler reads the member only when a tab is clicked.
        connect(tab, &QAbstractButton::clicked, this, [this, scope] {
            setScope(scope);
            m_field->setFocus();
        });
        m_tabs.push_back(tab);
        row->addWidget(tab);
    }
    row->addStretch(1);
    row->addSpacing(8);
    row->addWidget(new ThemedLabel(QStringLiteral("\u21e5 Next scope"), MireloFont::ui(12), &ChromeColors<QColor>::faint,
                                   false));
    return bar;
}

QWidget *SearchEverywhereView::buildQueryRow()
{
    auto *queryRow = new QWidget;
    queryRow->setFixedHeight(40);
    auto *row = new QHBoxLayout(queryRow);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolMark(QStringLiteral("magnifyingglass"), 14, &ChromeColors<QColor>::muted));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setAccessibleName(QStringLiteral("Search"));
    m_field->setFrame(false);
    m_field->setFont(MireloFont::ui(15));
    m_field->setPlaceholderText(searchPlaceholder(m_scope));
    row->addWidget(m_field, 1);
    m_spinner = new BusySpinner;
    m_spinner->setVisible(m_candidates.isLooking());
    row->addWidget(m_spinner);
    m_clear = new ClearTextButton(16, 12, QStringLiteral("Clear"), queryRow);
    m_clear->hide();
    row->addWidget(m_clear);
    // Clearing changes the text, so the handler below does the rest, as it does for typing.
    connect(m_clear, &QAbstractButton::clicked, m_field, &QLineEdit::clear);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &query) {
        m_clear->setVisible(!query.isEmpty());
        // The candidates hear the query before the rows are computed, so refresh() asks sources
        // that already know it.
        m_candidates.setQuery(query);
        refresh(true);
    });
    followTheme(m_field, [this] { recolourField(m_field); });
    recolourField(m_field);
    return queryRow;
}

QWidget *SearchEverywhereView::buildFooter()
{
    auto *footer = new PaletteFooter;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    m_footerTitle = new ElidedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, Qt::ElideMiddle);
    m_footerTitle->setObjectName(QStringLiteral("searchFooterTitle"));
    // With the Ignored policy the text's own width makes no demands: the title takes the room the
    // key hints leave, and a long one is elided in the middle.
    m_footerTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_footerTitle, 1);
    row->addSpacing(8);
    for (const QString &hint : {QStringLiteral("\u21b5 Open"), QStringLiteral("\u2191\u2193 Choose"), QStringLiteral("esc Close")})
        row->addWidget(new ThemedLabel(hint, MireloFont::ui(12), &ChromeColors<QColor>::muted, false));
    return footer;
}

QAbstractButton *SearchEverywhereView::tab(SearchScope scope) const
{
    // The cast holds because buildScopeBar() fills m_tabs with ScopeTab objects. A scope without a
    // tab gives null.
    for (QAbstractButton *tab : m_tabs) {
        if (static_cast<ScopeTab *>(tab)->scope() == scope)
            return tab;
    }
    return nullptr;
}

QString SearchEverywhereView::query() const
{
    return m_field->text();
}

void SearchEverywhereView::setScope(SearchScope scope)
{
    const bool changed = scope != m_scope;
    m_scope = scope;
    // Runs even when the scope stays the same. Clicking the current tab, which is checkable,
    // toggles its checked state off, and this puts it back.
    for (QAbstractButton *tab : m_tabs)
        static_cast<ScopeTab *>(tab)->setSelected(static_cast<ScopeTab *>(tab)->scope() == scope);
    m_field->setPlaceholderText(searchPlaceholder(scope));
    if (changed)
        refresh(true);
}

// Rebuilds the rows and everything that depends on them. resetChoice is true when the query or the
// scope changed and the choice should return to the first result; otherwise m_chosen is kept.
void SearchEverywhereView::refresh(bool resetChoice)
{
    m_rows = searchRows(m_candidates, m_scope, query());
    if (resetChoice)
        m_chosen = firstResultIndex(m_rows);
    const bool any = !m_rows.empty();
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    // The list is as tall as its rows up to a maximum.
    m_list->setFixedHeight(std::min(searchListHeight(m_rows), listMaximumHeight));
    // The list gets the address of m_rows, not a copy, so it has to be told each time the vector's
    // contents are replaced.
    m_list->setRows(&m_rows, query(), chosenIndex());
    const QStringList empty = emptyText();
    m_emptyTitle->setText(empty.value(0));
    m_emptyHint->setText(empty.value(1));
    showChosen();
    // The panel's height follows the list or the empty text, so it is sized again last.
    placePanel();
}

// The common path for hovering, the arrow keys and a finished lookup. The list is given
// chosenIndex() rather than the raw value, as in refresh(), and the footer follows.
void SearchEverywhereView::setChosen(qsizetype chosen)
{
    m_chosen = chosen;
    m_list->setChosen(chosenIndex());
    showChosen();
}

void SearchEverywhereView::showChosen()
{
    m_footerTitle->setText(footerText());
}

QString SearchEverywhereView::footerText() const
{
    const qsizetype index = chosenIndex();
    // Rows need not hold a result, and there may be no rows at all; in both cases the footer is
    // blank.
    const SearchResult *result = index < qsizetype(m_rows.size()) ? m_rows[index].result() : nullptr;
    if (!result)
        return {};
    return result->detail.isEmpty() ? result->title : result->title + QStringLiteral(" \u00b7 ") + result->detail;
}

// Two lines, read by position in refresh(): what is missing, then what to try. The hint depends on
// the scope, because in All there is no wider scope to suggest.
QStringList SearchEverywhereView::emptyText() const
{
    const QString first = query().isEmpty() ? QStringLiteral("Nothing here yet")
                                             : QStringLiteral("Nothing matches \u201c%1\u201d").arg(query());
    const QString second = m_scope == SearchScope::all ? QStringLiteral("Try another word, or open a scope with Tab.")
                                                       : QStringLiteral("Try All, or another word.");
    return {first, second};
}

// Answers true when the key is used up, even if it had nothing to act on, such as Return with no
// rows. Other keys answer false and go on to the field, so letters type and left and right move
// the caret.
bool SearchEverywhereView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab can arrive as Backtab or as Tab with Shift held; both step backwards.
        setScope(nextSearchScope(m_scope, key == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier)));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: openRow(chosenIndex()); return true;
    case Qt::Key_Up: setChosen(movedChoice(m_rows, m_chosen, -1)); return true;
    case Qt::Key_Down: setChosen(movedChoice(m_rows, m_chosen, +1)); return true;
    case Qt::Key_Escape: closePalette(); return true;
    default: return false;
    }
}

bool SearchEverywhereView::handleKeyInMainWindow(int key, Qt::KeyboardModifiers modifiers)
{
    // The check comes first, so while the main window does not take keys, a key is neither acted
    // on nor consumed.
    return mainWindowTakesKeys() && handleKey(key, modifiers);
}

// One press can arrive twice, first as a shortcut override and then as a key press. The override
// is only claimed and the work is done on the press; acting on both would make a single Tab skip a
// scope. Key releases are let through.
bool SearchEverywhereView::monitorKey(QKeyEvent &event)
{
    if (event.type() == QEvent::ShortcutOverride) {
        // The palette's keys reach it rather than a menu shortcut on the same key.
        if (!isCommandKey(event.key()) || !mainWindowTakesKeys())
            return false;
        event.accept();
        return true;
    }
    return event.type() == QEvent::KeyPress && handleKeyInMainWindow(event.key(), event.modifiers());
}

void SearchEverywhereView::openRow(qsizetype index)
{
    // An index out of range or a row without a result is ignored, and the palette stays open.
    if (index < 0 || index >= qsizetype(m_rows.size()) || !m_rows[index].result())
        return;
    // The palette goes with the closing; what opening runs is kept apart first.
    const std::function<void()> open = m_rows[index].result()->open;
    closePalette();
    // A result may come without an action; choosing it then just closes the palette.
    if (open)
        open();
}

// Ends the search by clearing the navigation's state. A second call finds nothing to clear and
// does nothing.
void SearchEverywhereView::closePalette()
{
    if (m_navigation.searching())
        m_navigation.setSearching(std::nullopt);
}

void SearchEverywhereView::followSearching()
{
    // Covers a request for another scope while the palette is open. The end of a search carries no
    // scope and is ignored here, as is the scope already shown. Changes made with the tabs are not
    // written back to the navigation.
    if (const std::optional<SearchScope> scope = m_navigation.searching(); scope && *scope != m_scope)
        setScope(*scope);
}

void SearchEverywhereView::placePanel()
{
    // The size has to be settled before the move. The repaint that follows is for the view itself,
    // which draws the shadow around the panel's new geometry.
    m_panel->adjustSize();
    m_panel->move((width() - panelWidth) / 2, panelTop);
    update();
}

bool SearchEverywhereView::event(QEvent *event)
{
    // A hidden palette must not go on taking keys from the application. This can happen inside the
    // monitor's own handler, when Escape closes the palette, which KeyMonitor allows.
    if (event->type() == QEvent::Hide)
        m_keys.reset();
    return QWidget::event(event);
}

void SearchEverywhereView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made on showing and dropped on hiding. A repeated show event keeps the monitor there is, and
    // with it its place in the order in which monitors are asked.
    if (!m_keys)
        m_keys = std::make_unique<KeyMonitor>([this](QKeyEvent &key) { return monitorKey(key); });
    m_field->setFocus();
}

void SearchEverywhereView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the panel centred, since its position is worked out from the view's width.
    placePanel();
}

void SearchEverywhereView::mousePressEvent(QMouseEvent *event)
{
    // The backdrop: a click anywhere beside the panel closes the palette.
    event->accept();
    closePalette();
}

void SearchEverywhereView::paintEvent(QPaintEvent *)
{
    // The panel's shadow, black at 0.35 blurred 24 and dropped 10, drawn as fading rings.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF panel = QRectF(m_panel->geometry()).translated(0, 10);
    constexpr int rings = 12;
    // Spreads run from 24 down to 2 in steps of 2, each ring filled with black at alpha 6 of 255.
    // The fills overlap, so the shadow is darkest beside the panel, under all 12, and fades to a
    // single layer at the rim. The corner radius grows with the spread to keep the outlines
    // parallel.
    for (int i = rings; i >= 1; --i) {
        const qreal spread = 24.0 * i / rings;
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.35 / rings * 0.9)));
        painter.drawRoundedRect(panel.adjusted(-spread, -spread, spread, spread), panelRadius + spread,
                                panelRadius + spread);
    }
}

std::function<QWidget *(AppNavigation &navigation, SearchScope scope)>
searchPaletteFactory(std::function<std::unique_ptr<SearchCandidates>()> candidates)
{
    return [candidates = std::move(candidates)](AppNavigation &navigation, SearchScope scope) -> QWidget * {
        // Called anew for each palette, and must return an object, since it is dereferenced at
        // once.
        std::unique_ptr<SearchCandidates> made = candidates();
        auto *palette = new SearchEverywhereView(navigation, *made, scope);
        // Ownership passes to the palette once it is built, so the candidates are deleted with it
        // as its child. Until then the unique_ptr holds them. The palette itself has no parent
        // yet; the caller takes it over.
        made.release()->setParent(palette);
        return palette;
    };
}

#include "moc_SearchEverywhereView.cpp"
