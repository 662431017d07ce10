// Arbitrary bytes as a configuration chunk payload, loaded into a database
// with variables of every class and with ranges, steps, the power-of-two
// rule, string rules and callbacks set. Whatever loads must respect the
// variables' rules, and saving and reloading it must give the same values.
#include "config/ConfigurationDB.hpp"
#include "common/Exception.hpp"
#include "file/File.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Tamrovex;

namespace {

  struct Settings {
    bool flag = false;
    bool other = true;
    int number = 0;
    int powerOfTwo = 1;
    unsigned int count = 0;
    unsigned int size = 1;
    double ratio = 0.0;
    double stepped = 0.0;
    std::string name;
    std::string upper;
    int calls = 0;
    ConfigurationDB db;

    static void onInt(void *p, const std::string&, int)
    {
      static_cast<Settings *>(p)->calls++;
    }
    static void onString(void *p, const std::string&, const std::string&)
    {
      static_cast<Settings *>(p)->calls++;
    }

    Settings()
    {
      db.createKey("a", flag);
      db.createKey("vm.enableFlag", other);
      db.createKey("i", number);
      db.createKey("vm.powerOfTwo", powerOfTwo);
      db.createKey("u", count);
      db.createKey("memory.size", size);
      db.createKey("f", ratio);
      db.createKey("sound.stepped", stepped);
      db.createKey("s", name);
      db.createKey("gui.upper", upper);
      db["i"].setRange(-1000, 1000, 3);
      db["i"].setCallback(&onInt, this, true);
      db["vm.powerOfTwo"].setRequirePowerOfTwo(true);
      db["vm.powerOfTwo"].setRange(1, 65536, 1);
      db["memory.size"].setRange(16, 4096, 16);
      db["memory.size"].setRequirePowerOfTwo(true);
      db["sound.stepped"].setRange(-2.5, 2.5, 0.125);
      db["gui.upper"].setStripString(true);
      db["gui.upper"].setStringToUpperCase(true);
      db["gui.upper"].setCallback(&onString, this, false);
    }
  };

  void check_(bool condition, int line)
  {
    if (!condition) {
      std::fprintf(stderr, "check failed at line %d\n", line);
      std::abort();
    }
  }

#define check(c) check_((c), __LINE__)

  bool isPowerOfTwo(uint64_t v)
  {
    return v != 0 && (v & (v - 1)) == 0;
  }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Settings s;
  File::Buffer buf(data, size);
  try {
    s.db.loadState(buf);
  }
  catch (Exception&) {
    // rejected payloads keep what was applied before the failure
  }
  // nearest multiple of 3, then clamped (the bounds are no multiples)
  check(s.number >= -1000 && s.number <= 1000
        && (s.number % 3 == 0 || s.number == 1000 || s.number == -1000));
  check(isPowerOfTwo(unsigned(s.powerOfTwo)) && s.powerOfTwo <= 65536);
  check(s.size >= 16 && s.size <= 4096 && isPowerOfTwo(s.size));
  check(s.ratio >= -2147483648.0 && s.ratio <= 2147483647.999999);
  check(s.stepped >= -2.5 && s.stepped <= 2.5);
  check(s.upper.find_first_of("abcdefghijklmnopqrstuvwxyz")
        == std::string::npos);
  check(s.upper.empty() || (s.upper.front() != ' ' && s.upper.back() != ' '));

  // Save and reload: every value comes back.
  File::Buffer saved;
  s.db.saveState(saved);
  Settings t;
  t.db.loadState(saved);
  check(t.flag == s.flag && t.other == s.other);
  // A clamped bound that is no multiple of the step is rounded once more
  // when it is loaded again (1000 -> 999): step rounding comes before the
  // clamp.
  int expectedNumber = s.number;
  if (s.number == 1000 || s.number == -1000)
    expectedNumber = (s.number > 0 ? 999 : -999);
  check(t.number == expectedNumber && t.powerOfTwo == s.powerOfTwo);
  check(t.count == s.count && t.size == s.size);
  check(t.upper == s.upper);
  // A string value ends at its first 0x00 byte.
  check(t.name == s.name);
  // Floats travel in 32.32 fixed point: within 2^-32 of the value, plus
  // the rounding of the double sum for large integer parts.
  double tolerance = 1.0 / 4294967296.0 + std::fabs(s.ratio) * 4.0e-16;
  check(std::fabs(t.ratio - s.ratio) <= tolerance);
  return 0;
}
