// The installer window under an X server: initial state, the check boxes
// and buttons clicked where the layout puts them, the close box, and the
// modal error window, which breaks long addresses and grows for long
// messages.

// gtest first: FLTK's drawing header brings in Xlib, whose macros (None,
// Bool) clash with it
#include <gtest/gtest.h>

#include "installer/window/TamrovexConfigInstallerGUI.hpp"
#include "tests/support/LabelText.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

  // Runs cmd in a shell and returns its standard output without trailing line feeds and spaces.
  // The result is empty both when the command prints nothing and when it cannot be started; the
  // exit status is dropped.
  std::string command(const std::string& cmd)
  {
    std::string out;
    if (std::FILE *p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof(buf), p))
        out += buf;
      // Waits for the command to end. FLTK handles no events meanwhile, so callers pump()
      // afterwards to see the effect.
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
      out.pop_back();
    return out;
  }

  // Runs the FLTK event loop for the given time. Fl::wait() may return early when an event
  // arrives, hence the loop up to a fixed end time.
  void pump(double seconds)
  {
    auto end = std::chrono::steady_clock::now()
               + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
      Fl::wait(0.02);
  }

  // Shows the main window and returns its X window id (as text).
  std::string showMainWindow(TamrovexConfigInstallerGUI& gui)
  {
    gui.mainWindow->show();
    std::string id;
    // At most 100 rounds of 0.05 s, about 5 s plus the time of the searches. The window belongs to
    // this process, so events must be pumped between searches; if it never turns up the result is
    // empty, which callers must check.
    for (int i = 0; i < 100 && id.empty(); i++) {
      pump(0.05);
      id = command(
          "xdotool search --onlyvisible --name "
          "'^Install tamrovex configuration files$' 2>/dev/null | head -n 1");
    }
    pump(0.3);
    return id;
  }

  // Clicks with the left button at a position relative to the window's top left corner, then pumps
  // so that the widget callbacks have run when this returns.
  void clickAt(const std::string& window, int x, int y)
  {
    command("xdotool mousemove --window " + window + " " + std::to_string(x)
            + " " + std::to_string(y) + " click 1");
    pump(0.3);
  }

  // A copy of the error window's state while it is open. It cannot be read later, because
  // errorMessage() returns with the window hidden and the label emptied.
  struct Shown {
    std::string label;
    bool modal;
    int windowW, windowH;
    int boxY, boxH;
    int okY;
    int widestWord;  // pixels: the widest piece between spaces and line feeds
    int textHeight;  // pixels, as the box wraps the label
  };

  // Passed to the timeout as a bare pointer, so it must outlive the errorMessage() call. Each
  // acknowledged message appends one element to seen.
  struct ErrorWindowWatch {
    TamrovexConfigInstallerGUI *gui;
    std::vector<Shown> seen;
  };

  // Runs inside errorMessage's wait loop: notes what the error window
  // shows, then presses its OK button.
  void acknowledgeError(void *userData)
  {
    ErrorWindowWatch& w = *static_cast<ErrorWindowWatch *>(userData);
    if (!w.gui->errorWindow->shown()) {
      Fl::repeat_timeout(0.05, &acknowledgeError, userData);
      return;
    }
    const char *l = w.gui->errorMessageText->label();
    Fl_Widget *ok =
        w.gui->errorWindow->child(w.gui->errorWindow->children() - 1);
    Fl_Box *text = w.gui->errorMessageText;
    Shown s{ l ? l : "(null)",
             w.gui->errorWindow->modal() != 0,
             w.gui->errorWindow->w(),
             w.gui->errorWindow->h(),
             text->y(),
             text->h(),
             ok->y(),
             0,
             0 };
    fl_font(text->labelfont(), text->labelsize());
    // the words as drawn ("@@" draws one '@')
    const std::string drawn = TestLabels::undoubledAts(s.label);
    for (size_t p = 0, e; p <= drawn.size(); p = e + 1) {
      e = drawn.find_first_of(" \n", p);
      if (e == std::string::npos)
        e = drawn.size();
      s.widestWord =
          std::max(s.widestWord, int(fl_width(drawn.c_str() + p, int(e - p))));
    }
    int width = text->w();
    fl_measure(s.label.c_str(), width, s.textHeight, 0);
    w.seen.push_back(s);
    ok->do_callback();
  }

}  // namespace

