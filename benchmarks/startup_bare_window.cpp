// The yardstick of scripts/startup-time.sh: a bare Qt window of the main window's default size, which
// logs its start-up as Mirelo does under the mirelo.startup category (the clock reading main began at,
// and each drawn frame), so that both are measured the same way on the same display.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class FrameMarks : public QObject
{
public:
    FrameMarks(const QElapsedTimer &sinceStart, QWindow *window)
        : QObject(window)
        , m_sinceStart(sinceStart)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool frame = event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
        if (frame && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                std::fprintf(stderr, "mirelo.startup: %s at %lld ms\n", m_drawn++ == 0 ? "first frame drawn" : "frame drawn",
                             static_cast<long long>(m_sinceStart.elapsed()));
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_sinceStart;
    bool m_pending = false;
    int m_drawn = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    std::fprintf(stderr, "mirelo.startup: main entered at clock %lld ms\n",
                 static_cast<long long>(sinceStart.msecsSinceReference()));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1400, 880);
    window.show();
    new FrameMarks(sinceStart, window.windowHandle());
    return app.exec();
}
