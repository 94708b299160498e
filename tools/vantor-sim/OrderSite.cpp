/*
 * Copies the regular files of an order folder into a working folder and serves that copy through a
 * web server with Basic authentication. Construction does all the setup and ends with the server
 * listening; deletions and Republish then change only the copy.
 */
#include "OrderSite.h"

#include <stdexcept>

#include "orderweb/OrderFolder.h"

namespace vantorsim {

TOrderSite::TOrderSite(const TOrderSiteOptions& options, std::function<void(const std::string&)> say) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(options.Folder))
    throw std::runtime_error("order folder not found: " + options.Folder.string());
  FServed = options.WorkDir / "orders";
  fs::create_directories(FServed);
  for (const auto& entry : fs::directory_iterator(options.Folder))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), FServed / entry.path().filename(), fs::copy_options::overwrite_existing);

  // This relies on the work folder existing, which creating its "orders" subfolder above has
  // ensured.
  if (options.Https) FCertificate = orderweb::MakeSelfSignedCertificate(options.WorkDir.string(), "order-server");
  FServer = std::make_unique<orderweb::TWebServer>(options.Https ? &FCertificate : nullptr);
  // Credentials, routes and listener are all in place before Start, since requests can arrive as
  // soon as it runs.
  FServer->RequireAuth(orderweb::TAuth::Basic, options.Username, options.Password);
  orderweb::ServeOrderFolder(*FServer, "/orders/", FServed, true);
  // The callback is copied into the listener and runs on the server's threads, so it must cope
  // with being called from there.
  FServer->SetListener([say](const orderweb::TRequestRecord& r, int status) {
    say(r.Method + " " + r.Target + " -> " + std::to_string(status) +
        (r.Authorization.empty() ? "  (no credentials: challenge sent)" : ""));
  });
  FServer->Start(options.Port);
}

TOrderSite::~TOrderSite() { Stop(); }

void TOrderSite::Stop() {
  if (FServer) FServer->Stop();
}

bool TOrderSite::Republish(const std::string& name, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Names with a separator are refused, so both paths stay direct children of their folders. The
  // error_code overloads make a missing file or a failed copy return false instead of throwing.
  if (name.find_first_of("/\\") != std::string::npos || !fs::is_regular_file(folder / name, ec)) return false;
  return fs::copy_file(folder / name, FServed / name, fs::copy_options::overwrite_existing, ec);
}

std::string TOrderSite::FilesURL() const { return FServer->BaseUrl() + "/orders/"; }

}  // namespace vantorsim
