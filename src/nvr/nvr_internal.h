// Making a connection record with client options other than the defaults (tests use a
// short header limit).
//
// Thread-safety: as Nvr.
#pragma once

#include <memory>
#include <string>

#include "nvr/http.h"
#include "nvr/nvr.h"

namespace tarnovid {

std::shared_ptr<Nvr> newNvrWithOptions(const std::string& host, const std::string& port,
                                       const std::string& user, const std::string& pass, bool https,
                                       const http::ClientOptions& options);

}  // namespace tarnovid
