// The icons exported for the desktop's icon theme against the icons the
// windows show: each exported pixel (enlarged by a whole factor) must be the
// pixel that the window hands to the window manager (_NET_WM_ICON), with the
// same transparency.
#include <gtest/gtest.h>  // before the X headers and their macros

#include "gui/WindowLook.hpp"
#include "tests/gui/WindowIconReader.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include "tests/support/TestFiles.hpp"

using Icon = GuiTest::WindowIcon;
using GuiTest::readWindowIcon;

namespace {


  Icon windowIcon(int iconNumber)
  {
    std::unique_ptr<Fl_Window> w(new Fl_Window(40, 40, 160, 100, "icon"));
    w->end();
    Tamrovex::setWindowIcon(w.get(), iconNumber);
    w->show();
    for (int i = 0; i < 20; i++)
      Fl::wait(0.02);
    return readWindowIcon(*w);
  }

  // The exported PNG as ARGB pixels, read with libpng.
  Icon exportedIcon(int iconNumber, int size)
  {
    Icon icon;
    TestFiles::TempDir dir;
    std::string png = dir / "icon.png";
    std::string cmd = std::string(TAMROVEX_EXPORT_ICON) + " "
                      + std::to_string(iconNumber) + " " + std::to_string(size)
                      + " " + png;
    if (std::system(cmd.c_str()) == 0) {
      png_image image = {};
      image.version = PNG_IMAGE_VERSION;
      if (png_image_begin_read_from_file(&image, png.c_str())) {
        image.format = PNG_FORMAT_ARGB;
        std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
          icon.width = image.width;
          icon.height = image.height;
          for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            icon.argb.push_back(
                (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16)
                | (uint32_t(bytes[i + 2]) << 8) | uint32_t(bytes[i + 3]));
          }
        }
        png_image_free(&image);
      }
    }
    return icon;
  }

}  // namespace

class IconExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    Fl::lock();
    fl_open_display();
    Tamrovex::setGUIColorScheme(0);
  }
};

TEST_F(IconExport, EveryExportedPixelIsTheWindowsIconPixel)
{
  for (int n = 0; n < 4; n++) {
    Icon shown = windowIcon(n);
    ASSERT_EQ(shown.width, 32) << "icon " << n;
    ASSERT_EQ(shown.argb.size(), 32u * 32u) << "icon " << n;
    for (int factor : { 1, 2, 4 }) {
      int size = 32 * factor;
      Icon png = exportedIcon(n, size);
      ASSERT_EQ(png.width, size) << "icon " << n;
      ASSERT_EQ(png.height, size) << "icon " << n;
      int wrong = 0, transparent = 0;
      for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
          uint32_t want = shown.argb[(y / factor) * 32 + x / factor];
          uint32_t got = png.argb[y * size + x];
          // a transparent pixel's colour does not matter
          if ((want >> 24) == 0) {
            transparent++;
            wrong += ((got >> 24) != 0);
          }
          else {
            wrong += (got != want);
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "icon " << n << " at " << size << " pixels";
      // icon 2 (the memory chip) is the one with transparent pixels
      EXPECT_EQ(transparent > 0, n == 2) << "icon " << n;
    }
  }
}
