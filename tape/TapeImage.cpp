/*
 * Works out which kind of tape a path holds and builds the matching reader for it. Identification
 * opens the file once, takes its identity, runs the probes in a fixed order and stores the
 * findings, or an errno value, in a TapeImage. Opening starts from that image: a file whose
 * identity has changed since is refused with an exception, otherwise the stored format picks the
 * reader. Create mode skips identification and goes straight to the native reader.
 */
#include "tape/TapeImage.hpp"

#include "common/Exception.hpp"
#include "tape/Tape_EPTE.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tape/Tape_TZX.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamrovex {

  bool TapeImage::Identity::operator==(const Identity& o) const
  {
    return (device == o.device && inode == o.inode && sizeBytes == o.sizeBytes
            && modifiedNanoseconds == o.modifiedNanoseconds);
  }

  // Both the fstat result at identification and the later stat result pass through here, so the
  // two identities compare field by field.
  static TapeImage::Identity identityOf(const struct stat& st)
  {
    TapeImage::Identity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.sizeBytes = uint64_t(st.st_size);
    // The cast comes before the multiplication to keep it in 64 bits: 2 s and 5 ns give
    // 2000000005.
    id.modifiedNanoseconds =
        int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    return id;
  }

  // Up to n bytes from the start of fd; fewer at its end or on an error.
  static size_t readHead(int fd, unsigned char *head, size_t n)
  {
    size_t got = 0U;
    while (got < n) {
      // Reads at an explicit offset, so a short read resumes where it stopped and the descriptor's
      // own position stays at the start for the sound file probe.
      ssize_t r = pread(fd, head + got, n - got, off_t(got));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        break;
      got += size_t(r);
    }
    return got;
  }

  // The probes, in their order, on one open file.
  static TapeFileFormat probeOpenFile(int fd, const std::string& path,
                                      TapeImage& image)
  {
    unsigned char head[Tape_Tamrovex::headerBytes];
    size_t n = readHead(fd, head, sizeof(head));
    if (Tape_TZX::probeTZX(head, n))
      return TapeFileFormat::tzx;
    if (Tape_TZX::probeTAP(head, n))
      return TapeFileFormat::tap;
    if (Tape_EPTE::probeEPTE(head, n))
      return TapeFileFormat::epte;
    // Unlike the other probes, this one gets the descriptor and path instead of the head bytes.
    if (Tape_SoundFile::probeSoundFile(fd, path.c_str(), image.channels,
                                       image.fileSampleRate)) {
      return TapeFileFormat::soundFile;
    }
    if (Tape_Tamrovex::probeNativeHeader(head, n))
      return TapeFileFormat::native;
    return TapeFileFormat::raw;
  }

  TapeImage identifyTapeImage(const std::string& path,
                              const TapeSoundOptions& sound)
  {
    TapeImage image;
    image.path = path;
    image.sound = sound;
    if (path.empty()) {
      image.openError = ENOENT;
      return image;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      image.openError = errno;
      return image;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      image.openError = errno;
    }
    else if (S_ISDIR(st.st_mode)) {
      // Opening a directory read-only succeeds, so it has to be caught here.
      image.openError = EISDIR;
    }
    else {
      // Taken from the descriptor the probes read, so identity and format describe the same file
      // even if the path is replaced meanwhile.
      image.identity = identityOf(st);
      image.hasIdentity = true;
      image.format = probeOpenFile(fd, path, image);
    }
    close(fd);
    return image;
  }

  bool TapeImage::isUnchanged() const
  {
    // With no identity there is nothing to compare; openImage then carries on instead of reporting
    // a change.
    if (!hasIdentity)
      return true;
    struct stat st;
    // Looks the path up afresh, so a deleted or replaced file counts as changed.
    return (stat(path.c_str(), &st) == 0 && identityOf(st) == identity);
  }

  bool TapeImage::playsOneSampleAFrame() const
  {
    // The rate test comes first to keep zero or negative rates out of the factor calculation.
    return (isSoundFile() && fileSampleRate > 0L
            && Tape_SoundFile::interpolationFactorOf(
                   fileSampleRate, sound.isFilterEnabled, true)
                   == 1U);
  }

  static std::unique_ptr<Tape> openImage(const TapeImage& image,
                                         TapeOpenMode mode, long sampleRate,
                                         int bitsPerSample)
  {
    // The readers take the mode as its number, and check it themselves.
    const int modeNumber = int(mode);
    const char *name = image.path.c_str();
    if (mode == TapeOpenMode::create) {
      // Returns before the identity check and the switch, so only the image's path matters here.
      return std::unique_ptr<Tape>(
          new Tape_Tamrovex(name, modeNumber, sampleRate, bitsPerSample));
    }
    if (!image.isUnchanged())
      throw Exception("tape image changed since it was identified");
    // Only what no reader recognises goes to the native reader, which takes
    // any file as raw samples.
    switch (image.format) {
    case TapeFileFormat::tzx:
    case TapeFileFormat::tap:
      return std::unique_ptr<Tape>(new Tape_TZX(name, bitsPerSample));
    case TapeFileFormat::epte:
      return std::unique_ptr<Tape>(new Tape_EPTE(name, bitsPerSample));
    case TapeFileFormat::soundFile: {
      std::unique_ptr<Tape_SoundFile> t(
          new Tape_SoundFile(name, modeNumber, bitsPerSample));
      const TapeSoundOptions& sound = image.sound;
      t->setParameters(sound.channel, sound.isFilterEnabled, sound.minFreq,
                       sound.maxFreq);
      return t;
    }
    default:
      break;
    }
    return std::unique_ptr<Tape>(
        new Tape_Tamrovex(name, modeNumber, sampleRate, bitsPerSample));
  }

  std::unique_ptr<Tape> openTapeFile(const TapeImage& image, TapeOpenMode mode,
                                     int bitsPerSample)
  {
    // The rate reaches only the native reader; the others are built without it.
    return openImage(image, mode, 24000L, bitsPerSample);
  }

  TapeFileFormat identifyTapeFile(const char *fileName)
  {
    // A std::string must not be built from a null pointer.
    if (fileName == nullptr)
      return TapeFileFormat::unreadable;
    return identifyTapeImage(fileName).format;
  }

  std::unique_ptr<Tape> openTapeFile(const char *fileName, TapeOpenMode mode,
                                     long sampleRate, int bitsPerSample,
                                     const TapeSoundOptions& sound)
  {
    // A new tape is not identified: whatever the file was, it is replaced.
    TapeImage image;
    if (mode == TapeOpenMode::create)
      image.path = (fileName ? fileName : "");
    else
      image = identifyTapeImage(fileName ? fileName : "", sound);
    return openImage(image, mode, sampleRate, bitsPerSample);
  }

  Tape *openTapeFile(const char *fileName, int mode, long sampleRate,
                     int bitsPerSample)
  {
    // Ownership passes to the caller, who must delete the tape; exceptions from opening still
    // propagate.
    return openTapeFile(fileName, TapeOpenMode(mode), sampleRate, bitsPerSample)
        .release();
  }


}  // namespace Tamrovex
