#include "account/AccountStore.h"
#include "agents/servers/LocalHTTP.h"
#include "api/KeyringSecretStore.h"
#include "api/ServerURLs.h"
#include "api/SessionToken.h"
#include "app/ApplicationService.h"
#include "app/IncomingLinks.h"
#include "app/InstanceChannel.h"
#include "app/MireloLink.h"
#include "commands/CommandMenus.h"
#include "commands/MireloCommands.h"
#include "connections/views/ConnectFlowSheet.h"
#include "core/BuildConfig.h"
#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "entry/AfterFirstFrame.h"
#include "entry/MireloApp.h"
#include "entry/QuitSignals.h"
#include "entry/UpdateConsent.h"
#include "entry/WindowWiring.h"
#include "members/MembersStore.h"
#include "navigation/MainWindow.h"
#include "navigation/RootView.h"
#include "search/DoubleShift.h"
#include "search/SearchEverywhereView.h"
#include "search/SearchSources.h"
#include "settings/SettingsView.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "tracking/views/TrackSheet.h"
#include "ui/AccessibleRows.h"
#include "ui/FontConfigurationAhead.h"
#include "ui/Marks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#ifdef MIRELO_DEMO_COMPUTER
void MIRELO_DEMO_COMPUTER(MireloApp &mirelo);
#endif
#ifdef MIRELO_DEMO_SHELL
QString MIRELO_DEMO_SHELL();
#endif
#ifdef MIRELO_DEMO_NOTICE
QString MIRELO_DEMO_NOTICE();
#endif
#ifdef MIRELO_DEMO_SSH
QString MIRELO_DEMO_SSH();
#endif

namespace {

void tell(const QString &sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
}

// The mirelo: addresses among the arguments, read as the bytes the desktop passed. Each is then blanked
// where it stood: a process's arguments are readable by every local user (/proc/<pid>/cmdline), and a
// sign-in address carries the one-time code that any of them could cash first.
QList<QUrl> takeLinksFrom(int argc, char *argv[])
{
    QList<QUrl> links;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (!hasMireloScheme(argument))
            continue;
        const std::optional<QUrl> link = parseMireloLink(argument);
        std::memset(argv[i], 0, size_t(argument.size()));
        if (link)
            links.append(*link);
        else
            tell(QStringLiteral("Mirelo ignored an address that is not a valid mirelo: link."));
    }
    return links;
}

// Closing the main window quits through the delegate, so the quit step runs first.
class CloseQuits : public QObject
{
public:
    CloseQuits(AppDelegate &delegate, QObject *parent)
        : QObject(parent)
        , m_delegate(delegate)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        event->ignore();
        m_delegate.requestQuit();
        return true;
    }

private:
    AppDelegate &m_delegate;
};

// The shell that the agents store runs everything through: the user's login shell, or the demo's.
std::optional<QString> agentsShell()
{
#ifdef MIRELO_DEMO_SHELL
    return MIRELO_DEMO_SHELL();
#else
    return std::nullopt;
#endif
}

// The ssh that the remote agents connect through: the system's, or the demo's.
std::optional<QString> remoteAgentsSsh()
{
#ifdef MIRELO_DEMO_SSH
    return MIRELO_DEMO_SSH();
#else
    return std::nullopt;
#endif
}

// Start-up's steps, each with the time since the process began.
void markStartupAt(qint64 elapsed, const char *step)
{
    qCDebug(lcStartup).nospace() << step << " at " << elapsed << " ms";
}

void markStartup(const QElapsedTimer &sinceStart, const char *step)
{
    markStartupAt(sinceStart.elapsed(), step);
}

// While start-up is logged, each frame the window draws in its first seconds is marked once drawn: the
// first is what a person first sees. The whole window is the last frame that shows the start's own work:
// the frame drawn last before that work ended, or the one it still had due then. Later frames answer what
// happens after the start (a sync, a clock), not the start.
class FrameMarks : public QObject
{
public:
    static constexpr std::chrono::seconds watched{10};

