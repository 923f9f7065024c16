/*
 * Tests N1mmRadio, the listener that reads the dial from radio-info datagrams. Each case gets a
 * fresh free UDP port and a Broadcaster aimed at it, and builds a radio on that port. It then
 * sends datagrams, calls settle so they have arrived, and checks what poll returns for a given
 * time. Cases cover unit scaling, radio-number filtering, disconnects, oversized or malformed
 * datagrams, a per-poll datagram cap, staleness at 25 seconds and a port already held.
 */
#include "radio/n1mm_radio.h"

#include "n1mm_broadcaster.h"
#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Any instant will do: the listener only compares the times it is given.
const TimePoint t0 = TimePoint(std::chrono::hours(1000));

// A good datagram for `freq` that takes exactly `size` bytes, padded inside the root.
std::string radioInfoOfSize(const std::string& freq, std::size_t size) {
  std::string datagram = radioInfo(freq);
  // Padding goes before the closing tag so the document stays well formed. size must be at least
  // the unpadded length, or the subtraction wraps.
  datagram.insert(datagram.find("</RadioInfo>"), size - datagram.size(), ' ');
  return datagram;
}

class N1mmListener : public ::testing::Test {
 protected:
  RadioSettings settingsFor(int radioNr) const {
    RadioSettings settings;
    settings.backend = RadioBackend::N1mmUdp;
    settings.n1mmPort = port;
    settings.n1mmRadio = radioNr;
    return settings;
  }

  // Declared before broadcaster, so it is initialised first and the Broadcaster targets the chosen
  // port.
  std::uint16_t port = freeUdpPort();
  Broadcaster broadcaster{port};
};

TEST_F(N1mmListener, TakesTheDialInTensOfHertz) {
  N1mmRadio radio(settingsFor(1));
  broadcaster.send(radioInfo("1402500"));
  broadcaster.settle();
  // 1402500 in tens of hertz is 14,025,000 Hz.
  EXPECT_EQ(radio.poll(t0), 14025000);
}

TEST_F(N1mmListener, TwoListenersShareThePort) {
  const N1mmRadio mainWindow(settingsFor(1));
  // The second radio binds the port while the first still holds it, so construction must succeed
  // with the port shared.
  EXPECT_EQ(failureOf([&] { N1mmRadio catTest(settingsFor(1)); }), "");
}

TEST_F(N1mmListener, ReadsTheDialForItsRadioOnly) {
  N1mmRadio radio(settingsFor(2));
  broadcaster.send(radioInfo("1402500", 1));
  broadcaster.settle();
  // Radio 2 ignores a datagram for radio 1, so nothing has been read yet.
  EXPECT_EQ(radio.poll(t0), 0);
  broadcaster.send(radioInfo("703000", 2));
  broadcaster.settle();
  EXPECT_EQ(radio.poll(t0), 7030000);
  // A second later, with no new datagram, the last dial still holds.
  EXPECT_EQ(radio.poll(t0 + 1s), 7030000);
}

TEST_F(N1mmListener, ADisconnectReadsZeroAtOnce) {
  N1mmRadio radio(settingsFor(1));
  broadcaster.send(radioInfo("1402500"));
  broadcaster.settle();
  EXPECT_EQ(radio.poll(t0), 14025000);
  broadcaster.send(radioInfo("1402500", 1, "FALSE"));
  broadcaster.settle();
  // The disconnect is reported only 100 ms after a good reading, long before staleness, so the
  // zero comes from IsConnected alone.
  EXPECT_EQ(radio.poll(t0 + 100ms), 0);
}

TEST_F(N1mmListener, DatagramsLongerThanTheBufferAreDroppedWhole) {
  N1mmRadio radio(settingsFor(1));
  // Its first 4096 bytes are a complete document; read cut short it would be accepted.
  const std::string oversize = radioInfoOfSize("703000", 4096) + "<RadioInfo/>";
  broadcaster.send(radioInfo("1402500"));
  broadcaster.send(oversize);
  broadcaster.settle();
  // The oversize datagram is dropped, so the earlier 1402500 remains.
  EXPECT_EQ(radio.poll(t0), 14025000);
  broadcaster.send(oversize);
  // A datagram of exactly 4096 bytes still fits and is taken: 1801000 gives 18,010,000 Hz.
  broadcaster.send(radioInfoOfSize("1801000", 4096));
  broadcaster.settle();
  EXPECT_EQ(radio.poll(t0), 18010000);
}

TEST_F(N1mmListener, DeclarationsAndNulBytesAreIgnored) {
  N1mmRadio radio(settingsFor(1));
  std::string withNul = radioInfo("703000");
  withNul.insert(withNul.find("<Freq>"), 1, '\0');
  broadcaster.send(radioInfo("1402500"));
  // radioInfo("") only locates where the root starts; that offset does not depend on freq, because
  // the XML declaration comes first.
  broadcaster.send("<!DOCTYPE RadioInfo>" +
                   radioInfo("703000").substr(radioInfo("").find("<RadioInfo>")));
  broadcaster.send(withNul);
  broadcaster.settle();
  // The DOCTYPE datagram and the one with a NUL inside the document are both rejected, so the
  // first reading stays.
  EXPECT_EQ(radio.poll(t0), 14025000);
  // NUL bytes after the root end are tolerated.
  broadcaster.send(radioInfo("703000") + std::string(2, '\0'));
  broadcaster.settle();
  EXPECT_EQ(radio.poll(t0), 7030000);
}

TEST_F(N1mmListener, APollTakesAtMost32Datagrams) {
  N1mmRadio radio(settingsFor(1));
  for (int i = 1; i <= 33; ++i) {
    broadcaster.send(radioInfo(std::to_string(100000 + i)));
  }
  broadcaster.settle();
  // A poll takes only the first 32 datagrams: the 32nd carries 100032, which is 1,000,320 Hz. The
  // next poll reads the 33rd, 100033, which is 1,000,330 Hz.
  EXPECT_EQ(radio.poll(t0), 1000320);
  EXPECT_EQ(radio.poll(t0), 1000330);
}

TEST_F(N1mmListener, TheDialStaysFreshForUnder25Seconds) {
  N1mmRadio radio(settingsFor(1));
  EXPECT_EQ(radio.poll(t0), 0);
  broadcaster.send(radioInfo("1402500"));
  broadcaster.settle();
  EXPECT_EQ(radio.poll(t0), 14025000);
  // Still fresh one nanosecond short of 25 s, and zero at exactly 25 s.
  EXPECT_EQ(radio.poll(t0 + 24999999999ns), 14025000);
  EXPECT_EQ(radio.poll(t0 + 25s), 0);
  // Polling an earlier time again returns the dial, so staleness is judged per poll against the
  // receive time rather than clearing the reading.
  EXPECT_EQ(radio.poll(t0 + 24s), 14025000);
}

TEST_F(N1mmListener, APortHeldWithoutAddressReuseCannotBeBound) {
  // The holder binds the wildcard address and sets no reuse option, so a second bind to that port
  // fails whatever options the radio sets.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(failureOf([&] { N1mmRadio radio(settingsFor(1)); }),
            "Could not bind the N1MM UDP listener. Check the listen port in CAT settings.");
  ::close(holder);
}

}  // namespace
}  // namespace kestrune
