// Holds back the work that a start can do without until the main window has drawn its first frame: the
// keyring, agent discovery's shell and the first requests wait until a person sees the window. It also
// tells when that held work, the start's own, has all ended.
#pragma once

#include "core/Async.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWindow;

class AfterFirstFrame : public QObject
{
    Q_OBJECT
public:
    using Step = std::function<QCoro::Task<>()>;

    // The held work goes this long after the window was shown even when no frame comes, as with a window
    // that starts minimised.
    static constexpr std::chrono::seconds limit{2};

    explicit AfterFirstFrame(std::chrono::milliseconds limit = AfterFirstFrame::limit, QObject *parent = nullptr);
    // What still waits is dropped: the window is gone.
    ~AfterFirstFrame() override;

    // Watches `window`, which was just shown, for its first frame; the limit counts from here.
    void watch(QWindow *window);
    bool drawn() const { return m_state->drawn.isReleased(); }

    // Runs `work` once the first frame is drawn, or at once after that.
    void run(std::function<void()> work);
    // The same step, begun only after the first frame; each call waits on its own.
    Step held(Step step) const;

    // Whether the first frame is drawn and no held step runs any longer; it stays so once it was.
    bool settled() const { return m_settled; }

Q_SIGNALS:
    void frameDrawn();
    // Once: the first frame is drawn and every held step begun so far has ended.
    void workSettled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State
    {
        Latch drawn;
        bool dropped = false;
        // Held steps begun and not ended, waiting ones included.
        int running = 0;
        // Told when the last running step ends; cleared when the gate goes.
        std::function<void()> idle;
    };

    static QCoro::Task<> afterDrawn(std::shared_ptr<State> state, Step step);
    void release();
    void settle();

    std::chrono::milliseconds m_limit;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QPointer<QWindow> m_window;
    bool m_pending = false;
    bool m_settled = false;
};
