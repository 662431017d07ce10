/*
 * Checks how configuration variables behave in memory: key lookup, typed access, range and
 * rounding rules, text parsing, string flags and callbacks. Tests bind plain C++ variables to
 * keys, set rules and assign through the database, then look at the bound storage itself, so that
 * both the rule and the write-through are covered. messageOf turns a thrown exception into its
 * text and gives "" when nothing was thrown, which makes the exact wording of errors part of what
 * is tested. The larger tests are tables whose rows start from fresh variables and a fresh
 * database, so that no range, flag or callback carries over from one row to the next.
 */
#include "config/ConfigurationDB.hpp"
#include "common/Exception.hpp"
#include "tests/support/Failures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Tamrovex;

using TestFailures::messageOf;

namespace {

  // These messages name the type that the caller asked for, not the class of the variable: reading
  // an Integer as bool gives the 'Boolean' text. Reads, writes and setCallback share them, and
  // they are compared whole.
  const char *notBoolean = "configuration variable is not of type 'Boolean'";
  const char *notInteger = "configuration variable is not of type 'Integer'";
  const char *notUnsigned =
      "configuration variable is not of type 'Unsigned Integer'";
  const char *notFloat = "configuration variable is not of type 'Float'";
  const char *notString = "configuration variable is not of type 'String'";

  // NaN compares unequal even to itself, so it serves only as an input, a bound or a step here.
  // Expected results are ordinary numbers.
  const double nan_ = std::numeric_limits<double>::quiet_NaN();

  // One variable of each class: keys "b", "i", "u", "f", "s".
  struct Vars {
    bool b = false;
    int i = 0;
    unsigned int u = 0;
    double f = 0.0;
    std::string s;
    // Declared last and therefore destroyed first, while the five members that its variables write
    // to still exist.
    ConfigurationDB db;
    Vars()
    {
      db.createKey("b", b);
      db.createKey("i", i);
      db.createKey("u", u);
      db.createKey("f", f);
      db.createKey("s", s);
    }
  };

}  // namespace

// All 25 pairs of an existing key and a new class are tried: a key is taken whatever class holds
// it, so the type of the new variable cannot make room for it.
TEST(ConfigurationDB, KeysAreUniqueAndExact)
{
  Vars v;
  const char *inUse =
      "cannot create configuration variable: the key name is already in use";
  bool b2 = true;
  int i2 = 7;
  unsigned int u2 = 7;
  double f2 = 7.0;
  std::string s2 = "x";
  for (const char *k : { "b", "i", "u", "f", "s" }) {
    EXPECT_EQ(messageOf([&] { v.db.createKey(k, b2); }), inUse) << k;
    EXPECT_EQ(messageOf([&] { v.db.createKey(k, i2); }), inUse) << k;
    EXPECT_EQ(messageOf([&] { v.db.createKey(k, u2); }), inUse) << k;
    EXPECT_EQ(messageOf([&] { v.db.createKey(k, f2); }), inUse) << k;
    EXPECT_EQ(messageOf([&] { v.db.createKey(k, s2); }), inUse) << k;
  }
  // The existing variable still works on its own storage.
  v.db["i"] = 5;
  // The value went to v.i and not to i2, so the refused createKey calls did not rebind the key.
  EXPECT_EQ(v.i, 5);
  EXPECT_EQ(i2, 7);
  // Case matters.
  EXPECT_EQ(messageOf([&] { v.db.createKey("I", i2); }), "");
  // "I" is now a second key bound to i2. Writing 9 through it must leave "i" and its 5 alone.
  v.db["I"] = 9;
  EXPECT_EQ(v.i, 5);
  EXPECT_EQ(i2, 9);
  const char *notFound = "configuration variable is not found";
  // Looking up a missing key throws. It does not add an entry as operator[] of std::map would. "B"
  // fails although "b" exists, and the empty key gets no special treatment.
  EXPECT_EQ(messageOf([&] { (void) v.db["x"]; }), notFound);
  EXPECT_EQ(messageOf([&] { (void) v.db[std::string("B")]; }), notFound);
  EXPECT_EQ(messageOf([&] { (void) v.db[""]; }), notFound);
}

