// The settings window's content: a column with the filter field and the list of panes, and beside it
// the chosen pane's page under a small header. The chosen pane is stored, so the window always opens
// on the pane the user chose last; the filter only narrows the list.
#pragma once

#include "settings/SettingsPanes.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AccountStore;
class AgentsStore;
class AppStore;
class ConnectionsStore;
class DeviceRelay;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class UserDefaults;

// The stores the panes read and act through; all outlive the window.
struct SettingsStores
{
    UserDefaults &defaults;
    AccountStore &account;
    AppStore &app;
    ConnectionsStore &connections;
    AgentsStore &agents;
    DeviceRelay &relay;
};

// One row of the pane list: the pane's symbol and title; a click chooses the pane.
class PaneRow : public QAbstractButton
{
    Q_OBJECT
public:
    PaneRow(SettingsPane pane, QWidget *parent = nullptr);
    SettingsPane pane() const { return m_pane; }
    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen);
    QSize sizeHint() const override { return {180, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    SettingsPane m_pane;
    bool m_chosen = false;
    bool m_hovering = false;
};

class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // The size the view is laid out for; a smaller window scrolls it.
    static constexpr QSize fullSize{780, 540};
    explicit SettingsView(SettingsStores stores, QWidget *parent = nullptr);

    SettingsPane pane() const { return m_pane; }
    QLineEdit *filterField() const { return m_filter; }
    // The rows the list shows now, in order.
    QList<PaneRow *> shownRows() const;
    QString headerTitle() const;
    // The page of the chosen pane.
    QWidget *page() const { return m_page; }
    // Chooses the pane as a click on its row does.
    void choose(SettingsPane pane);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followFilter();
    void showPane();
    QWidget *makePage(SettingsPane pane);

    SettingsStores m_stores;
    SettingsPane m_pane;
    QWidget *m_list;
    QLineEdit *m_filter;
    QList<PaneRow *> m_rows;
    QLabel *m_title;
    QVBoxLayout *m_pageArea;
    QPointer<QWidget> m_page;
};

// The one settings window: made on first use, brought forward after. Escape and Ctrl+W close it, as
// they close its sheets. It is no larger than the screen's free area, and scrolls the view in a
// smaller one.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // What the window manager's frame and the desktop's panels are taken to need of the screen.
    static constexpr QSize frameAllowance{16, 48};

    explicit SettingsWindow(SettingsStores stores, QWidget *parent = nullptr);
    // Builds the content afresh (the filter empties, the stored pane shows) and brings the window forward.
    void present();
    SettingsView *view() const { return m_view; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitToScreen();

    SettingsStores m_stores;
    QScrollArea *m_scroll;
    QPointer<SettingsView> m_view;
};
