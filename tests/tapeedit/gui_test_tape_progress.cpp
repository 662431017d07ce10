// The decoder's progress bar: 0 ... 100, advanced to 100 by the end of the
// tape, and the toolkit is let run about once per shown percent.

#include "tapeedit/window/FltkTapeInput.hpp"
#include "tests/tapecodec/TapeTestSupport.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <gtest/gtest.h>

namespace {

  int checkCalls = 0;
  std::vector<float> shownValues;
  Fl_Progress *progressBar = nullptr;

  void countCheck(void *)
  {
    checkCalls++;
    if (progressBar
        && (shownValues.empty() || shownValues.back() != progressBar->value()))
      shownValues.push_back(progressBar->value());
  }

}  // namespace

TEST(TapeProgress, BarRunsFromZeroToHundred)
{
  Fl_Double_Window w(220, 55, "progress");
  Fl_Progress p(10, 15, 200, 25);
  w.end();
  w.show();
  while (Fl::wait(0.0) > 0)
    ;
  p.minimum(50.0f);
  p.maximum(60.0f);
  p.value(55.0f);
  progressBar = &p;
  Fl::add_check(countCheck);

  SignalBuilder s;
  s.headerChunk("P").dataChunk(patternBytes(2000, 3)).silence(30000);
  {
    Tamrovex::FltkTapeInput in(new ProgrammedTape(s.levels), &p);
    EXPECT_EQ(p.minimum(), 0.0f);
    EXPECT_EQ(p.maximum(), 100.0f);
    EXPECT_EQ(checkCalls, 1);  // once after the reset
    EXPECT_EQ(shownValues, std::vector<float>({ 0.0f }));
    std::vector<unsigned char> buf(4096);
    unsigned long len = 0;
    bool isHeader = false;
    int chunks = 0;
    while (in.readChunk(buf.data(), len, isHeader) >= 0)
      chunks++;
    EXPECT_EQ(chunks, 2);
  }
  Fl::remove_check(countCheck);
  progressBar = nullptr;
  EXPECT_EQ(p.value(), 100.0f);
  // One toolkit turn per percent shown: 0, then each of 1 ... 100 once.
  EXPECT_EQ(checkCalls, 101);
  ASSERT_EQ(shownValues.size(), 101U);
  for (size_t i = 0; i < shownValues.size(); i++)
    EXPECT_EQ(shownValues[i], float(i));
}
