// The automation runner over the application's stores, whose chains start as the ticket page starts
// a chain by hand: the same steps, prompts and gates, the same brief and folder for a new tab. And the
// upkeep that drives it, made for each signed-in content of the window.
#pragma once

#include "automations/runner/AutomationRunner.h"

#include <QUuid>

#include <functional>

class MireloApp;
class QObject;

AutomationRunner automationRunner(MireloApp &mirelo);
// What the automation views call to read a list now; the reading goes on without them.
std::function<void(const QUuid &)> automationReadNow(MireloApp &mirelo);
// Makes the upkeep as a child of `content`, so that it lives as long as the content does.
std::function<QObject *(QObject *content)> automationsUpkeep(MireloApp &mirelo);
