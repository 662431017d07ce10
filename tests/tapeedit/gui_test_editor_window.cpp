// The tape editor window under an X server, in process: what only the window
// shows, while the rules behind it are the model's (test_editor_model.cpp).
// The windows as laid out, the labels kept inside their frames, the progress
// window, one table of every control (the buttons, the list, the name
// field, the option controls, the close boxes, Cancel of the progress
// window) with the model call it makes, what the window shows of its answer
// and whether it goes through the model's busy rule, the file chooser with
// its directories and the overwrite question, the error window and its
// growth, the information window after a Save of damaged files, and the
// notes window. Dialogs are answered from a timeout running inside their
// modal loops; FLTK's own file chooser is used (not the GTK one) so that it
// can be filled in the same way.

// gtest first: FLTK brings in Xlib, whose macros (None, Bool) clash with it
#include <gtest/gtest.h>

#include "tests/tapeedit/editor_support.hpp"

#include "tapeedit/window/TapeEditorGUI.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/LabelText.hpp"
#include "tests/support/TestFiles.hpp"

using EditorTest::DialogResponder;
using EditorTest::FileSpec;

namespace {

  // HOME is pointed at a scratch directory for the whole program: FLTK's
  // file chooser keeps its preferences there.
  class ScratchHome : public ::testing::Environment {
   public:
    void SetUp() override
    {
      dir_ = std::make_unique<TestFiles::TempDir>();
      setenv("HOME", dir_->path().c_str(), 1);
    }
    void TearDown() override
    {
      dir_.reset();
    }

   private:
    std::unique_ptr<TestFiles::TempDir> dir_;
  };

  const ::testing::Environment *const scratchHome =
      ::testing::AddGlobalTestEnvironment(new ScratchHome);

  void pump(double seconds)
  {
    auto end = std::chrono::steady_clock::now()
               + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
      Fl::wait(0.01);
  }

  std::vector<std::string> listLines(TapeEditorGUI& gui)
  {
    std::vector<std::string> v;
    for (int i = 1; i <= gui.fileListBrowser->size(); i++)
      v.push_back(gui.fileListBrowser->text(i) ? gui.fileListBrowser->text(i)
                                               : "");
    return v;
  }

  std::vector<std::string> fileNames(TapeEditorGUI& gui)
  {
    std::vector<std::string> v;
    for (int i = 0; i < gui.files.getFileCount(); i++)
      v.push_back(gui.files.getFile(i)->getFileName());
    return v;
  }

  // Clicks a line of the list the way the browser reports it: the line
  // becomes the browser's value, then its callback runs; the main loop's
  // display update follows.
  void selectLine(TapeEditorGUI& gui, int line)
  {
    if (line > 0)
      gui.fileListBrowser->select(line);
    else
      gui.fileListBrowser->deselect();
    gui.fileListBrowser->do_callback();
    if (gui.displayUpdateNeeded)
      gui.updateDisplay();
  }

  class EditorWindow : public ::testing::Test {
   protected:
    void SetUp() override
    {
      // FLTK's own chooser: its widgets can be filled in from the test
      Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
      gui.reset(new TapeEditorGUI());
      gui->mainWindow->show();
      pump(0.1);
      gui->updateDisplay();
    }
    void TearDown() override
    {
      gui.reset();
    }

    // Two tapes: "first.tape" with ALPHA and BETA.BAS, "second.tape" with
    // GAMMA; the data of each differ.
    void writeTwoTapes()
    {
      EditorTest::writeTape(dir + "/first.tape", dir,
                            { { "alpha", patternBytes(100, 1) },
                              { "beta.bas", patternBytes(300, 2) } });
      EditorTest::writeTape(dir + "/second.tape", dir,
                            { { "gamma", patternBytes(50, 3) } });
    }

    void loadTwoTapes()
    {
      writeTwoTapes();
      gui->loadTapeImage(dir + "/first.tape");
      gui->loadTapeImage(dir + "/second.tape");
      gui->tapeSaved = true;
    }

    TestFiles::TempDir scratch;
    const std::string dir = scratch.path();
    std::unique_ptr<TapeEditorGUI> gui;
  };

  struct WindowRow {
    Fl_Double_Window *TapeEditorGUI::*window;
    int w;
    int h;
    const char *title;
    bool modal;
  };

  struct ButtonRow {
    int y;
    const char *label;
    const char *tooltip;
    Fl_Button *TapeEditorGUI::*member;  // null: not a file button
  };

  void expectLabelSize13(Fl_Group *g, const char *windowTitle)
  {
    for (int i = 0; i < g->children(); i++) {
      Fl_Widget *w = g->child(i);
      EXPECT_EQ(w->labelsize(), 13)
          << windowTitle << ": " << (w->label() ? w->label() : "(no label)");
      if (w->as_group())
        expectLabelSize13(w->as_group(), windowTitle);
    }
  }

  void expectBox(Fl_Widget *w, int x, int y, int width, int height)
  {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x(), x) << (w->label() ? w->label() : "");
    EXPECT_EQ(w->y(), y) << (w->label() ? w->label() : "");
    EXPECT_EQ(w->w(), width) << (w->label() ? w->label() : "");
    EXPECT_EQ(w->h(), height) << (w->label() ? w->label() : "");
  }

  struct LoadingWatch {
    TapeEditorGUI *gui;
    int shownCalls;
    int hiddenCalls;
    float highestPercent;
  };

  // Runs at every event wait: notes whether the progress window is shown.
  void watchLoading(void *userData)
  {
    LoadingWatch& w = *static_cast<LoadingWatch *>(userData);
    if (w.gui->loadingWindow->shown() && w.gui->loadingWindow->modal()) {
      w.shownCalls++;
      if (w.gui->loadingProgress->value() > w.highestPercent)
        w.highestPercent = w.gui->loadingProgress->value();
    }
    else {
      w.hiddenCalls++;
    }
  }

}  // namespace

TEST_F(EditorWindow, WindowsHaveTheirSizesTitlesAndColours)
{
  const WindowRow windows[] = {
    { &TapeEditorGUI::confirmOverwriteWindow, 200, 90, "Confirm file overwrite",
      true },
    { &TapeEditorGUI::confirmQuitWindow, 200, 90, "Confirm quit", true },
    { &TapeEditorGUI::errorWindow, 240, 90, "Error", true },
    { &TapeEditorGUI::informationWindow, 240, 90, "Information", true },
    { &TapeEditorGUI::loadingWindow, 220, 90, "Loading tape image", true },
    // 20 pixels wider than described: "Maximum frequency" did not fit; 35
    // taller for the second pass's check box
    { &TapeEditorGUI::optionsWindow, 290, 205, "Sound file read options",
      false },
    { &TapeEditorGUI::aboutWindow, 520, 360, "Copyright information", false },
    { &TapeEditorGUI::notesWindow, 420, 200, "File notes", false },
    { &TapeEditorGUI::mainWindow, 360, 415, "tamrovex tape editor", false },
  };
  for (const WindowRow& row : windows) {
    Fl_Double_Window *w = (*gui).*(row.window);
    SCOPED_TRACE(row.title);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->w(), row.w);
    EXPECT_EQ(w->h(), row.h);
    EXPECT_STREQ(w->label(), row.title);
    EXPECT_EQ(w->modal() != 0, row.modal);
    EXPECT_EQ(w->color(), Fl_Color(48));
    EXPECT_EQ(w->user_data(), gui.get());
    expectLabelSize13(w, row.title);
  }
  // only the main window is on screen
  EXPECT_TRUE(gui->mainWindow->shown());
  EXPECT_FALSE(gui->optionsWindow->shown());
}

