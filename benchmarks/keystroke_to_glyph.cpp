// Measures, the same way for any terminal on an X display, the time from a key to its glyph on
// screen: it starts the terminal, focuses its window, and for each key sends a press through
// XTest and waits until the window's pixels change, told of each drawing by XDamage and checking
// with XGetImage what the drawing changed. Only the bottom part of the window is watched, where
// the prompt is, so that a stream printing above it does not count. After each key a BackSpace
// takes the glyph away again, and the next key waits until the window is still.
//
//   keystroke_to_glyph [--keys N] [--watch-bottom FRACTION] [--pause-ms M] [--group-file FILE] -- terminal arguments...
//
// The terminal's program should answer what is typed in the watched part, at a prompt that
// echoes it or on a row of its own such as a status line, and change nothing else there; the
// BackSpace takes the answer away. Prints one line per key and a last line of the form
// `median_ms=… p90_ms=… min_ms=… max_ms=… keys=… missed=…`. The terminal runs in a process group
// of its own, which ends with this program however it ends, short of SIGKILL; --group-file names
// a file that receives the group's number, so that the caller can end it even then.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Safety nets, not measures: a terminal that takes longer has failed.
constexpr auto kWindowLimit = 60s;
constexpr auto kStillLimit = 60s;
constexpr auto kEchoLimit = 5s;
// The window counts as still once nothing in it changed for this long.
constexpr auto kStillFor = 300ms;
constexpr int kWarmUpKeys = 3;

struct Options
{
    int keys = 60;
    double watchBottom = 1.0;
    std::chrono::milliseconds pause{60};
    std::string groupFile;
    std::vector<char *> command;
};

std::optional<Options> parse(int argc, char **argv)
{
    Options options;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (index + 1 >= argc)
            return std::nullopt;
        const char *value = argv[++index];
        if (argument == "--keys")
            options.keys = std::atoi(value);
        else if (argument == "--watch-bottom")
            options.watchBottom = std::atof(value);
        else if (argument == "--pause-ms")
            options.pause = std::chrono::milliseconds(std::atoi(value));
        else if (argument == "--group-file")
            options.groupFile = value;
        else
            return std::nullopt;
    }
    for (; index < argc; ++index)
        options.command.push_back(argv[index]);
    options.command.push_back(nullptr);
    if (options.command.size() < 2 || options.keys < 1 || options.watchBottom <= 0 || options.watchBottom > 1)
        return std::nullopt;
    return options;
}

struct Area
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    Area intersected(const Area &other) const
    {
        const int left = std::max(x, other.x);
        const int top = std::max(y, other.y);
        const int right = std::min(x + width, other.x + other.width);
        const int bottom = std::min(y + height, other.y + other.height);
        return {left, top, right - left, bottom - top};
    }
};

// The pixels of an area of a window, one 32-bit value each.
struct Pixels
{
    Area area;
    std::vector<unsigned long> values;

    unsigned long at(int x, int y) const
    {
        return values[static_cast<size_t>((y - area.y) * area.width + (x - area.x))];
    }
};

