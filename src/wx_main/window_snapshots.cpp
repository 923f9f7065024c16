/*
 * Gathers the main window's state into the two records that the frequency rules and the dial
 * request routes read. One is a radio snapshot of settings, receiver and tuning state. The other
 * is a link summary of backend, pending request and dialog flags.
 */
#include "wx_main/window_snapshots.h"

#include "wx_main/main_window.h"

namespace kestrune {

RadioSnapshot radioSnapshot(const MainWindow& window) {
  std::optional<TciReport> tci;
  // The TCI report is filled only while the window has a TCI capture; otherwise it stays empty.
  if (const TciCapture* capture = window.tciCapture()) {
    tci = TciReport{.dialHz = capture->dialFrequency(), .modulation = capture->modulation()};
  }
  return {.settings = window.settings,
          .receiver = {.running = window.running(),
                       .mode = window.receiver.mode,
                       .sampleRate = window.receiver.sampleRate,
                       .tci = std::move(tci)},
          .dialHz = window.dialHz,
          .catError = window.catError,
          .tciCenterHz = window.tciCenterHz,
          .captureSpectrum = window.captureSpectrum};
}

RadioLink radioLink(const MainWindow& window) {
  // Only whether a TCI capture exists is passed, not the capture itself.
  return {.mode = window.settings.mode,
          .backend = window.settings.radio.backend,
          .tciCapture = window.tciCapture() != nullptr,
          .requestInFlight = window.catInFlight(),
          .requestQuiet = window.requestQuiet,
          .qsyPending = window.qsyPending,
          .settingsOpen = window.settingsOpen};
}

}  // namespace kestrune
