// Serves the order documents of one folder under a path prefix: GET
// <prefix><name> answers the file <folder>/<name>, DELETE removes it. A name
// that is not a plain file name of the folder (after the URL's decoding) is
// not found, so no request reaches outside the folder.
#pragma once

#include <filesystem>
#include <string>

#include "orderweb/WebServer.h"

namespace orderweb {

void ServeOrderFolder(TWebServer& server, const std::string& prefix, const std::filesystem::path& folder,
                      bool allowDelete);

}  // namespace orderweb
