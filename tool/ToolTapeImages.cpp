// The reading of tape images that the tape commands share: their sound and
// decoding options, the checks before the decoder runs, and the warnings
// about what it read.

#include "tool/ToolTapeImages.hpp"

#include "common/Exception.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tool/ToolProgress.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cstdio>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

namespace Tamrovex {

  void toolAddSoundOptions(CLI::App *cmd, ToolSoundOptions& sound)
  {
    cmd->add_option("--channel", sound.channel,
                    "Channel of a sound file read as the tape signal")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    cmd->add_option("--min-freq", sound.minFreq,
                    "Low cut-off of the sound file filter, Hz")
        ->check(toolPlainRange(50.0, 1200.0))
        ->capture_default_str();
    cmd->add_option("--max-freq", sound.maxFreq,
                    "High cut-off of the sound file filter, Hz")
        ->check(toolPlainRange(1500.0, 12000.0))
        ->capture_default_str();
  }

  void toolAddDecodeOptions(CLI::App *cmd, ToolDecodeOptions& decode)
  {
    cmd->add_flag("--strict", decode.strict,
                  "Decode with the standard decoder only: damaged chunks "
                  "keep their marks, without the second reader's attempt to "
                  "read them again from the sound");
  }

  void toolCheckNotDirectory(const std::string& image)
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

  TapeFileFormat toolCheckImage(const std::string& image,
                                const ToolSoundOptions& sound,
                                const std::string *openAs)
  {
    const char *name = openedName(image, openAs);
    toolCheckNotDirectory(name);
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
                   toolProgramName, toolInputLabel(image).c_str(),
                   tapeDuration(tape.getLength()).c_str());
    }
    return format;
  }

  TapeFileFormat toolReadImage(TapeFiles& files, const std::string& image,
                               const ToolSoundOptions& sound,
                               const ToolDecodeOptions& decode,
                               const TapeReadHooks *hooks,
                               const std::string *openAs)
  {
    TapeFileFormat format = toolCheckImage(image, sound, openAs);
    ToolProgress progress(image);
    files.setSecondReader(!decode.strict);
    files.readTapeImage(openedName(image, openAs), progress.getReporter(),
                        sound.channel, sound.minFreq, sound.maxFreq, hooks);
    return format;
  }

  TapeFileFormat toolReadImageNamed(TapeFiles& files, const std::string& image,
                                    const ToolSoundOptions& sound,
                                    const ToolDecodeOptions& decode,
                                    const std::string *openAs)
  {
    TapeFileFormat format = TapeFileFormat::raw;
    toolReadingFile(image, [&] {
      format = toolReadImage(files, image, sound, decode, nullptr, openAs);
    });
    return format;
  }

  bool toolIsDamaged(const TapeFile& f)
  {
    return (f.hasErrors || !f.isComplete);
  }

  bool toolHasDamagedFiles(TapeFiles& files)
  {
    for (int i = 0; i < files.getFileCount(); i++) {
      if (toolIsDamaged(*(files.getFile(i))))
        return true;
    }
    return false;
  }

  int toolWarnAboutDamage(TapeFiles& files, const std::vector<int>& chosen)
  {
    int status = toolExitGood;
    std::set<int> warned;
    for (int index : chosen) {
      const TapeFile *f = files.getFile(index - 1);
      if (!f || !toolIsDamaged(*f) || !warned.insert(index).second)
        continue;
      char where[64] = "";
      if (f->errorTime >= 0.0)
        std::snprintf(where, sizeof(where), " (reading failed at %.3f s)",
                      f->errorTime);
      toolPrintMessage("warning: ",
                       "file " + std::to_string(index) + " (" + f->getFileName()
                           + ") is " + (f->hasErrors ? "damaged" : "incomplete")
                           + where);
      status = toolExitDamaged;
    }
    return status;
  }

  // One warning for a note of image that says data of the tape was lost.
  static void warnAboutLostNote(const std::string& image,
                                const TapeFileNote& note)
  {
    char where[64] = "";
    if (note.timeSeconds >= 0.0)
      std::snprintf(where, sizeof(where), " at %.3f s", note.timeSeconds);
    toolPrintMessage("warning: ", toolInputLabel(image) + ": data lost" + where
                                      + ": " + note.text);
  }

  int toolWarnAboutLostData(const std::string& image, TapeFiles& files)
  {
    int status = toolExitGood;
    for (int i = 0; i < files.getFileCount(); i++) {
      for (const TapeFileNote& note : files.getFile(i)->notes) {
        if (!tapeNoteSaysDataLost(note.kind))
          continue;
        warnAboutLostNote(image, note);
        status = toolExitDamaged;
      }
    }
    for (const TapeFileNote& note : files.getUnplacedNotes()) {
      if (!tapeNoteSaysDataLost(note.kind))
        continue;
      warnAboutLostNote(image, note);
      status = toolExitDamaged;
    }
    return status;
  }

  std::vector<int> toolAllFiles(TapeFiles& files)
  {
    std::vector<int> all;
    for (int i = 1; i <= files.getFileCount(); i++)
      all.push_back(i);
    return all;
  }

  std::vector<int> toolChooseFiles(const std::string& image, TapeFiles& files,
                                   const std::vector<int>& indexes)
  {
    std::vector<int> chosen(indexes.empty() ? toolAllFiles(files) : indexes);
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

}  // namespace Tamrovex
