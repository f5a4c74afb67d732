// Asks the user before an offered update is downloaded and installed, and says how a check ended.
#pragma once

class QWidget;
class Updates;

// The questions and answers are sheets of `window`.
void askUpdateConsentIn(QWidget *window, Updates &updates);
