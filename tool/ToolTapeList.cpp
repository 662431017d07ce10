// tape list: the files of tape images with their places in the signal.

#include "tool/ToolTapeList.hpp"

#include "tapecodec/TapeRescueReader.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"
#include "tool/ToolTapeJson.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace Tamrovex {

  static void printSeconds(double t)
  {
    std::printf("%.3f s", t);
  }

  // One line per note, under the file (or the image) it belongs to.
  static void printNotes(const std::vector<TapeFileNote>& notes)
  {
    for (const TapeFileNote& note : notes) {
      std::printf("      note");
      if (note.timeSeconds >= 0.0) {
        std::printf(" at ");
        printSeconds(note.timeSeconds);
      }
      std::printf(": %s\n", note.text.c_str());
    }
  }

  // The second reader's figures for one image, on one line of the standard
  // error stream (the form is given at ToolTapeListOptions).
  static void printRescueStats(const std::string& image,
                               const TapeRescueStats& s)
  {
    char line[320];
    std::snprintf(line, sizeof(line),
                  "stretches=%llu recovered=%llu damaged-blocks=%llu "
                  "candidates=%llu blocks-accepted=%llu samples=%llu "
                  "skipped=%llu blocks-turned=%llu",
                  (unsigned long long) s.stretchesTried,
                  (unsigned long long) s.chunksRecovered,
                  (unsigned long long) s.damagedBlocksTried,
                  (unsigned long long) s.candidatesTried,
                  (unsigned long long) s.blocksAccepted,
                  (unsigned long long) s.samplesRead,
                  (unsigned long long) s.stretchesSkipped,
                  (unsigned long long) s.blocksTurned);
    toolPrintMessage("stats: ", image + ": " + line);
  }

  // What a file's first line says of the second reader: nothing for a file
  // read directly.
  static const char *recoveryMark(const TapeFile& f)
  {
    if (!f.isRecovered)
      return "";
    return (toolIsDamaged(f) ? "  partly recovered" : "  recovered");
  }

  // The lines of file number of a tape's list: name, size and marks, then
  // where its chunks lie, then its notes.
  static void printListedFile(int number, const TapeFile& f)
  {
    std::printf("%4d  %-28s %8lu bytes%s%s%s\n", number,
                f.getFileName().c_str(), (unsigned long) f.fileData.size(),
                (f.hasErrors ? "  errors" : ""),
                (f.isComplete ? "" : "  incomplete"), recoveryMark(f));
    std::printf("      header ");
    if (f.headerTime >= 0.0)
      printSeconds(f.headerTime);
    else
      std::printf("none");
    std::printf(", data%s", (f.dataChunkTimes.empty() ? " none" : ""));
    for (size_t k = 0; k < f.dataChunkTimes.size(); k++) {
      std::printf("%s", (k == 0 ? " " : ", "));
      printSeconds(f.dataChunkTimes[k]);
    }
    if (f.errorTime >= 0.0) {
      std::printf(", failed at ");
      printSeconds(f.errorTime);
    }
    std::printf("\n");
    printNotes(f.notes);
  }

  // The standard input copied into a temporary file, for the readers,
  // which open images by name and seek in them. The file is made in TMPDIR
  // (else /tmp) and unlinked at once, so that nothing is left behind
  // however the program ends; the readers open it as /proc/self/fd/N, which
  // opens the file itself again, with a position of its own.
  class SpooledStandardInput {
   public:
    SpooledStandardInput()
      : fd_(-1)
    {
      const char *tmp = std::getenv("TMPDIR");
      std::string name(tmp && tmp[0] != '\0' ? tmp : "/tmp");
      name += "/tamrovex-tool-stdin-XXXXXX";
      fd_ = mkstemp(&name[0]);
      if (fd_ < 0)
        throw ToolFileError(toolInputLabel("-"),
                            "cannot make a temporary file for it", errno);
      (void) unlink(name.c_str());
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      try {
        copyStandardInput_();
      }
      catch (...) {
        close(fd_);
        throw;
      }
    }
    SpooledStandardInput(const SpooledStandardInput&) = delete;
    SpooledStandardInput& operator=(const SpooledStandardInput&) = delete;
    ~SpooledStandardInput()
    {
      close(fd_);
    }
    const std::string& getPath() const
    {
      return path_;
    }

   private:
    void copyStandardInput_()
    {
      char buf[65536];
      while (true) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0)
          throw ToolFileError(toolInputLabel("-"), "cannot read", errno);
        if (n == 0)
          return;
        for (ssize_t done = 0; done < n;) {
          ssize_t w = write(fd_, buf + done, size_t(n - done));
          if (w < 0 && errno == EINTR)
            continue;
          if (w < 0)
            throw ToolFileError(toolInputLabel("-"),
                                "cannot copy it into a temporary file", errno);
          done += w;
        }
      }
    }
    int fd_;
    std::string path_;
  };

  // The listing of one image that was read, for people.
  static void printListedImage(const std::string& image,
                               const TapeImageReader& reading, TapeFiles& files)
  {
    int n = files.getFileCount();
    std::printf("%s: %d file%s\n", image.c_str(), n, (n == 1 ? "" : "s"));
    printNotes(reading.getUnplacedNotes());
    for (int j = 0; j < n; j++)
      printListedFile(j + 1, *(files.getFile(j)));
    // Where a TZX or TAP image stops before its end.
    if (!reading.getEndNote().empty())
      std::printf("%s: %s\n", image.c_str(), reading.getEndNote().c_str());
  }

  int toolTapeList(const ToolTapeListOptions& options)
  {
    int status = toolExitGood;
    std::unique_ptr<ToolTapeListJson> json;
    if (options.json)
      json.reset(new ToolTapeListJson(options.sound, options.decode));
    for (const std::string& image : options.images) {
      TapeFiles files;
      TapeImage identified;
      std::unique_ptr<TapeImageReader> reading;
      double lengthSeconds = -1.0;
      // "-" is the standard input, spooled
      std::unique_ptr<SpooledStandardInput> spooled;
      try {
        if (image == "-")
          spooled.reset(new SpooledStandardInput());
        identified = toolIdentifyImage(image, options.sound,
                                       spooled ? &spooled->getPath() : nullptr);
        toolReadingImage(image, identified, [&] {
          reading = toolReadImage(files, image, identified, options.decode);
          if (json)
            lengthSeconds = toolImageSeconds(identified);
        });
      }
      catch (const std::bad_alloc&) {
        throw;
      }
      catch (const std::exception& e) {
        // The other images are still listed.
        toolReportFailure(e);
        if (json)
          json->addUnreadableImage(image, identified, e.what());
        status = toolExitFailure;
        continue;
      }
      if (options.check && toolHasDamagedFiles(files))
        status = toolWorseStatus(status, toolExitDamaged);
      if (options.stats)
        printRescueStats(image, reading->getRescueStats());
      if (json)
        json->addImage(image, identified, lengthSeconds, *reading, files);
      else
        printListedImage(image, *reading, files);
      if (options.check)
        status = toolWorseStatus(
            status,
            toolWarnAboutLostData(image, files, reading->getUnplacedNotes()));
    }
    if (json)
      std::fputs(json->getText().c_str(), stdout);
    return status;
  }

  void toolAddTapeListCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeListOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "list", "List the files of tape images, with their places in the "
                "signal (seconds)");
    cmd->add_option("images", options->images,
                    "Tape images ('-': the standard input, copied into a "
                    "temporary file first)")
        ->required();
    cmd->add_flag("--check", options->check,
                  "Exit with status 3 when a file is damaged or incomplete, "
                  "or data of the tape was lost (a warning names each place)");
    cmd->add_flag("--stats", options->stats,
                  "Print the second reader's figures of each image on the "
                  "standard error stream: stretches, recovered, "
                  "damaged-blocks, candidates, blocks-accepted, samples, "
                  "skipped, blocks-turned");
    cmd->add_flag("--json", options->json,
                  "Write the listing as one JSON document on the standard "
                  "output instead, every image in it, also one that cannot "
                  "be read (schema tamrovex-tape-list: README, "
                  "doc/tape-json.md)");
    toolAddDecodeOptions(cmd, options->decode);
    toolAddSoundOptions(cmd, options->sound);
    cmd->footer("Examples:\n  tamrovex-tool tape list --channel 1 "
                "--min-freq 500 side-a.wav side-b.wav\n"
                "  unxz -c side-a.wav.xz | tamrovex-tool tape list -\n"
                "  tamrovex-tool tape list --json shelf/*.wav > shelf.json");
    commands.push_back({ cmd, [options] {
                          if (toolStandardInputCount(options->images) > 1)
                            return toolUsageError(
                                toolStandardInputTwiceMessage);
                          return toolTapeList(*options);
                        } });
  }

}  // namespace Tamrovex
