// Cost of waterfall canvas frames at 1920 x 1080 on the machine's OpenGL (llvmpipe under Xvfb):
// a full frame (the whole history projected and uploaded, the overlay rendered with 128 labelled
// channels and uploaded), a frame that only re-renders the overlay, and the steady frame of the
// main loop (a few new columns, overlay unchanged). Wall time from the repaint request to the
// swapped frame, with glFinish before the swap. Build in Release and run on an X display, e.g.
//   xvfb-run -a -s "-screen 0 2000x1200x24" build-release/bench/kestrune-canvas-bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <time.h>
#include <vector>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "cairo_display/signal_display.h"
#include "gl_waterfall/waterfall_canvas.h"
#include "labelled_band.h"

namespace kestrune {
namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int repeats = 100;
constexpr int labelledChannels = 128;
// A 33 ms frame of the main loop's 15 ms ticks brings two or three rows.
constexpr int columnsPerFrame = 3;

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

struct Timing {
  double medianMs = 0.0;
  double worstMs = 0.0;
  double medianCpuMs = 0.0;  // all threads of the process: llvmpipe rasterises on its own
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The main window's layout at this size: a 318-unit label column and an 80-unit radio scale.
BandmapLayout wideLayout() {
  BandmapLayout layout;
  layout.labelsRight = width - 10;
  layout.labelsLeft = layout.labelsRight - 318;
  layout.historyRight = layout.labelsLeft - 80;
  layout.view = {2, height - 8, -4280, 8};
  layout.origin = 14'024'000;
  return layout;
}

void appendNoise(SignalDisplay& display, int columns, std::mt19937& random) {
  const WaterfallBins bins{-2048, 4096, 48000.0 / 4096.0};
  std::uniform_int_distribution<int> level(0, 255);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(columns) * bins.binCount);
  for (auto& v : rows) v = static_cast<std::uint8_t>(level(random));
  display.append(bins, rows, 14'024'000);
}

class Bench {
 public:
  Bench() : channels(labelledBand(wideLayout(), labelledChannels)) {
    frame = new wxFrame(nullptr, wxID_ANY, "canvas bench");
    frame->SetClientSize(width, height);
    WaterfallCanvasProbes probes;
    probes.beforeSwap = [this] {
      glFinish();
      ++frames;
    };
    BandmapLabelOptions options;
    options.mode = BandmapLabelMode::AllCalls;
    options.show599 = true;
    canvas = new WaterfallCanvas(
        frame, display,
        [this, options](cairo_t* cr, CanvasColors colors) {
          display.paintOverlay(cr, wideLayout(), band, channels, 7, true, options, colors);
        },
        probes);
    frame->Show();
    display.configure(WaterfallSettings{});
    appendNoise(display, SignalDisplay::historyColumns, random);
    canvas->setView(wideLayout(), band);
    while (!canvas->IsShownOnScreen() || frames == 0) paintOnce();
  }
  ~Bench() { frame->Destroy(); }

  template <typename Change>
  Timing measure(Change change) {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    for (int i = 0; i < repeats; ++i) {
      change(i);
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = processCpuSeconds();
      const int before = frames;
      while (frames == before) paintOnce();
      cpuMs.push_back((processCpuSeconds() - cpuStart) * 1e3);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    return {ms[ms.size() / 2], ms.back(), cpuMs[cpuMs.size() / 2]};
  }

  SignalDisplay display;
  WaterfallCanvas* canvas = nullptr;
  std::mt19937 random{1};

 private:
  void paintOnce() {
    canvas->Refresh(false);
    canvas->Update();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }

  const ReceiverBand band{-24000, 24000, 5000};
  std::vector<Channel> channels;
  wxFrame* frame = nullptr;
  int frames = 0;
};

void report(const char* name, Timing t) {
  std::printf("%-56s wall median %6.2f ms, worst %6.2f ms; CPU median %6.2f ms\n", name, t.medianMs,
              t.worstMs, t.medianCpuMs);
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  using namespace kestrune;
  ::setenv("GDK_BACKEND", "x11", 0);
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "The toolkit did not start; is DISPLAY set?\n");
    return 1;
  }
  {
    Bench bench;
    std::printf("OpenGL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    WaterfallSettings settings;
    report("full frame: history re-projected and uploaded, overlay", bench.measure([&](int i) {
      settings.brightness = 50 + i % 2;  // a new palette recolours the whole history
      bench.display.configure(settings);
      bench.canvas->refreshOverlay();
    }));
    report("overlay frame: overlay rendered and uploaded",
           bench.measure([&](int) { bench.canvas->refreshOverlay(); }));
    report("steady frame: 3 new columns",
           bench.measure([&](int) { appendNoise(bench.display, columnsPerFrame, bench.random); }));
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