TEST_F(EditorWindow, DialogsAndTheProgressWindowAreLaidOutAsDesigned)
{
  // the two questions and the error window
  const struct {
    Fl_Double_Window *window;
    const char *question;
    int okX, okW, cancelX;
  } dialogs[] = {
    { gui->confirmOverwriteWindow, "Overwrite file ?", 30, 60, 110 },
    { gui->confirmQuitWindow, "Quit without saving tape ?", 30, 60, 110 },
    { gui->errorWindow, "Error", 85, 70, -1 },
    { gui->informationWindow, "Information", 85, 70, -1 },
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.question);
    Fl_Widget *box = d.window->child(0);
    EXPECT_STREQ(box->label(), d.question);
    bool isMessage = (d.cancelX < 0);
    expectBox(box, isMessage ? 5 : 10, 15, isMessage ? 230 : 180, 25);
    Fl_Button *ok = EditorTest::findButton(d.window, "OK");
    expectBox(ok, d.okX, 55, d.okW, 25);
    EXPECT_EQ(ok->selection_color(), Fl_Color(50));
    if (d.cancelX >= 0) {
      Fl_Button *cancel = EditorTest::findButton(d.window, "Cancel");
      expectBox(cancel, d.cancelX, 55, 60, 25);
      EXPECT_EQ(cancel->selection_color(), Fl_Color(50));
    }
  }
  EXPECT_EQ(gui->errorMessageBox, gui->errorWindow->child(0));
  EXPECT_EQ(gui->informationMessageBox, gui->informationWindow->child(0));

  expectBox(gui->loadingProgress, 10, 15, 200, 25);
  EXPECT_EQ(gui->loadingProgress->box(), FL_THIN_DOWN_BOX);
  EXPECT_EQ(gui->loadingProgress->selection_color(), Fl_Color(15));
  EXPECT_TRUE(gui->loadingProgress->label() == nullptr
              || gui->loadingProgress->label()[0] == '\0');
  // Cancel below the bar, in the row the window grew by
  expectBox(gui->loadingCancelButton, 80, 55, 60, 25);
  EXPECT_EQ(gui->loadingCancelButton,
            EditorTest::findButton(gui->loadingWindow, "Cancel"));
  EXPECT_EQ(gui->loadingCancelButton->selection_color(), Fl_Color(50));
}

TEST_F(EditorWindow, OptionsWindowIsLaidOutAsDesigned)
{
  // options: a framed group with the three controls, labels on the right
  Fl_Group *frame = gui->optionsWindow->child(0)->as_group();
  ASSERT_NE(frame, nullptr);
  expectBox(frame, 10, 10, 270, 150);
  EXPECT_EQ(frame->box(), FL_THIN_UP_BOX);
  EXPECT_EQ(gui->channelCounter->parent(), frame);
  EXPECT_EQ(gui->minFreqSlider->parent(), frame);
  EXPECT_EQ(gui->maxFreqSlider->parent(), frame);
  const struct {
    Fl_Valuator *control;
    int y, h;
    const char *label;
    const char *tooltip;
    double minimum, maximum, step, value;
  } controls[] = {
    { gui->channelCounter, 21, 25, "Channel number",
      "Channel to read (counting from zero) from multichannel files", 0, 255, 1,
      0 },
    { gui->minFreqSlider, 57, 23, "Minimum frequency",
      "Cutoff frequency of FIR highpass filter, in Hz", 50, 1200, 10, 600 },
    { gui->maxFreqSlider, 91, 23, "Maximum frequency",
      "Cutoff frequency of FIR lowpass filter, in Hz", 1500, 12000, 100, 3000 },
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.label);
    expectBox(c.control, 20, c.y, 115, c.h);
    EXPECT_STREQ(c.control->label(), c.label);
    EXPECT_STREQ(c.control->tooltip(), c.tooltip);
    EXPECT_EQ(c.control->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_RIGHT);
    EXPECT_DOUBLE_EQ(c.control->minimum(), c.minimum);
    EXPECT_DOUBLE_EQ(c.control->maximum(), c.maximum);
    EXPECT_DOUBLE_EQ(c.control->step(), c.step);
    EXPECT_DOUBLE_EQ(c.control->value(), c.value);
  }
  EXPECT_EQ(gui->minFreqSlider->type(), FL_HOR_SLIDER);
  EXPECT_EQ(gui->maxFreqSlider->type(), FL_HOR_SLIDER);
  // the second pass's check box below them, on by default
  EXPECT_EQ(gui->secondPassCheckBox->parent(), frame);
  expectBox(gui->secondPassCheckBox, 20, 125, 250, 25);
  EXPECT_STREQ(gui->secondPassCheckBox->label(),
               "Second pass for damaged chunks");
  EXPECT_EQ(gui->secondPassCheckBox->value(), 1);
  expectBox(EditorTest::findButton(gui->optionsWindow, "OK"), 220, 170, 60, 25);
}

TEST_F(EditorWindow, AboutWindowIsLaidOutAsDesigned)
{
  // about: the notice in Courier 13
  Fl_Text_Display *text =
      dynamic_cast<Fl_Text_Display *>(gui->aboutWindow->child(0));
  ASSERT_NE(text, nullptr);
  expectBox(text, 10, 10, 500, 305);
  EXPECT_EQ(text->box(), FL_DOWN_BOX);
  EXPECT_EQ(text->textfont(), FL_COURIER);
  EXPECT_EQ(text->textsize(), 13);
  EXPECT_EQ(text->buffer(), gui->copyrightText);
  expectBox(EditorTest::findButton(gui->aboutWindow, "OK"), 450, 325, 60, 25);
  char *noticeCopy = gui->copyrightText->text();
  std::string notice = noticeCopy ? noticeCopy : "";
  free(noticeCopy);
  EXPECT_NE(notice.find("Copyright (c) 2026 The Tamrovex utilities developers"),
            std::string::npos);
  EXPECT_NE(notice.find("Permission is hereby granted, free of charge"),
            std::string::npos);
  EXPECT_NE(notice.find("WITHOUT WARRANTY OF"), std::string::npos);
}

