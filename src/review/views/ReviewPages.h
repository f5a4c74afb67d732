// The review area's pages in the window: an open review, the list of all reviews, and the folder a new
// review starts from.
#pragma once

class ConnectionsStore;
class PageRegistry;
class UserDefaults;

// `connections` names the code hosts in the review list; `defaults` keeps the review page's view
// settings. Either may be null; both outlive the pages.
void registerReviewPages(PageRegistry &pages, ConnectionsStore *connections, UserDefaults *defaults);
