// The page the window shows with nothing else to show: the welcome, which starts a review from the
// example, a chosen or dropped folder, or a code host to connect.
#pragma once

class ConnectionsStore;
class PageRegistry;

// Registers the welcome page; it offers a code host to connect while `connections`, which may be null,
// has none connected.
void registerWelcomePage(PageRegistry &pages, ConnectionsStore *connections);