TEST(ConfigurationDB, CreationChecksOnlyNumbers)
{
  bool b = true;
  int i = -2147483647 - 1;
  unsigned int u = 4294967295U;
  // Three values outside the Float limits and one inside. The limits are -2147483648 and
  // 2147483647.999999, the latter just below 2^31.
  double f1 = nan_, f2 = 1e20, f3 = -1e20, f4 = 0.1;
  std::string s = "  Mixed  ";
  ConfigurationDB db;
  db.createKey("b", b);
  db.createKey("i", i);
  db.createKey("u", u);
  db.createKey("f1", f1);
  db.createKey("f2", f2);
  db.createKey("f3", f3);
  db.createKey("f4", f4);
  db.createKey("s", s);
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -2147483647 - 1);
  EXPECT_EQ(u, 4294967295U);
  // createKey writes the corrected number back into the caller's variable: NaN and -1e20 end at
  // the lower limit, 1e20 at the upper one. 0.1 returns exactly, as no step is set that could
  // round it.
  EXPECT_EQ(f1, -2147483648.0);
  EXPECT_EQ(f2, 2147483647.999999);
  EXPECT_EQ(f3, -2147483648.0);
  EXPECT_EQ(f4, 0.1);
  EXPECT_EQ(s, "  Mixed  ");
}

TEST(ConfigurationDB, DestroyingLeavesStorageAlone)
{
  int i = 3;
  std::string s = "keep";
  {
    // The inner scope ends the life of the database before the checks. The last value written, 4,
    // has to be in i already, and s must still be a usable string, because the database does not
    // own either of them.
    ConfigurationDB db;
    db.createKey("i", i);
    db.createKey("s", s);
    db["i"] = 4;
  }
  EXPECT_EQ(i, 4);
  EXPECT_EQ(s, "keep");
}

// Every typed read and write on every class: the value or the exact error.
TEST(ConfigurationVariable, TypedAccessAndBaseConversions)
{
  const struct {
    const char *key;
    // The parameter is the base class, so the generic lambdas below use the conversions and
    // assignments of the base, whichever class the key really holds.
    std::function<void(ConfigurationDB::ConfigurationVariable&)> op;
    const char *error;  // "" when the operation succeeds
  } cases[] = {
    // reads
    { "b", [](auto& v) { (void) bool(v); }, "" },
    { "i", [](auto& v) { (void) bool(v); }, notBoolean },
    { "s", [](auto& v) { (void) bool(v); }, notBoolean },
    { "i", [](auto& v) { (void) int(v); }, "" },
    { "u", [](auto& v) { (void) int(v); }, notInteger },
    { "f", [](auto& v) { (void) int(v); }, notInteger },
    { "u", [](auto& v) { (void) (unsigned int) v; }, "" },
    { "i", [](auto& v) { (void) (unsigned int) v; }, notUnsigned },
    { "f", [](auto& v) { (void) double(v); }, "" },
    { "i", [](auto& v) { (void) double(v); }, notFloat },
    { "s", [](auto& v) { (void) std::string(v); }, "" },
    { "b", [](auto& v) { (void) std::string(v); }, notString },
    // writes without conversion
    { "i", [](auto& v) { v = true; }, notBoolean },
    { "f", [](auto& v) { v = false; }, notBoolean },
    { "i", [](auto& v) { v = 2.5; }, notFloat },
    { "u", [](auto& v) { v = 2.5; }, notFloat },
    { "b", [](auto& v) { v = 1; }, notInteger },
    { "s", [](auto& v) { v = 1; }, notInteger },
    { "b", [](auto& v) { v = 1U; }, notUnsigned },
    { "s", [](auto& v) { v = 1U; }, notUnsigned },
    // int -> unsigned only when >= 0; unsigned -> int only up to 2^31 - 1
    { "u", [](auto& v) { v = -1; }, notInteger },
    { "i", [](auto& v) { v = 3000000000U; }, notUnsigned },
    { "i", [](auto& v) { v = 2147483648U; }, notUnsigned },
  };
  for (const auto& c : cases) {
    Vars v;
    // In this table the rows that succeed are all reads and the writes all fail, so 11 and 12 have
    // to survive every row.
    v.i = 11;
    v.u = 12;
    EXPECT_EQ(messageOf([&] { c.op(v.db[c.key]); }), c.error)
        << "case " << (&c - cases);
    EXPECT_EQ(v.i, 11);  // a failure changes nothing
    EXPECT_EQ(v.u, 12U);
  }
  Vars v;
  v.db["u"] = 5;
  EXPECT_EQ(v.u, 5U);
  // Zero is the lowest int that an Unsigned Integer takes. The literal selects the int overload as
  // an exact match, ahead of the const char * one for which 0 would also be a null pointer.
  v.db["u"] = 0;
  EXPECT_EQ(v.u, 0U);
  // 2^31 - 1 is the largest unsigned value that an Integer takes; one more, 2147483648U, is
  // refused in the table above.
  v.db["i"] = 2147483647U;
  EXPECT_EQ(v.i, 2147483647);
  // A Float takes both int and unsigned values, negative ones included, although an Integer
  // refuses a double.
  v.db["f"] = -7;
  EXPECT_EQ(v.f, -7.0);
  v.db["f"] = 3000000000U;  // clamped to the Float maximum
  EXPECT_EQ(v.f, 2147483647.999999);
  v.db["b"] = true;
  EXPECT_TRUE(bool(v.db["b"]));
  v.db["s"] = std::string("str");
  EXPECT_EQ(std::string(v.db["s"]), "str");
  EXPECT_EQ(int(v.db["i"]), 2147483647);
  EXPECT_EQ((unsigned int) v.db["u"], 0U);
  EXPECT_EQ(double(v.db["f"]), 2147483647.999999);
}

