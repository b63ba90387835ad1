// The HTTP handlers, one per route; server.cpp holds the route table. Each runs on the
// thread of its connection, so several may run at once.
#pragma once

#include <httplib.h>

namespace tarnovid::app {

using Handler = void (*)(const httplib::Request&, httplib::Response&);

void handlePage(const httplib::Request&, httplib::Response&);        // page_api.cpp
void handleConnect(const httplib::Request&, httplib::Response&);     // nvr_api.cpp
void handleSearch(const httplib::Request&, httplib::Response&);      // search_api.cpp
void handleRemoveNvr(const httplib::Request&, httplib::Response&);   // nvr_api.cpp
void handleConfig(const httplib::Request&, httplib::Response&);      // nvr_api.cpp
void handlePickDir(const httplib::Request&, httplib::Response&);     // download_api.cpp
void handleDownload(const httplib::Request&, httplib::Response&);    // download_api.cpp
void handleStop(const httplib::Request&, httplib::Response&);        // progress_api.cpp
void handleProgress(const httplib::Request&, httplib::Response&);    // progress_api.cpp
void handleQuit(const httplib::Request&, httplib::Response&);        // lifetime_api.cpp
void handleOpenFolder(const httplib::Request&, httplib::Response&);  // download_api.cpp
void handlePing(const httplib::Request&, httplib::Response&);        // lifetime_api.cpp
void handleBye(const httplib::Request&, httplib::Response&);         // lifetime_api.cpp
void handleLive(const httplib::Request&, httplib::Response&);        // live_api.cpp
void handlePlay(const httplib::Request&, httplib::Response&);        // live_api.cpp

}  // namespace tarnovid::app
