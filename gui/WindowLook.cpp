/*
 * Sets FLTK's colours, supplies window icons and prepares label texts. A look number picks an
 * entry of colorSchemes, and setGUIColorScheme writes it into FLTK's program-wide colour map:
 * eight single entries, then the greys 32 ... 55, from darkRamp for look 0 and from rampValue_'s
 * power curves for the others. The icons are constant XPM tables that setWindowIcon turns into an
 * image and windowIconXpm hands out unchanged. breakLongWords selects a font, then measures word
 * by word through fitsWidth and wordBreakLength. A text that needs both label functions goes
 * through breakLongWords first, since literalLabelText adds characters that are not drawn.
 */
#include "gui/WindowLook.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cmath>

namespace Tamrovex {

  namespace {

    // One colour map value, 0 ... 255 for each part, in the order in which Fl::set_color takes
    // them.
    struct RGB {
      unsigned char r, g, b;
    };

    // A look as plain data. fixed is matched by position with fixedEntries, so both must keep the
    // same length and order. e holds one exponent each for red, green and blue; unequal exponents
    // tint the greys.
    struct ColorScheme {
      const char *flScheme;
      // colour map entries 0, 7, 8, 15, 1, 2, 3, 6, set in this order
      RGB fixed[8];
      // exponents of the grey ramp 32 ... 55 (unused for scheme 0)
      double e[3];
    };

    // In FLTK's map 0 is the text colour, 7 the background of text fields and lists, 8 the colour
    // of inactive text and 15 the selection. Look 0 thus has light text (224) on black, the others
    // black text on white.
    const unsigned char fixedEntries[8] = { 0, 7, 8, 15, 1, 2, 3, 6 };

    // Indexed by the look number. flScheme is the name given to Fl::scheme, where "none" means
    // FLTK's standard drawing. Exponents below 1 lift the middle greys: a straight ramp would give
    // entry 48 the value 255 * 16 / 23, about 177, while 0.5614 gives 208.
    const ColorScheme colorSchemes[4] = {
      { "none",
        { { 224, 224, 224 },
          { 0, 0, 0 },
          { 184, 184, 184 },
          { 127, 218, 255 },
          { 255, 0, 0 },
          { 128, 255, 128 },
          { 255, 255, 0 },
          { 191, 255, 255 } },
        { 0.0, 0.0, 0.0 } },
      // ramp entry 48 hits 212, 208, 200
      { "none",
        { { 0, 0, 0 },
          { 255, 255, 255 },
          { 150, 148, 144 },
          { 0, 0, 128 },
          { 255, 0, 0 },
          { 0, 0, 0 },
          { 0, 224, 0 },
          { 191, 255, 255 } },
        { 0.5088852985082928, 0.5613733299708282, 0.6694475086076844 } },
      // ramp entry 48 hits 208, 208, 208
      { "plastic",
        { { 0, 0, 0 },
          { 255, 255, 255 },
          { 148, 148, 148 },
          { 0, 0, 128 },
          { 192, 0, 0 },
          { 0, 0, 0 },
          { 255, 0, 0 },
          { 0, 0, 0 } },
        { 0.5613733299708282, 0.5613733299708282, 0.5613733299708282 } },
      // ramp entry 49 hits 235, 233, 232
      { "gtk+",
        { { 0, 0, 0 },
          { 255, 255, 255 },
          { 195, 194, 193 },
          { 169, 209, 255 },
          { 255, 0, 0 },
          { 0, 0, 0 },
          { 0, 224, 255 },
          { 191, 255, 255 } },
        { 0.27020575436411104, 0.29848098238466275, 0.3127097421230513 } }
    };

    // The dark grey ramp of scheme 0 (entries 32 ... 55).
    const unsigned char darkRamp[24] = { 0,  0,  0,  0,   0,   0,   0,   0,
                                         4,  8,  12, 16,  24,  32,  40,  48,
                                         60, 72, 96, 124, 160, 192, 224, 255 };