TEST(ConfigurationVariable, OperationsOfOtherClassesThrow)
{
  const char *range = "cannot set range for configuration variable";
  const char *pow2 =
      "cannot set 'power of two' flag for configuration variable";
  const char *strip =
      "cannot set 'strip string' flag for configuration variable";
  const char *lower =
      "cannot set 'string to lower case' flag for configuration variable";
  const char *upper =
      "cannot set 'string to upper case' flag for configuration variable";
  typedef ConfigurationDB::ConfigurationVariable V;
  // None of these lambdas captures anything, so the unary plus in the rows can turn each into a
  // plain function pointer. The type of that pointer selects the setCallback overload.
  auto cbB = [](void *, const std::string&, bool) {};
  auto cbI = [](void *, const std::string&, int) {};
  auto cbU = [](void *, const std::string&, unsigned int) {};
  auto cbF = [](void *, const std::string&, double) {};
  auto cbS = [](void *, const std::string&, const std::string&) {};
  const struct {
    std::function<void(V&)> op;
    const char *errors[5];  // for "b", "i", "u", "f", "s"
  } cases[] = {
    { [](V& v) { v.setRange(0, 10, 1); }, { range, "", "", "", range } },
    { [](V& v) { v.setRequirePowerOfTwo(false); },
      { pow2, "", "", pow2, pow2 } },
    { [](V& v) { v.setStripString(true); },
      { strip, strip, strip, strip, "" } },
    { [](V& v) { v.setStringToLowerCase(true); },
      { lower, lower, lower, lower, "" } },
    { [](V& v) { v.setStringToUpperCase(false); },
      { upper, upper, upper, upper, "" } },
    { [&](V& v) { v.setCallback(+cbB, nullptr, false); },
      { "", notBoolean, notBoolean, notBoolean, notBoolean } },
    { [&](V& v) { v.setCallback(+cbI, nullptr, false); },
      { notInteger, "", notInteger, notInteger, notInteger } },
    { [&](V& v) { v.setCallback(+cbU, nullptr, false); },
      { notUnsigned, notUnsigned, "", notUnsigned, notUnsigned } },
    { [&](V& v) { v.setCallback(+cbF, nullptr, false); },
      { notFloat, notFloat, notFloat, "", notFloat } },
    { [&](V& v) { v.setCallback(+cbS, nullptr, false); },
      { notString, notString, notString, notString, "" } },
    { [](V& v) { v.checkValue(); }, { "", "", "", "", "" } },
  };
  // Same order as the columns of errors, since k indexes both arrays. A key added here needs a
  // column in every row.
  const char *keys[5] = { "b", "i", "u", "f", "s" };
  for (const auto& c : cases) {
    for (int k = 0; k < 5; k++) {
      Vars v;
      EXPECT_EQ(messageOf([&] { c.op(v.db[keys[k]]); }), c.errors[k])
          << "case " << (&c - cases) << " key " << keys[k];
    }
  }
}

