// Tarnovid: serves its page on 127.0.0.1 and opens it in the browser; everything else is
// driven by the page's requests. The process ends through the watchdog, the quit
// request or a request of the system to end (app/lifetime.h).
//
// The only arguments it knows answer and end at once, before any server or browser:
// --version and --help (-h). Anything else is a usage error (exit status 2).
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/lifetime.h"
#include "app/server.h"
#include "platform/console.h"
#include "platform/harden.h"
#include "platform/shell.h"
#include "platform/signals.h"

namespace {

constexpr char kUsageLine[] = "Folosire: tarnovid [--version | --help]\n";
constexpr char kHelp[] =
    "\n"
    "Tarnovid descarca inregistrarile de pe NVR-uri (recordere video) si le salveaza ca\n"
    "fisiere MP4. Pornit fara optiuni, serveste pagina sa pe 127.0.0.1, scrie\n"
    "\"Deschid ADRESA\" si deschide pagina in browser; daca browserul nu se deschide,\n"
    "deschide de mana adresa scrisa.\n"
    "\n"
    "  --version   scrie versiunea programului si iese\n"
    "  -h, --help  scrie acest text si iese\n";

// Answers the arguments that end the program at once; returns -1 when it should serve.
int answerArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  // A windowed program started from a command line writes its answer there.
  tarnovid::platform::useParentConsole();
  const char* a = argv[1];
  if (argc == 2 && std::strcmp(a, "--version") == 0) {
    std::printf("Tarnovid %s\n", TARNOVID_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
    std::printf("%s%s", kUsageLine, kHelp);
    return 0;
  }
  if (argc > 2)
    std::fprintf(stderr, "tarnovid: prea multe argumente\n%s", kUsageLine);
  else
    std::fprintf(stderr, "tarnovid: argument necunoscut: %s\n%s", a, kUsageLine);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnovid;
  platform::hardenProcess();  // before anything loads a DLL
  if (int status = answerArguments(argc, argv); status >= 0) {
    std::fflush(stdout);
    return status;
  }
  // First, while this is the only thread (see platform/signals.h).
  platform::onEndRequest([] { app::endProgram(); });
  // Never destroyed: the process ends by _Exit with connection threads still running.
  auto* server = new app::Server();
  if (!server->open()) return 1;
  const std::string url = server->address();
  std::printf("Deschid %s\n", url.c_str());
  std::fflush(stdout);
  // The browser gets a page file that forwards to the address: an address on a command
  // line can be read by every user of the machine.
  app::removeAtExit(platform::openBrowserPrivately(url));
  std::thread([] { app::watchdog(); }).detach();
  server->serve();
  return 0;
}