std::optional<Pixels> grab(Display *display, Window window, const Area &area)
{
    XImage *image = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Pixels pixels{area, {}};
    pixels.values.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
    for (int y = 0; y < area.height; ++y) {
        unsigned long *row = pixels.values.data() + static_cast<size_t>(y) * static_cast<size_t>(area.width);
        if (image->bits_per_pixel == 32) {
            // The usual depth-24 visual: the row as it is, without a call per pixel.
            const auto *source = reinterpret_cast<const uint32_t *>(image->data + y * image->bytes_per_line);
            std::copy(source, source + area.width, row);
        } else {
            for (int x = 0; x < area.width; ++x)
                row[x] = XGetPixel(image, x, y);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Whether `area` of the window now differs from what `before` shows there.
bool changed(Display *display, Window window, const Pixels &before, const Area &area)
{
    const auto now = grab(display, window, area);
    if (!now)
        return false;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (now->at(x, y) != before.at(x, y))
                return true;
    return false;
}

std::set<Window> shownTopLevels(Display *display)
{
    std::set<Window> shown;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return shown;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.c_class == InputOutput && !attributes.override_redirect && attributes.width >= 100
            && attributes.height >= 50)
            shown.insert(children[i]);
    }
    XFree(children);
    return shown;
}

// The largest top-level window shown that was not there before.
std::optional<Window> waitForNewWindow(Display *display, const std::set<Window> &before)
{
    const auto limit = Clock::now() + kWindowLimit;
    while (Clock::now() < limit) {
        std::optional<Window> largest;
        int largestArea = 0;
        for (const Window window : shownTopLevels(display)) {
            if (before.contains(window))
                continue;
            XWindowAttributes attributes;
            XGetWindowAttributes(display, window, &attributes);
            if (attributes.width * attributes.height > largestArea) {
                largest = window;
                largestArea = attributes.width * attributes.height;
            }
        }
        if (largest)
            return largest;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

class Watch
{
public:
    Watch(Display *display, Window window, Area area, int damageEvent)
        : m_display(display)
        , m_window(window)
        , m_area(area)
        , m_damageEvent(damageEvent)
        , m_damage(XDamageCreate(display, window, XDamageReportRawRectangles))
    {
    }
    ~Watch() { XDamageDestroy(m_display, m_damage); }

    Pixels snapshot() const { return grab(m_display, m_window, m_area).value_or(Pixels{m_area, {}}); }

    // Drops the drawings reported so far.
    void forget()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // When the watched area first differs from `before`, or nothing when it did not within `limit`.
    std::optional<Clock::time_point> nextChange(const Pixels &before, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_damageEvent + XDamageNotify)
                    continue;
                const auto &notify = reinterpret_cast<const XDamageNotifyEvent &>(event);
                const Area drawn = Area{notify.area.x, notify.area.y, notify.area.width, notify.area.height}
                                       .intersected(m_area);
                if (drawn.empty())
                    continue;
                const auto seen = Clock::now();
                if (changed(m_display, m_window, before, drawn))
                    return seen;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&connection, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // Waits until the area has not changed for kStillFor.
    bool waitUntilStill()
    {
        const auto limit = Clock::now() + kStillLimit;
        while (Clock::now() < limit) {
            forget();
            const Pixels before = snapshot();
            if (!nextChange(before, std::chrono::duration_cast<std::chrono::milliseconds>(kStillFor)))
                return true;
        }
        return false;
    }

private:
    Display *m_display;
    Window m_window;
    Area m_area;
    int m_damageEvent;
    Damage m_damage;
};

void press(Display *display, KeyCode key)
{
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XFlush(display);
}

void release(Display *display, KeyCode key)
{
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XFlush(display);
}

// The terminal's process group, which a signal that ends this program ends first.
volatile sig_atomic_t terminalGroup = 0;

void endTerminalAndRaise(int signal)
{
    // The child itself too: it may not have made its group yet.
    if (terminalGroup > 0) {
        kill(-terminalGroup, SIGKILL);
        kill(terminalGroup, SIGKILL);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void endTerminalOnSignals()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, endTerminalAndRaise);
}

pid_t spawn(std::vector<char *> &command)
{
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        execvp(command[0], command.data());
        std::perror(command[0]);
        _exit(127);
    }
    if (child > 0)
        terminalGroup = child;
    return child;
}

bool writeGroup(const std::string &file, pid_t group)
{
    if (file.empty())
        return true;
    FILE *out = std::fopen(file.c_str(), "w");
    if (!out)
        return false;
    const bool written = std::fprintf(out, "%d\n", static_cast<int>(group)) > 0;
    return std::fclose(out) == 0 && written;
}

// Ends the terminal: its connection to the display first, which every terminal ends on, then its
// process group, and what is left of the group once the terminal itself has gone.
void stop(Display *display, std::optional<Window> window, pid_t child)
{
    if (window) {
        XKillClient(display, *window);
        XSync(display, False);
    }
    const auto limit = Clock::now() + 5s;
    kill(-child, SIGTERM);
    bool reaped = false;
    while (!reaped && Clock::now() < limit) {
        reaped = waitpid(child, nullptr, WNOHANG) == child;
        if (!reaped)
            std::this_thread::sleep_for(20ms);
    }
    kill(-child, SIGKILL);
    if (!reaped)
        waitpid(child, nullptr, 0);
    terminalGroup = 0;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

// The window's attributes once it keeps its size and is still: some terminals size their window
// again after showing it.
XWindowAttributes settledAttributes(Display *display, Window window, int damageEvent)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    for (int tries = 0; tries < 10; ++tries) {
        Watch whole(display, window, {0, 0, attributes.width, attributes.height}, damageEvent);
        whole.waitUntilStill();
        XWindowAttributes now{};
        XGetWindowAttributes(display, window, &now);
        if (now.width == attributes.width && now.height == attributes.height)
            break;
        attributes = now;
    }
    return attributes;
}

struct Latencies
{
    std::vector<double> times; // milliseconds, one per key
    int missed = 0;
};

// Types the keys into `window`, watching the `watched` part of it.
std::optional<Latencies> measure(Display *display, Window window, Area watched, int damageEvent, const Options &options)
{
    const KeyCode letter = XKeysymToKeycode(display, XK_a);
    const KeyCode backSpace = XKeysymToKeycode(display, XK_BackSpace);
    Watch watch(display, window, watched, damageEvent);
    if (!watch.waitUntilStill()) {
        std::fprintf(stderr, "the terminal's window never stood still\n");
        return std::nullopt;
    }

    Latencies latencies;
    for (int key = 0; key < options.keys + kWarmUpKeys; ++key) {
        watch.forget();
        const Pixels still = watch.snapshot();
        const auto sent = Clock::now();
        press(display, letter);
        const auto shown = watch.nextChange(still, std::chrono::duration_cast<std::chrono::milliseconds>(kEchoLimit));
        release(display, letter);
        if (!shown) {
            ++latencies.missed;
            std::fprintf(stderr, "key %d: no glyph within %lld s\n", key,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kEchoLimit).count()));
        } else if (key >= kWarmUpKeys) {
            const double milliseconds = std::chrono::duration<double, std::milli>(*shown - sent).count();
            latencies.times.push_back(milliseconds);
            std::printf("key %d: %.3f ms\n", key - kWarmUpKeys, milliseconds);
        }
        // A person types slower than a frame: the glyph goes again and the window settles before the next key.
        std::this_thread::sleep_for(options.pause);
        watch.forget();
        const Pixels typed = watch.snapshot();
        press(display, backSpace);
        watch.nextChange(typed, std::chrono::duration_cast<std::chrono::milliseconds>(kEchoLimit));
        release(display, backSpace);
        std::this_thread::sleep_for(options.pause);
    }
    return latencies;
}

