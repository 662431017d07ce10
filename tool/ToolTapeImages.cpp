// The reading of tape images that the tape commands share: their sound and
// decoding options, the checks before the decoder runs, and the warnings
// about what it read.

#include "tool/ToolTapeImages.hpp"

#include "common/Exception.hpp"
#include "tool/ToolProgress.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cstdio>
#include <set>
#include <stdexcept>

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

  TapeImage toolIdentifyImage(const std::string& image,
                              const ToolSoundOptions& sound,
                              const std::string *openAs)
  {
    return identifyTapeImage((openAs ? *openAs : image),
                             TapeSoundOptions::filtered(
                                 sound.channel, sound.minFreq, sound.maxFreq));
  }

  void toolCheckImage(const std::string& image, const TapeImage& identified)
  {
    const int channel = identified.sound.channel;
    // The native reader, which takes any file that no other reader
    // recognises, would open a directory too, with a huge length.
    if (identified.format == TapeFileFormat::unreadable)
      throw Exception("error opening tape file");
    int n = identified.channels;
    // (a sound file that libsndfile recognises but cannot open has none:
    // its reader says why)
    if (identified.isSoundFile() && n > 0 && channel >= n) {
      throw std::runtime_error(
          "no channel " + std::to_string(channel) + ": it has "
          + std::to_string(n) + " channel"
          + (n == 1 ? " (--channel 0)"
                    : "s (--channel 0 to " + std::to_string(n - 1) + ")"));
    }
    if (identified.format == TapeFileFormat::raw) {
      double length = openTapeFile(identified)->getLength();
      std::fflush(stdout);
      std::fprintf(stderr,
                   "%s: note: no reader recognises %s: read as "
                   "raw one-bit samples, %s\n",
                   toolProgramName, toolInputLabel(image).c_str(),
                   tapeDuration(length).c_str());
    }
  }

  std::unique_ptr<TapeImageReader>
  toolReadImage(TapeFiles& files, const std::string& image,
                const TapeImage& identified, const ToolDecodeOptions& decode,
                const TapeReadHooks *hooks)
  {
    toolCheckImage(image, identified);
    std::unique_ptr<TapeImageReader> reader(new TapeImageReader(identified));
    reader->setSecondReader(!decode.strict);
    ToolProgress progress(image);
    (void) reader->read(progress.getReporter(), hooks);
    files.appendFiles(reader->takeFiles());
    return reader;
  }

  std::unique_ptr<TapeImageReader>
  toolReadImageNamed(TapeFiles& files, const std::string& image,
                     const ToolSoundOptions& sound,
                     const ToolDecodeOptions& decode)
  {
    const TapeImage identified(toolIdentifyImage(image, sound));
    std::unique_ptr<TapeImageReader> reader;
    toolReadingImage(image, identified, [&] {
      reader = toolReadImage(files, image, identified, decode);
    });
    return reader;
  }

  double toolImageSeconds(const TapeImage& identified)
  {
    std::unique_ptr<Tape> tape(openTapeFile(identified));
    switch (identified.format) {
    case TapeFileFormat::tzx:
    case TapeFileFormat::tap:
    case TapeFileFormat::epte:
      // Their length is an estimate that the player corrects as it goes,
      // and fixes when it meets the end; it may be 0 before the first
      // sample (an EPTE file without data still plays its leader).
      tape->setIsMotorOn(true);
      tape->play();
      do {
        tape->runOneSample();
      } while (tape->getPosition() < tape->getLength());
      break;
    default:
      break;
    }
    return tape->getLength();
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

  int toolWarnAboutLostData(const std::string& image, TapeFiles& files,
                            const std::vector<TapeFileNote>& unplacedNotes)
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
    for (const TapeFileNote& note : unplacedNotes) {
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
