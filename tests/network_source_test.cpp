// Sources named by an address: its forms and faults, a TCP server that drops the connection and
// comes back, and a real gpsd on a pseudo-terminal.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "control/gps.hpp"
#include "mqtt/mqtt_address.hpp"
#include "platform/host_lookup.hpp"
#include "platform/retry_schedule.hpp"
#include "platform/source_address.hpp"
#include "sources/source_factory.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/programs.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_until.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGga =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

TEST(SourceAddress, EveryFormAndWhatIsWrongWithABadOne) {
  using Scheme = SourceAddress::Scheme;
  const auto parse = [](const char* text) {
    return std::get<SourceAddress>(KnownSources().Parse(text));
  };
  EXPECT_EQ(parse("serial:/dev/ttyUSB0?9600,n,8,1").settings, "9600,n,8,1");
  EXPECT_EQ(parse("/dev/serial/by-id/gps").path, "/dev/serial/by-id/gps");
  EXPECT_EQ(parse("udp://:5000").port, 5000);
  EXPECT_EQ(parse("tcp://127.0.0.1:10110").host, "127.0.0.1");
  EXPECT_EQ(parse("gpsd://127.0.0.1").port, kGpsdPort);
  EXPECT_EQ(parse("gpsd://[::1]:3000").host, "::1");
  EXPECT_EQ(parse("file:drive.nmea?speed=max").speed, 0);
  EXPECT_EQ(parse("file:drive.nmea?speed=2.5").speed, 2.5);
  EXPECT_EQ(parse("tcp://h:1").scheme, Scheme::kTcp);
  const std::pair<const char*, const char*> bad[] = {
      {"ftp://host:21", "unknown scheme \"ftp\""},
      {"tcp://127.0.0.1", "no port (tcp://HOST:PORT)"},
      {"tcp://:10110", "no host"},
      {"udp://:70000", "the port must be a number from 1 to 65535"},
      {"serial:/dev/ttyS0?fast", "settings must read baud,parity,data bits,stop bits"},
      {"file:log?speed=0", "speed must be a positive factor or max"},
      {"drive.nmea", "no scheme"},
  };
  for (const auto& [text, what] : bad) {
    const auto parsed = KnownSources().Parse(text);
    const auto* failure = std::get_if<std::string>(&parsed);
    ASSERT_NE(failure, nullptr) << text;
    EXPECT_TRUE(
        failure->starts_with("Invalid source address \"" + std::string(text) + "\": " + what))
        << *failure;
  }
  // Whatever is wrong with an address, its password is not printed with it.
  for (const char* text :
       {"mqtt://alice:TOPSECRET@host:99999/fleet/+/nmea",
        "mqtt://alice:TOP%zzSECRET@host/fleet/+/nmea", "mqtt://alice:TOPSECRET@host",
        "mqtt://alice:TOP/SECRET@host/fleet/+/nmea"}) {
    const auto parsed = KnownSources().Parse(text);
    const auto* failure = std::get_if<std::string>(&parsed);
    ASSERT_NE(failure, nullptr) << text;
    EXPECT_EQ(failure->find("SECRET"), std::string::npos) << *failure;
    EXPECT_NE(failure->find("mqtt://alice:***@host"), std::string::npos) << *failure;
  }
  for (const char* text : {"mqtt://bob:TOPSECRET@host/fleet/#", "mqtt://bob:TO/PSECRET@host/car"}) {
    const auto publish = ParsePublishAddress(text);
    EXPECT_EQ(std::get<std::string>(publish).find("SECRET"), std::string::npos) << text;
  }
  // A port and an "@" further on are no password.
  EXPECT_EQ(WithoutPassword("mqtt://host:1883/fleet/car@home"), "mqtt://host:1883/fleet/car@home");
}

TEST(HostLookupTest, TheAnswerComesOnTheLoopAndACancelledLookupIsNeverHeard) {
  asio::io_context io;
  std::vector<asio::ip::tcp::endpoint> found;
  HostLookup lookup(io);
  lookup.Start("127.0.0.1", 2947,
               [&](const std::error_code& error, const std::vector<asio::ip::tcp::endpoint>& at) {
                 EXPECT_FALSE(error) << error.message();
                 found = at;
               });
  ASSERT_TRUE(testing::RunUntil(io, [&] { return !found.empty(); }));
  EXPECT_EQ(found.front().port(), 2947);
  // Cancelled, replaced by the next, or its owner gone: its thread ends unheard.
  int heard = 0;
  const auto count = [&](const std::error_code&, const std::vector<asio::ip::tcp::endpoint>&) {
    ++heard;
  };
  lookup.Start("127.0.0.1", 1, count);
  lookup.Cancel();
  lookup.Start("127.0.0.1", 2, count);
  lookup.Start("127.0.0.1", 3, count);
  { HostLookup(io).Start("127.0.0.1", 4, count); }
  ASSERT_TRUE(testing::RunUntil(io, [&] { return heard == 1; }));
  testing::RunFor(io, 200ms);
  EXPECT_EQ(heard, 1);
}

