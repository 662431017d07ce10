// The library decoder against the reference copy of the decoder it replaced
// (fuzz/compress/ReferenceDecompressor.*), on the compressed streams of real
// data (ROM images, English text, machine code, and the synthetic kinds of
// TestData.hpp) and on many damaged copies of them: bit flips, byte changes,
// insertions, deletions and truncations, at random places, around every block
// start, and at every position of small streams. Each damaged copy gets the
// check byte that matches it, so that the decoder proper meets the damage
// (a few keep the old one, to test the check). Both decoders must give the
// same message, the same output, the bytes decoded before a fault included,
// and the same reserved capacity.
// With TAMROVEX_BENCH_CORPORA naming the directory of the benchmark corpora
// (bench/compress/make_corpora.py), those are checked too.

#include "compress/Compressor.hpp"
#include "fuzz/compress/DecoderDifferential.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

  using namespace DecoderDifferential;

  // Walks the blocks of a valid stream with the reference decoder and notes
  // the position of the next unread byte as each block begins (its header
  // may start in the last bit byte of the block before).
  class BlockWalker : public TamrovexReference::ReferenceDecompressor {
   public:
    std::vector<size_t> blockStarts(const Bytes& s)
    {
      std::vector<size_t> starts;
      Bytes out;
      inputBuffer = s.data();
      inputBufferSize = s.size();
      inputBufferPosition = 1;
      shiftRegister = 0x80;
      do {
        starts.push_back(inputBufferPosition);
      } while (!decompressDataBlock(out));
      return starts;
    }
  };

  enum Damage { FLIP_BIT, SET_BYTE, INSERT_BYTE, DELETE_BYTE, TRUNCATE };
  const char *const damageNames[5] = { "flip bit", "set byte", "insert byte",
                                       "delete byte", "truncate" };

  struct Change {
    Damage kind;
    size_t pos;  // 1 ... size - 1 (size for an insertion or a cut)
    unsigned char value;
  };

  Bytes damaged(const Bytes& s, const Change& c, bool fixCheck)
  {
    Bytes d(s);
    switch (c.kind) {
    case FLIP_BIT:
      d[c.pos] ^= (unsigned char) (1U << (c.value & 7));
      break;
    case SET_BYTE:
      d[c.pos] = c.value;
      break;
    case INSERT_BYTE:
      d.insert(d.begin() + long(c.pos), c.value);
      break;
    case DELETE_BYTE:
      d.erase(d.begin() + long(c.pos));
      break;
    case TRUNCATE:
      d.resize(c.pos);
      break;
    }
    if (fixCheck)
      setCheckByte(d);
    return d;
  }

  // Outcomes of the cases of one input, for the summary.
  struct Tally {
    size_t cases = 0, decoded = 0, endOfData = 0, badData = 0;
  };

  std::string describe(const Result& r)
  {
    return "\"" + r.message + "\", " + std::to_string(r.out.size())
           + " bytes, capacity " + std::to_string(r.capacity);
  }

  void compareOn(const Bytes& s, const std::string& what, Tally& t)
  {
    Result lib = libraryResult(s);
    Result ref = referenceResult(s);
    t.cases++;
    if (lib.message.empty())
      t.decoded++;
    else if (lib.message == "unexpected end of compressed data")
      t.endOfData++;
    else
      t.badData++;
    if (lib == ref)
      return;
    size_t i = 0;
    while (i < lib.out.size() && i < ref.out.size() && lib.out[i] == ref.out[i])
      i++;
    ADD_FAILURE() << what << ": library " << describe(lib) << "; reference "
                  << describe(ref) << "; outputs differ from byte " << i;
  }

  void compareOn(const Bytes& s, const Change& c, bool fixCheck,
                 const std::string& input, Tally& t)
  {
    compareOn(damaged(s, c, fixCheck),
              input + ", " + damageNames[c.kind] + " at "
                  + std::to_string(c.pos) + " value " + std::to_string(c.value)
                  + (fixCheck ? "" : ", old check byte"),
              t);
  }

  // A small deterministic generator for the random places and values.
  struct Random {
    uint64_t x;
    uint32_t next()
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return uint32_t(x >> 16);
    }
  };

  Bytes compress(const Bytes& in)
  {
    Bytes out;
    Tamrovex::compressData(out, in.data(), in.size());
    return out;
  }

  Bytes fileBytes(const std::string& path, size_t maxSize = size_t(-1))
  {
    Bytes v;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
      int c;
      while (v.size() < maxSize && (c = std::fgetc(f)) != EOF)
        v.push_back((unsigned char) c);
      std::fclose(f);
    }
    return v;
  }

  // English text: the licence texts that every Debian system carries.
  Bytes licenceText()
  {
    Bytes v;
    for (const char *name :
         { "Apache-2.0", "GPL-2", "GPL-3", "LGPL-2.1", "MPL-2.0" }) {
      Bytes t = fileBytes(std::string("/usr/share/common-licenses/") + name);
      v.insert(v.end(), t.begin(), t.end());
    }
    return v;
  }

  const char *const libraryPath = "/usr/lib/x86_64-linux-gnu/libstdc++.so.6";

  struct Input {
    std::string name;
    Bytes data;
  };

  std::vector<Input> largeInputs()
  {
    std::vector<Input> v = {
      { "ROM archive", TestData::romArchive("/usr/share/cbios") },
      { "licence text", licenceText() },
      { "machine code", fileBytes(libraryPath, 524288) },
      { "repetitive", TestData::repetitiveBytes(200000, 5) },
      { "runs", TestData::runBytes(300000, 7) },
      { "random", TestData::randomBytes(70000, 3) },
    };
    if (const char *dir = std::getenv("TAMROVEX_BENCH_CORPORA")) {
      for (const char *f : { "rom.bin", "text.txt", "binary.bin" })
        v.push_back({ std::string("corpus ") + f,
                      fileBytes(std::string(dir) + "/" + f) });
    }
    return v;
  }

  void printTally(const std::string& name, size_t streamSize, const Tally& t)
  {
    std::printf("%-22s stream %8zu bytes: %5zu cases, %5zu decoded, %5zu "
                "end of data, %5zu error in data\n",
                name.c_str(), streamSize, t.cases, t.decoded, t.endOfData,
                t.badData);
  }

}  // namespace