TEST_F(EditorWindow, MainWindowIsLaidOutAsDesigned)
{
  // main window: list, details and the column of buttons
  expectBox(gui->fileListBrowser, 10, 10, 260, 270);
  EXPECT_EQ(gui->fileListBrowser->textsize(), 13);
  EXPECT_EQ(gui->fileListBrowser->when() & FL_WHEN_RELEASE_ALWAYS,
            FL_WHEN_RELEASE_ALWAYS);
  Fl_Group *details = gui->fileNameInput->parent();
  expectBox(details, 10, 290, 340, 115);
  EXPECT_EQ(details->box(), FL_THIN_UP_BOX);
  // the fields start at 90, not 80, so that their labels clear the frame
  expectBox(gui->fileNameInput, 90, 300, 250, 25);
  EXPECT_STREQ(gui->fileNameInput->label(), "File name");
  expectBox(gui->fileLengthDisplay, 90, 335, 60, 25);
  EXPECT_STREQ(gui->fileLengthDisplay->label(), "File length");
  EXPECT_DOUBLE_EQ(gui->fileLengthDisplay->maximum(), 10000000.0);
  EXPECT_DOUBLE_EQ(gui->fileLengthDisplay->step(), 1.0);
  Fl_Widget *unit = gui->fileLengthDisplay->parent()->child(
      gui->fileLengthDisplay->parent()->find(gui->fileLengthDisplay) + 1);
  expectBox(unit, 150, 335, 40, 25);
  EXPECT_STREQ(unit->label(), "bytes");
  EXPECT_EQ(unit->align(), Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
  // the rename hint after the unit, empty until a rename needs it
  expectBox(gui->renameHintBox, 194, 335, 146, 25);
  EXPECT_EQ(gui->renameHintBox->parent(), details);
  EXPECT_STREQ(gui->renameHintBox->label() ? gui->renameHintBox->label() : "",
               "");
  EXPECT_EQ(gui->renameHintBox->tooltip(), nullptr);
  expectBox(gui->hasErrorsCheckBox, 90, 370, 25, 25);
  EXPECT_STREQ(gui->hasErrorsCheckBox->label(), "Has errors");
  expectBox(gui->isCompleteCheckBox, 200, 370, 25, 25);
  EXPECT_STREQ(gui->isCompleteCheckBox->label(), "Is complete");
  // the notes of the selected file, at the free end of that row; dimmed and
  // without input until a file with notes is selected
  expectBox(gui->notesButton, 270, 372, 70, 20);
  EXPECT_EQ(gui->notesButton->parent(), details);
  EXPECT_STREQ(gui->notesButton->label(), "Notes...");
  EXPECT_TRUE(gui->notesButton->output());
  EXPECT_EQ(gui->notesButton->labelcolor(), Fl_Color(52));
  for (Fl_Widget *w : std::vector<Fl_Widget *>{
           gui->fileNameInput, gui->fileLengthDisplay, gui->hasErrorsCheckBox,
           gui->isCompleteCheckBox }) {
    EXPECT_EQ(w->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_LEFT) << w->label();
  }
  EXPECT_TRUE(gui->fileLengthDisplay->output());
  EXPECT_TRUE(gui->hasErrorsCheckBox->output());
  EXPECT_TRUE(gui->isCompleteCheckBox->output());

  const ButtonRow buttons[] = {
    { 10, "Load...",
      "Load files from tape image (tamrovex tape file, sound file, "
      "or EPTE/TAPir tape file)",
      nullptr },
    { 35, "Import...", "Add a file to the tape from disk", nullptr },
    { 60, "Duplicate",
      "Make a copy of the currently selected file at the end of the tape",
      &TapeEditorGUI::duplicateButton },
    { 85, "Remove", "Delete currently selected file from tape",
      &TapeEditorGUI::removeButton },
    { 110, "@8->",
      "Move currently selected file towards the beginning of the tape",
      &TapeEditorGUI::moveUpButton },
    { 135, "@2->", "Move currently selected file towards the end of the tape",
      &TapeEditorGUI::moveDownButton },
    { 160, "Export...", "Save currently selected file to disk",
      &TapeEditorGUI::exportButton },
    { 185, "Save...", "Save all files to tape image", nullptr },
    { 210, "Options...", "Set options", nullptr },
    { 235, "About...", "Display copyright information", nullptr },
    { 260, "Quit", "Exit tape editor", nullptr },
  };
  for (const ButtonRow& row : buttons) {
    SCOPED_TRACE(row.label);
    Fl_Button *b = EditorTest::findButton(gui->mainWindow, row.label);
    expectBox(b, 280, row.y, 70, 20);
    EXPECT_STREQ(b->tooltip(), row.tooltip);
    EXPECT_EQ(b->selection_color(), Fl_Color(50));
    if (row.member) {
      EXPECT_EQ(b, (*gui).*(row.member));
      // no file selected: no input, dimmed label
      EXPECT_TRUE(b->output());
      EXPECT_EQ(b->labelcolor(), Fl_Color(52));
    }
    else {
      EXPECT_FALSE(b->output());
    }
  }
}

TEST_F(EditorWindow, LoadShowsProgressAndTheListDrawsDamagedFilesInColour171)
{
  auto expectEmptyDetails = [this]() {
    EXPECT_EQ(gui->fileListBrowser->value(), 0);
    EXPECT_STREQ(gui->fileNameInput->value(), "");
    EXPECT_TRUE(gui->fileNameInput->output());
    EXPECT_EQ(gui->fileNameInput->labelcolor(), Fl_Color(53));
    EXPECT_DOUBLE_EQ(gui->fileLengthDisplay->value(), 0.0);
    EXPECT_EQ(gui->hasErrorsCheckBox->value(), 0);
    EXPECT_EQ(gui->isCompleteCheckBox->value(), 0);
    for (Fl_Button *b :
         { gui->duplicateButton, gui->removeButton, gui->moveUpButton,
           gui->moveDownButton, gui->exportButton }) {
      EXPECT_TRUE(b->output()) << b->label();
      EXPECT_EQ(b->labelcolor(), Fl_Color(52)) << b->label();
    }
  };
  {
    SCOPED_TRACE("empty list");
    EXPECT_EQ(gui->fileListBrowser->size(), 0);
    expectEmptyDetails();
  }
  writeTwoTapes();
  EditorTest::writeCutOffTape(dir + "/cut.tape", dir, "broken");
  {
    DialogResponder responder(*gui);
    gui->loadTapeImage(dir + "/first.tape");
    EXPECT_FALSE(gui->loadingWindow->shown());
    // the progress window is up, and advancing, while the decoder lets the
    // toolkit run
    LoadingWatch watch = { gui.get(), 0, 0, 0.0f };
    Fl::add_check(&watchLoading, &watch);
    gui->loadTapeImage(dir + "/cut.tape");
    Fl::remove_check(&watchLoading, &watch);
    EXPECT_GT(watch.shownCalls, 10);
    EXPECT_EQ(watch.hiddenCalls, 0);
    EXPECT_GE(watch.highestPercent, 99.0f);
    EXPECT_FALSE(gui->loadingWindow->shown());
    gui->loadTapeImage(dir + "/second.tape");
    EXPECT_TRUE(responder.log.empty()) << responder.log.front();
  }
  EXPECT_EQ(listLines(*gui),
            (std::vector<std::string>{ "alpha", "beta.bas", "@C171@.broken",
                                       "gamma" }));
  // the progress bar went all the way
  EXPECT_FLOAT_EQ(gui->loadingProgress->value(), 100.0f);
  {
    SCOPED_TRACE("no selection after loading");
    expectEmptyDetails();
  }

  // the details of each file
  const struct {
    int line;
    const char *name;
    double length;
    int hasErrors, isComplete;
  } details[] = {
    { 2, "beta.bas", 300, 0, 1 },
    { 3, "broken", -1, 1, 0 },
    { 4, "gamma", 50, 0, 1 },
  };
  for (const auto& d : details) {
    SCOPED_TRACE(d.name);
    selectLine(*gui, d.line);
    EXPECT_EQ(gui->selectedFile, d.line - 1);
    EXPECT_EQ(gui->fileListBrowser->value(), d.line);
    EXPECT_STREQ(gui->fileNameInput->value(), d.name);
    if (d.length >= 0)
      EXPECT_DOUBLE_EQ(gui->fileLengthDisplay->value(), d.length);
    else
      EXPECT_GT(gui->fileLengthDisplay->value(), 0.0);
    EXPECT_EQ(gui->hasErrorsCheckBox->value(), d.hasErrors);
    EXPECT_EQ(gui->isCompleteCheckBox->value(), d.isComplete);
    EXPECT_FALSE(gui->fileNameInput->output());
    EXPECT_EQ(gui->fileNameInput->labelcolor(), Fl_Color(54));
    for (Fl_Button *b :
         { gui->duplicateButton, gui->removeButton, gui->moveUpButton,
           gui->moveDownButton, gui->exportButton }) {
      EXPECT_FALSE(b->output()) << b->label();
      EXPECT_EQ(b->labelcolor(), Fl_Color(54)) << b->label();
    }
  }
  // a click off the lines clears the selection and the fields
  selectLine(*gui, 0);
  EXPECT_EQ(gui->selectedFile, -1);
  expectEmptyDetails();
}

TEST_F(EditorWindow, ButtonsThroughTheFileChooser)
{
  loadTwoTapes();
  std::string sub = dir + "/files";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EditorTest::writeDiskFile(sub + "/Game.Com", patternBytes(700, 5));
  DialogResponder responder(*gui);

  // Import: the chooser opens in fileDirectory, and the directory of the
  // file chosen is remembered
  responder.chooserPaths.push_back(sub + "/Game.Com");
  gui->fileDirectory = dir;
  EditorTest::findButton(gui->mainWindow, "Import...")->do_callback();
  EXPECT_EQ(responder.log,
            (std::vector<std::string>{ "chooser Select file|" }));
  // (FLTK's chooser drops the trailing separator)
  EXPECT_EQ(responder.chooserDirectories, (std::vector<std::string>{ dir }));
  EXPECT_FALSE(gui->busy);
  EXPECT_EQ(gui->fileDirectory, sub + "/");
  EXPECT_EQ(listLines(*gui).back(), "game.com");

  // Export: the selected file's name is proposed; an existing file is
  // replaced only after OK in the overwrite dialog
  responder.log.clear();
  selectLine(*gui, 2);  // beta.bas, 300 bytes
  std::string out = dir + "/beta.out";
  responder.chooserPaths.push_back(out);
  gui->exportButton->do_callback();
  EXPECT_EQ(responder.log, (std::vector<std::string>{
                               "chooser Select output file|beta.bas" }));
  EXPECT_EQ(TestFiles::readFileBytes(out), patternBytes(300, 2));
  EXPECT_EQ(gui->fileDirectory, dir + "/");
  selectLine(*gui, 1);  // alpha, 100 bytes
  const struct {
    bool answer;
    std::vector<uint8_t> expected;
  } exportAnswers[] = {
    { false, patternBytes(300, 2) },
    { true, patternBytes(100, 1) },
  };
  for (const auto& a : exportAnswers) {
    SCOPED_TRACE(a.answer ? "OK" : "Cancel");
    responder.log.clear();
    responder.chooserPaths.push_back(out);
    responder.overwriteAnswers.push_back(a.answer);
    gui->exportButton->do_callback();
    EXPECT_EQ(responder.log,
              (std::vector<std::string>{ "chooser Select output file|alpha",
                                         std::string("overwrite ")
                                             + (a.answer ? "OK" : "Cancel") }));
    EXPECT_EQ(TestFiles::readFileBytes(out), a.expected);
    EXPECT_EQ(gui->overwriteConfirmed, a.answer);
    EXPECT_FALSE(gui->confirmOverwriteWindow->shown());
  }
  // The question names the file below its own line, and its window grows
  // to fit the name: wider for a long one, up to 480 pixels, then taller
  // with the path broken (only line feeds added); the buttons stay below
  // the text, as a pair in the middle. '@' is drawn as itself.
  std::string longOut = dir + "/" + std::string(90, 'n') + "@x.out";
  {
    std::ofstream f(longOut);
    f << "old";
  }
  responder.chooserPaths.push_back(longOut);
  responder.overwriteAnswers.push_back(false);
  gui->exportButton->do_callback();
  EXPECT_EQ(TestFiles::readFileText(longOut), "old");
  ASSERT_EQ(responder.questions.size(), 3U);
  for (size_t i = 0; i < responder.questions.size(); i++) {
    const EditorTest::DialogResponder::Question& q = responder.questions[i];
    bool isLong = (i == 2);
    SCOPED_TRACE(q.text);
    std::string shown = q.text;
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_EQ(q.text.substr(0, 17), "Overwrite file ?\n");
    EXPECT_EQ(
        shown,
        "Overwrite file ?"
            + (isLong ? dir + "/" + std::string(90, 'n') + "@@x.out" : out));
    EXPECT_GE(q.windowW, 200);
    EXPECT_LE(q.windowW, 480);
    EXPECT_LE(q.textH, q.boxH);
    EXPECT_EQ(q.okY, q.boxY + q.boxH + 15);
    EXPECT_EQ(q.windowH, q.okY + 25 + 10);
    EXPECT_EQ(q.okX + 60 + 20, q.cancelX);
    EXPECT_EQ(q.okX + (q.cancelX + 60), q.windowW);
    if (isLong) {
      EXPECT_GT(q.windowW, 400);
      EXPECT_GT(q.windowH, 90);
    }
  }

  // Save: the chooser opens in tapeDirectory, which then follows the file
  responder.log.clear();
  std::string tape = dir + "/saved.tape";
  responder.chooserPaths.push_back(tape);
  gui->tapeDirectory = sub + "/";
  gui->tapeSaved = false;
  EditorTest::findButton(gui->mainWindow, "Save...")->do_callback();
  EXPECT_EQ(responder.log,
            (std::vector<std::string>{ "chooser Select tape image file|" }));
  EXPECT_EQ(responder.chooserDirectories.back(), sub);
  EXPECT_TRUE(gui->tapeSaved);
  EXPECT_EQ(gui->tapeDirectory, dir + "/");
  EXPECT_STREQ(gui->mainWindow->label(), "tamrovex tape editor - saved.tape");
  Tamrovex::TapeFiles back;
  back.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
  EXPECT_EQ(back.getFileCount(), 4);

  // Load: a cancelled chooser changes nothing; a chosen image is listed
  responder.log.clear();
  responder.chooserPaths.push_back("");
  EditorTest::findButton(gui->mainWindow, "Load...")->do_callback();
  EXPECT_TRUE(gui->tapeSaved);
  EXPECT_EQ(listLines(*gui).size(), 4U);
  responder.chooserPaths.push_back(dir + "/second.tape");
  EditorTest::findButton(gui->mainWindow, "Load...")->do_callback();
  EXPECT_EQ(responder.log,
            (std::vector<std::string>{ "chooser Select tape image file|",
                                       "chooser Select tape image file|" }));
  EXPECT_EQ(listLines(*gui).back(), "gamma");
  EXPECT_EQ(listLines(*gui).size(), 5U);
  EXPECT_FALSE(gui->busy);
}

namespace {

  // The columns a label takes, as the toolkit draws it: a label outside its
  // widget ends at the widget's left edge (FL_ALIGN_LEFT) or starts 3
  // pixels after its right edge (FL_ALIGN_RIGHT); one inside, aligned left
  // or right, keeps 3 pixels from that edge, and any other is centred (a
  // button's).
  struct Columns {
    int left;
    int right;
  };

  Columns labelColumns(Fl_Widget *w)
  {
    fl_font(w->labelfont(), w->labelsize());
    int width = 0;
    int height = 0;
    fl_measure(w->label() ? w->label() : "", width, height, 0);
    Fl_Align a = w->align();
    bool isOutside = !(a & FL_ALIGN_INSIDE)
                     && (a
                         & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT | FL_ALIGN_TOP
                            | FL_ALIGN_BOTTOM));
    if (isOutside) {
      if (a & FL_ALIGN_LEFT)
        return Columns{ w->x() - width, w->x() };
      return Columns{ w->x() + w->w() + 3, w->x() + w->w() + 3 + width };
    }
    if (a & FL_ALIGN_LEFT)
      return Columns{ w->x() + 3, w->x() + 3 + width };
    if (a & FL_ALIGN_RIGHT)
      return Columns{ w->x() + w->w() - 3 - width, w->x() + w->w() - 3 };
    // centred, as on a button
    int middle = w->x() + w->w() / 2;
    return Columns{ middle - width / 2, middle + (width + 1) / 2 };
  }

  // Every label of the group lies inside its frame, clear of the border by
  // 3 pixels or more.
  void expectLabelsInsideFrame(Fl_Group *frame)
  {
    int inner = Fl::box_dx(frame->box()) + 3;
    for (int i = 0; i < frame->children(); i++) {
      Fl_Widget *w = frame->child(i);
      if (!w->label() || !w->label()[0])
        continue;
      Columns c = labelColumns(w);
      SCOPED_TRACE(w->label());
      EXPECT_GE(c.left, frame->x() + inner);
      EXPECT_LE(c.right, frame->x() + frame->w() - inner);
    }
  }

  struct MessageWindowLook {
    int windowW, windowH;
    int boxY, boxH;
    int okY;
    int widestLine;  // pixels, of the lines the label holds
    int textHeight;  // pixels, as the box wraps the label
    std::string label;
  };

  // A message window (error or information) to watch, and what it showed.
  struct MessageWindowWatch {
    Fl_Double_Window *window;
    Fl_Box *box;
    // with TAMROVEX_SCREENSHOT_DIR set, the screen is saved there under
    // this name while the window is up (null: not)
    const char *screenshotName;
    MessageWindowLook look;
  };

  // Notes how the message window looks once it is up, then presses OK.
  void inspectMessageWindow(void *userData)
  {
    MessageWindowWatch& watch = *static_cast<MessageWindowWatch *>(userData);
    if (!watch.window->shown()) {
      Fl::repeat_timeout(0.02, &inspectMessageWindow, userData);
      return;
    }
    MessageWindowLook& look = watch.look;
    Fl_Box *box = watch.box;
    Fl_Button *ok = EditorTest::findButton(watch.window, "OK");
    const char *shot = std::getenv("TAMROVEX_SCREENSHOT_DIR");
    if (shot && watch.screenshotName) {
      pump(0.3);
      std::string cmd = std::string("import -window root '") + shot + "/"
                        + watch.screenshotName + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    look.windowW = watch.window->w();
    look.windowH = watch.window->h();
    look.boxY = box->y();
    look.boxH = box->h();
    look.okY = ok->y();
    look.label = box->label() ? box->label() : "";
    fl_font(box->labelfont(), box->labelsize());
    look.widestLine = 0;
    for (size_t p = 0, e; p <= look.label.size(); p = e + 1) {
      e = look.label.find('\n', p);
      if (e == std::string::npos)
        e = look.label.size();
      // a line of the label may still wrap at its spaces: its words count,
      // as drawn ("@@" draws one '@')
      std::string line = TestLabels::undoubledAts(look.label.substr(p, e - p));
      for (size_t q = 0, f; q <= line.size(); q = f + 1) {
        f = line.find(' ', q);
        if (f == std::string::npos)
          f = line.size();
        look.widestLine = std::max(look.widestLine,
                                   int(fl_width(line.c_str() + q, int(f - q))));
      }
    }
    int w = box->w();
    look.textHeight = 0;
    fl_measure(look.label.c_str(), w, look.textHeight, 0);
    ok->do_callback();
  }

  struct CancelPress {
    TapeEditorGUI *gui;
    float atPercent;
    int presses;
    bool windowShownAtPress;
  };

  // Runs at every event wait: presses Cancel once the progress bar of the
  // image being loaded has reached atPercent.
  void pressCancelAtPercent(void *userData)
  {
    CancelPress& p = *static_cast<CancelPress *>(userData);
    if (p.presses == 0 && p.gui->loadingWindow->shown()
        && p.gui->loadingProgress->value() >= p.atPercent) {
      p.presses++;
      p.windowShownAtPress = p.gui->loadingWindow->shown();
      p.gui->loadingCancelButton->do_callback();
    }
  }

  // Closes the progress window with its close box, as the window manager
  // would.
  void closeLoadingWindow(void *userData)
  {
    TapeEditorGUI *gui = static_cast<TapeEditorGUI *>(userData);
    if (gui->loadingWindow->shown())
      gui->loadingWindow->do_callback();
    else
      Fl::repeat_timeout(0.05, &closeLoadingWindow, userData);
  }

}  // namespace

namespace {

  // What a control does while the model is busy with a load: the model
  // refuses it, it works all the same, or it is a control of the load.
  enum class WhileBusy { refused, works, ofTheLoad };

  // One control of the editor's windows: how the test uses it, from the
  // same start each time (alpha, beta.bas and gamma listed, nothing
  // selected, the tape saved), and what the window shows of the model's
  // answer. The rules behind the answers are the model's
  // (test_editor_model.cpp); a row checks that the control calls the model
  // and that the window shows what it did.
  struct ControlCall {
    const char *control;
    WhileBusy whileBusy;
    std::function<void()> use;
    std::function<void()> expectShown;
  };

}  // namespace

TEST_F(EditorWindow, EachControlCallsTheModelAndTheWindowShowsTheResult)
{
  writeTwoTapes();
  const std::string sub = dir + "/files";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EditorTest::writeDiskFile(sub + "/Game.Com", patternBytes(700, 5));
  EditorTest::writeWornTape(dir + "/worn.tape", dir);
  EditorTest::writeTape(dir + "/three.tape", dir,
                        { { "one", patternBytes(3000, 7) },
                          { "two", patternBytes(3000, 8) },
                          { "three", patternBytes(3000, 9) } });
  // a large file that no reader recognises is read as raw samples: 1 GB of
  // zeros is about four days of tape
  const std::string huge = dir + "/huge.bin";
  EditorTest::writeDiskFile(huge, {});
  ASSERT_EQ(truncate(huge.c_str(), 1L << 30), 0);
  const std::string out = dir + "/beta.out";
  const std::string saved = dir + "/saved.tape";
  const std::string missing = dir + "/missing.tape";
  const std::vector<std::string> start{ "alpha", "beta.bas", "gamma" };
  DialogResponder responder(*gui);
  // a control used as the toolkit would, and the main loop's update
  auto press = [&](Fl_Widget *w) {
    w->do_callback();
    if (gui->displayUpdateNeeded)
      gui->updateDisplay();
  };
  auto button = [&](const char *label) {
    return EditorTest::findButton(gui->mainWindow, label);
  };
  auto lastLine = [&]() {
    std::vector<std::string> lines = listLines(*gui);
    return lines.empty() ? std::string() : lines.back();
  };
  bool shownAfterCancel = false;
  CancelPress cancelPress = { gui.get(), 70.0f, 0, false };
  double tookSeconds = 0.0;
  const ControlCall calls[] = {
    { "list line", WhileBusy::works, [&] { selectLine(*gui, 3); },
      [&] {
        EXPECT_EQ(gui->selectedFile, 2);
        EXPECT_STREQ(gui->fileNameInput->value(), "gamma");
      } },
    { "name field", WhileBusy::refused,
      [&] {
        selectLine(*gui, 2);
        gui->fileNameInput->value("my game");
        press(gui->fileNameInput);
      },
      [&] {
        EXPECT_EQ(listLines(*gui),
                  (std::vector<std::string>{ "alpha", "my_game", "gamma" }));
        EXPECT_STREQ(gui->fileNameInput->value(), "my_game");
        EXPECT_FALSE(gui->tapeSaved);
        // the model's hint, with its rule as the tooltip, on one line
        EXPECT_STREQ(gui->renameHintBox->label(), "Spaces stored as _");
        EXPECT_NE(gui->renameHintBox->tooltip(), nullptr);
        EXPECT_LE(labelColumns(gui->renameHintBox).right,
                  gui->renameHintBox->x() + gui->renameHintBox->w());
      } },
    { "Duplicate", WhileBusy::refused,
      [&] {
        selectLine(*gui, 1);
        press(gui->duplicateButton);
      },
      [&] {
        EXPECT_EQ(listLines(*gui),
                  (std::vector<std::string>{ "alpha", "beta.bas", "gamma",
                                             "alpha" }));
        EXPECT_EQ(gui->fileListBrowser->value(), 4);
      } },
    { "Remove", WhileBusy::refused,
      [&] {
        selectLine(*gui, 3);
        press(gui->removeButton);
      },
      [&] {
        EXPECT_EQ(listLines(*gui),
                  (std::vector<std::string>{ "alpha", "beta.bas" }));
        EXPECT_EQ(gui->fileListBrowser->value(), 2);
        EXPECT_STREQ(gui->fileNameInput->value(), "beta.bas");
      } },
    { "up", WhileBusy::refused,
      [&] {
        selectLine(*gui, 2);
        press(gui->moveUpButton);
      },
      [&] {
        EXPECT_EQ(listLines(*gui),
                  (std::vector<std::string>{ "beta.bas", "alpha", "gamma" }));
        EXPECT_EQ(gui->fileListBrowser->value(), 1);
      } },
    { "down", WhileBusy::refused,
      [&] {
        selectLine(*gui, 1);
        press(gui->moveDownButton);
      },
      [&] {
        EXPECT_EQ(listLines(*gui),
                  (std::vector<std::string>{ "beta.bas", "alpha", "gamma" }));
        EXPECT_EQ(gui->fileListBrowser->value(), 2);
      } },
    { "Export...", WhileBusy::refused,
      [&] {
        selectLine(*gui, 2);
        responder.chooserPaths.push_back(out);
        press(gui->exportButton);
      },
      [&] {
        EXPECT_EQ(responder.log, (std::vector<std::string>{
                                     "chooser Select output file|beta.bas" }));
        EXPECT_EQ(TestFiles::readFileBytes(out), patternBytes(300, 2));
      } },
    { "Import...", WhileBusy::refused,
      [&] {
        responder.chooserPaths.push_back(sub + "/Game.Com");
        press(button("Import..."));
      },
      [&] {
        EXPECT_EQ(lastLine(), "game.com");
        EXPECT_FALSE(gui->tapeSaved);
      } },
    { "Load...", WhileBusy::refused,
      [&] {
        responder.chooserPaths.push_back(dir + "/second.tape");
        press(button("Load..."));
      },
      [&] {
        EXPECT_EQ(listLines(*gui).size(), 4U);
        EXPECT_EQ(lastLine(), "gamma");
      } },
    { "Load... of a missing image", WhileBusy::refused,
      [&] {
        responder.chooserPaths.push_back(missing);
        press(button("Load..."));
      },
      [&] {
        // the model's message in the error window, which is closed again
        EXPECT_EQ(responder.log,
                  (std::vector<std::string>{
                      "chooser Select tape image file|",
                      "error '" + missing + "': error opening tape file" }));
        EXPECT_FALSE(gui->errorWindow->shown());
        EXPECT_FALSE(gui->loadingWindow->shown());
        EXPECT_EQ(listLines(*gui), start);
      } },
    { "Save...", WhileBusy::refused,
      [&] {
        gui->tapeSaved = false;
        responder.chooserPaths.push_back(saved);
        press(button("Save..."));
      },
      [&] {
        EXPECT_TRUE(gui->tapeSaved);
        EXPECT_STREQ(gui->mainWindow->label(),
                     "tamrovex tape editor - saved.tape");
        Tamrovex::TapeFiles back;
        back.readTapeImage(saved.c_str(), nullptr, 0, 600.0f, 3000.0f);
        EXPECT_EQ(back.getFileCount(), 3);
      } },
    // Cancel keeps the window, OK hides it (ending the main loop)
    { "Quit", WhileBusy::refused,
      [&] {
        gui->tapeSaved = false;
        responder.quitAnswers.assign({ false });
        press(button("Quit"));
        shownAfterCancel = gui->mainWindow->shown();
        responder.quitAnswers.assign({ true });
        press(button("Quit"));
      },
      [&] {
        EXPECT_EQ(responder.log,
                  (std::vector<std::string>{ "quit Cancel", "quit OK" }));
        EXPECT_TRUE(shownAfterCancel);
        EXPECT_FALSE(gui->mainWindow->shown());
      } },
    { "close box", WhileBusy::refused,
      [&] {
        gui->tapeSaved = false;
        responder.quitAnswers.assign({ false });
        press(gui->mainWindow);
        shownAfterCancel = gui->mainWindow->shown();
        responder.quitAnswers.assign({ true });
        press(gui->mainWindow);
      },
      [&] {
        EXPECT_EQ(responder.log,
                  (std::vector<std::string>{ "quit Cancel", "quit OK" }));
        EXPECT_TRUE(shownAfterCancel);
        EXPECT_FALSE(gui->mainWindow->shown());
      } },
    { "Options...", WhileBusy::works, [&] { press(button("Options...")); },
      [&] {
        pump(0.1);
        EXPECT_TRUE(gui->optionsWindow->shown());
        EditorTest::findButton(gui->optionsWindow, "OK")->do_callback();
        EXPECT_FALSE(gui->optionsWindow->shown());
      } },
    { "About...", WhileBusy::works, [&] { press(button("About...")); },
      [&] {
        pump(0.1);
        EXPECT_TRUE(gui->aboutWindow->shown());
        EditorTest::findButton(gui->aboutWindow, "OK")->do_callback();
        EXPECT_FALSE(gui->aboutWindow->shown());
      } },
    { "channel counter", WhileBusy::works,
      [&] {
        gui->channelCounter->value(2.6);
        press(gui->channelCounter);
      },
      [&] { EXPECT_EQ(gui->soundFileChannel, 3); } },
    { "low cut-off slider", WhileBusy::works,
      [&] {
        gui->minFreqSlider->value(250.0);
        press(gui->minFreqSlider);
      },
      [&] { EXPECT_FLOAT_EQ(gui->minFreq, 250.0f); } },
    { "high cut-off slider", WhileBusy::works,
      [&] {
        gui->maxFreqSlider->value(8000.0);
        press(gui->maxFreqSlider);
      },
      [&] { EXPECT_FLOAT_EQ(gui->maxFreq, 8000.0f); } },
    // the worn tape's file: damaged without the second pass (colour 171),
    // recovered with it (colour 60)
    { "second pass box cleared", WhileBusy::works,
      [&] {
        gui->secondPassCheckBox->value(0);
        press(gui->secondPassCheckBox);
      },
      [&] {
        EXPECT_FALSE(gui->model.secondPass);
        gui->loadTapeImage(dir + "/worn.tape");
        EXPECT_EQ(lastLine(), "@C171@.worn");
      } },
    { "second pass box set", WhileBusy::works,
      [&] {
        gui->secondPassCheckBox->value(1);
        press(gui->secondPassCheckBox);
      },
      [&] {
        EXPECT_TRUE(gui->model.secondPass);
        gui->loadTapeImage(dir + "/worn.tape");
        EXPECT_EQ(lastLine(), "@C60@.worn  (recovered)");
      } },
    // Cancel once two of the three files of the image were read: none of
    // them is listed
    { "Cancel of the progress window", WhileBusy::ofTheLoad,
      [&] {
        cancelPress = { gui.get(), 70.0f, 0, false };
        // (the bar still shows the end of the loads before)
        gui->loadingProgress->value(0.0f);
        Fl::add_check(&pressCancelAtPercent, &cancelPress);
        gui->loadTapeImage(dir + "/three.tape");
        Fl::remove_check(&pressCancelAtPercent, &cancelPress);
      },
      [&] {
        EXPECT_EQ(cancelPress.presses, 1);
        EXPECT_TRUE(cancelPress.windowShownAtPress);
        EXPECT_EQ(listLines(*gui), start);
        EXPECT_FALSE(gui->loadingWindow->shown());
        EXPECT_LT(gui->loadingProgress->value(), 100.0f);
      } },
    { "close box of the progress window", WhileBusy::ofTheLoad,
      [&] {
        Fl::add_timeout(0.3, &closeLoadingWindow, gui.get());
        auto begin = std::chrono::steady_clock::now();
        gui->loadTapeImage(huge);
        tookSeconds = std::chrono::duration<double>(
                          std::chrono::steady_clock::now() - begin)
                          .count();
        Fl::remove_timeout(&closeLoadingWindow, gui.get());
      },
      [&] {
        EXPECT_LT(tookSeconds, 5.0);
        EXPECT_EQ(listLines(*gui), start);
        EXPECT_FALSE(gui->loadingWindow->shown());
        EXPECT_TRUE(responder.log.empty()) << responder.log.front();
      } },
  };
  // the same start for each row
  auto startAgain = [&] {
    if (!gui->mainWindow->shown()) {
      gui->mainWindow->show();
      pump(0.05);
    }
    while (gui->files.getFileCount() > 0)
      gui->files.removeFile(0);
    loadTwoTapes();
    selectLine(*gui, 0);
    responder.log.clear();
    responder.chooserPaths.clear();
    responder.quitAnswers.clear();
    std::remove(out.c_str());
    std::remove(saved.c_str());
  };
  for (const ControlCall& c : calls) {
    SCOPED_TRACE(c.control);
    if (c.whileBusy == WhileBusy::refused) {
      // nothing asked, nothing changed, the window stays
      startAgain();
      gui->tapeSaved = false;
      gui->busy = true;
      c.use();
      pump(0.05);
      EXPECT_TRUE(gui->busy);
      EXPECT_TRUE(responder.log.empty()) << responder.log.front();
      EXPECT_EQ(fileNames(*gui), start);
      EXPECT_FALSE(gui->tapeSaved);
      EXPECT_TRUE(gui->mainWindow->shown());
      EXPECT_FALSE(TestFiles::fileExists(out));
      EXPECT_FALSE(TestFiles::fileExists(saved));
      gui->busy = false;
    }
    startAgain();
    gui->busy = (c.whileBusy == WhileBusy::works);
    c.use();
    c.expectShown();
    gui->busy = false;
  }
}

TEST_F(EditorWindow, LabelsKeepInsideTheirFramesAndClearOfEachOther)
{
  Fl_Group *options = gui->optionsWindow->child(0)->as_group();
  ASSERT_NE(options, nullptr);
  {
    SCOPED_TRACE("options");
    expectLabelsInsideFrame(options);
  }
  {
    SCOPED_TRACE("file details");
    expectLabelsInsideFrame(gui->fileNameInput->parent());
  }
  // "Is complete" starts right of the "Has errors" check box, and the unit
  // ends before the hint begins
  EXPECT_GT(labelColumns(gui->isCompleteCheckBox).left,
            gui->hasErrorsCheckBox->x() + gui->hasErrorsCheckBox->w());
  Fl_Widget *unit = gui->fileLengthDisplay->parent()->child(
      gui->fileLengthDisplay->parent()->find(gui->fileLengthDisplay) + 1);
  EXPECT_LE(labelColumns(unit).right, gui->renameHintBox->x());
}

TEST_F(EditorWindow, ErrorMessagesNameTheImageAndTheWindowGrowsForLongOnes)
{
  const std::string longPath =
      dir
      + "/a-rather-long-directory-name/that-does-not-exist/"
        "and-one-more-level/missing-image.tape";
  const struct {
    const char *what;
    std::string message;
    bool grows;
    std::string label = {};  // as the label holds it, when not the message
  } cases[] = {
    { "short", "error opening tape file", false },
    // a label reads '@' as a symbol ("@C1" a colour, "@->" an arrow): the
    // message is shown as it is
    { "at signs", "'@C1@->x@.tape': error opening tape file", true,
      "'@@C1@@->x@@.tape': error opening tape file" },
    { "long path", "'" + longPath + "': error opening tape file", true },
    { "many words",
      "word word word word word word word word word word word word "
      "word word word word word word word word word word",
      true },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageWindowWatch seen{ gui->errorWindow, gui->errorMessageBox, nullptr,
                             MessageWindowLook() };
    Fl::add_timeout(0.05, &inspectMessageWindow, &seen);
    gui->showErrorMessage(c.message.c_str());
    const MessageWindowLook& look = seen.look;
    std::string joined = look.label;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, c.label.empty() ? c.message : c.label);
    EXPECT_EQ(look.windowW, 240);
    // every line fits the box, and the text its height
    EXPECT_LE(look.widestLine, gui->errorMessageBox->w());
    EXPECT_LE(look.textHeight, look.boxH);
    EXPECT_EQ(look.boxY, 15);
    if (c.grows) {
      EXPECT_GT(look.windowH, 90);
      EXPECT_EQ(look.okY, look.boxY + look.boxH + 15);
      EXPECT_EQ(look.windowH, look.okY + 25 + 10);
    }
    else {
      EXPECT_EQ(look.windowH, 90);
      EXPECT_EQ(look.boxH, 25);
      EXPECT_EQ(look.okY, 55);
    }
  }
  // a failed load shows its message, naming the image, in that window
  DialogResponder responder(*gui);
  gui->loadTapeImage(longPath);
  EXPECT_EQ(responder.log,
            (std::vector<std::string>{ "error '" + longPath
                                       + "': error opening tape file" }));
}

