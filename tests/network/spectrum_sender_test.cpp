// The N1MM spectrum datagram sent over a loopback UDP socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/spectrum_datagram.h"
#include "network_test_support.h"

namespace kestrune::network_test {
namespace {

// The same band the document tests use, so a 14000000 Hz dial gives scope edges of 14000.300 to
// 14003.000 kHz on the upper sideband and 13997.000 to 13999.700 kHz on the lower.
const ReceiverBand audioBand{300, 3000, 500};

// A UDP socket on 127.0.0.1 that stands in for N1MM Logger+.
class Receiver {
 public:
  // Binding to loopback with port 0 lets the kernel pick a free port; getsockname reads it back
  // into port, which SetUp hands to the settings as the UDP destination.
  Receiver() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // A safety bound only: every datagram a test waits for has been sent already.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Receiver() { ::close(fd); }

  // One recv returns one whole datagram, and 65536 bytes holds any UDP payload. A failed or
  // timed-out read gives an empty string, so a datagram that never came fails the comparison
  // instead of hanging.
  std::string next() {
    char buffer[65536];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }

  int port = 0;

 private:
  int fd = -1;
};

// Every point holds the same level, so documents differ only in their data and show which call
// produced them.
ScopeRow flat(float level) {
  ScopeRow row;
  row.fill(level);
  return row;
}

class SpectrumSenderTest : public ClusterTest {
 protected:
  // The receiver is a member and is built before SetUp runs, so its port is known here. Telnet is
  // off so that only the UDP path runs, and the tab and markup in the name test blanking and
  // escaping in the sent datagram.
  void SetUp() override {
    settings.telnet = false;
    settings.spectrum = true;
    settings.spectrumName = "Rig\t<A&B>";
    settings.destination = "localhost";
    settings.destinationPort = receiver.port;
    configure();
  }

  // The document `row` makes, told apart from others by its level.
  std::string document(float level, int direction = +1) {
    // Builds the expected text with the same function and the configured name. The optional always
    // holds a value here because the audio band's low edge is above zero at 14 MHz.
    return *spectrumDatagram(flat(level), audioBand, 14000000, direction, settings.spectrumName);
  }

  Receiver receiver;
};

TEST_F(SpectrumSenderTest, SendsTheDocumentForEitherSideband) {
  net.spectrum(flat(0.5F), audioBand, 14000000, +1);
  const std::string upper = receiver.next();
  EXPECT_EQ(upper, document(0.5F));
  EXPECT_NE(upper.find("<Name>Rig &lt;A&amp;B&gt;</Name><LowScopeFrequency>14000.300<"),
            std::string::npos);

  // Opens the next interval; without it the second call would be dropped.
  clocks.steady += milliseconds{333};
  ScopeRow ramp{};
  // Low half 0 and high half 1: on the lower sideband the order is reversed, so the data starts
  // with 130s and ends with 0s.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = i < 256 ? 0.0F : 1.0F;
  net.spectrum(ramp, audioBand, 14000000, -1);
  const std::string lower = receiver.next();
  EXPECT_NE(lower.find("<LowScopeFrequency>13997.000</LowScopeFrequency>"
                       "<HighScopeFrequency>13999.700</HighScopeFrequency>"),
            std::string::npos);
  EXPECT_NE(lower.find("<SpectrumData>130,130,"), std::string::npos);
  EXPECT_NE(lower.find(",0,0</SpectrumData></Spectrum>"), std::string::npos);
}

// Trace: sent at 0 ms, dropped at 100 and 332, sent at 333. Only two datagrams reach the receiver,
// so the second read must be the 0.4 one.
TEST_F(SpectrumSenderTest, SendsAtMostOneDatagramPer333Milliseconds) {
  net.spectrum(flat(0.1F), audioBand, 14000000, +1);
  clocks.steady += milliseconds{100};
  net.spectrum(flat(0.2F), audioBand, 14000000, +1);
  clocks.steady += milliseconds{232};
  net.spectrum(flat(0.3F), audioBand, 14000000, +1);
  clocks.steady += milliseconds{1};
  net.spectrum(flat(0.4F), audioBand, 14000000, +1);
  EXPECT_EQ(receiver.next(), document(0.1F));
  EXPECT_EQ(receiver.next(), document(0.4F)) << "333 ms after the first";
}

TEST_F(SpectrumSenderTest, NoDialSendsNothingAndKeepsTheIntervalOpen) {
  // A zero dial sends nothing and records no send time, so the next call at the same instant goes
  // out.
  net.spectrum(flat(0.1F), audioBand, 0, +1);
  net.spectrum(flat(0.2F), audioBand, 14000000, +1);
  EXPECT_EQ(receiver.next(), document(0.2F));
}

TEST_F(SpectrumSenderTest, EdgeAtOrBelowZeroSendsNothingButStartsAnInterval) {
  const ReceiverBand iqBand{-24000, 24000, 5000};
  // Dial 3000 minus 24000 puts the low edge below zero. Nothing is sent, but the interval starts
  // at 0 ms, so the call at 332 ms is dropped and the one at 333 ms is sent.
  net.spectrum(flat(0.1F), iqBand, 3000, +1);
  clocks.steady += milliseconds{332};
  net.spectrum(flat(0.2F), audioBand, 14000000, +1);
  clocks.steady += milliseconds{1};
  net.spectrum(flat(0.3F), audioBand, 14000000, +1);
  EXPECT_EQ(receiver.next(), document(0.3F));
}

// Trace: 0.1 is sent at 0 ms. 0.2 at 1000 ms is not sent while the feature is off. 0.3 at 1000 ms
// is sent after switching on. Renaming at 1200 ms keeps the 1000 ms send time, so 0.4 is dropped
// and 0.5 at 1333 ms goes out under the new name.
TEST_F(SpectrumSenderTest, SwitchedOffSendsNothingAndReconfiguringKeepsTheInterval) {
  net.spectrum(flat(0.1F), audioBand, 14000000, +1);
  EXPECT_EQ(receiver.next(), document(0.1F));
  settings.spectrum = false;
  configure();
  clocks.steady += seconds{1};
  net.spectrum(flat(0.2F), audioBand, 14000000, +1);
  settings.spectrum = true;
  settings.spectrumName = "Kestrune";
  configure();
  net.spectrum(flat(0.3F), audioBand, 14000000, -1);
  EXPECT_EQ(receiver.next(), document(0.3F, -1));
  clocks.steady += milliseconds{200};
  settings.spectrumName = "Other";
  configure();
  net.spectrum(flat(0.4F), audioBand, 14000000, +1);
  clocks.steady += milliseconds{133};
  net.spectrum(flat(0.5F), audioBand, 14000000, +1);
  EXPECT_EQ(receiver.next(), document(0.5F));
}

}  // namespace
}  // namespace kestrune::network_test
