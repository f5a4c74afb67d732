// The palette of search everywhere: a panel over the main window with the scope tabs, the query
// field, the rows of the chosen scope and a footer of key hints. It is open while the navigation's
// `searching` holds a scope and is made afresh for each opening, so nothing survives a closing.
// While it is on screen its key monitor takes Tab, the arrows, Return, Enter and Escape before the
// field does.
#pragma once

#include "search/SearchRows.h"
#include "shell/AppNavigation.h"

#include <QWidget>

#include <functional>
#include <memory>

class BusySpinner;
class ElidedLabel;
class KeyMonitor;
class QAbstractButton;
class QKeyEvent;
class QLineEdit;
class SearchCandidates;
class SearchResultList;
class ThemedLabel;

class SearchEverywhereView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 700;
    static constexpr int panelTop = 36;
    static constexpr int listMaximumHeight = 440;

    // Fills its parent. `candidates` outlives the palette.
    SearchEverywhereView(AppNavigation &navigation, SearchCandidates &candidates, SearchScope initialScope,
                         QWidget *parent = nullptr);
    ~SearchEverywhereView() override;

    SearchScope scope() const { return m_scope; }
    void setScope(SearchScope scope);
    QString query() const;
    const SearchRows &rows() const { return m_rows; }
    // The index that may point at a heading or past the end.
    qsizetype chosen() const { return m_chosen; }
    // The row that is shown as chosen and that Return opens.
    qsizetype chosenIndex() const { return ::chosenIndex(m_rows, m_chosen); }

    QWidget *panel() const { return m_panel; }
    QLineEdit *field() const { return m_field; }
    SearchResultList *list() const { return m_list; }
    QAbstractButton *tab(SearchScope scope) const;
    QAbstractButton *clearButton() const { return m_clear; }
    BusySpinner *spinner() const { return m_spinner; }
    // The chosen result's title and detail as the footer shows them.
    QString footerText() const;
    // The two lines shown when there are no rows.
    QStringList emptyText() const;

    // A key for the palette's commands: true when it acted on it (and the key is consumed).
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // The same, only while the main window is active without a sheet; false otherwise.
    bool handleKeyInMainWindow(int key, Qt::KeyboardModifiers modifiers);
    // Closes the palette, then runs the result of row `index`; nothing for a heading.
    void openRow(qsizetype index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildScopeBar();
    QWidget *buildQueryRow();
    QWidget *buildFooter();
    bool monitorKey(QKeyEvent &event);
    void closePalette();
    void followSearching();
    // Rows afresh from the scope and the query; a new query or scope chooses the first result.
    void refresh(bool resetChoice);
    void setChosen(qsizetype chosen);
    void showChosen();
    void placePanel();

    AppNavigation &m_navigation;
    SearchCandidates &m_candidates;
    SearchScope m_scope;
    SearchRows m_rows;
    qsizetype m_chosen = 0;
    QWidget *m_panel;
    std::vector<QAbstractButton *> m_tabs;
    QLineEdit *m_field = nullptr;
    BusySpinner *m_spinner = nullptr;
    QAbstractButton *m_clear = nullptr;
    QWidget *m_empty;
    SearchResultList *m_list;
    ThemedLabel *m_emptyTitle;
    ThemedLabel *m_emptyHint;
    ElidedLabel *m_footerTitle = nullptr;
    std::unique_ptr<KeyMonitor> m_keys;
};

// What the window calls to open the palette: each opening makes its candidates with `candidates`,
// and they go with the palette.
std::function<QWidget *(AppNavigation &navigation, SearchScope scope)>
searchPaletteFactory(std::function<std::unique_ptr<SearchCandidates>()> candidates);
