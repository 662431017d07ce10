// The editor's "Signal" window under an X server, in process: that its
// buttons and scroll bar reach the view's model and the picture shows the
// failure of a damaged recording where the model frames it; that opening
// it is refused while busy; and its state without a signal. Keys, the
// wheel, the double click and the list's menu are driven with xdotool in
// gui_editor_program.py.

// gtest first: FLTK brings in Xlib, whose macros (None, Bool) clash with it
#include <gtest/gtest.h>

#include "tests/tapeedit/editor_support.hpp"

#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalPicture.hpp"
#include "tapeedit/window/SignalPictureWidget.hpp"
#include "tapeedit/window/SignalWindow.hpp"
#include "tapeedit/window/TapeEditorGUI.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

  void pump(double seconds)
  {
    auto end = std::chrono::steady_clock::now()
               + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
      Fl::wait(0.01);
  }

  class SignalWindowTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
      char tmpl[] = "/tmp/tapeedit-signal-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = tmpl;
      gui.reset(new TapeEditorGUI());
      gui->mainWindow->show();
      EditorTest::writeDamagedRecording(dir + "/damaged.wav", dir);
      gui->loadTapeImage(dir + "/damaged.wav");
      ASSERT_EQ(gui->files.getFileCount(), 2);
      gui->selectedFile = 0;  // SHORT.BAS, damaged
      gui->updateDisplay();
      pump(0.1);
    }
    void TearDown() override
    {
      gui.reset();
      std::system(("rm -rf '" + dir + "'").c_str());
    }

    const Tamrovex::SignalViewModel& view() const
    {
      return gui->model.signalView;
    }

    // The picture's pixels as the screen shows them.
    std::vector<uint8_t> screenPixels()
    {
      SignalPictureWidget *p = gui->signalWindow->picture;
      gui->signalWindow->window->make_current();
      std::vector<uint8_t> rgb(size_t(p->w()) * size_t(p->h()) * 3U);
      fl_read_image(rgb.data(), p->x(), p->y(), p->w(), p->h());
      return rgb;
    }

    std::string dir;
    std::unique_ptr<TapeEditorGUI> gui;
  };

}  // namespace

TEST_F(SignalWindowTest, ButtonsAndScrollBarReachTheViewAndThePictureShowsIt)
{
  SignalWindow& sw = *gui->signalWindow;
  EXPECT_FALSE(sw.window->shown());
  gui->openSignalWindow();
  pump(0.3);
  ASSERT_TRUE(sw.window->shown());
  EXPECT_STREQ(sw.window->label(), "Signal of short.bas");
  EXPECT_EQ(sw.window->user_data(), &sw);
  EXPECT_FALSE(sw.window->modal());
  // beside the main window, which stays in sight
  EXPECT_GE(sw.window->x(), gui->mainWindow->x() + gui->mainWindow->w());

  // the buttons, each once; the scroll bar to its start
  Tamrovex::SignalStretch opened = view().getView();
  const struct {
    Fl_Widget *widget;
    uint64_t length;  // samples in view afterwards
  } clicks[] = {
    { sw.zoomInButton, (opened.end - opened.first) / 2U },
    { sw.zoomOutButton, opened.end - opened.first },
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.widget->label());
    c.widget->do_callback();
    EXPECT_NEAR(double(view().getView().end - view().getView().first),
                double(c.length), 1.0);
  }
  sw.scrollbar->value(0);
  sw.scrollbar->do_callback();
  EXPECT_EQ(view().getView().first, 0U);

  // Next failure: the status line says where, and the screen shows the
  // failure colour in the column the picture puts the failure in
  sw.nextFailureButton->do_callback();
  pump(0.3);
  EXPECT_EQ(std::string(sw.statusBox->label()).substr(0, 15),
            "Failure 1 of 1 ");
  EXPECT_EQ(int(sw.scrollbar->value()), int(view().getView().first));
  const Tamrovex::SignalRecord& record = *view().getRecord();
  std::vector<Tamrovex::SignalTrouble> troubles =
      Tamrovex::findTroubles(record.getTrace());
  ASSERT_EQ(troubles.size(), 1U);
  SignalPictureWidget *p = sw.picture;
  Tamrovex::SignalPicture picture(record, view().getView(), p->w(), p->h());
  int column =
      picture.getLayout().laneLeft + int(picture.columnOf(troubles[0].sample));
  int row = picture.getLayout().signal.top
            + picture.getLayout().signal.height * 3 / 4;
  std::vector<uint8_t> rgb = screenPixels();
  const uint8_t *px = &rgb[(size_t(row) * size_t(p->w()) + size_t(column)) * 3];
  const Tamrovex::SignalColour failure = Tamrovex::SignalColours::failure;
  EXPECT_EQ(px[0], failure.r);
  EXPECT_EQ(px[1], failure.g);
  EXPECT_EQ(px[2], failure.b);

  // again: none further, said so; Close hides the window
  sw.nextFailureButton->do_callback();
  EXPECT_EQ(std::string(sw.statusBox->label()).substr(0, 17),
            "No failure after ");
  EditorTest::findButton(sw.window, "Close")->do_callback();
  EXPECT_FALSE(sw.window->shown());
}

TEST_F(SignalWindowTest, RefusedWhileBusyAndDimmedWithoutASignal)
{
  SignalWindow& sw = *gui->signalWindow;
  gui->busy = true;
  gui->openSignalWindow();
  pump(0.1);
  EXPECT_FALSE(sw.window->shown());
  gui->busy = false;

  // an imported file: the reason in the status line, the view's controls
  // dimmed and refused
  EditorTest::writeDiskFile(dir + "/plain.bin", patternBytes(20, 1));
  gui->importFile(dir + "/plain.bin");
  gui->selectedFile = 2;
  gui->updateDisplay();
  gui->openSignalWindow();
  pump(0.3);
  ASSERT_TRUE(sw.window->shown());
  EXPECT_STREQ(sw.window->label(), "Signal of plain.bin");
  EXPECT_EQ(std::string(sw.statusBox->label()),
            "plain.bin was imported from a disk file: it has no signal to "
            "show");
  for (Fl_Widget *w : { static_cast<Fl_Widget *>(sw.zoomInButton),
                        static_cast<Fl_Widget *>(sw.zoomOutButton),
                        static_cast<Fl_Widget *>(sw.nextFailureButton),
                        static_cast<Fl_Widget *>(sw.scrollbar) }) {
    EXPECT_FALSE(w->active());
  }
  // the window follows the selection back to a file with a signal
  gui->selectedFile = 1;
  gui->updateDisplay();
  EXPECT_STREQ(sw.window->label(), "Signal of tiny.dat");
  EXPECT_TRUE(sw.zoomInButton->active());
}