class NetworkSourceTest : public ::testing::Test {
 protected:
  NetworkSourceTest() {
    gps_.AllTalkers(true);
    gps_.Advise({.Error = [this](std::string& error) { errors_.push_back(error); },
                 .Reconnecting = [this](const std::string& what) { retries_.push_back(what); }});
  }
  // A server on 127.0.0.1 that the test drives: accepts one connection at a time.
  asio::ip::tcp::socket Accept(asio::ip::tcp::acceptor& acceptor) {
    asio::ip::tcp::socket peer(io_);
    bool accepted = false;
    acceptor.async_accept(peer, [&](const std::error_code& error) { accepted = !error; });
    EXPECT_TRUE(testing::RunUntil(io_, [&] { return accepted; }));
    return peer;
  }

  asio::io_context io_;
  testing::FakePlatform platform_;
  GPS gps_{io_, platform_};
  std::vector<std::string> errors_;
  std::vector<std::string> retries_;
};

TEST_F(NetworkSourceTest, ATcpServerThatDropsTheConnectionIsReadAgainWhenItComesBack) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string address = "tcp://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  gps_.OpenSource(address);
  EXPECT_TRUE(errors_.empty());
  {
    auto peer = Accept(acceptor);
    ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
    asio::write(peer, asio::buffer(std::string(kGga) + "$GPRMC,123519,A,4807.0"));
    ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Latitude() == "48.1173"; }));
  }  // closed in the middle of a sentence
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return !retries_.empty(); }));
  EXPECT_FALSE(gps_.Engine());
  EXPECT_EQ(errors_, (std::vector<std::string>{"Connection to " + address +
                                               " lost: the server closed the connection"}));
  EXPECT_EQ(retries_[0], "reconnecting to " + address + " in 0.5 s");
  {
    auto peer = Accept(acceptor);  // back after half a second
    ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
    // The rest of the cut sentence, then a whole one: nothing of the two is joined.
    asio::write(peer, asio::buffer(
                          std::string("38,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n") +
                          "$GPGGA,123520,4807.100,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
    ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.GPS_Time() == "12:35:20"; }));
    EXPECT_EQ(gps_.Speed(), "");
  }
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return retries_.size() == 2; }));
  EXPECT_EQ(errors_.size(), 2u);  // once for each lost connection
  gps_.StopGPS();
  acceptor.close();
  // No try after StopGPS: twice the schedule's first wait passes without one.
  testing::RunFor(
      io_, std::chrono::milliseconds(static_cast<int>(2000 * RetrySchedule::kFirstRetrySeconds)));
  EXPECT_EQ(retries_.size(), 2u);
}

TEST_F(NetworkSourceTest, AServerThatIsNotThereIsSaidOnceAndTriedAgainLater) {
  const uint16_t port = [this] {
    asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }();
  gps_.OpenSource("tcp://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return retries_.size() >= 2; }));
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(retries_[1].ends_with(" in 1 s")) << retries_[1];  // doubled
  // A name is looked up without holding the loop: one not found is a loss, tried again.
  gps_.OpenSource("tcp://no..such..host:10110");
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return errors_.size() == 2; }));
  EXPECT_TRUE(
      errors_.back().starts_with("Cannot connect to tcp://no..such..host:10110: "
                                 "cannot find host \"no..such..host\""))
      << errors_.back();
}

// gpsd in the foreground on a pseudo-terminal the test writes to, on a free port.
class Gpsd {
 public:
  Gpsd(const std::string& device, uint16_t port, const std::string& control_socket)
      : pid_(testing::SpawnProgram({testing::DaemonPath("gpsd"), "-N", "-n", "-b", "-S",
                                    std::to_string(port), "-F", control_socket, device},
                                   "", "/dev/null")),  // its D-Bus noise
        started_(pid_ != 0) {}
  ~Gpsd() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return started_; }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST_F(NetworkSourceTest, ARealGpsdHandsOnItsReceiversSentences) {
  testing::PseudoTerminal receiver;
  testing::ScratchFolder folder;
  const uint16_t port = [this] {
    asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }();
  Gpsd gpsd(receiver.SlavePath(), port, folder.File("gpsd.sock"));
  ASSERT_TRUE(gpsd.Started()) << "gpsd is not installed (scripts/setup.sh --tests installs it)";
  std::vector<std::string> lines;
  std::ifstream log(RECEIVER_LOGS "/neo-m8n.log");
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with('$')) lines.push_back(line.substr(0, line.find('\r')) + "\r\n");
  }
  gps_.OpenSource("gpsd://127.0.0.1:" + std::to_string(port));
  // gpsd listens once it has started; the source keeps trying until then.
  size_t next = 0;
  const bool decoded = testing::RunUntil(
      io_,
      [&] {
        receiver.Write(lines[next++ % lines.size()]);
        return !gps_.LastGPGGA().empty();
      },
      10000ms);
  ASSERT_TRUE(decoded) << "nothing decoded from gpsd";
  EXPECT_TRUE(gps_.LastGPGGA().starts_with("$GNGGA,")) << gps_.LastGPGGA();
  EXPECT_TRUE(gps_.Engine());
}

}  // namespace
}  // namespace quorvane