TEST(DecoderDifferential, DamagedLargeStreams)
{
  for (const Input& input : largeInputs()) {
    ASSERT_FALSE(input.data.empty()) << input.name << " is missing";
    Bytes s = compress(input.data);
    Tally t;
    compareOn(s, input.name, t);
    ASSERT_TRUE(libraryResult(s).out == input.data)
        << input.name << " does not decode to itself";
    std::vector<size_t> starts = BlockWalker().blockStarts(s);
    const size_t n = s.size();
    // Around every block start: each kind of damage on the bytes from two
    // before to two after it.
    for (size_t start : starts) {
      for (size_t pos = (start > 3 ? start - 2 : 1);
           pos <= start + 2 && pos < n; pos++) {
        for (const Change& c :
             { Change{ TRUNCATE, pos, 0 }, Change{ DELETE_BYTE, pos, 0 },
               Change{ INSERT_BYTE, pos, 0x00 },
               Change{ INSERT_BYTE, pos, 0xFF }, Change{ SET_BYTE, pos, 0x00 },
               Change{ FLIP_BIT, pos, 0 }, Change{ FLIP_BIT, pos, 4 },
               Change{ FLIP_BIT, pos, 7 } }) {
          compareOn(s, c, true, input.name, t);
        }
      }
    }
    // At random places; every tenth keeps the old check byte.
    Random r = { 0x9E3779B97F4A7C15ULL + n };
    for (int i = 0; i < 150; i++) {
      Damage kind = Damage(r.next() % 5);
      size_t pos = 1 + r.next() % (n - 1);
      compareOn(s, Change{ kind, pos, (unsigned char) r.next() }, i % 10 != 0,
                input.name, t);
    }
    printTally(input.name, n, t);
  }
}

TEST(DecoderDifferential, EveryPositionOfSmallStreams)
{
  // Pieces of a few KB, damaged at every position: this reaches each place
  // where the decoder leaves its fast path near the input end.
  const Bytes text = licenceText();
  ASSERT_GE(text.size(), size_t(5000));
  const std::vector<Input> inputs = {
    { "text piece", Bytes(text.begin() + 1000, text.begin() + 5000) },
    { "code piece", fileBytes(libraryPath, 3000) },
    { "ROM piece", fileBytes("/usr/share/cbios/cbios_main_msx1.rom", 2500) },
    { "runs piece", TestData::runBytes(6000, 11) },
    { "repetitive piece", TestData::repetitiveBytes(4000, 13) },
  };
  for (const Input& input : inputs) {
    ASSERT_FALSE(input.data.empty()) << input.name << " is missing";
    Bytes s = compress(input.data);
    Tally t;
    compareOn(s, input.name, t);
    Random r = { 0xD1B54A32D192ED03ULL + s.size() };
    for (size_t pos = 1; pos <= s.size(); pos++) {
      unsigned char value = (unsigned char) r.next();
      compareOn(s, Change{ TRUNCATE, pos, 0 }, true, input.name, t);
      compareOn(s, Change{ INSERT_BYTE, pos, value }, true, input.name, t);
      if (pos == s.size())
        break;
      compareOn(s, Change{ DELETE_BYTE, pos, 0 }, true, input.name, t);
      compareOn(s, Change{ SET_BYTE, pos, value }, true, input.name, t);
      compareOn(s, Change{ FLIP_BIT, pos, value }, true, input.name, t);
      compareOn(s, Change{ FLIP_BIT, pos, value }, false, input.name, t);
    }
    printTally(input.name, s.size(), t);
  }
}
