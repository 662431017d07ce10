// ROM package reading and unpacking; the archive layout is written down in
// doc/rom-package.md.

#include "installer/ROMPackage.hpp"

#include "common/Exception.hpp"
#include "common/Timer.hpp"
#include "compress/Decompressor.hpp"

#include <cstdio>
#include <cstdlib>

#include "ROMPackageURLs.h"

namespace Tamrovex {

  const char *const romPackageFileName = "tamrovex_roms-2.0.11.bin";

  namespace {

    const size_t archiveMinSize = 0x4000;
    const size_t archiveMaxSize = 0x300000;
    const uint32_t archiveMaxFiles = 128;
    const size_t entrySize = 32;
    const size_t entryNameLength = 28;
    const uint32_t romPageSize = 8192;
    const uint32_t romFileMaxSize = 65536;

    uint32_t readUInt32BE(const std::vector<uint8_t>& buf, size_t pos)
    {
      // callers have checked that pos + 4 <= buf.size()
      return (uint32_t(buf[pos]) << 24) | (uint32_t(buf[pos + 1]) << 16)
             | (uint32_t(buf[pos + 2]) << 8) | uint32_t(buf[pos + 3]);
    }

  }     // namespace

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
      if (package.size() + n > romPackageMaxSize) {
        std::fclose(f);
        package.clear();
        throw Exception("invalid compressed ROM data size");
      }
      package.insert(package.end(), tmp, tmp + n);
    }
    std::fclose(f);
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
    double t2 = t0;
    do {
      archive.clear();
      double t1 = timer.getRealTime();
      decompressData(archive, package.data(), package.size());
      t2 = timer.getRealTime();
      double runTime = t2 - t1;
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
      if (c >= 'A' && c <= 'Z')
        c = uint8_t(c - 'A' + 'a');
      else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
                 || c == '+' || c == '-' || (c == '.' && i != 0)))
        c = '_';
      s += char(c);
    }
    if (s.empty())      // only when maxLength is 0
      throw Exception("invalid ROM file name");
    return s;
  }

  void writeROMArchive(const std::vector<uint8_t>& archive,
                       const std::string& romDirectory)
  {
    if (archive.size() < archiveMinSize || archive.size() > archiveMaxSize)
      throw Exception("invalid packed ROM data size");
    uint32_t fileCnt = readUInt32BE(archive, 0);
    if (fileCnt == 0 || fileCnt > archiveMaxFiles)
      throw Exception("invalid number of files in packed ROM data");
    size_t dataStart = 4 + entrySize * size_t(fileCnt);
    if (dataStart > archive.size())
      throw Exception("unexpected end of packed ROM data");
    // Check the whole entry table first, so that a bad archive leaves no
    // files behind; only data cut short is found while writing.
    std::vector<uint32_t> sizes(fileCnt);
    std::vector<std::string> names(fileCnt);
    for (uint32_t i = 0; i < fileCnt; i++) {
      size_t entryPos = 4 + entrySize * size_t(i);
      sizes[i] = readUInt32BE(archive, entryPos);
      if (sizes[i] < romPageSize || sizes[i] > romFileMaxSize
          || (sizes[i] % romPageSize) != 0) {
        throw Exception("invalid ROM file size");
      }
      names[i] = cleanROMFileName(&(archive[entryPos + 4]), entryNameLength);
    }
    bool errorFlag = false;
    size_t p = dataStart;
    for (uint32_t i = 0; i < fileCnt; i++) {
      std::string path = romDirectory + names[i];
      std::FILE *f = std::fopen(path.c_str(), "wb");
      if (!f) {
        if (i == fileCnt - 1)
          throw Exception("error writing ROM file");
        errorFlag = true;
        p += sizes[i];
        continue;
      }
      size_t available = (p < archive.size() ? archive.size() - p : 0);
      size_t n = (sizes[i] < available ? size_t(sizes[i]) : available);
      if (n > 0 && std::fwrite(&(archive[p]), 1, n, f) != n)
        errorFlag = true;
      if (n < sizes[i]) {
        std::fclose(f);
        throw Exception("unexpected end of packed ROM data");
      }
      if (std::fclose(f) != 0)
        errorFlag = true;
      p += sizes[i];
    }
    if (errorFlag)
      throw Exception("error writing ROM file");
  }

}       // namespace Tamrovex
