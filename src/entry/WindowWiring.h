// The pages the window shows and the services they share, over the application's stores: one wiring
// for the program and for the tests that drive its window.
#pragma once

#include "navigation/pages/PageRegistry.h"
#include "shell/WindowServices.h"

class AfterFirstFrame;
class MembersStore;
class MireloApp;
class StoreNavigation;
class UserDefaults;

struct WindowParts {
    WindowServices services;
    PageRegistry pages;
};

// The services leave out what belongs to the program alone: the settings window, the search and the
// menus.
WindowParts applicationWindowParts(MireloApp &mirelo, StoreNavigation &navigation, UserDefaults &defaults,
                                   MembersStore &members);

// The same services whose first loads (agent discovery, the vaults, the connections, the reviews in
// progress and those left open) begin only once the window has drawn its first frame.
WindowServices heldUntilFirstFrame(const AfterFirstFrame &firstFrame, WindowServices services);
