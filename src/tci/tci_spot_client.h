// A TCI connection that only sends spots, to the spot endpoint of the network settings.
#pragma once

#include <memory>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"
#include "tci/tci_session.h"

namespace kestrune {

class TciSpotClient {
 public:
  // Checks the endpoint and starts connecting; returns at once. Throws std::runtime_error
  // "Enter a TCI host name or IP address and port." before any network activity.
  explicit TciSpotClient(const TciEndpoint& endpoint, TciSessionHooks hooks = {});
  // Discards spots not yet being written and closes, waiting at most 150 ms.
  ~TciSpotClient();
  TciSpotClient(const TciSpotClient&) = delete;
  TciSpotClient& operator=(const TciSpotClient&) = delete;

  // Runs pending network work; throws std::runtime_error with the stored failure on every call
  // once the connection failed, or "The TCI spot server at <host:port> did not send a ready
  // message." while READY has not arrived 4 s after construction.
  void service();

  // The server's READY arrived.
  bool ready() const;

  // Queues a spot; spots given before READY wait (up to 24 queued commands) and leave after it.
  // A rejected spot is dropped silently.
  void sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de);

 private:
  std::unique_ptr<TciSession> session;
};

}  // namespace kestrune
