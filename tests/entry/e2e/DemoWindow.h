// The demo as a person meets it, driven through its window: the demo server program, the stand-in agents
// and `gh` on the demo's login shell, the demo's side of this computer, and Mirelo's stores and main
// window wired as the program wires them. The browser is played by following the server's pages to their
// mirelo: address, which reaches the application as the desktop's later launch would hand it over.
// Widgets are found as a person finds them, by the text or accessible name they show, and clicked.
#pragma once

#include "support/ScratchDir.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class MireloApp;
class QAbstractButton;
class QWidget;

class DemoWindowTest : public testing::Test
{
protected:
    DemoWindowTest();
    ~DemoWindowTest() override;

    void SetUp() override;
    void TearDown() override;

    MireloApp &mirelo();
    QWidget &window();
    // The demo server's base address and the login shell that puts the stand-ins on PATH.
    const QString &serverAddress() const { return m_address; }
    const QString &shell() const { return m_shell; }

public:
    // Every widget that a person sees now, in every shown window (the main window, its sheets, menus and
    // popovers), under `within` when given.
    static QList<QWidget *> shown(const QWidget *within = nullptr);
    // The first shown widget whose text (a label's, a button's, a field's) or accessible name is `text`;
    // null when there is none.
    static QWidget *withText(const QString &text, const QWidget *within = nullptr);
    // The first shown widget with that object name.
    static QWidget *named(const QString &objectName, const QWidget *within = nullptr);
    // A shown, enabled button that reads `text`, or whose accessible name is `text` or begins with it
    // and a comma (a state or key said after the name).
    static QAbstractButton *button(const QString &text, const QWidget *within = nullptr);

    // Waits until `find` returns a widget and returns it; null (and a failure) when the limit passed.
    static QWidget *waitFor(const std::function<QWidget *()> &find, const QString &what);
    // Waits for a shown, enabled button that reads `text`, under what `within` finds when given (a part
    // of a page that is built again as the stores change), then clicks it as the mouse would.
    static bool clickButton(const QString &text, const std::function<QWidget *()> &within = {});
    // Waits for a shown widget that reads `text` (a sidebar row's label, a menu entry) and clicks it.
    static bool clickText(const QString &text, const std::function<QWidget *()> &within = {});
    // Clicks the middle of a shown widget; the click reaches the first of it and its parents that takes it.
    static void click(QWidget *widget);
    // Chooses the action that reads `text` in the shown menu.
    static bool chooseInMenu(const QString &text);
    // Clicks the name of the first row, of a list drawn as one widget, whose name (as a screen reader
    // reads it) holds `text`.
    static bool clickRow(const QString &text);
    // Types `text` into the shown text field whose placeholder begins with `placeholder`.
    static bool typeInto(const QString &placeholder, const QString &text);
    // The messages of every shown conversation, in order.
    static QStringList transcript();

    // Whether the demo's stand-in serves as the agent `name`: the demo prefers an agent of that name
    // that this computer has, and a test that needs the stand-in does not run a real one.
    static bool standInServes(const QString &name);

protected:
    // Signs in as the demo's person through the sign-in page's button.
    void signIn();

private:
    struct Wiring;

    ScratchDir m_root;
    QProcess m_server;
    QString m_address;
    QString m_shell;
    std::unique_ptr<Wiring> m_wiring;
};