    // Step i (0 ... 23) of a grey ramp, 255 * (i / 23) ^ e rounded to a whole number. With a
    // positive e, step 0 gives 0 and step 23 gives 255, so e only moves the greys between them. An
    // exponent of 0 would give 255 at every step, which is why look 0 needs a table of its own.
    unsigned char rampValue_(int i, double e)
    {
      double x = double(i) * (1.0 / 23.0);
      // For i = 16 and e = 0.5089, x is 0.6957 and the power 0.8314; 255 times that plus 0.5 is
      // 212.5, cut to 212. The added half turns the cut of int() into rounding.
      double v = 255.0 * std::pow(x, e) + 0.5;
      // With a positive exponent v lies between 0.5 and 255.5, so the mask changes nothing there.
      return (unsigned char) (int(v) & 0xFF);
    }

    // The four icons (32 x 32, one character a pixel): 0 a cassette tape,
    // 1 a home computer, 2 a memory chip, 3 a ringed planet.
    const char *icon0_xpm[] = { "32 32 14 1",
                                "  c #012909",
                                ". c #013D0B",
                                "+ c #01510D",
                                "@ c #01650F",
                                "# c #007912",
                                "$ c #008D14",
                                "% c #00A116",
                                "& c #00B518",
                                "* c #2AC13E",
                                "= c #54CE63",
                                "- c #7EDA88",
                                "; c #A7E6AE",
                                "> c #D1F3D4",
                                ", c #FBFFF9",
                                "                                ",
                                "                                ",
                                "                                ",
                                "                                ",
                                "                                ",
                                "    ************************    ",
                                "  $$$$$$$$$$$$$$$$$$$$$$$$$$$$  ",
                                "  $&$$$$$$$$$$$$$$$$$$$$$$$$&$  ",
                                " *$$>>>>>>>>>>>>>>>>>>>>>>>>$$+ ",
                                " *##>>-------------------->>##+ ",
                                " *##>>-------------------->>##+ ",
                                " *##>>>...,,.........,,..>>>##+ ",
                                " *##>>>.,,%%,,@@@@@,,%%,,>>>##+ ",
                                " *##>>>.,%%%%,@@@@@,%%%%,>>>##+ ",
                                " *##>>>.,%..%,@@@@@,%..%,>>>##+ ",
                                " *##>>>.,%%%%,@@@@@,%%%%,>>>##+ ",
                                ".*##>>>.,,%%,,@@@@@,,%%,,>>>##+.",
                                ".*##>>>...,,.........,,..>>>##+.",
                                ".*##>>>>>>>>>>>>>>>>>>>>>>>>##+.",
                                ".*############################+.",
                                ".*############################+.",
                                ".*######@@@@@@@@@@@@@@@@######+.",
                                ".*#######@@@@@@==@@@@@@#######+.",
                                ".*#######,@@@@@@@@@@@@,#######+.",
                                "..#######@@@;@@@@@@;@@@#######..",
                                "..#######@@@@@@@@@@@@@@#######..",
                                "....++++++++++++++++++++++++....",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................" };
    // An icon is one header string (width, height, number of colours, characters per pixel), one
    // string per colour and one per row, here 1 + 15 + 32. The colour count must follow when
    // colour lines are added or removed, or a reader takes colours for pixel rows. The space is
    // solid black here, not a hole.
    const char *icon1_xpm[] = { "32 32 15 1",
                                "  c #000000",
                                ". c #191911",
                                "+ c #242318",
                                "@ c #2E2D1F",
                                "# c #393726",
                                "$ c #44422C",
                                "% c #4E4C33",
                                "& c #59563A",
                                "* c #636041",
                                "= c #6E6A48",
                                "- c #FF0000",
                                "; c #00FF00",
                                "> c #FFFF00",
                                ", c #00D9D9",
                                "' c #FFFFFF",
                                "                                ",
                                "        ================        ",
                                "       &&&&&&&&&&&&&&&&&&       ",
                                "      =&................&#      ",
                                "      =&.'..............&#      ",
                                "      =&..------------..&#      ",
                                "      =&................&#      ",
                                "      =&..>>>>>>>>>>>>..&#      ",
                                "      =&................&#      ",
                                "      =&..;;;;;;;;;;;;..&#      ",
                                "      =&................&#      ",
                                "      =&..,,,,,,,,,,,,..&#      ",
                                "      =&................&#      ",
                                "      =&................&#      ",
                                "       &&&&&&&&&&&&&&&&&&       ",
                                "        ################        ",
                                "              $$$$              ",
                                "           %%%%%%%%%%           ",
                                "   **************************   ",
                                "   @@@@@@@@@@@@@@@@@@@@@@@@@@   ",
                                "   -@>@;@,@%@%@%@%@%@%@%@%@%@   ",
                                "   @@@@@@@@@@@@@@@@@@@@@@@@@@   ",
                                "  @%@%@%@%@%@%@%@%@%@%@%@%@%@@  ",
                                "  @@@@@@@@@@@@@@@@@@@@@@@@@@@@  ",
                                "  @%@%@%@%@%@%@%@%@%@%@%@%@%@@  ",
                                "  @@@@@@@@@@@@@@@@@@@@@@@@@@@@  ",
                                " @@%@%@%@%@%@%@%@%@%@%@%@%@%@@@ ",
                                " @@@@@@@@$$$$$$$$$$$$$$@@@-@@@@ ",
                                " @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ ",
                                " ++++++++++++++++++++++++++++++ ",
                                "                                ",
                                "                                " };
    // The one icon with a transparent colour (None, for the space), so the only one where the
    // background colour chosen in setWindowIcon matters.
    const char *icon2_xpm[] = { "32 32 12 1",
                                "  c None",
                                ". c #000000",
                                "+ c #101010",
                                "@ c #181818",
                                "# c #1F1F1F",
                                "$ c #272727",
                                "% c #2E2E2E",
                                "& c #363636",
                                "* c #3D3D3D",
                                "= c #454545",
                                "- c #E00028",
                                "; c #FFFFFF",
                                "                                ",
                                "                                ",
                                "                                ",
                                "      ********....*******+      ",
                                "      *$$$$$$$$..$$$$$$$$+.     ",
                                "  @;;;*$$$$$$$$$$$$$$$$$$+;;;@  ",
                                "  @===*$$-$$$$$#$$$$$$#$$+===@  ",
                                "      *$---$$$#$$$$$$#$$$+.     ",
                                "  @;;;*$$-$$$#$$$$$$#$$$$+;;;@  ",
                                "  @===*$$$$$#$$$$$$#$$$$$+===@  ",
                                "      *$$$$#$$$$$$#$$$$$$+.     ",
                                "  @;;;*$$$#$$$$$$#$$$$$$$+;;;@  ",
                                "  @===*$$#$$$$$$#$$$$$$$$+===@  ",
                                "      *$$$$$$$$#$$$$$$#$$+.     ",
                                "  @;;;*$$$$&&&&&&&&&&#$$$+;;;@  ",
                                "  @===*$$$$&;&;&;&;&&$$$$+===@  ",
                                "      *$$$$&=&&=&&=&&$$$$+.     ",
                                "  @;;;*$$$$&&&&&&&&&&$$$$+;;;@  ",
                                "  @===*$$$#$$$$$$#$$$$$$$+===@  ",
                                "      *$$#$$$$$$#$$$$$$$$+.     ",
                                "  @;;;*$$$$$$$$#$$$$$$#$$+;;;@  ",
                                "  @===*$$$$$$$#$$$$$$#$$$+===@  ",
                                "      *$$$$$$#$$$$$$#$$$$+.     ",
                                "  @;;;*$$$$$#$$$$$$#$$$$$+;;;@  ",
                                "  @===*$$$$#$$$$$$#$$$$$$+===@  ",
                                "      *$$$#$$$$$$#$$$$$$$+.     ",
                                "  @;;;*$$$$$$$$$$$$$$$$$$+;;;@  ",
                                "  @===*$$$$$$$$$$$$$$$$$$+===@  ",
                                "      ++++++++++++++++++++.     ",
                                "       ....................     ",
                                "        %%%%%%%%%%%%%%%%%%%%    ",
                                "                                " };
    // The space is an opaque colour again, the darkest blue, so the picture fills the whole
    // square.
    const char *icon3_xpm[] = { "32 32 17 1",
                                "  c #040129",
                                ". c #030145",
                                "+ c #020161",
                                "@ c #02007E",
                                "# c #01009A",
                                "$ c #0000B6",
                                "% c #6319AC",
                                "& c #761E9E",
                                "* c #8A2391",
                                "= c #9E2884",
                                "- c #B12C76",
                                "; c #C43168",
                                "> c #D8365B",
                                ", c #EC3B4E",
                                "' c #FF4040",
                                ") c #8888A0",
                                "! c #FFFF00",
                                "                        ........",
                                "                    ............",
                                "                 ...............",
                                "      !       ).................",
                                "      !   ................!.....",
                                "     !!!......................++",
                                "   !!!!!!!.................+++++",
                                ".....!!!................++++++++",
                                "......!.............++++++++++++",
                                "......!..........+++++++++++++++",
                                "..............+,,,>>++++++++++++",
                                "..........+++,,,,>>>;;++++++)+++",
                                ".......++++',,,,>>>;;;;-++++++@@",
                                "....))))))),,,>>>>;;;;--+++@@@@@",
                                "+++))))))),,,>>>>;;;----=@@@@@@@",
                                "+++))))+++,,>>>>;;;----==@@@@@@@",
                                "++++)))++,,>>>>;;;----===*@@@@@@",
                                "+++++)))+,>>>;;;;---====**@@@@@@",
                                "+++++++)))>>;;;;---====***))@@@@",
                                "+++++++@@)));;;---====***&@)))##",
                                "++++@@@@@>;)))---===****&&@#)))#",
                                "@@@@@@@@@@;;--))))=****&&###))))",
                                "@@@@@@@@@@;----==)))))))&)))))))",
                                "@@@@@@@@@@@--====****&)))))))))#",
                                "@@@)@@@@@@@-====***&&&&%########",
                                "@@@@@@@@@@###==***&&&&##########",
                                "@@@@@@@########**&&&##########$$",
                                "@@@@#######################$$!$$",
                                "########################$$$$$$$$",
                                "###########!########$$$$$$$$$$$$",
                                "#################$$$$$$$$$$$$$$$",
                                "##############$$$$$$$$$$$$$$$$$$" };

    // The index is the icon number. setWindowIcon and windowIconXpm both check for 0 ... 3, so
    // both limits must follow when an icon is added.
    const char *const *icons[4] = { icon0_xpm, icon1_xpm, icon2_xpm,
                                    icon3_xpm };

  }  // namespace

