#include "DemoWindow.h"

#include "DemoLocalRuns.h"
#include "DemoStandIns.h"

#include "account/AccountStore.h"
#include "account/BrowserOpener.h"
#include "api/ServerURLs.h"
#include "app/IncomingLinks.h"
#include "connections/views/ConnectFlowSheet.h"
#include "core/UserDefaults.h"
#include "entry/MireloApp.h"
#include "entry/WindowWiring.h"
#include "members/MembersStore.h"
#include "navigation/MainWindow.h"
#include "navigation/RootView.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "support/Eventually.h"
#include "support/FakeWebApi.h"
#include "support/MemorySecretStore.h"
#include "tracking/views/TrackSheet.h"
#include "ui/AccessibleRows.h"
#include "agents/widgets/TranscriptRows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace {

// The person's browser: it follows the page to the address that hands back to Mirelo, and the desktop
// gives that address to the running application.
class FollowingBrowser final : public BrowserOpener
{
public:
    explicit FollowingBrowser(IncomingLinks &links)
        : m_links(&links)
    {
    }

    // Reports success at once, before the page has been followed, and ignores the function it is
    // handed. A page that leads to no callback delivers nothing.
    bool open(const QUrl &url, std::function<void()> = {}) override
    {
        // Waiting for the event loop lets the caller finish opening the page before the answer
        // comes in. The links object is the timer's context, so the call is dropped if it is
        // destroyed first, and the guarded copy is checked again once the page has been followed.
        QTimer::singleShot(0, m_links, [links = m_links, url] {
            const std::optional<QUrl> callback = FakeWebApi::followToCallback(url);
            if (links && callback)
                links->deliver(*callback);
        });
        return true;
    }

private:
    QPointer<IncomingLinks> m_links;
};

// Other kinds of widget give an empty text, so a search can find them only by their accessible
// name.
QString shownText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text();
    return QString();
}

} // namespace

// The program's own wiring (main.cpp), in its order, less what only a desktop session has: the keyring,
// the session bus, the instance channel, the menus and the update check.
struct DemoWindowTest::Wiring
{
    // The bus name belongs to no open connection, so nothing reaches the desktop's session bus.
    // The keyring lives in memory and starts empty with each test.
    Wiring(const ServerURLs &servers, const QString &shell)
        : mirelo(servers, keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}, nullptr, shell)
        , navigation(mirelo.store())
        , members(mirelo.account())
        , layout(defaults)
    {
        // The browser has to be in place before anyone signs in. It delivers to the same links
        // object that is routed to the application below.
        mirelo.account().signInFlow().setBrowserOpener(std::make_unique<FollowingBrowser>(incoming));
        window.resize(1600, 1000);
        // A returning person would be signed in from the keyring; this one starts signed out.
        mirelo.account().restore();
        // The parts are moved into the root view, which the window owns from then on as its
        // central widget.
        auto [services, pages] = applicationWindowParts(mirelo, navigation, defaults, members);
        window.setCentralWidget(new RootView(mirelo.account(), navigation, layout, std::move(services), std::move(pages)));
        new ConnectFlowPresenter(mirelo.account(), mirelo.connections(), &window, &members);
        new TrackSheetPresenter(mirelo.account(), mirelo.connections(), mirelo.store(), &window);
        mirelo.routeLinks(incoming);
        window.show();
        mirelo.windowAppeared();
        startDemoLocalRuns(mirelo);
    }

    // Members are built in this order and destroyed in reverse. The application takes the settings
    // and the keyring, so they stand before it, and navigation and members take its stores, so
    // they follow it.
    IncomingLinks incoming;
    UserDefaults defaults;
    MemorySecretStore keyring;
    MireloApp mirelo;
    StoreNavigation navigation;
    MembersStore members;
    LayoutSettings layout;
    // Last, so that it is destroyed first, while the stores its views refer to still exist.
    MainWindow window;
};

// Constructor and destructor are defined here because Wiring is complete only in this file, and
// destroying the pointer to it needs the complete type.
DemoWindowTest::DemoWindowTest() = default;
DemoWindowTest::~DemoWindowTest() = default;