    FrameMarks(const QElapsedTimer &sinceStart, QWidget *window)
        : QObject(window)
        , m_sinceStart(sinceStart)
    {
        // The first frame answers the platform window's exposure; later ones, the widget's update requests.
        window->installEventFilter(this);
        window->windowHandle()->installEventFilter(this);
        QTimer::singleShot(watched, this, &QObject::deleteLater);
    }

    // The start's own work has ended. Its last paints may still wait as posted update requests: a queued
    // call comes after them, and by then either a frame is in hand or the last one drawn showed everything.
    void workEnded()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_pending || !m_lastFrame)
                    m_wholeDue = true;
                else
                    markStartupAt(*m_lastFrame, "whole window drawn");
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *watchedObject, QEvent *event) override
    {
        const bool frame = event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest
                           || event->type() == QEvent::UpdateLater;
        if (frame && !m_pending) {
            m_pending = true;
            // The window paints while it handles the event; this runs once that is done.
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                m_lastFrame = m_sinceStart.elapsed();
                markStartupAt(*m_lastFrame, m_drawn++ == 0 ? "first frame drawn" : "frame drawn");
                if (std::exchange(m_wholeDue, false))
                    markStartupAt(*m_lastFrame, "whole window drawn");
            });
        }
        return QObject::eventFilter(watchedObject, event);
    }

private:
    const QElapsedTimer &m_sinceStart;
    bool m_pending = false;
    bool m_wholeDue = false;
    std::optional<qint64> m_lastFrame;
    int m_drawn = 0;
};

// The arguments the application object reads, led by the program's own name: an X11 window takes its class
// from that name, and the desktop entry's StartupWMClass names `mirelo` whatever the file holding the program
// is called (the demo's is another), so that the desktop groups the windows under the entry and its icon.
struct ProgramArguments
{
    explicit ProgramArguments(int argc, char *argv[])
        : count(argc)
        , values(argv, argv + argc)
    {
        if (!values.empty())
            values.front() = name.data();
        values.push_back(nullptr);
    }
    std::array<char, 7> name{'m', 'i', 'r', 'e', 'l', 'o', '\0'};
    int count;
    std::vector<char *> values;
};

