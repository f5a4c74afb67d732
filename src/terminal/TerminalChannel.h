// A program on a pseudo-terminal together with the emulator that its output feeds, owned by
// something that outlives any one view of it (an agent session keeps its terminal while the user
// visits other pages). A view attaches to it to draw the emulator and type into the program; when
// the view goes, the program and everything it has drawn stay.
#pragma once

#include "terminal/TerminalEmulator.h"

#include <QByteArray>
#include <QObject>

#include <sys/ioctl.h>

class TerminalChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TerminalChannel() override;

    virtual TerminalEmulator &emulator() = 0;
    // Whether the program runs and was not asked to stop: only then does input reach it.
    virtual bool isRunning() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Tells the program its new window size; the view has already resized the emulator.
    virtual void resizeProgram(struct winsize size) = 0;

Q_SIGNALS:
    // The emulator took in more of the program's output.
    void outputArrived();
    // The program ended or was asked to stop.
    void runningChanged();
};
