#ifndef TAMROVEX_INSTALLER_ROMDOWNLOAD_HPP
#define TAMROVEX_INSTALLER_ROMDOWNLOAD_HPP

#include "installer/InstallerFeedback.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The ROM package download with libcurl: the primary address, then the
// fallback. Progress, the fallback notice and Cancel go through an
// InstallerFeedback, so that no toolkit is needed here; the installer window
// is one such front end.

namespace Tamrovex {

  // Without data for this long a transfer is given up; it then fails like
  // any other attempt.
  const double defaultDownloadStallSeconds = 30.0;
  // Time allowed for connecting to a server.
  const long downloadConnectTimeoutSeconds = 30L;
  // Redirects followed in one attempt; one more fails it.
  const int downloadMaxRedirects = 5;

  // The stall time-out of a transfer: TAMROVEX_DOWNLOAD_STALL_SECONDS when
  // it is a number above 0 and at most 3600 with nothing after it (tests
  // shorten the time-out this way), else defaultDownloadStallSeconds.
  double getDownloadStallTimeoutSeconds();

  // What the two libcurl callbacks of one transfer share.
  struct DownloadContext {
    // the front end: progress, keeping it alive, Cancel
    InstallerFeedback *feedback;
    // the package bytes received so far
    std::vector<uint8_t> *buffer;
    // set when the transfer must stop
    bool abortDownload;
    // why the callbacks stopped it (a text that lives as long as the
    // program); null when they did not, or stopped it for Cancel
    const char *abortReason;
    // the current progress text, "Downloaded <bytes> bytes\n"
    char progressText[64];
    // Real time (seconds, a steady clock) at which the last data arrived;
    // the progress callback aborts a transfer that stays silent for too
    // long.
    double lastDataTime;
    double stallTimeoutSeconds;
  };

  // libcurl write function (context: a DownloadContext). Aborts (returns 0,
  // which makes libcurl end the transfer with an error) when the bytes
  // would exceed romPackageMaxSize, when abortDownload is set already, and
  // for an empty piece (abortReason tells the first two). Otherwise it reports
  // the new count through downloadProgress(), calls keepAlive(), and appends
  // the piece; Cancel seen there, or a std::exception from the front end,
  // aborts the transfer and clears the buffer.
  size_t curlRecvCallback(void *data, size_t size, size_t nmemb, void *context);

  // libcurl progress function (context: a DownloadContext), called about
  // once a second even while nothing arrives: calls keepAlive(), then ends
  // the transfer on Cancel (clearing the buffer) or after
  // stallTimeoutSeconds without data (abortReason "no data arrived for").
  // A std::exception from keepAlive() aborts too. Returns non-zero
  // to abort.
  int curlProgressCallback(void *context, long long dlTotal, long long dlNow,
                           long long ulTotal, long long ulNow);

  // Why a redirect from fromURL to toURL (absolute addresses) is not
  // followed: empty when it may be; else "redirect to 'ftp://h/x' refused:
  // only HTTP and HTTPS are followed" (any scheme but http and https, in
  // any letter case), or "redirect from HTTPS to HTTP refused
  // ('http://h/x')", so that a package asked for over HTTPS never comes
  // over plain HTTP.
  std::string downloadRedirectRefusal(const std::string& fromURL,
                                      const std::string& toURL);

  // Downloads the ROM package into package from getROMPackageURL(false),
  // and when that attempt fails for any reason but Cancel or a handle that
  // libcurl cannot make, from getROMPackageURL(true), after showing the
  // notice "Error downloading from <scheme://host of the primary>, trying
  // <scheme://host of the fallback> instead" with errorMessage(). An attempt
  // succeeds when the transfer ends without error or abort and brought at
  // least romPackageMinDownloadSize bytes (an HTTP error status fails it);
  // after each attempt downloadEnded() is called. An attempt follows up to
  // downloadMaxRedirects redirects (HTTP status 3xx with a Location), each
  // allowed by downloadRedirectRefusal; a refused one, or one more, fails
  // it. Returns the address the
  // package came from. Throws "Error initializing libcurl", "Error
  // initializing cURL download", "Error configuring cURL download" (the
  // fallback's set-up), "Download cancelled" (Cancel during either
  // attempt), or "Error downloading <address>: <reason>" for the last
  // address tried (a std::runtime_error, which owns its text). The reason is
  // libcurl's ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't
  // connect to server", "The requested URL returned error: 404") or the
  // attempt's own ("only 5 bytes received, a ROM package has at least
  // 100000", "more data than a ROM package holds", "no data arrived for
  // 30 s", a redirect refused), followed by " (HTTP status N)" when a server
  // answered, and by " after redirect to <address>" when the failing request
  // was not the first of the attempt. package is left empty or partly filled on
  // failure.
  std::string downloadROMPackage(std::vector<uint8_t>& package,
                                 InstallerFeedback& feedback);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_ROMDOWNLOAD_HPP
