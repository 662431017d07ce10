#ifndef TAMROVEX_TAPE_TAPEIMAGE_HPP
#define TAMROVEX_TAPE_TAPEIMAGE_HPP

#include "tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Tamrovex {

  // A tape image identified once: its name, what the readers' probes made of
  // it, how a sound file is to be read, and the file as it was then. Every
  // later step takes this value, so that the image is not identified again
  // and nobody but openTapeFile constructs a reader. A plain value: copying
  // it opens nothing.
  struct TapeImage {
    std::string path;
    TapeFileFormat format = TapeFileFormat::unreadable;
    // Applied to a sound file when it is opened (openTapeFile); the others
    // ignore them.
    TapeSoundOptions sound;
    // A sound file's channels and its own sample rate, as its probe found
    // them; 0 for the other formats (and for a sound file that libsndfile
    // recognised but could not open).
    int channels = 0;
    long fileSampleRate = 0L;
    // The file when it was identified: device, inode, size and the time its
    // contents last changed. openTapeFile refuses to open an image whose
    // file has changed since, so that every reading of one image reads one
    // file.
    struct Identity {
      uint64_t device = 0U;
      uint64_t inode = 0U;
      uint64_t sizeBytes = 0U;
      int64_t modifiedNanoseconds = 0;
      bool operator==(const Identity& o) const;
      bool operator!=(const Identity& o) const
      {
        return !(*this == o);
      }
    };
    Identity identity;
    bool hasIdentity = false;
    // Why the file could not be read when it was identified, as an errno
    // value (EISDIR for a directory); 0 when it was opened, or when it was
    // never looked at (a new tape). Callers name the reason with it instead
    // of trying the file again.
    int openError = 0;

    bool isSoundFile() const
    {
      return format == TapeFileFormat::soundFile;
    }
    // Whether the file at the path is still the one identified (true for an
    // image without identity); one stat(2), no open.
    bool isUnchanged() const;
    // Whether openTapeFile(*this) plays a sound file one sample a frame, so
    // that sample n of its signal is frame n of the file: unfiltered, or
    // filtered at 22050 Hz and more (below, the filtered signal is
    // interpolated: Tape_SoundFile::setParameters). False for other images.
    bool playsOneSampleAFrame() const;
  };

  // Identifies a tape image with one open of its file: the probes of
  // identifyTapeFile, in the same order and with the same answers, on the
  // same open file (a sound file's probe reads it through that descriptor,
  // and by name only for an .mp3 file whose bytes it does not recognise).
  // Throws nothing: a missing, unreadable or directory path gives
  // TapeFileFormat::unreadable, with the reason in openError (ENOENT for
  // an empty path).
  TapeImage
  identifyTapeImage(const std::string& path,
                    const TapeSoundOptions& sound = TapeSoundOptions());

  // Opens an identified image with the reader its format names (a raw or
  // unreadable one as the native reader takes it), the sound options
  // applied to a sound file. Fails as openTapeFile by name does, and with
  // "tape image changed since it was identified" when the file is no longer
  // the one identified.
  std::unique_ptr<Tape> openTapeFile(const TapeImage& image,
                                     TapeOpenMode mode = TapeOpenMode::readOnly,
                                     int bitsPerSample = 1);

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPEIMAGE_HPP
