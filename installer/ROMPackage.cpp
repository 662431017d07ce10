// ROM package reading and unpacking; the archive layout is written down in
// doc/rom-package.md.

#include "installer/ROMPackage.hpp"

#include "common/AtomicFile.hpp"
#include "common/Exception.hpp"
#include "common/Timer.hpp"
#include "compress/Decompressor.hpp"
#include "installer/ROMDownload.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "ROMPackageURLs.h"

namespace Tamrovex {

  // Turns one compressed ROM package into separate image files in the ROM directory.
  // unpackROMFiles drives the steps: the package bytes come from the file, or from the download
  // when that file cannot be opened; decompressROMPackage yields the archive, readROMArchive turns
  // its table into checked names and data ranges, and writeROMImages copies those ranges to disk.
  // The steps hand their data on in vectors owned by the caller. writeROMImages does no range
  // checks itself, so its entries must come from readROMArchive on the same, unchanged archive.
  const char *const romPackageFileName = "tamrovex_roms-2.0.11.bin";

  namespace {

    // The upper limit on the decompressed size binds before the file limits do: 128 files of 65536
    // bytes would take 8 MB, but 0x300000 is 3 MB.
    const size_t archiveMinSize = 0x4000;
    const size_t archiveMaxSize = 0x300000;
    const uint32_t archiveMaxFiles = 128;
    // A table entry is a 4-byte file size followed by the 28-byte name.
    const size_t entrySize = 32;
    const size_t entryNameLength = 28;
    const uint32_t romPageSize = 8192;
    const uint32_t romFileMaxSize = 65536;

    // Each byte is widened before its shift, as a plain uint8_t would become a signed int and 0x80
    // << 24 does not fit there. The bytes 00 00 40 00 give 16384.
    uint32_t readUInt32BE(const std::vector<uint8_t>& buf, size_t pos)
    {
      // callers have checked that pos + 4 <= buf.size()
      return (uint32_t(buf[pos]) << 24) | (uint32_t(buf[pos + 1]) << 16)
             | (uint32_t(buf[pos + 2]) << 8) | uint32_t(buf[pos + 3]);
    }

  }  // namespace

  std::string getROMPackageURL(bool fallback)
  {
    const char *s = std::getenv(fallback ? "TAMROVEX_ROM_FALLBACK_URL"
                                         : "TAMROVEX_ROM_URL");
    if (s && s[0] != '\0')
      return std::string(s);
    return std::string(fallback ? TAMROVEX_ROM_FALLBACK_URL : TAMROVEX_ROM_URL);
  }

  std::string getURLSchemeAndHost(const std::string& url)
  {
    size_t hostPos = url.find("://");
    hostPos = (hostPos == std::string::npos ? 0 : hostPos + 3);
    size_t endPos = url.find_first_of("/?", hostPos);
    return url.substr(0, endPos);
  }

  bool readROMPackageFile(const std::string& path,
                          std::vector<uint8_t>& package)
  {
    package.clear();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
      return false;
    uint8_t tmp[4096];
    while (true) {
      size_t n = std::fread(tmp, 1, sizeof(tmp), f);
      if (n == 0)
        break;
      // Checked before the append, so package never grows past the limit; a file of exactly
      // romPackageMaxSize bytes passes.
      if (package.size() + n > romPackageMaxSize) {
        std::fclose(f);
        package.clear();
        throw Exception("invalid compressed ROM data size");
      }
      package.insert(package.end(), tmp, tmp + n);
    }
    std::fclose(f);
    // An empty file also gives true, so it is rejected by decompressROMPackage and does not lead
    // to a download.
    return true;
  }

  void decompressROMPackage(const std::vector<uint8_t>& package,
                            std::vector<uint8_t>& archive,
                            double& decompressTime)
  {
    if (package.size() <= 3)
      throw Exception("invalid compressed ROM data size");
    Timer timer;
    double t0 = timer.getRealTime();
    double t2;
    do {
      archive.clear();
      double t1 = timer.getRealTime();
      decompressData(archive, package.data(), package.size());
      t2 = timer.getRealTime();
      double runTime = t2 - t1;
      // decompressTime is also an input: the caller must start it high enough for a run to lower
      // it. Runs of 0.12, 0.10, 0.11 and 0.12 s stop after the fourth (0.33 s is still below 0.35)
      // and leave 0.10. A run too short for the clock, measured as 0, is ignored.
      if (runTime > 0.0 && runTime < decompressTime)
        decompressTime = runTime;
    } while ((t2 - t0) < romPackageTimingSeconds);
  }

