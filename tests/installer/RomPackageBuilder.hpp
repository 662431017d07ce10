#ifndef TAMROVEX_TESTS_INSTALLER_ROMPACKAGEBUILDER_HPP
#define TAMROVEX_TESTS_INSTALLER_ROMPACKAGEBUILDER_HPP

// Test fixtures for the ROM package: archives built from ROM images in
// /usr/share/cbios, wrapped in a compressed stream of stored blocks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include "tests/support/TestFiles.hpp"

namespace RomPackageTest {

  struct Entry {
    std::string name;           // raw name bytes; 28 or more: no terminator
    uint32_t declaredSize;      // size written in the entry table
    std::vector<uint8_t> data;  // bytes appended to the data area
  };

  inline void putUInt32BE(std::vector<uint8_t>& buf, uint32_t n)
  {
    buf.push_back(uint8_t(n >> 24));
    buf.push_back(uint8_t(n >> 16));
    buf.push_back(uint8_t(n >> 8));
    buf.push_back(uint8_t(n));
  }

  // The archive: file count, 32-byte entries (size, 28 name bytes), then
  // the data of each entry in order. padTo appends zero bytes up to that
  // total size (the archive must be at least 16384 bytes long).
  inline std::vector<uint8_t> buildArchive(const std::vector<Entry>& entries,
                                           size_t padTo = 0)
  {
    std::vector<uint8_t> buf;
    putUInt32BE(buf, uint32_t(entries.size()));
    for (const Entry& e : entries) {
      putUInt32BE(buf, e.declaredSize);
      for (size_t i = 0; i < 28; i++)
        buf.push_back(i < e.name.size() ? uint8_t(e.name[i]) : uint8_t(0));
    }
    for (const Entry& e : entries)
      buf.insert(buf.end(), e.data.begin(), e.data.end());
    if (buf.size() < padTo)
      buf.resize(padTo, 0);
    return buf;
  }

  // A compressed stream that holds data in stored blocks of at most 65536
  // bytes: per block the 16-bit count N - 1, the last-block bit and a 0
  // (stored) bit, all most significant bit first, then N literal bytes. Bit
  // bytes are placed where the decoder first needs one of their bits, and
  // byte 0 is the check byte.
  inline std::vector<uint8_t>
  encodeStoredStream(const std::vector<uint8_t>& data)
  {
    std::vector<uint8_t> out(1, 0);
    size_t bitBytePos = 0;
    int bitsLeft = 0;
    auto putBits = [&](uint32_t value, int nBits) {
      for (int i = nBits - 1; i >= 0; i--) {
        if (bitsLeft == 0) {
          out.push_back(0);
          bitBytePos = out.size() - 1;
          bitsLeft = 8;
        }
        bitsLeft--;
        if ((value >> i) & 1U)
          out[bitBytePos] |= uint8_t(1U << bitsLeft);
      }
    };
    size_t pos = 0;
    while (pos < data.size()) {
      size_t n = data.size() - pos;
      if (n > 65536)
        n = 65536;
      putBits(uint32_t(n - 1), 16);
      putBits((pos + n) == data.size() ? 1U : 0U, 1);
      putBits(0U, 1);
      out.insert(out.end(), data.begin() + long(pos),
                 data.begin() + long(pos + n));
      pos += n;
    }
    uint8_t a = 0xFF;
    for (size_t i = out.size() - 1; i >= 1; i--) {
      a = uint8_t(a ^ out[i]);
      a = uint8_t(((a << 1) | (a >> 7)) - 0x54);
    }
    out[0] = uint8_t(a ^ 0x6A);
    return out;
  }

  inline bool writeWholeFile(const std::string& path,
                             const std::vector<uint8_t>& data)
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
      return false;
    bool ok = (data.empty()
               || std::fwrite(data.data(), 1, data.size(), f) == data.size());
    return (std::fclose(f) == 0 && ok);
  }

  // The ROM images of /usr/share/cbios as archive entries, named after the
  // files in upper case (so unpacking must lower them), sorted by name;
  // maxBytes limits the total size of the data taken.
  inline std::vector<Entry> cbiosEntries(size_t maxBytes = 0x7FFFFFFF)
  {
    std::vector<std::string> names;
    if (DIR *d = opendir("/usr/share/cbios")) {
      while (struct dirent *e = readdir(d)) {
        std::string n(e->d_name);
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".rom") == 0)
          names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Entry> entries;
    size_t total = 0;
    for (const std::string& n : names) {
      std::vector<uint8_t> data =
          TestFiles::readFileBytes("/usr/share/cbios/" + n);
      if (data.empty() || data.size() > 65536 || (data.size() % 8192) != 0)
        continue;
      if (total + data.size() > maxBytes)
        break;
      total += data.size();
      std::string upper(n);
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
          c = char(c - 'a' + 'A');
      }
      entries.push_back(Entry{ upper, uint32_t(data.size()), data });
    }
    return entries;
  }

  inline std::string lowerCase(std::string s)
  {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    }
    return s;
  }

}  // namespace RomPackageTest

#endif  // TAMROVEX_TESTS_INSTALLER_ROMPACKAGEBUILDER_HPP
