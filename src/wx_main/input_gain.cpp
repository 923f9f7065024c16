#include <wx/intl.h>

#include "wx_main/input_gain_dialog.h"
#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::showInputGain() {
  const InputGainOutcome outcome = showInputGainDialog(InputGainRequest{
      this, meter, inputGainDb,
      [this](int db) {
        inputGainDb = db;
        receiver.setInputGainDb(db);
      },
      config.get()});
  if (outcome.save == InputGainSave::Failed) {
    statusText = wxGetTranslation(inputGainSaveFailed).ToStdWstring();
    status();
  }
}

}  // namespace kestrune
