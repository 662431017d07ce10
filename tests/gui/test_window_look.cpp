/*
 * Checks the colours and the widget scheme that setGUIColorScheme() leaves in FLTK, by reading
 * them back with Fl::get_color() and Fl::scheme(). Both are global to the process, so a setting
 * lasts from one test into the next, and each test selects a scheme before it reads anything.
 * Colours are compared as Rgb values, with fixed tables or with a snapshot of the whole colour
 * map.
 */
#include "gui/WindowLook.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Tamrovex::setGUIColorScheme;

namespace {

  struct Rgb {
    // Wider than FLTK's uchar, so that a table can hold -1 for "not given".
    int r, g, b;
    bool operator==(const Rgb& o) const
    {
      return r == o.r && g == o.g && b == o.b;
    }
  };

  Rgb colorOf(int entry)
  {
    uchar r, g, b;
    Fl::get_color(Fl_Color(entry), r, g, b);
    return Rgb{ r, g, b };
  }

  // Found by gtest through argument-dependent lookup, so a failed comparison prints the colour and
  // not its raw bytes; it has to stay in the namespace of Rgb.
  std::ostream& operator<<(std::ostream& os, const Rgb& c)
  {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
  }

  // FLTK reports no scheme for "none".
  std::string schemeName()
  {
    const char *s = Fl::scheme();
    return s ? s : "none";
  }

}  // namespace

TEST(WindowLook, FixedEntriesAndSchemeNames)
{
  const struct {
    int scheme;
    const char *name;
    Rgb fixed[8];  // entries 0, 7, 8, 15, 1, 2, 3, 6
  } cases[] = {
    { 0,
      "none",
      { { 224, 224, 224 },
        { 0, 0, 0 },
        { 184, 184, 184 },
        { 127, 218, 255 },
        { 255, 0, 0 },
        { 128, 255, 128 },
        { 255, 255, 0 },
        { 191, 255, 255 } } },
    { 1,
      "none",
      { { 0, 0, 0 },
        { 255, 255, 255 },
        { 150, 148, 144 },
        { 0, 0, 128 },
        { 255, 0, 0 },
        { 0, 0, 0 },
        { 0, 224, 0 },
        { 191, 255, 255 } } },
    { 2,
      "plastic",
      { { 0, 0, 0 },
        { 255, 255, 255 },
        { 148, 148, 148 },
        { 0, 0, 128 },
        { 192, 0, 0 },
        { 0, 0, 0 },
        { 255, 0, 0 },
        { 0, 0, 0 } } },
    { 3,
      "gtk+",
      { { 0, 0, 0 },
        { 255, 255, 255 },
        { 195, 194, 193 },
        { 169, 209, 255 },
        { 255, 0, 0 },
        { 0, 0, 0 },
        { 0, 224, 255 },
        { 191, 255, 255 } } },
  };
  // Same order as the columns of fixed: fixed[3] belongs to entry 15, fixed[4] to entry 1.
  const int entries[8] = { 0, 7, 8, 15, 1, 2, 3, 6 };
  for (const auto& c : cases) {
    // The schemes follow one another without a reset, so each one must overwrite what the one
    // before it left.
    setGUIColorScheme(c.scheme);
    EXPECT_EQ(schemeName(), c.name) << "scheme " << c.scheme;
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(colorOf(entries[i]), c.fixed[i])
          << "scheme " << c.scheme << " entry " << entries[i];
    }
  }
}

TEST(WindowLook, DarkGreyRamp)
{
  setGUIColorScheme(0);
  // Entries 32 to 55, FLTK's grey ramp. The first eight are all black, so this ramp does not rise
  // strictly as the light ones do; ramp[17] = 72 is entry 49, FLTK's background colour.
  const int ramp[24] = { 0,  0,  0,  0,  0,  0,  0,  0,   4,   8,   12,  16,
                         24, 32, 40, 48, 60, 72, 96, 124, 160, 192, 224, 255 };
  for (int i = 0; i < 24; i++)
    EXPECT_EQ(colorOf(32 + i), (Rgb{ ramp[i], ramp[i], ramp[i] })) << 32 + i;
}

TEST(WindowLook, LightRampsHitTheirTargets)
{
  const struct {
    int scheme;
    Rgb e48, e49;  // e48 (-1) is not given for scheme 3
  } cases[] = {
    { 1, { 212, 208, 200 }, { 219, 215, 208 } },
    { 2, { 208, 208, 208 }, { 215, 215, 215 } },
    { 3, { -1, -1, -1 }, { 235, 233, 232 } },
  };
  for (const auto& c : cases) {
    setGUIColorScheme(c.scheme);
    EXPECT_EQ(colorOf(32), (Rgb{ 0, 0, 0 })) << c.scheme;
    EXPECT_EQ(colorOf(55), (Rgb{ 255, 255, 255 })) << c.scheme;
    EXPECT_EQ(colorOf(49), c.e49) << c.scheme;
    // Only the -1 marker is negative, so scheme 3 skips this check.
    if (c.e48.r >= 0) {
      EXPECT_EQ(colorOf(48), c.e48) << c.scheme;
    }
    // The ramp rises strictly in every channel.
    for (int i = 33; i <= 55; i++) {
      // Compares 23 neighbouring pairs, 32/33 up to 54/55; two equal neighbours fail as well.
      Rgb a = colorOf(i - 1), b = colorOf(i);
      EXPECT_LT(a.r, b.r) << c.scheme << " entry " << i;
      EXPECT_LT(a.g, b.g) << c.scheme << " entry " << i;
      EXPECT_LT(a.b, b.b) << c.scheme << " entry " << i;
    }
  }
  // Scheme 2 is the one whose ramp must be neutral: the three channels are equal in all 24
  // entries.
  setGUIColorScheme(2);
  for (int i = 32; i <= 55; i++) {
    Rgb c = colorOf(i);
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << "entry " << i << " " << c;
  }
}

TEST(WindowLook, OtherNumbersActAsSchemeZero)
{
  setGUIColorScheme(0);
  Rgb reference[256];
  for (int i = 0; i < 256; i++)
    reference[i] = colorOf(i);
  for (int scheme : { 7, -1, 4, 1000 }) {
    // Without this step a call that ignored the unknown number would still find the colours of
    // scheme 0 in place and pass.
    setGUIColorScheme(3);  // something different first
    setGUIColorScheme(scheme);
    EXPECT_EQ(schemeName(), "none") << scheme;
    // All 256 entries are compared, and ASSERT ends the test at the first difference instead of
    // reporting up to 256 of them.
    for (int i = 0; i < 256; i++)
      ASSERT_EQ(colorOf(i), reference[i])
          << "scheme " << scheme << " entry " << i;
  }
}