TEST_F(EditorWindow, SavingDamagedFilesShowsTheInformationWindow)
{
  writeTwoTapes();
  EditorTest::writeCutOffTape(dir + "/cut.tape", dir, "broken");
  gui->loadTapeImage(dir + "/first.tape");
  gui->loadTapeImage(dir + "/cut.tape");
  ASSERT_EQ(listLines(*gui),
            (std::vector<std::string>{ "alpha", "beta.bas", "@C171@.broken" }));
  const std::string tape = dir + "/saved.tape";
  MessageWindowWatch seen{ gui->informationWindow, gui->informationMessageBox,
                           "information.png", MessageWindowLook() };
  Fl::add_timeout(0.05, &inspectMessageWindow, &seen);
  gui->saveTapeImage(tape);
  Fl::remove_timeout(&inspectMessageWindow, &seen);
  EXPECT_FALSE(gui->informationWindow->shown());
  const MessageWindowLook& look = seen.look;
  std::string joined = look.label;
  joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
  EXPECT_EQ(joined, "'" + tape
                        + "': a native tape cannot carry the damage marks: "
                          "these files read back from it as good ones: file "
                          "3 (broken)");
  // laid out as the error window, grown for the long message
  EXPECT_EQ(look.windowW, 240);
  EXPECT_LE(look.widestLine, gui->informationMessageBox->w());
  EXPECT_LE(look.textHeight, look.boxH);
  EXPECT_GT(look.windowH, 90);
  EXPECT_EQ(look.okY, look.boxY + look.boxH + 15);
  EXPECT_TRUE(gui->tapeSaved);
  EXPECT_STREQ(gui->mainWindow->label(), "tamrovex tape editor - saved.tape");
}

