/*
 * Adds a GET route, and on request a DELETE route, that map the rest of the path after a prefix to
 * a file in one folder. Both handlers take the name from the pattern's capture and answer 404
 * unless PlainFileName accepts it and the file operation succeeds.
 */
#include "orderweb/OrderFolder.h"

#include <fstream>
#include <sstream>

namespace orderweb {
namespace {

bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The prefix becomes part of a regular expression, so its special characters must match literally:
// "/v1.0/" becomes "/v1\.0/", where a bare dot would match any character.
std::string RegexEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void ServeOrderFolder(TWebServer& server, const std::string& prefix, const std::filesystem::path& folder,
                      bool allowDelete) {
  // The capture also accepts slashes, so the pattern alone does not limit a request to one path
  // component; PlainFileName does that in each handler.
  std::string pattern = RegexEscape(prefix) + "(.+)";
  // The folder is captured by value because the handler runs long after this function has
  // returned.
  server.Routes().Get(pattern, [folder](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::filesystem::path file = folder / name;
    std::error_code ec;
    if (!PlainFileName(name) || !std::filesystem::is_regular_file(file, ec)) {
      res.status = 404;
      res.set_content("No such order", "text/plain");
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    res.set_content(body.str(), "text/xml");
  });
  if (!allowDelete) return;
  server.Routes().Delete(pattern, [folder](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::error_code ec;
    if (!PlainFileName(name) || !std::filesystem::remove(folder / name, ec)) {
      res.status = 404;
      return;
    }
    res.status = 204;
  });
}

}  // namespace orderweb
