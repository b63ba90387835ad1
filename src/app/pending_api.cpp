// Routes whose handlers are not built yet answer like the catch-all: with the page.
#include "app/handlers.h"

namespace tarnovid::app {

}  // namespace tarnovid::app
