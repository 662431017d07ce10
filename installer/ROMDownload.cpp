/*
 * Fetches the ROM package over HTTP or HTTPS into a byte vector, from a primary address and, if
 * that transfer fails, from a fallback. Each attempt owns one libcurl handle and one
 * DownloadContext, through which the two callbacks and the attempt share the buffer, the time of
 * the last data and the abort state. The callbacks also keep the front end running and end a
 * transfer on Cancel, on a stall or on too much data. Redirects are followed here, one request at
 * a time, so that each target can be checked before it is asked.
 */
#include "installer/ROMDownload.hpp"

#include "common/Exception.hpp"
#include "common/Helpers.hpp"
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

    // Upper limit for the environment setting; a larger value is ignored, not reduced to this one.
    const double maxStallTimeoutSeconds = 3600.0;

    // Why the callbacks stopped a transfer.
    const char *const stalledReason = "no data arrived for";
    // failureReason() recognizes stalledReason by its address, so abortReason has to be set from
    // these constants, not from a literal with the same text.
    const char *const tooLongReason = "more data than a ROM package holds";

    // After the primary address, setupFailed and transferFailed lead on to the fallback, while
    // cancelled and noHandle end the download.
    enum class AttemptResult {
      done,
      cancelled,
      noHandle,
      setupFailed,
      transferFailed
    };

    // The steady clock is not moved by changes of the system time; only differences between two
    // results have a meaning.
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
        // When this throws, the destructor does not run, so a failed initialization is not
        // followed by a cleanup.
        if (curl_global_init(CURL_GLOBAL_ALL) != 0)
          throw Exception("Error initializing libcurl");
      }
      // A copy would call curl_global_cleanup() a second time for one initialization.
      CurlGlobal(const CurlGlobal&) = delete;
      CurlGlobal& operator=(const CurlGlobal&) = delete;
      ~CurlGlobal()
      {
        curl_global_cleanup();
      }
    };

    // Options that stay the same for every request of an attempt; errorText
    // (CURL_ERROR_SIZE bytes) receives libcurl's reason of a failure.
    bool configureTransfer(CURL *h, DownloadContext& ctx, char *errorText)
    {
      // The chain stops at the first refused option. CURLOPT_FOLLOWLOCATION is left off, so a
      // redirect comes back as an ordinary answer for followRedirects(). libcurl keeps the
      // pointers to ctx and errorText, so both must outlive the handle. Without CURLOPT_NOPROGRESS
      // set to 0 the progress callback, and with it the stall check, would not run.
      return curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &curlRecvCallback)
                 == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_WRITEDATA, (void *) &ctx)
                    == CURLE_OK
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
             && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
             && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
    }

    std::string lowerCaseScheme(const std::string& url)
    {
      size_t colon = url.find("://");
      std::string scheme(url.substr(0, colon == std::string::npos ? 0 : colon));
      stringToLowerCase(scheme);
      return scheme;
    }

    // What one request of an attempt gave.
    struct RequestOutcome {
      CURLcode code;
      long httpStatus;         // 0: no server answered
      std::string redirectTo;  // empty: the answer is no redirect
    };

    RequestOutcome performRequest(CURL *h, const std::string& url,
                                  DownloadContext& ctx, char *errorText)
    {
      RequestOutcome r{ CURLE_OK, 0L, std::string() };
      // The handle, buffer and error text are reused for each redirect, so what the previous
      // request left is removed first; otherwise the body of a redirect answer would stand in
      // front of the package.
      errorText[0] = '\0';
      ctx.buffer->clear();
      // The stall time starts with the request, so connecting and waiting for the first byte count
      // towards it.
      ctx.lastDataTime = steadySeconds();
      r.code = curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      if (r.code != CURLE_OK)
        return r;
      r.code = curl_easy_perform(h);
      // Asked after a failure too: with CURLOPT_FAILONERROR a 404 ends as an error, and its status
      // is wanted for the message.
      if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.httpStatus)
          != CURLE_OK)
        r.httpStatus = 0L;
      char *next = nullptr;
      if (r.code == CURLE_OK && r.httpStatus >= 300L && r.httpStatus < 400L
          && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK
          && next) {
        // The text behind next belongs to the handle, so it is copied before the handle is used
        // again.
        r.redirectTo = next;
      }
      return r;
    }

    // Why a finished request brought no package, without the status.
    std::string failureReason(const RequestOutcome& r,
                              const DownloadContext& ctx, const char *errorText)
    {
      // abortReason is tested before the libcurl code, because a callback that stops a transfer
      // also makes libcurl report a general error that would hide the cause.
      if (ctx.abortReason == stalledReason) {
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), " %g s",
                      ctx.stallTimeoutSeconds);
        return stalledReason + std::string(seconds);
      }
      if (ctx.abortReason)
        return ctx.abortReason;
      if (r.code != CURLE_OK)
        return (errorText[0] != '\0' ? std::string(errorText)
                                     : curl_easy_strerror(r.code));
      // Reached when libcurl reports success and no callback gave a reason: the answer was
      // complete but too short.
      return "only " + std::to_string(ctx.buffer->size())
             + " bytes received, a ROM package has at least "
             + std::to_string(romPackageMinDownloadSize);
    }

    // Requests current and follows its redirects (downloadMaxRedirects at
    // the most, each allowed by downloadRedirectRefusal); current ends as
    // the address asked last, and refusal, when not empty, says why the
    // redirect of the last answer was not followed.
    RequestOutcome followRedirects(CURL *h, std::string& current,
                                   DownloadContext& ctx, char *errorText,
                                   std::string& refusal)
    {
      RequestOutcome r = performRequest(h, current, ctx, errorText);
      for (int redirects = 0; !r.redirectTo.empty() && refusal.empty();
           redirects++) {
        // redirects counts those already followed. With a limit of 2, the first request and two
        // more are made, and a third redirect sets refusal, which ends the loop. A failed request
        // leaves redirectTo empty and ends it as well.
        refusal = downloadRedirectRefusal(current, r.redirectTo);
        if (refusal.empty() && redirects == downloadMaxRedirects)
          refusal = "more than " + std::to_string(downloadMaxRedirects)
                    + " redirects";
        if (refusal.empty()) {
          current = r.redirectTo;
          r = performRequest(h, current, ctx, errorText);
        }
      }
      return r;
    }

    // One attempt from url into package, following redirects; failure gets
    // the reason of a failed transfer.
    AttemptResult downloadAttempt(std::vector<uint8_t>& package,
                                  const std::string& url,
                                  InstallerFeedback& feedback,
                                  std::string& failure)
    {
      DownloadContext ctx;
      ctx.feedback = &feedback;
      ctx.buffer = &package;
      ctx.abortDownload = false;
      ctx.abortReason = nullptr;
      ctx.progressText[0] = '\0';
      ctx.stallTimeoutSeconds = getDownloadStallTimeoutSeconds();
      ctx.lastDataTime = steadySeconds();
      char errorText[CURL_ERROR_SIZE] = "";
      // Declared after ctx and errorText and therefore destroyed before them, on every return
      // path, as libcurl still holds pointers to both.
      std::unique_ptr<CURL, void (*)(CURL *)> h(curl_easy_init(),
                                                &curl_easy_cleanup);
      if (!h)
        return AttemptResult::noHandle;
      if (!configureTransfer(h.get(), ctx, errorText)) {
        failure = "libcurl refused the transfer's options";
        return AttemptResult::setupFailed;
      }
      std::string current(url);
      std::string refusal;
      RequestOutcome r =
          followRedirects(h.get(), current, ctx, errorText, refusal);
      feedback.downloadEnded();
      // The size test keeps a short page sent with a success status from passing as a package. A
      // complete package wins over a Cancel pressed at the last moment, as that is asked only
      // below.
      if (refusal.empty() && r.code == CURLE_OK && !ctx.abortDownload
          && package.size() >= romPackageMinDownloadSize) {
        return AttemptResult::done;
      }
      if (feedback.isCancelRequested())
        return AttemptResult::cancelled;
      failure = (refusal.empty() ? failureReason(r, ctx, errorText) : refusal);
      // The parts add up to, for example, "<reason> (HTTP status 404) after redirect to
      // <address>".
      if (r.httpStatus != 0L)
        failure += " (HTTP status " + std::to_string(r.httpStatus) + ")";
      if (current != url)
        failure += " after redirect to " + current;
      return AttemptResult::transferFailed;
    }

  }  // namespace

  double getDownloadStallTimeoutSeconds()
  {
    const char *s = std::getenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
    if (s && s[0] != '\0') {
      char *endp = nullptr;
      double t = std::strtod(s, &endp);
      // The whole text must be a number: "0.5" is taken, while "30s", "0", "-1" and "7200" give
      // the default. A NaN fails the comparisons too.
      if (endp && *endp == '\0' && t > 0.0 && t <= maxStallTimeoutSeconds)
        return t;
    }
    return defaultDownloadStallSeconds;
  }

  size_t curlRecvCallback(void *data, size_t size, size_t nmemb, void *context)
  {
    DownloadContext& ctx = *(static_cast<DownloadContext *>(context));
    size_t n = size * nmemb;
    // Tested before the piece is added, so the buffer never grows beyond romPackageMaxSize;
    // exactly that size is still accepted.
    if (ctx.buffer->size() + n > romPackageMaxSize) {
      ctx.abortDownload = true;
      ctx.abortReason = tooLongReason;
    }
    // Returning fewer bytes than were delivered makes libcurl end the transfer with a write error.
    if (n == 0 || ctx.abortDownload)
      return 0;
    // An exception must not pass through libcurl's C code, so it becomes an aborted transfer here.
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
      // Set after the front end has had its turn, so time spent in keepAlive() for this piece does
      // not count as a stall.
      ctx.lastDataTime = steadySeconds();
      return n;
    }
    catch (std::exception&) {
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
    // A nonzero result makes libcurl abort the transfer.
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
      // Checked only without a Cancel, so a cancelled transfer gets no stall reason.
      ctx.abortDownload = true;
      ctx.abortReason = stalledReason;
    }
    return (ctx.abortDownload ? 1 : 0);
  }

  std::string downloadRedirectRefusal(const std::string& fromURL,
                                      const std::string& toURL)
  {
    std::string to = lowerCaseScheme(toURL);
    if (to != "http" && to != "https")
      return "redirect to '" + toURL
             + "' refused: only HTTP and HTTPS are followed";
    // HTTP to HTTPS is allowed, as is staying with the same scheme; only the step down to an
    // unencrypted connection is refused.
    if (lowerCaseScheme(fromURL) == "https" && to == "http")
      return "redirect from HTTPS to HTTP refused ('" + toURL + "')";
    return std::string();
  }

  std::string downloadROMPackage(std::vector<uint8_t>& package,
                                 InstallerFeedback& feedback)
  {
    // Placeholder addresses (the build's defaults) are not tried.
    std::string primaryURL = romPackageDownloadURL(false);
    std::string fallbackURL = romPackageDownloadURL(true);
    if (primaryURL.empty())
      throw Exception(noROMPackageAddressMessage());
    // Created once an address is known and kept for both attempts, whose handles are gone before
    // the global cleanup.
    CurlGlobal curl;
    std::string failure;
    AttemptResult result =
        downloadAttempt(package, primaryURL, feedback, failure);
    // The result is the configured address, even when redirects led elsewhere.
    if (result == AttemptResult::done)
      return primaryURL;
    if (result == AttemptResult::cancelled)
      throw Exception("Download cancelled");
    if (result == AttemptResult::noHandle)
      throw Exception("Error initializing cURL download");
    if (fallbackURL.empty())
      throw std::runtime_error("Error downloading " + primaryURL + ": "
                               + failure);
    std::string notice = "Error downloading from "
                         + getURLSchemeAndHost(primaryURL) + ", trying "
                         + getURLSchemeAndHost(fallbackURL) + " instead";
    // Shown before the second attempt starts; that attempt replaces failure, so a final error
    // gives the fallback's reason alone.
    feedback.errorMessage(notice.c_str());
    switch (downloadAttempt(package, fallbackURL, feedback, failure)) {
    case AttemptResult::done:
      return fallbackURL;
    case AttemptResult::cancelled:
      throw Exception("Download cancelled");
    case AttemptResult::noHandle:
      throw Exception("Error initializing cURL download");
    // For the primary address this case goes through the failure text instead.
    case AttemptResult::setupFailed:
      throw Exception("Error configuring cURL download");
    default:
      break;
    }
    throw std::runtime_error("Error downloading " + fallbackURL + ": "
                             + failure);
  }

}  // namespace Tamrovex
