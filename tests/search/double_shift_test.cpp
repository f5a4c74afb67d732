#include "search/DoubleShift.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// One event of a gesture: "S" Shift pressed alone, "s" everything released, "K" a key pressed,
// "C" Control pressed alone, "+" Shift joining a held Control, "c" Control released while Shift
// stays, "B" the second Shift key joining the first; each after `after` of the one before.
struct Step
{
    char event;
    std::chrono::milliseconds after = 50ms;
};

// The steps at which a double Shift completed.
std::vector<int> completions(const std::vector<Step> &steps)
{
    DoubleShift detector;
    Time now{};
    std::vector<int> completed;
    for (int i = 0; i < int(steps.size()); ++i) {
        now += steps[i].after;
        bool done = false;
        switch (steps[i].event) {
        case 'S': done = detector.handle(false, Qt::ShiftModifier, now); break;
        case 's': done = detector.handle(false, Qt::NoModifier, now); break;
        case 'K': done = detector.handle(true, Qt::NoModifier, now); break;
        case 'C': done = detector.handle(false, Qt::ControlModifier, now); break;
        case '+': done = detector.handle(false, Qt::ControlModifier | Qt::ShiftModifier, now); break;
        case 'c': done = detector.handle(false, Qt::ShiftModifier, now); break;
        case 'B': done = detector.handle(false, Qt::ShiftModifier, now); break;
        }
        if (done)
            completed.push_back(i);
    }
    return completed;
}

} // namespace

TEST(DoubleShift, RecognisesTwoCleanShiftTapsInQuickSuccession)
{
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::vector<int> want;
    } cases[] = {
        {"two taps, releases 0.2 s apart", {{'S'}, {'s'}, {'S', 100ms}, {'s', 100ms}}, {3}},
        {"releases 0.35 s apart", {{'S'}, {'s'}, {'S', 300ms}, {'s', 50ms}}, {}},
        {"a late second release starts a new pair", {{'S'}, {'s'}, {'S', 300ms}, {'s', 50ms}, {'S'}, {'s'}}, {5}},
        {"three quick taps", {{'S'}, {'s'}, {'S'}, {'s'}, {'S'}, {'s'}}, {3}},
        {"four quick taps", {{'S'}, {'s'}, {'S'}, {'s'}, {'S'}, {'s'}, {'S'}, {'s'}}, {3, 7}},
        {"a letter typed with Shift, then a tap", {{'S'}, {'K'}, {'s'}, {'S'}, {'s'}}, {}},
        {"a letter between the taps", {{'S'}, {'s'}, {'K'}, {'S'}, {'s'}}, {}},
        {"a Control tap between the taps", {{'S'}, {'s'}, {'C'}, {'s'}, {'S'}, {'s'}}, {5}},
        {"Control held throughout", {{'C'}, {'+'}, {'C'}, {'+'}, {'C'}, {'s'}}, {}},
        {"Shift released after Control", {{'C'}, {'+'}, {'c'}, {'s'}, {'S'}, {'s'}}, {}},
        {"both Shift keys together", {{'S'}, {'B'}, {'s'}, {'S'}, {'s'}}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(completions(c.steps), c.want) << c.name;
}

TEST(DoubleShift, ReadsKeyEventsWhicheverWayThePlatformReportsTheModifier)
{
    using namespace std::chrono_literals;
    Time now{};
    DoubleShift detector([&now] { return now; });
    const auto tap = [&detector, &now](Qt::KeyboardModifiers onPress, Qt::KeyboardModifiers onRelease) {
        now += 60ms;
        const bool pressed = detector.handle(QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, onPress));
        now += 60ms;
        return pressed || detector.handle(QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, onRelease));
    };
    // X11 reports the state before the event, other platforms the state after it.
    EXPECT_FALSE(tap(Qt::NoModifier, Qt::ShiftModifier));
    EXPECT_TRUE(tap(Qt::ShiftModifier, Qt::NoModifier));
    // A held Shift repeating changes nothing; a capital letter is a key press.
    EXPECT_FALSE(tap(Qt::NoModifier, Qt::ShiftModifier));
    now += 10ms;
    EXPECT_FALSE(detector.handle(QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true)));
    EXPECT_TRUE(tap(Qt::NoModifier, Qt::ShiftModifier));
    EXPECT_FALSE(tap(Qt::NoModifier, Qt::ShiftModifier));
    EXPECT_FALSE(detector.handle(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"))));
    EXPECT_FALSE(tap(Qt::NoModifier, Qt::ShiftModifier));
}