  // The scheme and the colour map belong to the whole program, so a call changes all windows, not
  // one. Each look sets the same 32 entries, so a change of look leaves none of the earlier look's
  // values in them.
  void setGUIColorScheme(int colorScheme)
  {
    // Must come before the table is indexed: -1 or 4 would read outside colorSchemes.
    if (colorScheme < 1 || colorScheme > 3)
      colorScheme = 0;
    const ColorScheme& s = colorSchemes[colorScheme];
    Fl::scheme(s.flScheme);
    for (int i = 0; i < 8; i++) {
      Fl::set_color(Fl_Color(fixedEntries[i]), s.fixed[i].r, s.fixed[i].g,
                    s.fixed[i].b);
    }
    for (int i = 0; i < 24; i++) {
      // The steps of darkRamp are uneven, which one power curve could not give: its first eight
      // entries are black, and entry 49, the widget background, is 72.
      if (colorScheme == 0) {
        Fl::set_color(Fl_Color(32 + i), darkRamp[i], darkRamp[i], darkRamp[i]);
      }
      else {
        // One curve for each part: a higher exponent gives a darker value, and in look 1 the
        // exponents rise from red to blue, so its greys get a warm tone.
        Fl::set_color(Fl_Color(32 + i), rampValue_(i, s.e[0]),
                      rampValue_(i, s.e[1]), rampValue_(i, s.e[2]));
      }
    }
  }