TEST(InstallerWindow, FreshObject)
{
  TamrovexConfigInstallerGUI gui;
  EXPECT_TRUE(gui.installPresets);
  EXPECT_FALSE(gui.installUserConfig);
  EXPECT_FALSE(gui.downloadROMs);
  EXPECT_FALSE(gui.hungarianKeyboard);
  EXPECT_FALSE(gui.okPressed);
  EXPECT_FALSE(gui.cancelPressed);
  EXPECT_FALSE(gui.mainWindow->shown());
  EXPECT_FALSE(gui.errorWindow->shown());
  EXPECT_FALSE(gui.romDownloadValuator->active());
  EXPECT_FALSE(gui.romDownloadLabel->active());
  EXPECT_EQ(gui.cfgInstallValuator->value(), 0);
  EXPECT_STREQ(gui.mainWindow->label(), "Install tamrovex configuration files");
  EXPECT_STREQ(gui.errorWindow->label(), "Error");
}

// The check boxes are 25 pixels apart, at y = 27, 52, 77 and 102, and the two buttons share y =
// 142. A change of the layout needs new coordinates here.
TEST(InstallerWindow, ClicksOnTheLayoutSetTheChoices)
{
  TamrovexConfigInstallerGUI gui;
  std::string w = showMainWindow(gui);
  ASSERT_FALSE(w.empty()) << "main window not found";
  clickAt(w, 22, 27);  // presets: on -> off
  EXPECT_FALSE(gui.installPresets);
  clickAt(w, 22, 52);
  EXPECT_TRUE(gui.installUserConfig);
  clickAt(w, 22, 77);  // inactive: no effect
  EXPECT_FALSE(gui.downloadROMs);
  // The download row starts inactive, and FLTK gives no clicks to inactive widgets; after
  // activation the same click counts.
  gui.romDownloadValuator->activate();
  gui.romDownloadLabel->activate();
  clickAt(w, 22, 77);
  EXPECT_TRUE(gui.downloadROMs);
  clickAt(w, 22, 102);
  EXPECT_TRUE(gui.hungarianKeyboard);
  clickAt(w, 22, 102);
  EXPECT_FALSE(gui.hungarianKeyboard);
  EXPECT_FALSE(gui.okPressed);
  clickAt(w, 245, 142);
  EXPECT_TRUE(gui.okPressed);
  EXPECT_FALSE(gui.cancelPressed);
  clickAt(w, 325, 142);
  EXPECT_TRUE(gui.cancelPressed);
  // Both buttons only leave their flags set; the window stays open.
  EXPECT_TRUE(gui.mainWindow->shown());
}

TEST(InstallerWindow, CloseBoxCountsAsCancelAndKeepsTheWindow)
{
  TamrovexConfigInstallerGUI gui;
  std::string w = showMainWindow(gui);
  ASSERT_FALSE(w.empty()) << "main window not found";
  // Set beforehand so that the check below shows that closing clears an earlier OK.
  gui.okPressed = true;
  command(std::string(X_CLOSE_WINDOW_PATH) + " " + w);
  // The close message is handled only while events are pumped; this waits at most 50 * 0.05 = 2.5
  // s and stops as soon as the flag is set.
  for (int i = 0; i < 50 && !gui.cancelPressed; i++)
    pump(0.05);
  EXPECT_TRUE(gui.cancelPressed);
  EXPECT_FALSE(gui.okPressed);
  EXPECT_TRUE(gui.mainWindow->shown());
}

