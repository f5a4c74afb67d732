/*
 * Checks that a quit request ends the application once: straight away when no step is set,
 * otherwise as soon as the step finishes or the deadline passes, whichever comes first. The
 * fixture hands AppDelegate a deadline and a step that are coroutines waiting on latches, so a
 * test decides the order of events by releasing one latch or the other. The outcome is the
 * terminate signal, which a spy counts.
 */
#include "entry/AppDelegate.h"
#include "support/Eventually.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {


// A quit limit that passes when the test says so.
struct ManualDeadline {
    Latch passed;
    int started = 0;
    bool cancelled = false;
};

QCoro::Task<> waitForDeadline(ManualDeadline *clock, CancellationToken token)
{
    ++clock->started;
    // Both callbacks below share ownership of this latch, so it outlives whichever of them is
    // still to run. Either event opens it, but only a cancelled token sets cancelled.
    auto ends = std::make_shared<Latch>();
    token.onCancel(ends.get(), [clock, ends] {
        clock->cancelled = true;
        ends->release();
    });
    QObject::connect(&clock->passed, &Latch::released, ends.get(), [ends] { ends->release(); });
    if (!ends->isReleased())
        co_await ends->wait();
}

// A quit step that ends only when the test releases it; it ignores its token, as a hung wait would.
struct ManualStep {
    Latch finish;
    int runs = 0;
    bool askedToStop = false;
};

QCoro::Task<> runStep(ManualStep *step, CancellationToken token)
{
    ++step->runs;
    token.onCancel(&step->finish, [step] { step->askedToStop = true; });
    if (!step->finish.isReleased())
        co_await step->finish.wait();
}

class Quit : public testing::Test
{
protected:
    // Declared before delegate, so destroyed after it: the coroutines that delegate starts hold
    // plain pointers to clock and step.
    ManualDeadline clock;
    ManualStep step;
    AppDelegate delegate{[this](CancellationToken token) { return waitForDeadline(&clock, std::move(token)); },
                         nullptr};
    QSignalSpy terminated{&delegate, &AppDelegate::terminate};

    void setStep()
    {
        delegate.setBeforeQuit([this](CancellationToken token) { return runStep(&step, std::move(token)); });
    }

    // The count is read first because the signal may already have been emitted by the time of the
    // call.
    bool waitForTermination() { return terminated.count() == 1 || caught(terminated); }
};

TEST_F(Quit, EndsAtOnceWhenNoWindowHasSetAStep)
{
    delegate.requestQuit();
    EXPECT_EQ(terminated.count(), 1);
    EXPECT_EQ(clock.started, 0);
}

TEST_F(Quit, EndsWhenTheStepFinishesAndStopsTheDeadline)
{
    setStep();
    delegate.requestQuit();
    EXPECT_EQ(step.runs, 1);
    EXPECT_EQ(clock.started, 1);
    EXPECT_EQ(terminated.count(), 0) << "the step is still saving";

    // Asked again (a second Ctrl+Q) while waiting: the same step keeps running.
    delegate.requestQuit();
    EXPECT_EQ(step.runs, 1);

    step.finish.release();
    ASSERT_TRUE(waitForTermination());
    EXPECT_TRUE(clock.cancelled);
    EXPECT_EQ(terminated.count(), 1);
}

TEST_F(Quit, EndsAtTheDeadlineWhileTheStepHangsAndAsksTheStepToStop)
{
    setStep();
    delegate.requestQuit();
    EXPECT_EQ(terminated.count(), 0);

    clock.passed.release();
    ASSERT_TRUE(waitForTermination());
    EXPECT_TRUE(step.askedToStop);

    // The step ending late does not end the application a second time.
    step.finish.release();
    // Lets queued work run, so that a second signal sent through the event loop would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated.count(), 1);
}

TEST_F(Quit, ALaterStepReplacesTheEarlierOne)
{
    ManualStep earlier;
    delegate.setBeforeQuit([&earlier](CancellationToken token) { return runStep(&earlier, std::move(token)); });
    setStep();
    delegate.requestQuit();
    EXPECT_EQ(earlier.runs, 0);
    EXPECT_EQ(step.runs, 1);
    step.finish.release();
    ASSERT_TRUE(waitForTermination());
}

} // namespace
