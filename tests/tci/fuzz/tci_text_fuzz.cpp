// Feeds arbitrary text messages to the command parser and to every kind of session, and uses the
// same bytes as a spot call, checking what must hold whatever a server sends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tci/tci_receiver_state.h"
#include "tci/tci_text_protocol.h"

namespace kestrune {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Frequency values must be zero or lie between 1 Hz and tciHighestHertz.
bool frequencyInRange(RadioHz hz) { return hz == 0 || (hz >= 1 && hz <= tciHighestHertz); }

// After every parsed command the name must hold no lower-case letter or ':' and the arguments no
// ';'; after the whole message the session state must still meet the same limits.
void feed(TciReceiverState& state, std::string_view message) {
  for (const TciCommand& command : parseTciMessage(message)) {
    require(command.name.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    require(command.name.find(':') == std::string::npos);
    require(command.arguments.find(';') == std::string_view::npos);
    state.readCommand(command);
  }
  require(frequencyInRange(state.centerHz()));
  require(frequencyInRange(state.dialHz()));
  require(state.modulation().find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
  require(state.audioChannels() == 1 || state.audioChannels() == 2);
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  TciReceiverState audio(tciStreamSetup(0, false, 12000));
  TciReceiverState iq(tciStreamSetup(1, true, 192000));
  TciReceiverState spots(tciSpotSetup());
  // Each message goes in twice, so the checks also cover a state that the same commands have
  // already changed.
  for (TciReceiverState* state : {&audio, &iq, &spots}) {
    feed(*state, message);
    feed(*state, message);
  }
  // Whatever arrives, the I/Q session reports no modulation, the audio session no centre
  // frequency, and the spot-only session never raises its tuning revision.
  require(iq.modulation().empty());
  require(audio.centerHz() == 0);
  require(spots.tuningRevision() == 0);

  if (const auto hz = parseTciHertz(message)) require(*hz >= 1 && *hz <= tciHighestHertz);

  // The same bytes used as a spot call must either be rejected or give one command ending in "
  // CQ;" whose only ';' is the last character.
  if (const auto command = tciSpotCommand({message, 7025000, -3, 24, true, false})) {
    require(command->starts_with("SPOT:") && command->ends_with(" CQ;"));
    require(command->find(';') == command->size() - 1);
  }
  return 0;
}
