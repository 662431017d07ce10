#ifndef TAMROVEX_TESTS_COMPRESS_TESTDATA_HPP
#define TAMROVEX_TESTS_COMPRESS_TESTDATA_HPP

// Deterministic inputs for the compression tests, and the ROM archive built
// from the cbios package's images.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

namespace TestData {

  // Deterministic test data of three kinds.
  inline std::vector<unsigned char> randomBytes(size_t n, uint32_t seed)
  {
    std::vector<unsigned char> v(n);
    uint32_t x = seed * 2654435761U + 1;
    for (size_t i = 0; i < n; i++) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v[i] = (unsigned char) (x >> 11);
    }
    return v;
  }

  inline std::vector<unsigned char> textBytes(size_t n, uint32_t seed)
  {
    static const char *const words[] = {
      "the ",           "tape ",     "of ",         "a ",
      "file ",          "and ",      "block ",      "machine ",
      "memory ",        "is ",       "written ",    "to ",
      "configuration ", "\n",        "ROM ",        "sound ",
      "with ",          "emulator ", "Enterprise ", "128 "
    };
    std::vector<unsigned char> r = randomBytes(n, seed);
    std::vector<unsigned char> v;
    v.reserve(n + 16);
    for (size_t i = 0; v.size() < n; i++) {
      const char *w = words[r[i % n] % 20];
      while (*w && v.size() < n)
        v.push_back((unsigned char) *(w++));
    }
    return v;
  }

  inline std::vector<unsigned char> repetitiveBytes(size_t n, uint32_t seed)
  {
    // Runs, repeated phrases at varying distances, and a little noise.
    std::vector<unsigned char> r = randomBytes(n + 64, seed);
    std::vector<unsigned char> v;
    v.reserve(n);
    size_t i = 0;
    while (v.size() < n) {
      unsigned int k = r[i++ % r.size()];
      size_t len = 1 + (r[i++ % r.size()] % 200);
      if (k < 64 || v.size() < 300) {
        for (size_t j = 0; j < len && v.size() < n; j++)
          v.push_back((unsigned char) k);
      }
      else {
        size_t d = 1 + (size_t(k) * 37 + r[i++ % r.size()]) % v.size();
        for (size_t j = 0; j < len && v.size() < n; j++)
          v.push_back(v[v.size() - d]);
      }
    }
    return v;
  }

  // Long runs of a few byte values, some longer than a whole block.
  inline std::vector<unsigned char> runBytes(size_t n, uint32_t seed)
  {
    std::vector<unsigned char> r = randomBytes(n / 8 + 64, seed);
    std::vector<unsigned char> v;
    v.reserve(n);
    for (size_t i = 0; v.size() < n; i += 2) {
      size_t len = 1 + size_t(r[i % r.size()]) * (i % 7 == 0 ? 300 : 3);
      len = std::min(len, n - v.size());
      v.insert(v.end(), len,
               (unsigned char) ("\x00\xFF\x41"[r[(i + 1) % r.size()] % 3]));
    }
    return v;
  }

  // Copies of one random piece of 'pieceLen' bytes at distances of 'gap'
  // random bytes, so that matches have one offset far back.
  inline std::vector<unsigned char> farRepeats(size_t n, size_t pieceLen,
                                               size_t gap, uint32_t seed)
  {
    std::vector<unsigned char> piece = randomBytes(pieceLen, seed);
    std::vector<unsigned char> v;
    uint32_t s = seed;
    while (v.size() < n) {
      v.insert(v.end(), piece.begin(), piece.end());
      std::vector<unsigned char> noise = randomBytes(gap, ++s);
      v.insert(v.end(), noise.begin(), noise.end());
    }
    v.resize(n);
    return v;
  }

  // FNV-1a, 64 bits.
  inline uint64_t hashBytes(const std::vector<unsigned char>& v)
  {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : v) {
      h ^= c;
      h *= 0x100000001B3ULL;
    }
    return h;
  }

  // A ROM package archive of the files in 'dir' ending in ".rom", in byte
  // order of their names: count, then per file its size and 28-byte name,
  // then the contents (all integers big-endian). Empty if there are none.
  inline std::vector<unsigned char> romArchive(const std::string& dir)
  {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
      while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".rom") == 0)
          names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<unsigned char> head, body;
    auto put32 = [&head](size_t x) {
      for (int i = 24; i >= 0; i -= 8)
        head.push_back((unsigned char) (x >> i));
    };
    if (names.empty())
      return head;
    put32(names.size());
    for (const std::string& n : names) {
      std::FILE *f = std::fopen((dir + "/" + n).c_str(), "rb");
      if (!f)
        return std::vector<unsigned char>();
      size_t before = body.size();
      int c;
      while ((c = std::fgetc(f)) != EOF)
        body.push_back((unsigned char) c);
      std::fclose(f);
      put32(body.size() - before);
      std::string name = n.substr(0, 28);
      for (size_t i = 0; i < 28; i++)
        head.push_back(i < name.size() ? (unsigned char) name[i] : 0);
    }
    head.insert(head.end(), body.begin(), body.end());
    return head;
  }

}  // namespace TestData

#endif
