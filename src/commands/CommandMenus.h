// Puts the commands in a window's menu bar and answers their requests for windows.
#pragma once

class MireloCommands;
class QMainWindow;

void installCommandMenus(QMainWindow &window, MireloCommands &commands);
