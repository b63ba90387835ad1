// Routes whose handlers are not built yet answer like the catch-all: with the page.
#include "app/handlers.h"

namespace tarnovid::app {

void handleConnect(const httplib::Request& q, httplib::Response& r) { handlePage(q, r); }
void handleRemoveNvr(const httplib::Request& q, httplib::Response& r) { handlePage(q, r); }
void handleConfig(const httplib::Request& q, httplib::Response& r) { handlePage(q, r); }

}  // namespace tarnovid::app
