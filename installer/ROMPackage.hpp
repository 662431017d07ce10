#ifndef TAMROVEX_INSTALLER_ROMPACKAGE_HPP
#define TAMROVEX_INSTALLER_ROMPACKAGE_HPP

#include "installer/InstallerFeedback.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The ROM package: one compressed stream whose decompressed content is a
// small archive of ROM images (layout in doc/rom-package.md). These steps
// know nothing of windows; the download itself is in ROMDownload.hpp, and
// unpackROMFiles() puts the steps together for the installer's first task.

namespace Tamrovex {

  // Name of the package file in the installation's "roms" directory.
  extern const char *const romPackageFileName;

  // A package is 4 ... romPackageMaxSize bytes long.
  const size_t romPackageMaxSize = 1048576;
  // A download of fewer bytes than this counts as failed.
  const size_t romPackageMinDownloadSize = 100000;
  // The decompression is repeated until this much time has passed, so that
  // the shortest run is a fair measure of the machine's speed.
  const double romPackageTimingSeconds = 0.35;

  // The primary (fallback = false) or the fallback download address: the
  // build setting, or the environment variable TAMROVEX_ROM_URL /
  // TAMROVEX_ROM_FALLBACK_URL when that is set and not empty.
  std::string getROMPackageURL(bool fallback);
  // "scheme://host[:port]" of url: everything before the first "/" or "?"
  // that follows "://" (the whole text when there is no path or query).
  std::string getURLSchemeAndHost(const std::string& url);

  // Reads the package file at path into package. Returns false, leaving
  // package empty, when the file cannot be opened for reading; throws
  // "invalid compressed ROM data size" when it is longer than
  // romPackageMaxSize bytes.
  bool readROMPackageFile(const std::string& path,
                          std::vector<uint8_t>& package);

  // Decompresses package into archive, repeatedly for at least
  // romPackageTimingSeconds, and lowers decompressTime (seconds) to the
  // shortest single run. Throws "invalid compressed ROM data size" for a
  // package of 3 bytes or less, and the decompressor's messages.
  void decompressROMPackage(const std::vector<uint8_t>& package,
                            std::vector<uint8_t>& archive,
                            double& decompressTime);

  // The file name that an archive entry is written as: ASCII letters in
  // lower case; digits, lower-case letters, "+" and "-" kept; "." kept
  // except as the first character; every other byte (including "/" and
  // "\") becomes "_". So no entry can name a path outside the ROM directory.
  // name holds at most 28 bytes and ends at the first 0x00; an empty name
  // throws "invalid ROM file name".
  std::string cleanROMFileName(const uint8_t *name, size_t maxLength);

  // One ROM image of an archive: where its data lie and the cleaned name it
  // is written as.
  struct ROMArchiveEntry {
    std::string fileName;
    size_t dataOffset;
    size_t dataSize;
  };

  // Checks the whole archive without writing anything: its size, the file
  // count, every entry's size and name, and that the data of every entry is
  // there. Throws "invalid packed ROM data size", "invalid number of files
  // in packed ROM data", "unexpected end of packed ROM data", "invalid ROM
  // file size" or "invalid ROM file name". Bytes after the last file's data
  // are ignored.
  std::vector<ROMArchiveEntry>
  readROMArchive(const std::vector<uint8_t>& archive);

  // Writes the images of a checked archive into romDirectory (which ends in
  // "/"), all or nothing: every image goes to a temporary file in
  // romDirectory first, and the images replace the files of their names
  // only once all of them have been written completely. A failure throws
  // "'<romDirectory><name>': error writing ROM file" (a std::exception that
  // owns its text), after removing the temporary files, so that no image of
  // this archive is left and older images of the same names are unchanged.
  // Only a failure to rename the finished files into place (which the
  // checks before make unlikely) can leave the images renamed before it.
  // Two entries with the same cleaned name: the later one wins.
  void writeROMImages(const std::vector<uint8_t>& archive,
                      const std::vector<ROMArchiveEntry>& entries,
                      const std::string& romDirectory);

  // readROMArchive, then writeROMImages.
  void writeROMArchive(const std::vector<uint8_t>& archive,
                       const std::string& romDirectory);

  // Unpacks the ROM package found in romDirectory (which ends in "/"), or
  // downloads it (downloadROMPackage, with feedback) when there is none and
  // downloadROMs is set; a downloaded package is never written to disk.
  // Returns true when the package came from the file, false when it was
  // downloaded or when there was none to take (decompressTime then keeps
  // its value). decompressTime is lowered to the shortest measured
  // decompression time (seconds). Throws on failure: a fault of the package
  // as "'<package file or address>': <message>", a ROM image that cannot be
  // written as "'<ROM file>': error writing ROM file" (no image of the
  // package is then left, see writeROMImages), and the download's own
  // messages unchanged.
  bool unpackROMFiles(const std::string& romDirectory, bool downloadROMs,
                      InstallerFeedback& feedback, double& decompressTime);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_ROMPACKAGE_HPP