int runFirstInstance(int argc, char *argv[], const ServerURLs &servers, std::unique_ptr<InstanceChannel> claimed,
                     const QList<QUrl> &links, const std::optional<QString> &channelProblem,
                     const QElapsedTimer &sinceStart)
{
    // Loads while the application object and the stores are made, before the first text is laid out.
    const FontConfigurationAhead fontConfiguration;
    // Outlives the application object, which keeps what it is given.
    ProgramArguments arguments(argc, argv);
    QApplication app(arguments.count, arguments.values.data());
    // The clock reading that the marks count from, for a measurement that also counts the time before main.
    qCDebug(lcStartup).nospace() << "main entered at clock " << sinceStart.msecsSinceReference() << " ms";
    markStartup(sinceStart, "application made");
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::applicationId));
    followFocusForAssistiveTechnology();

    // Destroyed before the application object, with the event loop it serves on.
    const std::unique_ptr<InstanceChannel> channel = std::move(claimed);
    IncomingLinks incoming;
    UserDefaults defaults;
    KeyringSecretStore keyring(SessionToken::keyringService());
    MireloApp mirelo(servers, keyring, defaults, QDBusConnection::sessionBus(), UpdateSettings::fromBuild(), nullptr,
                     agentsShell(), remoteAgentsSsh());
    markStartup(sinceStart, "stores made");
    StoreNavigation navigation(mirelo.store());
    MembersStore members(mirelo.account());
    LayoutSettings layout(defaults);
    MainWindow window;
    // A returning user's window opens on their work at once, with the account kept in the settings; the
    // keyring is asked for the session once the window is drawn, and a session it no longer holds returns
    // to the sign-in.
    const bool restored = mirelo.account().restoreStoredAccount();
    // What the first frame can do without starts after it.
    AfterFirstFrame firstFrame;
    auto [services, pages] = applicationWindowParts(mirelo, navigation, defaults, members);
    services = heldUntilFirstFrame(firstFrame, std::move(services));
    // The one settings window, made on first use and brought forward after, on the pane chosen last.
    // Every copy of the operation shares the one window.
    services.openSettings = [&window, stores = SettingsStores{defaults, mirelo.account(), mirelo.store(), mirelo.connections(),
                                                             mirelo.agents(), mirelo.deviceRelay()},
                             shown = std::make_shared<QPointer<SettingsWindow>>()] {
        if (!*shown)
            *shown = new SettingsWindow(stores, &window);
        (*shown)->present();
    };
    const std::function<void()> openSettings = services.openSettings;
    // Each opening of the palette reads the stores afresh through its own sources.
    services.searchPalette = searchPaletteFactory([&mirelo, &navigation, &defaults, openSettings = services.openSettings] {
        return std::make_unique<SearchSources>(SearchStores{navigation, mirelo.store(), mirelo.account(),
                                                            mirelo.connections(), mirelo.agents(), mirelo.tabs(), mirelo.work(),
                                                            mirelo.workPins(), defaults, openSettings, &mirelo.knowledgePins(),
                                                            &mirelo.vaults()});
    });
    window.setCentralWidget(new RootView(mirelo.account(), navigation, layout, std::move(services), std::move(pages)));
    markStartup(sinceStart, "window built");
    new ConnectFlowPresenter(mirelo.account(), mirelo.connections(), &window, &members);
    new TrackSheetPresenter(mirelo.account(), mirelo.connections(), mirelo.store(), &window);
    askUpdateConsentIn(&window, mirelo.updates());
    MireloCommands commands(mirelo.store(), navigation, layout, &mirelo.updates());
    installCommandMenus(window, commands);
    // Settings… heads the first menu, as the application menu's standard entry, with Ctrl+, as its key.
    if (const QList<QAction *> menus = window.menuBar()->actions(); !menus.isEmpty() && menus.first()->menu()) {
        QMenu *first = menus.first()->menu();
        auto *settings = new QAction(QStringLiteral("Settings…"), first);
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QObject::connect(settings, &QAction::triggered, settings, [openSettings] { openSettings(); });
        first->insertAction(first->actions().value(0), settings);
        first->insertSeparator(first->actions().value(1));
    }
    QObject::connect(&commands, &MireloCommands::quitRequested, &mirelo.delegate(), &AppDelegate::requestQuit);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &mirelo.delegate(), &AppDelegate::requestQuit);
    mirelo.routeLinks(incoming);
    QObject::connect(&mirelo, &MireloApp::activationRequested, &window, &MainWindow::bringToFront);
    // The application ends through the delegate alone: the last window closing must not end it first.
    QApplication::setQuitOnLastWindowClosed(false);
    window.installEventFilter(new CloseQuits(mirelo.delegate(), &window));
    // Not quit(): Qt 6 first asks the windows to close, and the window answers a close with a quit request.
    QObject::connect(&mirelo.delegate(), &AppDelegate::terminate, &app, [] { QCoreApplication::exit(0); });
    if (channel) {
        QObject::connect(channel.get(), &InstanceChannel::urlReceived, &incoming, &IncomingLinks::deliver);
        QObject::connect(channel.get(), &InstanceChannel::activationRequested, &window, &MainWindow::bringToFront);
        channel->serve();
    }
    // Only the instance that holds the channel answers for the name, so that a desktop never starts a
    // second one through the bus.
    ApplicationService applicationService;
    QObject::connect(&applicationService, &ApplicationService::urlReceived, &incoming, &IncomingLinks::deliver);
    QObject::connect(&applicationService, &ApplicationService::activationRequested, &window, &MainWindow::bringToFront);
    if (channel) {
        // Without a session bus the desktop starts the entry's command, whose addresses the channel carries.
        const std::expected<void, QString> published =
            applicationService.publish(QDBusConnection::sessionBus(), QString::fromLatin1(BuildConfig::applicationId));
        if (!published)
            qCInfo(lcDbus).noquote() << published.error();
    }
    for (const QUrl &link : links)
        incoming.deliver(link);
    if (channelProblem) {
        const QString notice =
            QStringLiteral("Mirelo cannot make sure that it runs only once, so opening it again starts a second "
                           "copy, and sign-in links may reach either. %1")
                .arg(*channelProblem);
        tell(notice);
        window.showStartupNotice(notice);
    }