TEST(InstallerWindow, ErrorMessagesOneAfterTheOther)
{
  TamrovexConfigInstallerGUI gui;
  ErrorWindowWatch watch{ &gui, {} };
  // without the main window ever shown, as in a "-f" run
  Fl::add_timeout(0.1, &acknowledgeError, &watch);
  // Blocks until the window is acknowledged, so the timeout must be added before the call.
  gui.errorMessage("error opening configuration file");
  EXPECT_FALSE(gui.errorWindow->shown());
  EXPECT_STREQ(gui.errorMessageText->label(), "");
  Fl::add_timeout(0.1, &acknowledgeError, &watch);
  // A null message must still open the window, with an empty text.
  gui.errorMessage(nullptr);
  Fl::add_timeout(0.1, &acknowledgeError, &watch);
  gui.errorMessage("Download cancelled");
  ASSERT_EQ(watch.seen.size(), 3U);
  EXPECT_EQ(watch.seen[0].label, "error opening configuration file");
  EXPECT_EQ(watch.seen[1].label, "");
  EXPECT_EQ(watch.seen[2].label, "Download cancelled");
  for (const Shown& s : watch.seen)
    EXPECT_TRUE(s.modal);
  EXPECT_STREQ(gui.errorMessageText->label(), "");
}

TEST(InstallerWindow, LongAddressesAreBrokenAndLongMessagesMakeTheWindowTaller)
{
  TamrovexConfigInstallerGUI gui;
  ErrorWindowWatch watch{ &gui, {} };
  const std::string url =
      "https://fallback-server.invalid/letoltesek-downloads/"
      "egyeb-misc/?action=dlattach;attach=16928";
  std::string manyWords;
  for (int i = 0; i < 60; i++)
    manyWords += "failure ";
  const struct {
    const char *what;
    std::string message;
    bool grows;
    std::string label = {};  // as the label holds it, when not the message
  } cases[] = {
    { "short", "error writing ROM file", false },
    // one word far wider than the box: broken after its separators
    { "address", "Error downloading " + url, false },
    { "many lines", manyWords + url, true },
    // a label reads '@' as a symbol ("@C1" a colour, "@->" an arrow): the
    // message is shown as it is
    { "at signs", "Error downloading https://user@host.invalid/@C1@->roms",
      false, "Error downloading https://user@@host.invalid/@@C1@@->roms" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    watch.seen.clear();
    Fl::add_timeout(0.1, &acknowledgeError, &watch);
    gui.errorMessage(c.message.c_str());
    ASSERT_EQ(watch.seen.size(), 1U);
    const Shown& s = watch.seen[0];
    // only line feeds were added
    std::string joined = s.label;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, c.label.empty() ? c.message : c.label);
    EXPECT_LE(s.widestWord, gui.errorMessageText->w());
    EXPECT_LE(s.textHeight, s.boxH);
    EXPECT_EQ(s.windowW, 330);
    EXPECT_EQ(s.boxY, 15);
    if (c.grows) {
      EXPECT_GT(s.windowH, 150);
      EXPECT_EQ(s.okY, s.boxY + s.boxH + 15);
      EXPECT_EQ(s.windowH, s.okY + 25 + 10);
    }
    else {
      EXPECT_EQ(s.windowH, 150);
      EXPECT_EQ(s.boxH, 85);
      EXPECT_EQ(s.okY, 115);
    }
  }
  // the address is broken after a separator, not at an arbitrary letter
  // where one fits
  watch.seen.clear();
  Fl::add_timeout(0.1, &acknowledgeError, &watch);
  gui.errorMessage(("Error downloading " + url).c_str());
  ASSERT_EQ(watch.seen.size(), 1U);
  const std::string& label = watch.seen[0].label;
  for (size_t p = label.find('\n'); p != std::string::npos;
       p = label.find('\n', p + 1))
    EXPECT_NE(std::string("/?&;=").find(label[p - 1]), std::string::npos)
        << label;
}