  // FLTK reads the XPM lines through a pixmap, and the RGB image that a window icon needs is made
  // from that pixmap. Both objects are temporary and belong to this function.
  void setWindowIcon(Fl_Window *window, int iconNumber)
  {
    if (!window || iconNumber < 0 || iconNumber > 3)
      return;
    // Both pointers start as null so that the deletes after the try block fit each path: if the
    // second new throws, image is still null and only the pixmap is freed.
    Fl_Pixmap *pixmap = nullptr;
    Fl_RGB_Image *image = nullptr;
    // A std::bad_alloc from either new ends here, and the caller is not told that the icon was not
    // set.
    try {
      pixmap = new Fl_Pixmap(icons[iconNumber]);
      // Transparent pixels take the widget background colour.
      image = new Fl_RGB_Image(pixmap, Fl_Color(49));
      window->icon(image);  // the window keeps its own copy
    }
    catch (...) {
    }
    delete image;
    delete pixmap;
  }

  // The result points into the constant tables above, so it stays valid for the whole run and must
  // not be freed. It has no end marker: the number of strings follows from the header, 1 + 14 + 32
  // = 47 for icon 0.
  const char *const *windowIconXpm(int iconNumber)
  {
    if (iconNumber < 0 || iconNumber > 3)
      return nullptr;
    return icons[iconNumber];
  }