  std::string cleanROMFileName(const uint8_t *name, size_t maxLength)
  {
    std::string s;
    for (size_t i = 0; i < maxLength; i++) {
      uint8_t c = name[i];
      if (c == 0x00) {
        if (i == 0)
          throw Exception("invalid ROM file name");
        break;
      }
      // "Exos 2.ROM" becomes "exos_2.rom", and ".." becomes "_.".
      if (c >= 'A' && c <= 'Z')
        c = uint8_t(c - 'A' + 'a');
      else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '+'
                 || c == '-' || (c == '.' && i != 0)))
        c = '_';
      s += char(c);
    }
    if (s.empty())  // only when maxLength is 0
      throw Exception("invalid ROM file name");
    return s;
  }

  std::vector<ROMArchiveEntry>
  readROMArchive(const std::vector<uint8_t>& archive)
  {
    if (archive.size() < archiveMinSize || archive.size() > archiveMaxSize)
      throw Exception("invalid packed ROM data size");
    uint32_t fileCnt = readUInt32BE(archive, 0);
    if (fileCnt == 0 || fileCnt > archiveMaxFiles)
      throw Exception("invalid number of files in packed ROM data");
    // With the present limits the table ends at 4 + 32 * 128 = 4100 at the latest, well inside
    // archiveMinSize; the check below keeps the table reads in range if those constants change.
    size_t dataStart = 4 + entrySize * size_t(fileCnt);
    if (dataStart > archive.size())
      throw Exception("unexpected end of packed ROM data");
    std::vector<ROMArchiveEntry> entries(fileCnt);
    size_t p = dataStart;
    for (uint32_t i = 0; i < fileCnt; i++) {
      size_t entryPos = 4 + entrySize * size_t(i);
      uint32_t fileSize = readUInt32BE(archive, entryPos);
      if (fileSize < romPageSize || fileSize > romFileMaxSize
          || (fileSize % romPageSize) != 0) {
        throw Exception("invalid ROM file size");
      }
      entries[i].fileName =
          cleanROMFileName(&(archive[entryPos + 4]), entryNameLength);
      // The data follow the table back to back in entry order, so offsets are running sums. Two
      // files of 16384 and 32768 bytes start at 68 and 16452 and end at 49220. The offsets are
      // proven to lie in the archive only by the check after the loop.
      entries[i].dataOffset = p;
      entries[i].dataSize = fileSize;
      p += fileSize;
    }
    // at most 128 files of 64 KB each: p cannot overflow
    if (p > archive.size())
      throw Exception("unexpected end of packed ROM data");
    return entries;
  }

  void writeROMImages(const std::vector<uint8_t>& archive,
                      const std::vector<ROMArchiveEntry>& entries,
                      const std::string& romDirectory)
  {
    // Every image is complete in its temporary file (written and flushed)
    // before the first one is renamed into place; the AtomicFile objects
    // remove the temporary files on every way out.
    std::vector<std::unique_ptr<AtomicFile>> outputs;
    for (const ROMArchiveEntry& e : entries) {
      std::string path = romDirectory + e.fileName;
      outputs.emplace_back(new AtomicFile());
      AtomicFile& f = *(outputs.back());
      // The flush makes a write error held back by stream buffering, such as a full disk, show up
      // here, while no image has been renamed yet.
      if (!f.open(path)
          || std::fwrite(&(archive[e.dataOffset]), 1, e.dataSize, f.getStream())
                 != e.dataSize
          || std::fflush(f.getStream()) != 0 || std::ferror(f.getStream())) {
        throw std::runtime_error("'" + path + "': error writing ROM file");
      }
    }
    // outputs[i] belongs to entries[i], since the loop above added one output per entry in the
    // same order.
    for (size_t i = 0; i < entries.size(); i++) {
      if (!outputs[i]->commit()) {
        throw std::runtime_error("'" + romDirectory + entries[i].fileName
                                 + "': error writing ROM file");
      }
    }
  }

  void writeROMArchive(const std::vector<uint8_t>& archive,
                       const std::string& romDirectory)
  {
    writeROMImages(archive, readROMArchive(archive), romDirectory);
  }

  bool unpackROMFiles(const std::string& romDirectory, bool downloadROMs,
                      InstallerFeedback& feedback, double& decompressTime)
  {
    std::string packagePath = romDirectory + romPackageFileName;
    std::vector<uint8_t> package;
    std::vector<uint8_t> archive;
    std::vector<ROMArchiveEntry> entries;
    bool fromFile = false;
    // A fault of the package itself names where the package came from; the
    // write failures of writeROMImages name the ROM file.
    std::string source = packagePath;
    try {
      fromFile = readROMPackageFile(packagePath, package);
      if (!fromFile) {
        if (!downloadROMs)
          return false;
        source.clear();  // a failed download names its address itself
        // If the download throws, this assignment never happens and source stays empty, which
        // tells the handler to pass the exception on unchanged.
        source = downloadROMPackage(package, feedback);
      }
      decompressROMPackage(package, archive, decompressTime);
      package.clear();
      package.shrink_to_fit();
      // Done inside the try block so that a bad archive is reported with its source, and before
      // any image file is opened.
      entries = readROMArchive(archive);
    }
    catch (std::exception& e) {
      if (source.empty())
        throw;
      throw std::runtime_error("'" + source + "': " + e.what());
    }
    writeROMImages(archive, entries, romDirectory);
    return fromFile;
  }

}  // namespace Tamrovex
