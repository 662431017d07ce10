/*
 * Decides which download addresses are tried and in which order. Each address from
 * getROMPackageURL is reduced to its bare host name, which is compared with the reserved domain;
 * romPackageDownloadURL then moves a lone usable address to the first attempt.
 */
#include "installer/ROMPackageAddress.hpp"

#include "installer/ROMPackage.hpp"

#include <cctype>

namespace Tamrovex {

  const char *noROMPackageAddressMessage()
  {
    // Built at the first call and kept, so the returned pointer stays valid.
    static const std::string text =
        std::string("No download address is configured for the ROM package "
                    "(this build has only placeholder addresses): put ")
        + romPackageFileName
        + " into the roms directory, or set TAMROVEX_ROM_URL to the "
          "address to download it from";
    return text.c_str();
  }

  namespace {

    const std::string placeholderDomain = "invalid";

    // The host name of "scheme://user@host:port/path?query", lower case.
    std::string hostName(const std::string& url)
    {
      std::string host = getURLSchemeAndHost(url);
      size_t start = host.find("://");
      host.erase(0, start == std::string::npos ? 0 : start + 3);
      size_t at = host.rfind('@');
      if (at != std::string::npos)
        host.erase(0, at + 1);
      size_t colon = host.find(':');
      if (colon != std::string::npos)
        host.erase(colon);
      if (!host.empty() && host.back() == '.')
        host.pop_back();
      for (char& c : host)
        c = char(std::tolower((unsigned char) c));
      return host;
    }

  }  // namespace

  bool isPlaceholderURL(const std::string& url)
  {
    std::string host = hostName(url);
    if (url.empty() || host == placeholderDomain)
      return true;
    // The leading dot keeps a host such as "notinvalid" usable. The size test also stops the
    // subtraction below from wrapping for short names.
    std::string suffix = "." + placeholderDomain;
    return host.size() > suffix.size()
           && host.compare(host.size() - suffix.size(), suffix.size(), suffix)
                  == 0;
  }

  std::string romPackageDownloadURL(bool fallback)
  {
    std::string primaryURL = getROMPackageURL(false);
    std::string fallbackURL = getROMPackageURL(true);
    bool hasPrimary = !isPlaceholderURL(primaryURL);
    bool hasFallback = !isPlaceholderURL(fallbackURL);
    // With one usable address the second attempt is empty, so the same address is not tried twice.
    if (fallback)
      return (hasPrimary && hasFallback) ? fallbackURL : std::string();
    if (hasPrimary)
      return primaryURL;
    return hasFallback ? fallbackURL : std::string();
  }

}  // namespace Tamrovex