  namespace {

    // Measures in the font last selected with fl_font, so breakLongWords has to set one first. A
    // width equal to maxWidth still fits.
    bool fitsWidth(const std::string& s, int maxWidth)
    {
      return fl_width(s.c_str(), int(s.length())) <= double(maxWidth);
    }

    // Length of the longest start of word that fits, at least one whole
    // character; a break after a path or query separator is preferred.
    size_t wordBreakLength(const std::string& word, int maxWidth)
    {
      // n is the length accepted so far, next the start of the following character. Both step from
      // one character boundary to the next, so a cut at n does not split a UTF-8 sequence.
      size_t n = 0;
      size_t next = 0;
      while (next < word.length()) {
        // the end of the character that starts at next
        size_t e = next + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character: for the two bytes C3 A9, e moves
        // from next + 1 to next + 2.
        while (e < word.length() && (uchar(word[e]) & 0xC0) == 0x80)
          e++;
        // The whole start of the word is measured each time, because single character widths need
        // not add up to the width of the text. The test n > 0 lets the first character through
        // unmeasured; a result of 0 would make the caller insert line feeds without end.
        if (n > 0 && !fitsWidth(word.substr(0, e), maxWidth))
          break;
        n = e;
        next = e;
      }
      // Only a word that is really cut looks for a separator. With "/home/user/tapes" and room for
      // 13 bytes, the last separator that fits is at index 10, so n goes from 13 to 11 and the
      // line gets "/home/user/".
      if (n < word.length()) {
        // n is at least 1 here, since a word longer than n is not empty and the loop has accepted
        // its first character; n - 1 therefore cannot wrap around.
        size_t sep = word.find_last_of("/?&;=", n - 1);
        // A separator that is itself the last byte that fits leaves n as it is.
        if (sep != std::string::npos && sep + 1 < n)
          n = sep + 1;
      }
      return n;
    }

  }  // namespace

  std::string breakLongWords(const std::string& text, int font, int size,
                             int maxWidth)
  {
    // fl_width uses the toolkit's current font, so this comes before the first measurement. The
    // font stays selected after the return; drawing code that follows must choose its own.
    fl_font(Fl_Font(font), Fl_Fontsize(size));
    std::string out;
    size_t pos = 0;
    // Each pass takes one word and the space or line feed after it. Two separators in a row give
    // an empty word between them, so both are copied.
    while (pos < text.length()) {
      size_t end = text.find_first_of(" \n", pos);
      if (end == std::string::npos)
        end = text.length();
      std::string word = text.substr(pos, end - pos);
      // Each pass puts one piece on its own line and keeps the rest in word, which gets shorter
      // every time. The last piece gets no line feed, so the words after it can share its line.
      while (!fitsWidth(word, maxWidth)) {
        size_t n = wordBreakLength(word, maxWidth);
        // Reached when a single character wider than the box is left: it goes out with no line
        // feed after it. With a negative maxWidth not even an empty word fits, and this test then
        // ends the loop.
        if (n >= word.length())
          break;
        out += word.substr(0, n) + "\n";
        word.erase(0, n);
      }
      out += word;
      // The last word may have no separator to copy; end + 1 then lies past the length and ends
      // the outer loop.
      if (end < text.length())
        out += text[end];
      pos = end + 1;
    }
    return out;
  }

  // Works byte by byte, which suits UTF-8, as the byte of '@' does not occur inside a longer
  // sequence. Line feeds from breakLongWords pass through unchanged. In the other order a doubled
  // '@' would be measured as two characters, and a break could fall between them.
  std::string literalLabelText(const std::string& text)
  {
    std::string out;
    // Enough for a text without '@'; the string grows by itself when some are doubled, as from
    // "a@b" to "a@@b".
    out.reserve(text.length());
    for (char c : text) {
      out += c;
      if (c == '@')
        out += '@';
    }
    return out;
  }

}  // namespace Tamrovex
