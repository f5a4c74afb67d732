// Periodic work that only matters on screen: a page's relative times, a pane's status line.
#pragma once

class QWidget;
class TimetableTimer;

// Runs `timer` while `widget` is shown: started when it shows, stopped when it, or a window or page
// that holds it, is hidden.
void runWhileShown(QWidget *widget, TimetableTimer *timer);