// Pins the order of the rules: round to the step, go to a power of two, clamp last. Because the
// clamp has the final word, a stored value can break the other two rules: 600 goes up to 1024 and
// then down to the maximum of 1000.
TEST(ConfigurationVariable, IntegerRules)
{
  // With step 4, 6 counts as (6 + 2) / 4 = 2 steps and gives 8, while 5 gives 7 / 4 = 1 step and
  // 4; negative values mirror this. Rounding 2147483647 must not wrap: the next multiple is 2^31,
  // which clamps back. Bounds are rounded before their order is checked, so 1.4 and 0.6 become 1
  // and 1, a valid range, while 5 and 1 stay reversed and give the full range. Powers of two go
  // upward, 3 to 4, but stop at 2^30, the largest that an int holds.
  const struct {
    double minV, maxV, step;
    bool pow2;
    int in, out;
  } cases[] = {
    { 0, 100, 4, false, 5, 4 },
    { 0, 100, 4, false, 6, 8 },      // half rounds away from zero
    { 0, 100, 4, false, 102, 100 },  // 104 first, then clamped
    { -100, 100, 4, false, -6, -8 },
    { -100, 100, 4, false, -5, -4 },
    { -100, 100, 4, false, -1000, -100 },
    { -2147483648.0, 2147483647.0, 4, false, 2147483647, 2147483647 },
    { -2147483648.0, 2147483647.0, 4, false, -2147483647 - 1, -2147483647 - 1 },
    { -1e12, 1e12, 0, false, 7, 7 },  // saturated bounds
    { 0, 0, 0, true, 0, 0 },
    { -1e9, 1e9, 0, true, 0, 1 },
    { -1e9, 1e9, 0, true, -5, 1 },
    { -1e9, 1e9, 0, true, 3, 4 },
    { -1e9, 1e9, 0, true, 4, 4 },
    { -2147483648.0, 2147483647.0, 0, true, 1073741825, 1073741824 },
    { -2147483648.0, 2147483647.0, 0, true, 2147483647, 1073741824 },
    { 1, 1000, 0, true, 1000, 1000 },  // 1024, then clamped: clamp is last
    { 1, 1000, 0, true, 600, 1000 },
    { 0, 100, 10, true, 14, 16 },  // step first (10), then power of two
    { 1.4, 0.6, 0, false, 5, 1 },  // rounds to 1 ... 1
    { 5, 1, 0, false, -2147483647 - 1, -2147483647 - 1 },  // reset range
    { 2.5, 7.5, 0, false, 0, 3 },                          // 2.5 -> 3, 7.5 -> 8
    { 2.5, 7.5, 0, false, 100, 8 },
    { -2.5, 0, 0, false, -100, -3 },
    { nan_, 10, 0, false, -50, -50 },  // a NaN bound is no bound
    { 0, 100, 0.4, false, 7, 7 },      // step below 0.5: 1
    { 0, 100, 2.5, false, 4, 3 },      // step 3: 4 + 1 = 5 -> 3
  };
  for (const auto& c : cases) {
    int value = 0;
    ConfigurationDB db;
    db.createKey("k", value);
    // Both rules are in place before the assignment, so that one write passes through all of them.
    // The initial 0 may be altered by these calls, which does not matter as c.in replaces it.
    db["k"].setRange(c.minV, c.maxV, c.step);
    db["k"].setRequirePowerOfTwo(c.pow2);
    db["k"] = c.in;
    EXPECT_EQ(value, c.out) << "case " << (&c - cases);
  }
  // setRange and setRequirePowerOfTwo re-check the stored value at once.
  int value = 37;
  ConfigurationDB db;
  db.createKey("k", value);
  // 37 counts as (37 + 5) / 10 = 4 steps, hence 40.
  db["k"].setRange(0, 100, 10);
  EXPECT_EQ(value, 40);
  // 40 is already a multiple of 10, and the next power of two, 64, still lies within 0 to 100.
  db["k"].setRequirePowerOfTwo(true);
  EXPECT_EQ(value, 64);
  // The power of two flag is still on, but 64 is above the new maximum and the final clamp leaves
  // 50.
  db["k"].setRange(0, 50, 1);
  EXPECT_EQ(value, 50);
  // Only the corrected value is kept, so lifting a rule cannot bring back 64 or 37.
  db["k"].setRequirePowerOfTwo(false);
  EXPECT_EQ(value, 50);
}