#ifdef MIRELO_DEMO_NOTICE
    // The demo's build says so in the status line, from the first frame on.
    window.showStartupNotice(MIRELO_DEMO_NOTICE());
#endif
    window.show();
    firstFrame.watch(window.windowHandle());
    firstFrame.run([&mirelo, restored] {
        // The icon theme's search reads many folders, and the desktop takes the icon as well a moment later.
        QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(BuildConfig::applicationId), bundledLogo()));
        if (restored)
            mirelo.account().confirmStoredSession();
        mirelo.windowAppeared();
#ifdef MIRELO_DEMO_COMPUTER
        // The demo's build also makes up this computer's side of its world, once the stores exist.
        MIRELO_DEMO_COMPUTER(mirelo);
#endif
    });
    markStartup(sinceStart, "window shown");
    if (lcStartup().isDebugEnabled()) {
        auto *frames = new FrameMarks(sinceStart, &window);
        QObject::connect(&firstFrame, &AfterFirstFrame::workSettled, frames, &FrameMarks::workEnded);
        if (mirelo.account().account())
            markStartup(sinceStart, "signed in");
        else
            QObject::connect(&mirelo.account(), &AccountStore::stateChanged, &window,
                             [&sinceStart, &account = mirelo.account(), marked = false]() mutable {
                                 if (!marked && account.account()) {
                                     marked = true;
                                     markStartup(sinceStart, "signed in");
                                 }
                             });
    }
    // Shift twice opens search everywhere, and closes it again, while someone is signed in.
    DoubleShift doubleShift;
    doubleShift.start([&mirelo, &navigation] {
        if (!mirelo.account().account())
            return;
        navigation.setSearching(navigation.searching() ? std::nullopt : std::optional(SearchScope::all));
    });
    QTimer::singleShot(0, &app, [&sinceStart] { markStartup(sinceStart, "event loop running"); });
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // First of all, so that the addresses stand in the arguments for as short a time as can be.
    const QList<QUrl> links = takeLinksFrom(argc, argv);
    // Asked by a package's test or a person: the version, before anything starts.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("Mirelo %s\n", BuildConfig::version);
        return 0;
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    dropQtRuntimeFolderWarning();
    // Every tab's listeners, terminals and watchers take descriptors; the default of 1,024 is soon
    // reached, and running out ends the program. Before any thread exists, so all of them share it.
    LocalHTTP::raiseDescriptorLimit();
    const std::expected<ServerURLs, QString> servers = checkBuildServerURLs();
    if (!servers) {
        tell(servers.error());
        return 1;
    }

    // A later launch hands its addresses over before anything of the GUI exists: the desktop may start it
    // where there is no display.
    std::optional<QString> channelProblem;
    std::unique_ptr<InstanceChannel> channel;
    if (const std::expected<QString, QString> socketPath = InstanceChannel::defaultSocketPath(); !socketPath) {
        channelProblem = socketPath.error();
    } else {
        channel = std::make_unique<InstanceChannel>(*socketPath);
        const std::expected<InstanceChannel::Claim, QString> claim = channel->claim();
        if (!claim) {
            channelProblem = claim.error();
            channel.reset();
        } else if (*claim == InstanceChannel::Claim::taken) {
            const std::expected<void, QString> handedOver = InstanceChannel::forward(*socketPath, links);
            if (!handedOver) {
                tell(handedOver.error());
                return 1;
            }
            return 0;
        }
    }
    return runFirstInstance(argc, argv, *servers, std::move(channel), links, channelProblem, sinceStart);
}