TEST_F(EditorWindow, NotesOfTheSelectedFileAreShown)
{
  // "a" loses its only data chunk (its sync destroyed): it is gone, and
  // what is left of it becomes notes on "b".
  EditorTest::writeLostFileTape(dir + "/lost.tape", dir);
  writeTwoTapes();
  DialogResponder responder(*gui);
  gui->loadTapeImage(dir + "/first.tape");
  gui->loadTapeImage(dir + "/lost.tape");
  EXPECT_EQ(listLines(*gui),
            (std::vector<std::string>{ "alpha", "beta.bas", "b  (2 notes)" }));
  // a file without notes: the button stays dimmed and without input
  selectLine(*gui, 1);
  EXPECT_TRUE(gui->notesButton->output());
  EXPECT_EQ(gui->notesButton->labelcolor(), Fl_Color(52));
  selectLine(*gui, 3);
  EXPECT_FALSE(gui->notesButton->output());
  EXPECT_EQ(gui->notesButton->labelcolor(), Fl_Color(54));
  gui->notesButton->do_callback();
  pump(0.2);
  EXPECT_TRUE(gui->notesWindow->shown());
  EXPECT_STREQ(gui->notesWindow->label(), "Notes on b");
  char *text = gui->notesText->text();
  std::string shown = text ? text : "";
  free(text);
  EXPECT_NE(shown.find(" s: header of 'a' not followed by its data\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" s: leader tone of 2.0 s gave no chunk\n"),
            std::string::npos)
      << shown;
  if (const char *shot = std::getenv("TAMROVEX_SCREENSHOT_DIR")) {
    std::string cmd =
        std::string("import -window root '") + shot + "/notes.png'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // another selection shows its own notes: none
  selectLine(*gui, 2);
  text = gui->notesText->text();
  EXPECT_STREQ(text, "");
  free(text);
  EditorTest::findButton(gui->notesWindow, "OK")->do_callback();
  EXPECT_FALSE(gui->notesWindow->shown());
  // the load said in one message that data of the tape was lost
  EXPECT_EQ(responder.log,
            (std::vector<std::string>{
                "error '" + dir
                + "/lost.tape': data of the tape was lost: at 2.751 s (file "
                  "3, b): header of 'a' not followed by its data; at 3.355 s "
                  "(file 3, b): leader tone of 2.0 s gave no chunk" }));
}