// Same order of rules as for Integer, with limits of 0 and 2^32 - 1 and a highest power of two of
// 2^31. The rounding differs at the top: 0xFFFFFFFE + 2 is 2^32, which wraps to 0 in 32 bits, and
// 0 is within the range, so the clamp does not correct it.
TEST(ConfigurationVariable, UnsignedIntegerRules)
{
  const struct {
    double minV, maxV, step;
    bool pow2;
    unsigned int in, out;
  } cases[] = {
    { 0, 4294967295.0, 0, true, 0x80000001U, 0x80000000U },
    { 0, 4294967295.0, 0, true, 0xFFFFFFFFU, 0x80000000U },
    { 0, 4294967295.0, 0, true, 0U, 1U },
    { 0, 4294967295.0, 0, true, 5U, 8U },
    { 0, 1e12, 4, false, 6U, 8U },  // halves up
    { 0, 1e12, 4, false, 5U, 4U },
    { 0, 1e12, 4, false, 0xFFFFFFFEU, 0U },  // the addition wraps
    { 10, 20, 0, false, 3U, 10U },
    { 10, 20, 0, false, 30U, 20U },
    { -5, 20, 0, false, 0U, 0U },  // negative bound: 0
    { nan_, 20, 0, false, 0U, 0U },
    { 20, 10, 0, false, 4000000000U, 4000000000U },  // reset range
    { 1.5, 2.4, 0, false, 100U, 2U },                // 2 ... 2
    { 0, 1e12, 4294967296.0, false, 9U, 9U },        // step too large: 1
  };
  for (const auto& c : cases) {
    unsigned int value = 0;
    ConfigurationDB db;
    db.createKey("k", value);
    db["k"].setRange(c.minV, c.maxV, c.step);
    db["k"].setRequirePowerOfTwo(c.pow2);
    db["k"] = c.in;
    EXPECT_EQ(value, c.out) << "case " << (&c - cases);
  }
}

// With step 0.25, 0.375 is 1.5 steps and goes up to 2, giving 0.5; -0.375 is -1.5 steps and goes
// up to -1, giving -0.25. An Integer would round that half away from zero instead. A NaN value
// becomes the minimum of the range, here -10, while a NaN bound or step counts as not set.
TEST(ConfigurationVariable, FloatRules)
{
  const struct {
    double minV, maxV, step;
    double in, out;
  } cases[] = {
    { -10, 10, 0.25, 0.375, 0.5 },
    { -10, 10, 0.25, -0.375, -0.25 },  // halves toward plus infinity
    { -10, 10, 0.25, 0.3, 0.25 },
    { -10, 10, 0, 0.3, 0.3 },
    { -10, 10, 0, nan_, -10 },
    { -10, 10, 0, 11, 10 },
    { -10, 10, 0, -11, -10 },
    { 5, 1, 0, 1e15, 2147483647.999999 },  // reset range
    { 5, 1, 0, -1e15, -2147483648.0 },
    { nan_, nan_, 0, -1e15, -2147483648.0 },
    { -1e20, 1e20, 0, 1e15, 2147483647.999999 },
    { -10, 10, 1e-10, 0.123456789, 0.123456789 },  // step too small: none
    { -10, 10, nan_, 0.3, 0.3 },
    { 0, 100, 10, 44.9, 40 },
  };
  for (const auto& c : cases) {
    double value = 0.0;
    ConfigurationDB db;
    db.createKey("k", value);
    db["k"].setRange(c.minV, c.maxV, c.step);
    db["k"] = c.in;
    // Allows a few units in the last place, since multiples of a step are computed in floating
    // point.
    EXPECT_DOUBLE_EQ(value, c.out) << "case " << (&c - cases);
  }
}

