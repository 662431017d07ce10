#include "tool/ToolCommands.hpp"

#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "tape/Tape.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/TapeWavWriter.hpp"
#include "tape/Tape_TZX.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalCanvas_Svg.hpp"
#include "signalview/SignalPicture.hpp"
#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeMerge.hpp"
#include "tapecodec/TapeOutput.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tool/ToolFileError.hpp"
#include "tool/ToolOutputFile.hpp"
#include "tool/ToolPngImage.hpp"
#include "tool/ToolProgress.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Tamrovex {

  static const char *const programName = "tamrovex-tool";
  const char *const toolProgramName = programName;

  static const char *const diskFullMessage =
      "error writing file - is the disk full ?";

  // Level of a rendered sample: three quarters of full scale, so that a
  // playback chain with some gain does not clip.
  static const int renderAmplitude = 24576;

  // ---------------------------------------------------------------- files

  // The most that a compressed stream may decode to (64 MiB): the reader
  // refuses a longer one, so the tool refuses to write it.
  static const size_t compressedStreamMaxBytes = 67108864U;

  // The whole file ("-": the standard input); a read error is no end of
  // file. More than maxBytes is refused with tooLongMessage, before reading
  // when the file's size is known, else as soon as the limit is passed.
  static std::vector<unsigned char>
  readWholeFile(const std::string& name, size_t maxBytes = size_t(-1),
                const char *tooLongMessage = "file too long")
  {
    const std::string label(toolInputLabel(name));
    bool isStdin = (name == "-");
    std::FILE *f = (isStdin ? stdin : std::fopen(name.c_str(), "rb"));
    if (!f)
      throw ToolFileError(label, "cannot open", errno);
    std::vector<unsigned char> data;
    try {
      struct stat st;
      if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode))
          throw ToolFileError(label, "cannot read", EISDIR);
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > uint64_t(maxBytes))
          throw ToolFileError(label, tooLongMessage);
      }
      unsigned char tmp[65536];
      while (true) {
        size_t n = std::fread(tmp, 1, sizeof(tmp), f);
        if (n > maxBytes - data.size())
          throw ToolFileError(label, tooLongMessage);
        data.insert(data.end(), tmp, tmp + n);
        if (n < sizeof(tmp))
          break;
      }
      if (std::ferror(f) != 0)
        throw ToolFileError(label, "cannot read", errno);
    }
    catch (...) {
      if (!isStdin)
        std::fclose(f);
      throw;
    }
    if (!isStdin)
      std::fclose(f);
    return data;
  }

  // Runs work; a failure that does not name its file yet gets label, and
  // the system's reason err when it is not 0.
  template <typename Work>
  static void failuresNamed(const std::string& label, int err, Work work)
  {
    try {
      work();
    }
    catch (const ToolFileError&) {
      throw;
    }
    catch (const std::bad_alloc&) {
      throw;
    }
    catch (const std::exception& e) {
      throw toolNamedFailure(label, e, err);
    }
  }

  // Runs work, which reads the file called name through a library: the
  // library's fixed message gets the file's label and, when the file cannot
  // be read at all, the system's reason, found before the work started.
  template <typename Work>
  static void readingFile(const std::string& name, Work work)
  {
    failuresNamed(toolInputLabel(name),
                  (name == "-" ? 0 : toolInputProblem(name)), work);
  }

  // Runs work, which writes out.getWriteName() through a library; its
  // message gets the label of that file.
  template <typename Work>
  static void writingFile(ToolOutputFile& out, Work work)
  {
    try {
      work();
    }
    catch (const ToolFileError&) {
      throw;
    }
    catch (const std::bad_alloc&) {
      throw;
    }
    catch (const std::exception& e) {
      throw toolNamedFailure(out.getWriteLabel(), e, 0);
    }
  }

  // A message of the program on the standard error stream, after what the
  // standard output holds so far.
  static void printMessage(const char *kind, const std::string& text)
  {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s%s\n", programName, kind, text.c_str());
  }

  void toolPrintMessage(const char *kind, const std::string& text)
  {
    printMessage(kind, text);
  }

  static void reportFailure(const std::exception& e)
  {
    printMessage("", e.what());
  }

  // Exit statuses of the commands that read tapes.
  static const int exitGood = 0;
  static const int exitFailure = 1;
  static const int exitDamaged = 3;

  // The status of two results together: a failure outweighs damage.
  static int worseStatus(int a, int b)
  {
    if (a == exitFailure || b == exitFailure)
      return exitFailure;
    return (a == exitDamaged || b == exitDamaged ? exitDamaged : exitGood);
  }

  // ----------------------------------------------------------------- tape

  // The native reader, last of the readers tried, takes any file that
  // opens; a directory opens too on this system, with a huge length, and
  // would be decoded for ever. It is refused like a file that cannot be
  // opened.
  static void checkNotDirectory(const std::string& image)
  {
    struct stat st;
    if (stat(image.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Exception("error opening tape file");
  }

  // A tape length for people: "12.345 s" below a minute, else
  // "h:mm:ss of tape", and from one day on also the days, so that a huge
  // file read as raw samples does not look like a hang.
  static std::string tapeDuration(double seconds)
  {
    char buf[80];
    if (!(seconds >= 0.0))
      seconds = 0.0;
    if (seconds < 60.0) {
      std::snprintf(buf, sizeof(buf), "%.3f s of tape", seconds);
      return buf;
    }
    unsigned long long t = (unsigned long long) (seconds + 0.5);
    std::snprintf(buf, sizeof(buf), "%llu:%02u:%02u of tape", t / 3600ULL,
                  (unsigned int) (t / 60ULL % 60ULL),
                  (unsigned int) (t % 60ULL));
    std::string s(buf);
    if (seconds >= 86400.0) {
      std::snprintf(buf, sizeof(buf), " (about %.1f days)", seconds / 86400.0);
      s += buf;
    }
    return s;
  }

  // The file to open for an image: openAs when given (the spooled standard
  // input), else the image itself.
  static const char *openedName(const std::string& image,
                                const std::string *openAs)
  {
    return (openAs ? openAs : &image)->c_str();
  }

  // Checks an image before it is decoded, and identifies it: the reader
  // that recognises it must take it (its refusal is the failure), a sound
  // file must have the channel asked for, and a file that no reader
  // recognises is read as raw samples, which is said on the standard error
  // with the tape's length. openAs: see openedName.
  static TapeFileFormat checkImage(const std::string& image,
                                   const ToolSoundOptions& sound,
                                   const std::string *openAs = nullptr)
  {
    const char *name = openedName(image, openAs);
    checkNotDirectory(name);
    TapeFileFormat format = identifyTapeFile(name);
    if (format == TapeFileFormat::soundFile) {
      Tape_SoundFile tape(name, 2, 1);
      int n = tape.getChannelCount();
      if (sound.channel >= n) {
        throw std::runtime_error(
            "no channel " + std::to_string(sound.channel) + ": it has "
            + std::to_string(n) + " channel"
            + (n == 1 ? " (--channel 0)"
                      : "s (--channel 0 to " + std::to_string(n - 1) + ")"));
      }
    }
    else if (format == TapeFileFormat::raw) {
      Tape_Tamrovex tape(name, 2, 24000L, 1);
      std::fflush(stdout);
      std::fprintf(stderr,
                   "%s: note: no reader recognises %s: read as "
                   "raw one-bit samples, %s\n",
                   programName, toolInputLabel(image).c_str(),
                   tapeDuration(tape.getLength()).c_str());
    }
    return format;
  }

  // hooks: what else sees the load (the plot's record of the signal).
  // openAs: see openedName.
  static TapeFileFormat readImage(TapeFiles& files, const std::string& image,
                                  const ToolSoundOptions& sound,
                                  const ToolDecodeOptions& decode,
                                  const TapeReadHooks *hooks = nullptr,
                                  const std::string *openAs = nullptr)
  {
    TapeFileFormat format = checkImage(image, sound, openAs);
    ToolProgress progress(image);
    files.setSecondReader(!decode.strict);
    files.readTapeImage(openedName(image, openAs), progress.getReporter(),
                        sound.channel, sound.minFreq, sound.maxFreq, hooks);
    return format;
  }

  // Where a TZX or TAP image stops before its end, as a line of the list
  // (the blocks are read again, without playing them).
  static void printEndNote(const std::string& image, TapeFileFormat format,
                           const std::string *openAs = nullptr)
  {
    if (format != TapeFileFormat::tzx && format != TapeFileFormat::tap)
      return;
    Tape_TZX tape(openedName(image, openAs), 1);
    tape.skipToEnd();
    std::string note = tape.getEndNote();
    if (!note.empty())
      std::printf("%s: %s\n", image.c_str(), note.c_str());
  }

  // readImage with the failure naming the image.
  static TapeFileFormat readImageNamed(TapeFiles& files,
                                       const std::string& image,
                                       const ToolSoundOptions& sound,
                                       const ToolDecodeOptions& decode,
                                       const std::string *openAs = nullptr)
  {
    TapeFileFormat format = TapeFileFormat::raw;
    readingFile(image, [&] {
      format = readImage(files, image, sound, decode, nullptr, openAs);
    });
    return format;
  }

  static bool isDamaged(const TapeFile& f)
  {
    return (f.hasErrors || !f.isComplete);
  }

  static bool hasDamagedFiles(TapeFiles& files)
  {
    for (int i = 0; i < files.getFileCount(); i++) {
      if (isDamaged(*(files.getFile(i))))
        return true;
    }
    return false;
  }

  // One warning per damaged or incomplete file among the chosen ones
  // (1-based numbers as listed, each once); the status that the command
  // ends with.
  static int warnAboutDamage(TapeFiles& files, const std::vector<int>& chosen)
  {
    int status = exitGood;
    std::set<int> warned;
    for (int index : chosen) {
      const TapeFile *f = files.getFile(index - 1);
      if (!f || !isDamaged(*f) || !warned.insert(index).second)
        continue;
      char where[64] = "";
      if (f->errorTime >= 0.0)
        std::snprintf(where, sizeof(where), " (reading failed at %.3f s)",
                      f->errorTime);
      printMessage("warning: ", "file " + std::to_string(index) + " ("
                                    + f->getFileName() + ") is "
                                    + (f->hasErrors ? "damaged" : "incomplete")
                                    + where);
      status = exitDamaged;
    }
    return status;
  }

  // One warning for a note of image that says data of the tape was lost.
  static void warnAboutLostData(const std::string& image,
                                const TapeFileNote& note)
  {
    char where[64] = "";
    if (note.timeSeconds >= 0.0)
      std::snprintf(where, sizeof(where), " at %.3f s", note.timeSeconds);
    printMessage("warning: ", toolInputLabel(image) + ": data lost" + where
                                  + ": " + note.text);
  }

  // One warning per note of the image that says data of the tape was lost,
  // those of its files (in list order) and then those that no file carries
  // (an image that gave none); the status that the command ends with. A
  // loss counts wherever it lies: a file that went missing changes what
  // the tape holds, and the numbers of the files after it.
  static int warnAboutLostData(const std::string& image, TapeFiles& files)
  {
    int status = exitGood;
    for (int i = 0; i < files.getFileCount(); i++) {
      for (const TapeFileNote& note : files.getFile(i)->notes) {
        if (!tapeNoteSaysDataLost(note.kind))
          continue;
        warnAboutLostData(image, note);
        status = exitDamaged;
      }
    }
    for (const TapeFileNote& note : files.getUnplacedNotes()) {
      if (!tapeNoteSaysDataLost(note.kind))
        continue;
      warnAboutLostData(image, note);
      status = exitDamaged;
    }
    return status;
  }

  // 1 ... the number of files.
  static std::vector<int> allFiles(TapeFiles& files)
  {
    std::vector<int> all;
    for (int i = 1; i <= files.getFileCount(); i++)
      all.push_back(i);
    return all;
  }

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
                  "skipped=%llu",
                  (unsigned long long) s.stretchesTried,
                  (unsigned long long) s.chunksRecovered,
                  (unsigned long long) s.damagedBlocksTried,
                  (unsigned long long) s.candidatesTried,
                  (unsigned long long) s.blocksAccepted,
                  (unsigned long long) s.samplesRead,
                  (unsigned long long) s.stretchesSkipped);
    printMessage("stats: ", image + ": " + line);
  }

  // What a file's first line says of the second reader: nothing for a file
  // read directly.
  static const char *recoveryMark(const TapeFile& f)
  {
    if (!f.isRecovered)
      return "";
    return (isDamaged(f) ? "  partly recovered" : "  recovered");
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

  int toolTapeList(const ToolTapeListOptions& options)
  {
    int status = exitGood;
    for (const std::string& image : options.images) {
      TapeFiles files;
      TapeFileFormat format = TapeFileFormat::raw;
      // "-" is the standard input, spooled
      std::unique_ptr<SpooledStandardInput> spooled;
      try {
        if (image == "-")
          spooled.reset(new SpooledStandardInput());
        format = readImageNamed(files, image, options.sound, options.decode,
                                spooled ? &spooled->getPath() : nullptr);
      }
      catch (const std::bad_alloc&) {
        throw;
      }
      catch (const std::exception& e) {
        // The other images are still listed.
        reportFailure(e);
        status = exitFailure;
        continue;
      }
      if (options.check && hasDamagedFiles(files))
        status = worseStatus(status, exitDamaged);
      if (options.stats)
        printRescueStats(image, files.getRescueStats());
      int n = files.getFileCount();
      std::printf("%s: %d file%s\n", image.c_str(), n, (n == 1 ? "" : "s"));
      printNotes(files.getUnplacedNotes());
      for (int j = 0; j < n; j++)
        printListedFile(j + 1, *(files.getFile(j)));
      printEndNote(image, format, spooled ? &spooled->getPath() : nullptr);
      if (options.check)
        status = worseStatus(status, warnAboutLostData(image, files));
    }
    return status;
  }

  // The names that extract writes the chosen files under: a name already
  // used in this extraction gets the first free suffix "-2", "-3"... before
  // its extension ("same.txt", "same-2.txt"), free meaning neither written
  // nor the name of another chosen file.
  static std::vector<std::string>
  extractNames(const std::vector<std::string>& tapeNames)
  {
    std::set<std::string> taken(tapeNames.begin(), tapeNames.end());
    std::set<std::string> used;
    std::vector<std::string> names;
    for (const std::string& name : tapeNames) {
      if (used.insert(name).second) {
        names.push_back(name);
        continue;
      }
      size_t dot = name.rfind('.');
      if (dot == 0 || dot == std::string::npos)
        dot = name.length();
      std::string candidate;
      for (int k = 2; true; k++) {
        candidate =
            name.substr(0, dot) + "-" + std::to_string(k) + name.substr(dot);
        if (taken.count(candidate) == 0 && used.count(candidate) == 0)
          break;
      }
      used.insert(candidate);
      taken.insert(candidate);
      names.push_back(candidate);
    }
    return names;
  }

  // Makes dir and its missing parents; the ones made are appended to
  // created, deepest last.
  static void makeDirectories(const std::string& dir,
                              std::vector<std::string>& created)
  {
    std::string failed;
    int err = Tamrovex::makeDirectories(dir, 0777U, failed, &created);
    if (err == EEXIST)
      throw ToolFileError(toolOutputLabel(failed),
                          "exists and is not a directory");
    if (err != 0)
      throw ToolFileError(toolOutputLabel(failed), "cannot create directory",
                          err);
  }

  // The files chosen by 1-based indexes (none: all), checked.
  static std::vector<int> chooseFiles(const std::string& image,
                                      TapeFiles& files,
                                      const std::vector<int>& indexes)
  {
    std::vector<int> chosen(indexes.empty() ? allFiles(files) : indexes);
    for (int index : chosen) {
      if (index < 1 || index > files.getFileCount()) {
        throw ToolFileError(toolInputLabel(image),
                            "no file " + std::to_string(index)
                                + " on the tape (it has "
                                + std::to_string(files.getFileCount()) + ")");
      }
    }
    return chosen;
  }

  int toolTapeExtract(const ToolTapeExtractOptions& options)
  {
    const std::string& image = options.image;
    TapeFiles files;
    readImageNamed(files, image, options.sound, options.decode);
    std::vector<int> chosen(chooseFiles(image, files, options.indexes));
    std::vector<std::string> tapeNames;
    tapeNames.reserve(chosen.size());
    for (int index : chosen)
      tapeNames.push_back(files.getFile(index - 1)->getFileName());
    std::vector<std::string> names(extractNames(tapeNames));
    std::string dir(options.outputDir.empty() ? std::string(".")
                                              : options.outputDir);
    std::vector<std::string> createdDirs;
    makeDirectories(dir, createdDirs);
    if (dir[dir.length() - 1] != '/')
      dir += '/';
    // Every file is written before any is placed, and the placed ones are
    // removed again (with the directories made for them) when a later one
    // fails, so the command writes all or nothing.
    std::vector<std::unique_ptr<ToolOutputFile>> outputs;
    try {
      for (size_t i = 0; i < chosen.size(); i++) {
        // Names come from the tape: only a-z 0-9 . - _ remain, but "." and
        // ".." would still name directories.
        if (names[i] == "." || names[i] == "..")
          throw ToolFileError(toolOutputLabel(dir + names[i]),
                              "invalid file name");
        outputs.emplace_back(
            new ToolOutputFile(dir + names[i], options.overwrite));
        ToolOutputFile& out = *(outputs.back());
        writingFile(out, [&] {
          files.exportFile(chosen[i] - 1, out.getWriteName().c_str(), true);
        });
      }
      for (size_t i = 0; i < outputs.size(); i++)
        outputs[i]->place();
    }
    catch (...) {
      for (size_t i = 0; i < outputs.size(); i++)
        outputs[i]->removePlaced();
      outputs.clear();
      for (size_t i = createdDirs.size(); i-- > 0;)
        (void) rmdir(createdDirs[i].c_str());
      throw;
    }
    for (size_t i = 0; i < outputs.size(); i++) {
      if (names[i] == tapeNames[i]) {
        std::printf("%s\n", outputs[i]->getTargetName().c_str());
      }
      else {
        std::printf("%s <- %s (file %d)\n", outputs[i]->getTargetName().c_str(),
                    tapeNames[i].c_str(), chosen[i]);
      }
    }
    int status = warnAboutDamage(files, chosen);
    return worseStatus(status, warnAboutLostData(image, files));
  }

  // Tells, for file number of a tape being built, when the name it will be
  // shown under differs from the name it was given other than in letter
  // case, and that an empty file does not come back.
  static void describeImportedFile(int number, const std::string& given,
                                   const TapeFile& f)
  {
    std::string givenLower(given);
    stringToLowerCase(givenLower);
    std::string label("file " + std::to_string(number) + " '" + given + "'");
    if (!given.empty() && givenLower != f.getFileName()) {
      printMessage(
          "note: ",
          label + " is named '" + f.getFileName()
              + "' on the tape (only letters, digits, '.', '-' and '_', "
                "at most 28 characters)");
    }
    if (f.fileData.empty()) {
      printMessage("warning: ", label
                                    + " is empty: an empty file does not "
                                      "come back from a tape");
    }
  }

  void toolTapeBuild(const ToolTapeBuildOptions& options)
  {
    const std::vector<std::string>& inputs = options.inputs;
    const std::string& stdinName = options.stdinName;
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    for (size_t i = 0; i < inputs.size(); i++) {
      const std::string& input = inputs[i];
      std::string given(stdinName);
      if (input == "-") {
        // The library reads files by name; the system gives the standard
        // input one.
        readingFile(input, [&] { files.importFile("/dev/stdin"); });
        files.getFile(files.getFileCount() - 1)->setFileName(stdinName);
      }
      else {
        readingFile(input, [&] { files.importFile(input.c_str()); });
        std::string dirName;
        splitPath(input, dirName, given);
      }
      describeImportedFile(int(i + 1), given,
                           *(files.getFile(files.getFileCount() - 1)));
    }
    writingFile(
        out, [&] { files.writeTapeImage(out.getWriteName().c_str(), true); });
    out.place();
  }

  int toolTapeConvert(const ToolTapeConvertOptions& options)
  {
    const std::string& input = options.input;
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    readImageNamed(files, input, options.sound, options.decode);
    // An image that gives nothing is almost certainly not what was meant
    // (silence, a recording of something else, a wrong channel).
    if (files.getFileCount() == 0)
      throw ToolFileError(toolInputLabel(input), "no files found");
    writingFile(
        out, [&] { files.writeTapeImage(out.getWriteName().c_str(), true); });
    out.place();
    int status = warnAboutDamage(files, allFiles(files));
    if (status != exitGood) {
      printMessage(
          "warning: ",
          out.getLabel()
              + ": a native tape cannot "
                "carry the damage marks: these files read back from it as "
                "good ones");
    }
    return worseStatus(status, warnAboutLostData(input, files));
  }

  // Recordings of a merge as the report names them: "1+3", or "missing"
  // for none.
  static std::string recordingNumbers(const std::vector<int>& recordings)
  {
    std::string s;
    for (int r : recordings)
      s += (s.empty() ? "" : "+") + std::to_string(r + 1);
    return (s.empty() ? std::string("missing") : s);
  }

  static std::string mergeSource(const TapeMergeSource& source)
  {
    return recordingNumbers(source.recordings)
           + (source.isCombined ? " combined" : "")
           + (source.isDamaged && !source.recordings.empty() ? " damaged" : "");
  }

  // The lines of one merged file on out: name, size and how it was read,
  // then where its header and chunks came from, then its notes.
  static void printMergedFile(std::FILE *out, int number,
                              const TapeMergedFile& m)
  {
    std::string how("still damaged");
    if (m.result == TapeMergeResult::direct)
      how = "read directly (recording " + std::to_string(m.directRecording + 1)
            + ")";
    else if (m.result == TapeMergeResult::merged)
      how = "merged";
    std::fprintf(out, "%4d  %-28s %8lu bytes  %s\n", number,
                 m.file.getFileName().c_str(),
                 (unsigned long) m.file.fileData.size(), how.c_str());
    std::fprintf(out, "      header %s, data",
                 (m.hasHeader ? mergeSource(m.header).c_str() : "none"));
    for (size_t k = 0; k < m.chunks.size(); k++)
      std::fprintf(out, "%s%s", (k == 0 ? " " : ", "),
                   mergeSource(m.chunks[k]).c_str());
    std::fprintf(out, "%s\n", (m.chunks.empty() ? " none" : ""));
    for (const TapeFileNote& note : m.file.notes)
      std::fprintf(out, "      note: %s\n", note.text.c_str());
  }

  // The counts of a merge, for people and for scripts: candidates are those
  // of the bit combination, rescue-candidates those of the recordings'
  // second readers; each search for a block out of step passes by chance as
  // two candidates would, so the expected number of wrong blocks accepted
  // is (candidates + rescue-candidates + 2 x step searches) x 2^-16.
  static void printMergeStats(const TapeMerge& merge)
  {
    const TapeBlockCombiner::Stats& st = merge.getStats();
    TapeRecordingReading::Counts steps = merge.getStepCounts();
    double expected = double(st.candidatesTried + steps.rescueCandidates
                             + 2UL * steps.stepSearches)
                      / 65536.0;
    char buf[400];
    std::snprintf(buf, sizeof(buf),
                  "blocks-tried=%lu candidates=%lu accepted=%lu "
                  "step-searches=%lu steps-found=%lu rescue-blocks=%lu "
                  "rescue-candidates=%lu rescue-accepted=%lu "
                  "expected-wrong=%.3g",
                  st.blocksTried, st.candidatesTried, st.blocksAccepted,
                  steps.stepSearches, steps.stepsFound, steps.rescueBlocks,
                  steps.rescueCandidates, steps.rescueAccepted, expected);
    printMessage("merge stats: ", buf);
  }

  int toolTapeMerge(const ToolTapeMergeOptions& options)
  {
    ToolOutputFile out(options.output, options.overwrite);
    TapeMerge merge;
    TapeRecordingOptions reading;
    reading.secondReader = !options.decode.strict;
    reading.soundFileChannel = options.sound.channel;
    reading.minFreq = options.sound.minFreq;
    reading.maxFreq = options.sound.maxFreq;
    // Each recording's second reader reads as tape list reads it.
    reading.rescueCandidatesPerBlock = TapeRescueReader::maxCandidatesPerBlock;
    for (const std::string& input : options.inputs) {
      readingFile(input, [&] {
        (void) checkImage(input, options.sound);
        ToolProgress progress(input);
        merge.addRecording(input, reading, progress.getReporter());
      });
    }
    std::vector<TapeMergedFile> files(merge.merge());
    if (files.empty())
      throw std::runtime_error("no files found in the recordings");
    writingFile(out, [&] {
      TapeOutput output(out.getWriteName().c_str());
      for (const TapeMergedFile& m : files)
        output.writeFile(m.file);
    });
    out.place();
    // With the tape on the standard output, the report goes beside it.
    std::FILE *report = (options.output == "-" ? stderr : stdout);
    std::fflush(stdout);
    for (size_t i = 0; i < options.inputs.size(); i++)
      std::fprintf(report, "recording %d: %s\n", int(i + 1),
                   options.inputs[i].c_str());
    for (size_t i = 0; i < files.size(); i++)
      printMergedFile(report, int(i + 1), files[i]);
    int status = exitGood;
    for (size_t i = 0; i < files.size(); i++) {
      const std::string label = "file " + std::to_string(i + 1) + " ("
                                + files[i].file.getFileName() + ")";
      if (files[i].result == TapeMergeResult::damaged) {
        printMessage("warning: ", label + " is still damaged");
        status = exitDamaged;
      }
      // Data that a recording lost and no other holds.
      for (const TapeFileNote& note : files[i].file.notes) {
        if (!tapeNoteSaysDataLost(note.kind))
          continue;
        printMessage("warning: ", label + ": data lost: " + note.text);
        status = exitDamaged;
      }
    }
    if (status != exitGood) {
      printMessage("warning: ", out.getLabel()
                                    + ": a native tape cannot carry the damage "
                                      "marks: these files read back from it "
                                      "as good ones");
    }
    if (options.stats)
      printMergeStats(merge);
    return status;
  }

  // The body of toolTapeRender: failures of writing are thrown naming the
  // file written, any other is one of reading the image.
  static void renderImage(const std::string& input, ToolOutputFile& out,
                          long sampleRate, const ToolSoundOptions& sound)
  {
    (void) checkImage(input, sound);
    TapeSoundOptions soundOptions;
    soundOptions.channel = sound.channel;
    soundOptions.isFilterEnabled = true;
    soundOptions.minFreq = sound.minFreq;
    soundOptions.maxFreq = sound.maxFreq;
    std::unique_ptr<Tape> tape(openTapeFile(
        input.c_str(), TapeOpenMode::readOnly, 24000L, 1, soundOptions));
    std::unique_ptr<TapeWavWriter> wav;
    try {
      wav.reset(new TapeWavWriter(out.getWriteName(), sampleRate));
    }
    catch (std::runtime_error& e) {
      throw ToolFileError(out.getWriteLabel(), "cannot create",
                          std::string(e.what()));
    }
    ToolProgress progress(input);
    tape->seek(0.0);
    tape->play();
    tape->setIsMotorOn(true);
    // Nearest-sample resampling: output sample i shows the tape sample at
    // the same time. The tape's length is read again as it plays, because
    // the length of some images (TZX, EPTE) is only an estimate at first.
    const double tapeRate = double(tape->getSampleRate());
    uint64_t tapeSamplesPlayed = 0U;
    int level = 0;
    std::vector<int16_t> block;
    block.reserve(4096);
    for (uint64_t i = 0U; true; i++) {
      double tapeLength = tape->getLength() * tapeRate;
      uint64_t want =
          uint64_t(std::floor(double(i) * tapeRate / double(sampleRate))) + 1U;
      if (double(want) > tapeLength + 0.5)
        break;
      while (tapeSamplesPlayed < want) {
        tape->runOneSample();
        level = tape->getOutputSignal();
        tapeSamplesPlayed++;
      }
      block.push_back(int16_t(level > 0 ? renderAmplitude : -renderAmplitude));
      if (block.size() >= 4096) {
        if (!wav->write(block.data(), block.size()))
          throw ToolFileError(out.getWriteLabel(), diskFullMessage);
        block.clear();
        if (tapeLength > 0.0)
          progress.setPercent(
              int(double(tapeSamplesPlayed) * 100.0 / tapeLength));
      }
    }
    if (!wav->write(block.data(), block.size()) || !wav->close())
      throw ToolFileError(out.getWriteLabel(), diskFullMessage);
  }

  void toolTapeRender(const ToolTapeRenderOptions& options)
  {
    ToolOutputFile out(options.output, options.overwrite);
    readingFile(options.input, [&] {
      renderImage(options.input, out, options.sampleRate, options.sound);
    });
    out.place();
  }

  // ------------------------------------------------------------ tape plot

  // The stretch that a plot shows, and the words its title gives for it.
  struct PlotFrame {
    SignalStretch stretch;
    std::string what;
  };

  static std::string secondsText(double t)
  {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%.3f s", t);
    return buf;
  }

  // Seconds as the user gave them ("12", "0.5").
  static std::string plainSeconds(double t)
  {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%g s", t);
    return buf;
  }

  // The chunks of file number (1-based, as listed).
  static PlotFrame fileFrame(const std::string& image,
                             const SignalRecord& record, TapeFiles& files,
                             int number)
  {
    (void) chooseFiles(image, files, std::vector<int>{ number });
    const TapeFile& f = *(files.getFile(number - 1));
    std::string name("file " + std::to_string(number) + " (" + f.getFileName()
                     + ")");
    PlotFrame frame{
      findFileStretch(record.getTrace(), record.getRescueSpans(), f), name
    };
    if (frame.stretch.isEmpty())
      throw ToolFileError(toolInputLabel(image),
                          name + " has no chunk in the signal");
    // A little of the signal on either side, so that a failure where
    // reading stopped is not drawn on the picture's edge.
    uint64_t margin = (frame.stretch.end - frame.stretch.first) / 40U;
    SignalStretch& s = frame.stretch;
    s.first = (s.first > margin ? s.first - margin : 0U);
    s.end = std::min(record.getSignalEnd(), s.end + margin);
    return frame;
  }

  // fromSeconds ... toSeconds of the image, either < 0 when not given.
  static PlotFrame rangeFrame(const std::string& image,
                              const SignalRecord& record, double fromSeconds,
                              double toSeconds)
  {
    const TapeSignalClock& clock = record.getClock();
    uint64_t end = record.getSignalEnd();
    PlotFrame frame;
    frame.stretch.first =
        (fromSeconds > 0.0 ? clock.sampleAtImageSeconds(fromSeconds) : 0U);
    frame.stretch.end =
        (toSeconds >= 0.0 ? std::min(end, clock.sampleAtImageSeconds(toSeconds))
                          : end);
    if (frame.stretch.first >= end) {
      throw ToolFileError(toolInputLabel(image),
                          "--from " + plainSeconds(fromSeconds)
                              + " lies past the end of the signal ("
                              + secondsText(clock.imageSeconds(end)) + ")");
    }
    if (frame.stretch.isEmpty())
      throw ToolFileError(toolInputLabel(image),
                          "no signal between --from and --to");
    frame.what = secondsText(clock.imageSeconds(frame.stretch.first)) + " to "
                 + secondsText(clock.imageSeconds(frame.stretch.end));
    return frame;
  }

  // The first trouble spot that the second reader did not recover, else
  // the first it recovered, or the whole tape.
  static PlotFrame troubleFrame(const SignalRecord& record)
  {
    const TapeDecoderTrace& trace = record.getTrace();
    std::vector<SignalTrouble> troubles(
        findTroubles(trace, record.getRescueSpans()));
    if (troubles.empty())
      return PlotFrame{ SignalStretch{ 0U, record.getSignalEnd() },
                        "the whole tape, no failure" };
    auto open =
        std::find_if(troubles.begin(), troubles.end(),
                     [](const SignalTrouble& t) { return !t.isRecovered; });
    const SignalTrouble& t =
        (open != troubles.end() ? *open : troubles.front());
    std::string at(secondsText(record.getClock().imageSeconds(t.sample)));
    std::string recovered(t.isRecovered ? ", recovered by the second reader"
                                        : "");
    if (t.kind == SignalTrouble::Kind::lostTone)
      return PlotFrame{ frameTrouble(trace, t),
                        "leader tone that gave no chunk, ending at " + at
                            + recovered };
    const TapeTraceChunk& chunk = trace.getChunks()[t.index];
    return PlotFrame{ frameTrouble(trace, t),
                      "first failure: " + chunkFailureText(trace, chunk)
                          + " at " + at + ", reading stopped at "
                          + secondsText(
                              record.getClock().imageSeconds(chunk.endSample))
                          + recovered };
  }

  // The picture's bytes, as PNG or SVG; a warning when samples that it
  // shows at full detail could not be read again.
  static std::vector<unsigned char> drawPlot(const SignalPicture& picture,
                                             const std::string& title,
                                             int width, int height, bool svg)
  {
    std::vector<unsigned char> bytes;
    bool isComplete = true;
    if (svg) {
      SignalCanvas_Svg canvas(width, height);
      isComplete = picture.draw(canvas, title);
      std::string doc(canvas.getDocument());
      bytes.assign(doc.begin(), doc.end());
    }
    else {
      SignalCanvas_Raster canvas(width, height);
      isComplete = picture.draw(canvas, title);
      bytes = toolEncodePng(width, height, canvas.getPixels());
    }
    if (!isComplete)
      printMessage("warning: ", "the samples in view could not be read "
                                "again: their envelope is shown");
    return bytes;
  }

  int toolTapePlot(const ToolTapePlotOptions& options)
  {
    const std::string& image = options.image;
    const ToolSoundOptions& sound = options.sound;
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    std::unique_ptr<SignalRecord> record;
    readingFile(image, [&] {
      checkNotDirectory(image);
      record.reset(
          new SignalRecord(image, sound.channel, sound.minFreq, sound.maxFreq));
      (void) readImage(files, image, sound, options.decode,
                       record->getReadHooks());
    });
    PlotFrame frame;
    if (options.file > 0)
      frame = fileFrame(image, *record, files, options.file);
    else if (options.fromSeconds >= 0.0 || options.toSeconds >= 0.0)
      frame =
          rangeFrame(image, *record, options.fromSeconds, options.toSeconds);
    else
      frame = troubleFrame(*record);
    SignalPicture picture(*record, frame.stretch, options.width,
                          options.height);
    std::vector<unsigned char> bytes(
        drawPlot(picture, image + ": " + frame.what, options.width,
                 options.height, options.svg));
    out.write(bytes);
    out.place();
    return exitGood;
  }

  // ------------------------------------------------------------- compress

  void toolCompress(const ToolCompressOptions& options)
  {
    const std::string& input = options.input;
    ToolOutputFile out(options.output, options.overwrite);
    std::vector<unsigned char> data(readWholeFile(
        input, compressedStreamMaxBytes,
        "larger than 64 MiB (67108864 bytes), the most that a compressed "
        "stream holds"));
    std::vector<unsigned char> packed;
    failuresNamed(toolInputLabel(input), 0,
                  [&] { compressData(packed, data.data(), data.size()); });
    out.write(packed);
    out.place();
  }

  void toolDecompress(const ToolDecompressOptions& options)
  {
    const std::string& input = options.input;
    ToolOutputFile out(options.output, options.overwrite);
    std::vector<unsigned char> data(readWholeFile(input));
    std::vector<unsigned char> unpacked;
    failuresNamed(toolInputLabel(input), 0,
                  [&] { decompressData(unpacked, data.data(), data.size()); });
    out.write(unpacked);
    out.place();
  }

  // ---------------------------------------------------------------- state

  static const char *chunkTypeName(uint32_t type)
  {
    switch (type) {
    case File::ChunkType_ConfigurationDB:
      return "configuration";
    case File::ChunkType_ZXSpectrumSNA:
      return "ZX Spectrum snapshot (SNA)";
    case File::ChunkType_ZXSpectrumZ80:
      return "ZX Spectrum snapshot (Z80)";
    case File::ChunkType_CPCSnapshot:
      return "Amstrad CPC snapshot";
    default:
      return "unknown";
    }
  }

  // Storage of one variable of a configuration chunk being printed.
  struct DumpedValue {
    bool b = false;
    int i = 0;
    unsigned int u = 0U;
    double d = 0.0;
    std::string s;
  };

  // The database's own reader and text writer do the work; this only finds
  // the keys and their types (the records are walked once to create them),
  // since the database keeps only keys it knows.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& data,
                                   std::FILE *out)
  {
    File::Buffer buf(data.data(), data.size());
    ConfigurationDB db;
    std::deque<DumpedValue> values;
    std::set<std::string> keys;
    buf.setPosition(0);
    while (buf.getPosition() < buf.getDataSize()) {
      uint32_t type = buf.readUInt32();
      std::string key = buf.readString();
      if (type < ConfigurationDB::TypeCode_Boolean
          || type > ConfigurationDB::TypeCode_String) {
        throw Exception("unknown configuration variable type");
      }
      bool isNew = keys.insert(key).second;
      if (isNew)
        values.emplace_back();
      DumpedValue& v = values.back();
      switch (type) {
      case ConfigurationDB::TypeCode_Boolean:
        (void) buf.readByte();
        if (isNew)
          db.createKey(key, v.b);
        break;
      case ConfigurationDB::TypeCode_Integer:
        (void) buf.readInt32();
        if (isNew)
          db.createKey(key, v.i);
        break;
      case ConfigurationDB::TypeCode_UnsignedInteger:
        (void) buf.readUInt32();
        if (isNew)
          db.createKey(key, v.u);
        break;
      case ConfigurationDB::TypeCode_Float:
        (void) buf.readFloat();
        if (isNew)
          db.createKey(key, v.d);
        break;
      default:
        (void) buf.readString();
        if (isNew)
          db.createKey(key, v.s);
        break;
      }
    }
    db.loadState(buf);
    std::ostringstream text;
    db.writeText(text);
    const std::string& s = text.str();
    std::fwrite(s.data(), 1, s.size(), out);
  }

  // The body of toolStateDump.
  static void dumpStateFile(const std::string& fileName)
  {
    File f(fileName.c_str());
    std::vector<File::ChunkInfo> chunks;
    std::exception_ptr frameError;
    try {
      f.listChunks(chunks);
    }
    catch (...) {
      // The chunks before the damaged frame are still shown.
      frameError = std::current_exception();
    }
    bool checksumError = false;
    for (size_t i = 0; i < chunks.size(); i++) {
      const File::ChunkInfo& c = chunks[i];
      std::printf("chunk %lu: type 0x%08X (%s), %lu bytes, checksum %s\n",
                  (unsigned long) (i + 1), (unsigned int) c.type,
                  chunkTypeName(c.type), (unsigned long) c.payload.size(),
                  (c.isChecksumCorrect ? "correct" : "wrong"));
      if (!c.isChecksumCorrect)
        checksumError = true;
      else if (c.type == uint32_t(File::ChunkType_ConfigurationDB))
        toolPrintConfigurationChunk(c.payload, stdout);
    }
    if (frameError)
      std::rethrow_exception(frameError);
    if (checksumError)
      throw Exception("CRC error in file data");
  }

  void toolStateDump(const ToolStateDumpOptions& options)
  {
    readingFile(options.fileName, [&] { dumpStateFile(options.fileName); });
  }

}  // namespace Tamrovex
