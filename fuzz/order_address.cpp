// The address of a card's order file: the card text comes from the card
// reader and the files address from the settings, so neither may break out
// of the file name or crash the builder. Input: the files address, a NUL,
// then the card text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interfaces/brskhttp/mainOrderFetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string filesURL(in.substr(0, cut));
  const std::string card(cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1));
  const std::string address = brsk::OrderFileAddress(filesURL, card);
  // Everything the card adds lies between the files address and ".xml", and
  // none of it can start a path step, a query or a fragment.
  if (address.size() < filesURL.size() + 4 || address.compare(0, filesURL.size(), filesURL) != 0 ||
      address.compare(address.size() - 4, 4, ".xml") != 0)
    std::abort();
  const std::string_view added(address.data() + filesURL.size(), address.size() - filesURL.size() - 4);
  if (added.find_first_of("/?#\\ \r\n") != std::string_view::npos) std::abort();
  return 0;
}