TEST(ConfigurationVariable, TextAssignment)
{
  const char *missing = "missing value for configuration variable";
  // Only whole words count here: yes, no, on, off, true, false, 1 and 0, in any case. "y" is an
  // error, although the same text in a .cfg file reads as true.
  const char *boolSyntax = "syntax error in boolean value";
  const char *intFormat =
      "invalid integer number format for configuration variable";
  // Kept apart from the format error: 3000000000 is a well-formed number that an int cannot hold,
  // whereas "08" is malformed, because the leading 0 means octal and 8 is no octal digit.
  const char *intRange =
      "integer value is out of range for configuration variable";
  const char *uintFormat =
      "invalid unsigned integer number format for configuration variable";
  const char *uintRange =
      "unsigned integer value is out of range for configuration variable";
  const char *floatFormat =
      "invalid floating point number format for configuration variable";
  const struct {
    const char *key;
    const char *text;
    const char *error;
    // Left empty in rows with an error, where the check below compares with the starting value
    // instead.
    const char *expect;  // the stored value, printed
  } cases[] = {
    { "b", " Yes\r\n", "", "1" },
    { "b", "OFF", "", "0" },
    { "b", "tRuE", "", "1" },
    { "b", "false", "", "0" },
    { "b", "1", "", "1" },
    { "b", "0", "", "0" },
    { "b", "no", "", "0" },
    { "b", "on", "", "1" },
    { "b", "y", boolSyntax, "" },
    { "b", "On1", boolSyntax, "" },
    { "b", "yes please", boolSyntax, "" },
    { "b", "falsehood", boolSyntax, "" },
    { "b", "", missing, "" },
    { "b", "  ", missing, "" },
    { "b", "\t\r\n", missing, "" },
    { "i", "0x10", "", "16" },
    { "i", "0X1f", "", "31" },
    { "i", "010", "", "8" },
    { "i", " 7 ", "", "7" },
    { "i", "-2147483648", "", "-2147483648" },
    { "i", "+5", "", "5" },
    { "i", "12abc", intFormat, "" },
    { "i", "1 2", intFormat, "" },
    { "i", "08", intFormat, "" },
    { "i", "0x", intFormat, "" },
    { "i", "3000000000", intRange, "" },
    { "i", "-2147483649", intRange, "" },
    { "i", "99999999999999999999", intRange, "" },
    { "i", "", missing, "" },
    { "u", "-1", uintRange, "" },
    { "u", "-0", "", "0" },
    { "u", "4294967295", "", "4294967295" },
    { "u", "0xFFFFFFFF", "", "4294967295" },
    { "u", "4294967296", uintRange, "" },
    { "u", "5x", uintFormat, "" },
    { "u", " ", missing, "" },
    { "f", "1e3", "", "1000" },
    { "f", " -0.5\n", "", "-0.5" },
    { "f", "1,5", floatFormat, "" },
    { "f", "abc", floatFormat, "" },
    { "f", "nan", "", "-2147483648" },  // NaN becomes the minimum
    { "f", "", missing, "" },
    { "s", "  ab c ", "", "  ab c " },  // strings are stored as given
    { "s", "", "", "" },
  };
  for (const auto& c : cases) {
    Vars v;
    // Every class but Boolean starts at a value that prints as "99", which no row expects as its
    // result, so a skipped assignment cannot pass as a successful one.
    v.i = 99;
    v.u = 99;
    v.f = 99.0;
    v.s = "99";
    v.b = false;
    if (c.key[0] == 'b' && std::string(c.expect) == "0")
      v.b = true;  // so that the assignment is visible
    EXPECT_EQ(messageOf([&] { v.db[c.key] = c.text; }), c.error)
        << "key " << c.key << " text \"" << c.text << "\"";
    std::string got;
    switch (c.key[0]) {
    case 'b':
      got = std::to_string(int(v.b));
      break;
    case 'i':
      got = std::to_string(v.i);
      break;
    case 'u':
      got = std::to_string(v.u);
      break;
    case 'f': {
      char buf[64];
      // Ten significant digits print -2147483648 in full, where plain %g would give -2.14748e+09.
      // 99.0 still prints as "99", the text that the failure check expects.
      std::snprintf(buf, sizeof(buf), "%.10g", v.f);
      got = buf;
      break;
    }
    default:
      got = v.s;
      break;
    }
    if (c.error[0] == '\0') {
      EXPECT_EQ(got, c.expect)
          << "key " << c.key << " text \"" << c.text << "\"";
    }
    else {
      // a failed assignment leaves the storage alone
      std::string unchanged = (c.key[0] == 'b') ? "0" : "99";
      EXPECT_EQ(got, unchanged)
          << "key " << c.key << " text \"" << c.text << "\"";
    }
  }
  Vars v;
  // A null pointer is refused by every class tried, even by String, which accepts the empty text.
  // It also has its own message, distinct from the "missing value" that empty text gives an
  // Integer.
  EXPECT_EQ(messageOf([&] { v.db["i"] = static_cast<const char *>(nullptr); }),
            "cannot set configuration variable to NULL string");
  EXPECT_EQ(messageOf([&] { v.db["s"] = static_cast<const char *>(nullptr); }),
            "cannot set configuration variable to NULL string");
  // The std::string form of a non-String variable parses the text too.
  v.db["i"] = std::string("0x20");
  EXPECT_EQ(v.i, 32);
}