void DemoWindowTest::SetUp()
{
    m_server.setProgram(QStringLiteral(MIRELO_FAKE_SERVER));
    // Errors of the server go to the test's own error output; its standard output stays readable
    // here, since the address arrives on it.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the server program starts: the kernel sends it SIGTERM when the
    // thread that started it ends, so a test that crashes before TearDown leaves no server behind.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.start();
    ASSERT_TRUE(m_server.waitForStarted(int(eventLimit.count()))) << m_server.errorString().toStdString();
    // One read may bring only part of the line, so this waits until a whole one is there. The time
    // limit holds for each wait, not for their sum.
    while (!m_server.canReadLine())
        ASSERT_TRUE(m_server.waitForReadyRead(int(eventLimit.count()))) << "no address printed";
    m_address = QString::fromUtf8(m_server.readLine().trimmed());

    const std::expected<QString, QString> shell = writeDemoStandIns(
        m_root.filePath(QStringLiteral("stand-ins")), QStringLiteral(MIRELO_DEMO_STAND_INS), m_address, QStringLiteral("/bin/sh"));
    ASSERT_TRUE(shell) << shell.error().toStdString();
    m_shell = *shell;

    // Both addresses share the server's host and port and differ only in their path.
    const QUrl base(m_address);
    QUrl api = base;
    api.setPath(QStringLiteral("/rpc"));
    QUrl web = base;
    web.setPath(QStringLiteral("/web/"));
    const std::expected<ServerURLs, QString> servers =
        checkServerURLs(api.toString(QUrl::FullyEncoded), web.toString(QUrl::FullyEncoded), LoopbackHttp::allowed);
    ASSERT_TRUE(servers) << servers.error().toStdString();
    m_wiring = std::make_unique<Wiring>(*servers, m_shell);
}

void DemoWindowTest::TearDown()
{
    // The agents and local runs stop with the stores, while the server still answers their last calls.
    m_wiring.reset();
    // This also runs when SetUp stopped halfway: resetting an empty wiring and terminating a
    // process that is not running do nothing.
    m_server.terminate();
    m_server.waitForFinished(int(eventLimit.count()));
}

// Valid only after SetUp has succeeded and until TearDown, as the wiring is null outside that
// time.
MireloApp &DemoWindowTest::mirelo()
{
    return m_wiring->mirelo;
}

QWidget &DemoWindowTest::window()
{
    return m_wiring->window;
}

// With a widget given, lists its visible descendants but not the widget itself; without one, every
// visible top-level widget, such as a dialog or menu, and what it holds. Visible is meant in Qt's
// sense: a widget scrolled out of view still counts, which is why click scrolls first.
QList<QWidget *> DemoWindowTest::shown(const QWidget *within)
{
    QList<QWidget *> found;
    const auto add = [&found](QWidget *top) {
        for (QWidget *child : top->findChildren<QWidget *>()) {
            if (child->isVisible())
                found.append(child);
        }
    };
    if (within) {
        add(const_cast<QWidget *>(within));
        return found;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            found.append(top);
            add(top);
        }
    }
    return found;
}

// The whole text must match, and the first match in the order of shown wins. It does not wait;
// clickText does.
QWidget *DemoWindowTest::withText(const QString &text, const QWidget *within)
{
    for (QWidget *widget : shown(within)) {
        if (shownText(widget) == text || widget->accessibleName() == text)
            return widget;
    }
    return nullptr;
}

QWidget *DemoWindowTest::named(const QString &objectName, const QWidget *within)
{
    for (QWidget *widget : shown(within)) {
        if (widget->objectName() == objectName)
            return widget;
    }
    return nullptr;
}

// Passes over disabled buttons, so a caller that polls also waits for the button to become usable.
QAbstractButton *DemoWindowTest::button(const QString &text, const QWidget *within)
{
    for (QWidget *widget : shown(within)) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        // The last form allows for details after a comma in the accessible name: "Filter" finds
        // "Filter, 2 active" but not "Filters".
        if (button && button->isEnabled()
            && (button->text() == text || button->accessibleName() == text
                || button->accessibleName().startsWith(text + QStringLiteral(", "))))
            return button;
    }
    return nullptr;
}

// The search runs anew at each poll, and the widget of the successful one is returned. On timeout
// the failure is recorded without ending the test, so callers must check for null.
QWidget *DemoWindowTest::waitFor(const std::function<QWidget *()> &find, const QString &what)
{
    QWidget *found = nullptr;
    if (!eventually([&] { return (found = find()) != nullptr; }))
        ADD_FAILURE() << "nothing shows " << what.toStdString();
    return found;
}

