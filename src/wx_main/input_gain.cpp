/*
 * Runs the gain dialog with a callback that puts each new gain in force on both the window and the
 * receiver, and shows a failed save in the status bar.
 */
#include "wx_main/input_gain_dialog.h"
#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::showInputGain() {
  const InputGainOutcome outcome =
      showInputGainDialog(InputGainRequest{this, meter, inputGainDb,
                                           [this](int db) {
                                             inputGainDb = db;
                                             receiver.setInputGainDb(db);
                                           },
                                           *config});
  // Unchanged and Saved need nothing here: the gain is already in force.
  if (outcome.save == InputGainSave::Failed) {
    statusText = outcome.saveFailure.ToStdWstring();
    status();
  }
}

}  // namespace kestrune