// A class derived further from one of the five is none of them.
class DerivedInteger : public ConfigurationVariable_Integer {
 public:
  using ConfigurationVariable_Integer::operator=;
  // Binds ref under the fixed name "d" with no database involved. The object writes to ref
  // directly, so the int must outlive it.
  DerivedInteger(int& ref)
    : ConfigurationVariable_Integer("d", ref)
  {
  }
};

TEST(ConfigurationVariable, ExactClassDecides)
{
  int value = 1;
  DerivedInteger d(value);
  // Access goes through the base, where the conversions between types are chosen.
  ConfigurationDB::ConfigurationVariable& v = d;
  v = 5;  // its own typed assignment
  EXPECT_EQ(value, 5);
  // A plain Integer would parse this text and store 7. The derived class is not recognised as an
  // Integer, so there is no parser for it.
  EXPECT_EQ(messageOf([&] { v = "7"; }),
            "cannot set configuration variable to string value");
  // 7U would fit an int, and a plain Integer takes such values.
  EXPECT_EQ(messageOf([&] { v = 7U; }), notUnsigned);  // no conversion
  EXPECT_EQ(value, 5);
}

TEST(ConfigurationVariable, StringFlags)
{
  std::string s;
  ConfigurationDB db;
  db.createKey("s", s);
  db["s"].setStripString(true);
  db["s"].setStringToUpperCase(true);
  db["s"] = "  ab c ";
  // Stripping removes the blanks at both ends only; the one between the words stays.
  EXPECT_EQ(s, "AB C");
  // Setting the flag also re-assigns the stored "AB C", which is why the result shows without a
  // new assignment.
  db["s"].setStringToLowerCase(true);  // clears upper case
  EXPECT_EQ(s, "ab c");
  db["s"] = std::string(" Xy\t");
  EXPECT_EQ(s, "xy");
  db["s"].setStringToLowerCase(false);  // switching off keeps it
  EXPECT_EQ(s, "xy");
  // The capital letter shows that lower case is really off, and the missing blanks that stripping
  // is still on.
  db["s"] = " Q ";
  EXPECT_EQ(s, "Q");
  db["s"].setStripString(false);
  db["s"] = " Q ";
  EXPECT_EQ(s, " Q ");
  s = "  raw  ";                 // set behind its back
  db["s"].setStripString(true);  // re-assigned at once
  EXPECT_EQ(s, "raw");
}

namespace {

  // Handed to the callbacks as userData. One log shared by several variables also records the
  // order of calls between them.
  struct CallLog {
    std::vector<std::string> entries;
  };