// The scope is a function, not a widget, because a rebuild may replace the widget between two
// polls.
bool DemoWindowTest::clickButton(const QString &text, const std::function<QWidget *()> &within)
{
    QWidget *found = waitFor(
        [&]() -> QWidget * {
            if (!within)
                return button(text);
            // A scope that is not there yet counts as not found; passing its null on would search
            // all windows instead.
            const QWidget *scope = within();
            return scope ? button(text, scope) : nullptr;
        },
        QStringLiteral("a button \"%1\"").arg(text));
    if (found) {
        click(found);
    } else {
        // Lists the buttons of all windows, disabled ones too, so the failure shows whether the
        // button was missing, named otherwise or just disabled.
        QStringList offered;
        for (QWidget *widget : shown()) {
            if (const auto *other = qobject_cast<QAbstractButton *>(widget))
                offered.append(QStringLiteral("%1 | %2%3").arg(other->text(), other->accessibleName(),
                                                               other->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        ADD_FAILURE() << "the buttons shown: " << offered.join(QStringLiteral("; ")).toStdString();
    }
    return found != nullptr;
}

// Unlike clickButton this takes any widget with the text or accessible name, such as a label, and
// does not ask whether it is enabled.
bool DemoWindowTest::clickText(const QString &text, const std::function<QWidget *()> &within)
{
    QWidget *found = waitFor(
        [&]() -> QWidget * {
            if (!within)
                return withText(text);
            const QWidget *scope = within();
            return scope ? withText(text, scope) : nullptr;
        },
        QStringLiteral("\"%1\"").arg(text));
    if (found)
        click(found);
    return found != nullptr;
}

void DemoWindowTest::click(QWidget *widget)
{
    // A radio button or check box takes a click on its mark and text, which a wide layout leaves at its start.
    // The click goes where the window shows the widget, as a person's does: layouts that a rebuild asked for
    // are settled first and a widget below the fold is scrolled to, or another widget would take the click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Goes through all ancestors, since a scroll area may lie inside another and each has to bring
    // the widget into view.
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(widget);
    }
    // A check box 300 wide and 20 high is clicked at (8, 10); one only 10 wide at 5, so the point
    // stays inside it.
    const bool marked = qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget);
    const QPoint point = marked ? QPoint(std::min(8, widget->width() / 2), widget->height() / 2) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

// The menu must have been opened by an earlier step. The text is compared as the action holds it,
// including any "&" that marks a shortcut letter.
bool DemoWindowTest::chooseInMenu(const QString &text)
{
    QAction *chosen = nullptr;
    QMenu *menu = nullptr;
    const bool found = eventually([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *shownMenu = qobject_cast<QMenu *>(top);
            if (!shownMenu || !shownMenu->isVisible())
                continue;
            for (QAction *action : shownMenu->actions()) {
                if (action->text() == text && action->isEnabled()) {
                    chosen = action;
                    menu = shownMenu;
                    return true;
                }
            }
        }
        return false;
    });
    if (!found) {
        ADD_FAILURE() << "no menu offers " << text.toStdString();
        return false;
    }
    // A click on the entry, rather than a call to trigger it, makes the menu close and act as it
    // does for a person.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
    return true;
}

// For lists whose rows are not widgets of their own. A part of the row's name is enough, and the
// first row that fits is taken.
bool DemoWindowTest::clickRow(const QString &text)
{
    QWidget *list = nullptr;
    QRect rect;
    const bool found = eventually([&] {
        for (QWidget *widget : shown()) {
            const auto *rows = dynamic_cast<const AccessibleRows *>(widget);
            // A widget that offers no rows gives null, and the loop then ends before its first
            // step.
            for (int row = 0; rows && row < rows->accessibleRowCount(); ++row) {
                // A row with an empty rectangle has no place to click, so the search goes on and
                // polls again.
                if (rows->accessibleRowName(row).contains(text) && !rows->accessibleRowRect(row).isEmpty()) {
                    list = widget;
                    rect = rows->accessibleRowRect(row);
                    return true;
                }
            }
        }
        return false;
    });
    if (!found) {
        ADD_FAILURE() << "no list shows a row " << text.toStdString();
        return false;
    }
    // Where a person aims: the row's name, at its start, rather than a control further along the row.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + std::min(40, rect.width() / 2), rect.center().y()));
    return true;
}

// Finds multi-line fields only, by the start of their placeholder. The keys go in at the text
// cursor, so text already in the field stays.
bool DemoWindowTest::typeInto(const QString &placeholder, const QString &text)
{
    QWidget *found = waitFor(
        [&]() -> QWidget * {
            for (QWidget *widget : shown()) {
                const auto *field = qobject_cast<QPlainTextEdit *>(widget);
                if (field && field->isEnabled() && field->placeholderText().startsWith(placeholder))
                    return widget;
            }
            return nullptr;
        },
        QStringLiteral("a field \"%1\"").arg(placeholder));
    if (!found)
        return false;
    found->setFocus();
    QTest::keyClicks(found, text);
    return true;
}

// Reads the messages from the rows' data, so those scrolled out of view are included. With several
// transcripts visible, their messages follow one another in one list.
QStringList DemoWindowTest::transcript()
{
    QStringList messages;
    for (QWidget *widget : shown()) {
        if (const auto *rows = qobject_cast<TranscriptRows *>(widget)) {
            for (int row = 0; row < rows->rowCount(); ++row)
                messages.append(rows->message(row).text);
        }
    }
    return messages;
}

bool DemoWindowTest::standInServes(const QString &name)
{
    const QStringList usual{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/local/bin"),
                            QStringLiteral("/home/linuxbrew/.linuxbrew/bin"), QDir::home().filePath(QStringLiteral(".local/bin"))};
    return QStandardPaths::findExecutable(name, usual).isEmpty();
}

// The click opens the page in FollowingBrowser, whose callback completes the sign-in; the account
// appears some turns of the event loop later. A failed assertion leaves only this function, so a
// test that needs the account has to check for fatal failures after the call.
void DemoWindowTest::signIn()
{
    ASSERT_TRUE(clickButton(QStringLiteral("Continue in Browser")));
    ASSERT_TRUE(eventually([this] { return mirelo().account().account() != nullptr; }));
}
