/*
 * Fetches the ROM package into memory in at most two transfers. downloadROMPackage picks the
 * addresses and turns each AttemptResult into a returned address, a second attempt or an
 * exception. An attempt blocks in libcurl, whose two callbacks share one DownloadContext: the
 * write callback fills the buffer and restarts the stall clock, while the progress callback
 * watches that clock and Cancel. Either one stops the transfer by setting abortDownload and
 * returning the value that libcurl takes as an abort.
 */
#include "installer/ROMDownload.hpp"

#include "common/Exception.hpp"
#include "installer/ROMPackage.hpp"
#include "installer/ROMPackageAddress.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

namespace Tamrovex {

  namespace {

    const double maxStallTimeoutSeconds = 3600.0;

    // On the primary address, setupFailed and transferFailed lead on to the fallback; cancelled
    // and noHandle end the download at once.
    enum class AttemptResult {
      done,
      cancelled,
      noHandle,
      setupFailed,
      transferFailed
    };

    // A steady clock ignores changes of the system time, so they cannot trigger or delay the stall
    // time-out. Only differences between two of these values have a meaning.
    double steadySeconds()
    {
      return std::chrono::duration<double>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    }

    // libcurl's global state for the length of one download.
    class CurlGlobal {
     public:
      CurlGlobal()
      {
        // When this throws, the destructor does not run, so curl_global_cleanup is called only
        // after a successful initialisation.
        if (curl_global_init(CURL_GLOBAL_ALL) != 0)
          throw Exception("Error initializing libcurl");
      }
      CurlGlobal(const CurlGlobal&) = delete;
      CurlGlobal& operator=(const CurlGlobal&) = delete;
      ~CurlGlobal()
      {
        curl_global_cleanup();
      }
    };