  // The instance chosen for T fixes the callback type and so the class it fits. std::to_string
  // prints a bool as 0 or 1 and a double with six decimals, hence "f=0.500000" in the expected
  // lists.
  template <typename T>
  void logCall(void *userData, const std::string& name, T value)
  {
    static_cast<CallLog *>(userData)->entries.push_back(
        name + "=" + std::to_string(value));
  }

  // Separate from logCall because std::to_string does not take strings and the String callback
  // receives its value by reference.
  void logString(void *userData, const std::string& name,
                 const std::string& value)
  {
    static_cast<CallLog *>(userData)->entries.push_back(name + "=" + value);
  }

  void throwingCallback(void *, const std::string&, int)
  {
    throw Exception("callback failed");
  }

}  // namespace

TEST(ConfigurationVariable, Callbacks)
{
  for (bool changeOnly : { true, false }) {
    Vars v;
    CallLog log;
    v.db["b"].setCallback(&logCall<bool>, &log, changeOnly);
    v.db["i"].setCallback(&logCall<int>, &log, changeOnly);
    v.db["u"].setCallback(&logCall<unsigned int>, &log, changeOnly);
    v.db["f"].setCallback(&logCall<double>, &log, changeOnly);
    v.db["s"].setCallback(&logString, &log, changeOnly);
    EXPECT_TRUE(log.entries.empty());  // setting does not call
    v.db["b"] = true;
    v.db["b"] = true;
    v.db["i"] = 4;
    v.db["i"] = 4;
    v.db["i"].setRange(0, 3, 1);  // re-assigns: 4 -> 3
    v.db["i"].setRange(0, 3, 1);  // 3 -> 3
    // The comparison is made after the rules are applied: 10 becomes 3, equal to what is stored,
    // so callOnChangeOnly suppresses the call.
    v.db["i"] = 10;               // clamped to 3: no change
    v.db["u"] = 2U;
    // Text is parsed first and compared as a number, so "2" after 2U is no change either.
    v.db["u"] = "2";
    v.db["f"] = 0.5;
    v.db["f"] = 0.5;
    v.db["s"] = "a";
    v.db["s"] = "a";
    // The steps above make thirteen assignments or re-checks. Without callOnChangeOnly each one is
    // logged; with it only the six that alter the stored value are.
    std::vector<std::string> expected;
    if (changeOnly)
      expected = { "b=1", "i=4", "i=3", "u=2", "f=0.500000", "s=a" };
    else
      expected = { "b=1",        "b=1", "i=4", "i=4", "i=3",
                   "i=3",        "i=3", "u=2", "u=2", "f=0.500000",
                   "f=0.500000", "s=a", "s=a" };
    EXPECT_EQ(log.entries, expected) << "callOnChangeOnly " << changeOnly;
  }
  // A NaN always counts as a change; a null function switches off.
  {
    double f = 0.0;
    ConfigurationDB db;
    db.createKey("f", f);
    CallLog log;
    db["f"].setCallback(&logCall<double>, &log, true);
    db["f"].setRange(nan_, nan_, 0);  // value 0 unchanged: no call
    EXPECT_TRUE(log.entries.empty());
    db["f"] = 1.0;
    // The cast picks the Float overload; a bare nullptr would fit every callback type and be
    // ambiguous.
    db["f"].setCallback(
        static_cast<void (*)(void *, const std::string&, double)>(nullptr),
        &log, false);
    // callOnChangeOnly was false in the last setCallback, so this write would be logged if a
    // function were still set. The value itself must still arrive.
    db["f"] = 2.0;
    EXPECT_EQ(log.entries, std::vector<std::string>{ "f=1.000000" });
    EXPECT_EQ(f, 2.0);
  }
  // An exception from the callback propagates after the value was stored.
  {
    int i = 0;
    ConfigurationDB db;
    db.createKey("i", i);
    db["i"].setCallback(&throwingCallback, nullptr, false);
    // The exception reaches the assigning code with its own message, and 8 stays in place: the
    // write is not rolled back.
    EXPECT_EQ(messageOf([&] { db["i"] = 8; }), "callback failed");
    EXPECT_EQ(i, 8);
  }
}