// A window that went away or changed its size meanwhile makes a request fail: the grab that
// asked returns nothing, instead of the default handler ending the program.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--keys N] [--watch-bottom FRACTION] [--pause-ms M] [--group-file FILE] -- terminal "
                     "arguments...\n",
                     argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreError);
    int damageEvent = 0;
    int damageError = 0;
    int xtestEvent = 0;
    int xtestError = 0;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)
        || !XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "the display has no DAMAGE or XTEST extension\n");
        return 1;
    }
    const std::set<Window> before = shownTopLevels(display);
    endTerminalOnSignals();
    const pid_t child = spawn(options->command);
    if (child < 0 || !writeGroup(options->groupFile, child)) {
        std::fprintf(stderr, "cannot start the terminal or write its group to %s\n", options->groupFile.c_str());
        if (child > 0)
            stop(display, std::nullopt, child);
        return 1;
    }
    const std::optional<Window> window = waitForNewWindow(display, before);
    if (!window) {
        std::fprintf(stderr, "the terminal showed no window\n");
        stop(display, window, child);
        return 1;
    }
    XRaiseWindow(display, *window);
    XSetInputFocus(display, *window, RevertToPointerRoot, CurrentTime);
    const XWindowAttributes attributes = settledAttributes(display, *window, damageEvent);
    XWarpPointer(display, None, *window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    const int watchedHeight = std::max(1, static_cast<int>(attributes.height * options->watchBottom));
    const auto latencies = measure(display, *window, {0, attributes.height - watchedHeight, attributes.width, watchedHeight},
                                   damageEvent, *options);
    stop(display, window, child);
    XCloseDisplay(display);
    if (!latencies || latencies->times.empty()) {
        std::fprintf(stderr, "no key showed a glyph\n");
        return 1;
    }
    const std::vector<double> &times = latencies->times;
    std::printf("median_ms=%.3f p90_ms=%.3f min_ms=%.3f max_ms=%.3f keys=%zu missed=%d\n", percentile(times, 0.5),
                percentile(times, 0.9), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size(), latencies->missed);
    return 0;
}
