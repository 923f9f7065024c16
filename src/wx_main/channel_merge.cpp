// The channel merge: the receiver's new list becomes the window's, with accepted calls, label
// colours, spots and Callsigns rows (decided by the pure merger), and the pin or the selection
// follows its signal.
#include <chrono>
#include <optional>

#include "main_logic/channel_merge.h"
#include "main_logic/selection_follow.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

// Forwards each spot the merger reports to the telnet network unchanged.
class TelnetSpots final : public SpotSink {
 public:
  explicit TelnetSpots(DovuzirNetwork& network) : network(network) {}
  void spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de) override {
    network.spot(call, rfHz, snrDb, wpm, cq, de);
  }

 private:
  DovuzirNetwork& network;
};

// A TCI connection that takes spots: the receiver's own or the separate spot client.
template <typename Connection>
class TciSpots final : public SpotSink {
 public:
  explicit TciSpots(Connection& connection) : connection(connection) {}
  void spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de) override {
    connection.sendSpot(call, rfHz, snrDb, wpm, cq, de);
  }

 private:
  Connection& connection;
};

}  // namespace

void MainWindow::updateChannels(std::vector<Channel> next) {
  const RadioFrame frame = radioFrame();
  TelnetSpots telnet(network);
  // The optionals hold whichever TCI sink is used for the whole call, so `tci` points into live
  // storage while mergeChannels runs. It stays null when the receiver is chosen but has no
  // capture, or when no spot client exists.
  std::optional<TciSpots<TciCapture>> receiverSpots;
  std::optional<TciSpots<TciSpotClient>> clientSpots;
  SpotSink* tci = nullptr;
  if (settings.network.tciSpotUseReceiver) {
    if (TciCapture* capture = tciCapture()) tci = &receiverSpots.emplace(*capture);
  } else if (tciSpotClient) {
    tci = &clientSpots.emplace(*tciSpotClient);
  }
  // The inputs point at locals and members, so they are valid only for this call.
  const ChannelMergeInputs inputs{.frame = frame,
                                  .generation = receiver.generation,
                                  .validation = settings.calls.validation,
                                  .loggerColors = settings.calls.loggerColors,
                                  .tciSpots = settings.network.tciSpots,
                                  .cqOnly = settings.network.cqOnly,
                                  .knownCalls = &knownCalls,
                                  .loggerStatus = &loggerStatus,
                                  .telnet = &telnet,
                                  .tci = tci,
                                  .now = std::chrono::steady_clock::now()};
  // The book binds the window's rows, sequence counter and spot records by reference, so the
  // merger updates them in place.
  ChannelMergeBook book{presence, presenceSequence, spotted, spottedGeneration};
  const bool rowsChanged = mergeChannels(next, inputs, book);
  // Both comparisons read the old list, so they must run before it is replaced below.
  const bool lengthChanged = next.size() != channels.size();
  const bool labels =
      labelsChanged(channels, next, labelOptions().mode == BandmapLabelMode::RawText);
  channels = std::move(next);
  // The VFO target is recomputed after the new list is stored, and only while following the VFO.
  const bool vfoChanged = vfoFollow && updateVfoTarget();

  if (pin) {
    const std::uint64_t boundBefore = pin->decoderId;
    syncFrequencyPin();
    updateTranscript(vfoChanged);
    // The sync may have dropped the pin, hence the check; the overlay is redrawn only when the
    // pin's bound decoder changed.
    if (pin && pin->decoderId != boundBefore) canvas->refreshOverlay();
  } else if (selected && selectionGeneration) {
    // Only a selection that has a generation is followed; the overlay and scope are redrawn only
    // when its live state changed.
    const bool liveChanged =
        followSelection(channels, FollowContext{receiver.generation, frame}, selectionState())
            .applyTo(selected, selectionLive, transcript);
    updateTranscript(false);
    if (liveChanged) {
      canvas->refreshOverlay();
      refreshScope();
    }
  } else if (vfoChanged) {
    // With neither a pin nor a followed selection, a VFO change redraws everything here and
    // returns, skipping the shared tail.
    updateTranscript(true);
    if (rowsChanged) updateCalls();
    if (lengthChanged) status();
    canvas->refreshOverlay();
    refreshScope();
    return;
  }
  // Shared tail: the Callsigns list and the status refresh only on the changes that affect them.
  if (rowsChanged) updateCalls();
  if (lengthChanged) status();
  if (labels || vfoChanged) canvas->refreshOverlay();
  if (vfoChanged) refreshScope();
}

}  // namespace kestrune
