#ifndef TAMROVEX_INSTALLER_ROMPACKAGEADDRESS_HPP
#define TAMROVEX_INSTALLER_ROMPACKAGEADDRESS_HPP

#include <string>

// Which ROM package download addresses are worth trying. The build's
// default addresses name hosts in the reserved domain "invalid", which can
// never be reached: they only stand in for the addresses a builder sets
// (TAMROVEX_ROM_URL, TAMROVEX_ROM_FALLBACK_URL, at build or at run time).

namespace Tamrovex {

  // Says that neither download address is set, and what to do instead (it
  // names the package file); the window shows it instead of trying hosts
  // that cannot exist. The text lives as long as the program.
  const char *noROMPackageAddressMessage();

  // True when url names no reachable host: it is empty, or its host name
  // is "invalid" or ends in ".invalid" (in any letter case, with or without
  // a final '.', a port or user information before it).
  bool isPlaceholderURL(const std::string& url);

  // The address of the first (fallback = false) or second download attempt,
  // from getROMPackageURL, leaving out placeholders: the primary address,
  // or the fallback address first when the primary one is a placeholder.
  // Empty when there is no such attempt: the second one is empty unless
  // both addresses are set, the first one when neither is.
  std::string romPackageDownloadURL(bool fallback);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_ROMPACKAGEADDRESS_HPP