    // The chain stops at the first option that libcurl refuses, and the caller then starts no
    // transfer. The handle keeps a pointer to ctx, which must therefore outlive the transfer.
    // Without NOPROGRESS set to 0, libcurl would not call the progress function, and stalls would
    // go unnoticed.
    bool configureTransfer(CURL *h, const std::string& url,
                           DownloadContext& ctx)
    {
      return curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &curlRecvCallback)
                 == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_WRITEDATA, (void *) &ctx)
                    == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK
             // an HTTP error status is a failed attempt, not a package
             && curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT,
                                 downloadConnectTimeoutSeconds)
                    == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION,
                                 &curlProgressCallback)
                    == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_XFERINFODATA, (void *) &ctx)
                    == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }

    // One transfer from url into package.
    AttemptResult downloadAttempt(std::vector<uint8_t>& package,
                                  const std::string& url,
                                  InstallerFeedback& feedback)
    {
      DownloadContext ctx;
      ctx.feedback = &feedback;
      ctx.buffer = &package;
      ctx.abortDownload = false;
      ctx.progressText[0] = '\0';
      ctx.stallTimeoutSeconds = getDownloadStallTimeoutSeconds();
      // The stall clock starts before connecting, so a stall time-out shorter than
      // downloadConnectTimeoutSeconds also cuts short the wait for a connection.
      ctx.lastDataTime = steadySeconds();
      std::unique_ptr<CURL, void (*)(CURL *)> h(curl_easy_init(),
                                                &curl_easy_cleanup);
      if (!h)
        return AttemptResult::noHandle;
      if (!configureTransfer(h.get(), url, ctx))
        return AttemptResult::setupFailed;
      package.clear();
      CURLcode res = curl_easy_perform(h.get());
      feedback.downloadEnded();
      // A transfer can end without error and still bring too little to be a package: 99999 bytes
      // fail here, 100000 pass.
      if (res == CURLE_OK && !ctx.abortDownload
          && package.size() >= romPackageMinDownloadSize) {
        return AttemptResult::done;
      }
      if (feedback.isCancelRequested())
        return AttemptResult::cancelled;
      return AttemptResult::transferFailed;
    }

  }  // namespace

  double getDownloadStallTimeoutSeconds()
  {
    const char *s = std::getenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
    if (s && s[0] != '\0') {
      char *endp = nullptr;
      double t = std::strtod(s, &endp);
      // "5" gives 5.0. "5s" leaves the s unread and "3601" is above the limit, so both give the
      // default of 30.0; nothing is clamped. "nan" fails t > 0.0, as any ordered comparison with
      // it is false.
      if (endp && *endp == '\0' && t > 0.0 && t <= maxStallTimeoutSeconds)
        return t;
    }
    return defaultDownloadStallSeconds;
  }

  size_t curlRecvCallback(void *data, size_t size, size_t nmemb, void *context)
  {
    DownloadContext& ctx = *(static_cast<DownloadContext *>(context));
    size_t n = size * nmemb;
    // Tested before appending, so the buffer never grows past the limit: with 1040000 bytes held,
    // a piece of 16384 would make 1056384, which is above 1048576.
    if (ctx.buffer->size() + n > romPackageMaxSize)
      ctx.abortDownload = true;
    if (n == 0 || ctx.abortDownload)
      return 0;
    try {
      std::snprintf(ctx.progressText, sizeof(ctx.progressText),
                    "Downloaded %lu bytes\n",
                    (unsigned long) (ctx.buffer->size() + n));
      ctx.feedback->downloadProgress(ctx.progressText);
      ctx.feedback->keepAlive();
      if (ctx.feedback->isCancelRequested()) {
        ctx.abortDownload = true;
        ctx.buffer->clear();
        return 0;
      }
      const uint8_t *p = static_cast<const uint8_t *>(data);
      ctx.buffer->insert(ctx.buffer->end(), p, p + n);
      ctx.lastDataTime = steadySeconds();
      return n;
    }
    catch (std::exception&) {
      // No exception may pass through libcurl's C code, so one from the front end, or from a
      // failed allocation in insert, becomes an abort here.
      ctx.abortDownload = true;
      ctx.buffer->clear();
    }
    return 0;
  }

  int curlProgressCallback(void *context, long long dlTotal, long long dlNow,
                           long long ulTotal, long long ulNow)
  {
    (void) dlTotal;
    (void) dlNow;
    (void) ulTotal;
    (void) ulNow;
    DownloadContext& ctx = *(static_cast<DownloadContext *>(context));
    if (ctx.abortDownload)
      return 1;
    try {
      // libcurl calls this about once a second even while nothing arrives,
      // so the front end and its Cancel stay alive during a stall.
      ctx.feedback->keepAlive();
    }
    catch (std::exception&) {
      ctx.abortDownload = true;
    }
    if (ctx.feedback->isCancelRequested()) {
      ctx.abortDownload = true;
      ctx.buffer->clear();
    }
    else if ((steadySeconds() - ctx.lastDataTime) >= ctx.stallTimeoutSeconds) {
      ctx.abortDownload = true;
    }
    return (ctx.abortDownload ? 1 : 0);
  }

  std::string downloadROMPackage(std::vector<uint8_t>& package,
                                 InstallerFeedback& feedback)
  {
    // Placeholder addresses (the build's defaults) are not tried.
    std::string primaryURL = romPackageDownloadURL(false);
    std::string fallbackURL = romPackageDownloadURL(true);
    if (primaryURL.empty())
      throw Exception(noROMPackageAddressMessage());
    // Made after the address check and kept for both attempts. Each attempt frees its handle
    // before it returns, so the global cleanup comes last.
    CurlGlobal curl;
    AttemptResult result = downloadAttempt(package, primaryURL, feedback);
    if (result == AttemptResult::done)
      return primaryURL;
    if (result == AttemptResult::cancelled)
      throw Exception("Download cancelled");
    // The fallback would need a handle too, so it is not tried. A primary attempt that ended in
    // setupFailed goes on to the fallback below.
    if (result == AttemptResult::noHandle)
      throw Exception("Error initializing cURL download");
    if (fallbackURL.empty())
      throw std::runtime_error("Error downloading " + primaryURL);
    std::string notice = "Error downloading from "
                         + getURLSchemeAndHost(primaryURL) + ", trying "
                         + getURLSchemeAndHost(fallbackURL) + " instead";
    feedback.errorMessage(notice.c_str());
    switch (downloadAttempt(package, fallbackURL, feedback)) {
    case AttemptResult::done:
      return fallbackURL;
    case AttemptResult::cancelled:
      throw Exception("Download cancelled");
    case AttemptResult::noHandle:
      throw Exception("Error initializing cURL download");
    case AttemptResult::setupFailed:
      throw Exception("Error configuring cURL download");
    default:
      break;
    }
    throw std::runtime_error("Error downloading " + fallbackURL);
  }

}  // namespace Tamrovex
