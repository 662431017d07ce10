// Windows with the built-in icons, on a real X server: the icon that the
// window hands to the window manager (_NET_WM_ICON) is read back from it.
#include <gtest/gtest.h>  // before the X headers and their macros

#include "gui/WindowLook.hpp"
#include "tests/gui/WindowIconReader.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

using Tamrovex::setGUIColorScheme;
using Tamrovex::setWindowIcon;
using Icon = GuiTest::WindowIcon;
using GuiTest::readWindowIcon;

namespace {

  void settle()
  {
    for (int i = 0; i < 20; i++)
      Fl::wait(0.02);
  }

  std::unique_ptr<Fl_Window> showWindow(int iconNumber)
  {
    std::unique_ptr<Fl_Window> w(new Fl_Window(40, 40, 160, 100, "icon test"));
    w->end();
    setWindowIcon(w.get(), iconNumber);
    w->show();
    settle();
    return w;
  }

}  // namespace

class WindowIcon : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    Fl::lock();
    fl_open_display();
    setGUIColorScheme(0);
  }
};

TEST_F(WindowIcon, IconZeroIsShownWithTheGreenCassette)
{
  auto w = showWindow(0);
  ASSERT_TRUE(w->shown());
  EXPECT_TRUE(w->visible());
  XWindowAttributes attr;
  ASSERT_TRUE(XGetWindowAttributes(fl_display, fl_xid(w.get()), &attr));
  EXPECT_EQ(attr.map_state, IsViewable);
  Icon icon = readWindowIcon(*w);
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.argb.size(), 32u * 32u);
  bool darkest = false, middle = false, lightest = false;
  for (uint32_t px : icon.argb) {
    int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    EXPECT_EQ(px >> 24, 0xFFu);  // no transparent pixel in icon 0
    EXPECT_GE(g, r);             // every pixel is a green
    EXPECT_GE(g, b);
    darkest |= ((px & 0xFFFFFF) == 0x012909);
    middle |= ((px & 0xFFFFFF) == 0x00B518);
    lightest |= ((px & 0xFFFFFF) == 0xFBFFF9);
  }
  EXPECT_TRUE(darkest && middle && lightest);
}

TEST_F(WindowIcon, EveryIconIsADrawing)
{
  // Each icon uses several colours and is not uniform.
  for (int n = 0; n < 4; n++) {
    auto w = showWindow(n);
    Icon icon = readWindowIcon(*w);
    ASSERT_EQ(icon.width, 32) << n;
    ASSERT_EQ(icon.height, 32) << n;
    std::vector<uint32_t> colours;
    for (uint32_t px : icon.argb) {
      bool seen = false;
      for (uint32_t c : colours)
        seen |= (c == px);
      if (!seen)
        colours.push_back(px);
    }
    EXPECT_GE(colours.size(), 10u) << "icon " << n;
  }
}

TEST_F(WindowIcon, TransparentPixelsTakeTheBackgroundColour)
{
  // Icon 2 has a transparent corner; in scheme 0 entry 49 is grey 72.
  auto w = showWindow(2);
  Icon icon = readWindowIcon(*w);
  ASSERT_EQ(icon.argb.size(), 32u * 32u);
  EXPECT_EQ(icon.argb[0] & 0xFFFFFF, 0x484848u);
}

TEST_F(WindowIcon, NumbersOutsideTheTableChangeNothing)
{
  for (int n : { 4, -1, 11, 12 }) {
    auto w = showWindow(n);
    EXPECT_TRUE(w->shown());
    EXPECT_EQ(readWindowIcon(*w).width, 0) << n;
  }
  // A window that has an icon keeps it.
  auto w = showWindow(3);
  Icon before = readWindowIcon(*w);
  w->hide();
  setWindowIcon(w.get(), 4);
  w->show();
  settle();
  Icon after = readWindowIcon(*w);
  EXPECT_EQ(after.width, 32);
  EXPECT_EQ(after.argb, before.argb);
  setWindowIcon(nullptr, 0);  // no window: nothing happens
}
