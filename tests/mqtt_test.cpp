// MQTT against a real mosquitto on 127.0.0.1: a fleet's topics each with text and a fix of
// their own, fixes queued while the broker is away, a refused login, TLS with certificates the
// test makes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include <asio/ip/tcp.hpp>

#include "control/gps.hpp"
#include "mqtt/mqtt_address.hpp"
#include "mqtt/mqtt_client.hpp"
#include "platform/retry_schedule.hpp"
#include "receiver/receiver_table.hpp"
#include "sinks/mqtt_publisher.hpp"
#include "sources/source_factory.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/mosquitto_broker.hpp"
#include "support/run_until.hpp"
#include "support/sink_streams.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kFirstRetry{
    static_cast<int>(RetrySchedule::kFirstRetrySeconds * 1000)};

constexpr const char* kGgaMunich =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
constexpr const char* kGgaLondon =
    "$GPGGA,090000,5130.000,N,00007.000,W,1,07,1.1,20.0,M,46.9,M,,*67\r\n";
constexpr const char* kRmcLondon =
    "$GPRMC,090000,A,5130.000,N,00007.000,W,054.0,084.4,081226,003.1,W*7B\r\n";

TEST(MqttAddress, FormsFaultsAndThePasswordKeptOutOfSight) {
  const auto parse = [](const char* text) {
    return std::get<SourceAddress>(KnownSources().Parse(text));
  };
  const SourceAddress fleet = parse("mqtt://ops:p%40ss%3Aword@broker.example/fleet/+/nmea");
  EXPECT_EQ(fleet.user, "ops");
  EXPECT_EQ(fleet.password, "p@ss:word");
  EXPECT_EQ(fleet.port, kMqttPort);
  EXPECT_EQ(fleet.path, "fleet/+/nmea");
  EXPECT_EQ(MqttAddressText(fleet), "mqtt://ops@broker.example:1883/fleet/+/nmea");
  EXPECT_EQ(parse("mqtts://[::1]/fleet/#").port, kMqttTlsPort);
  EXPECT_TRUE(parse("mqtts://h/a").tls);
  const std::pair<const char*, const char*> bad[] = {
      {"mqtt://broker", "no topic filter"},
      {"mqtt://broker/fleet/car+/nmea", "+ and # must be whole levels"},
      {"mqtt://broker/fleet/#/nmea", "+ and # must be whole levels"},
      {"mqtt://:pw@broker/a", "a password without a user name"},
      {"mqtt://u:%zz@broker/a", "a bad percent-escape"},
  };
  for (const auto& [text, what] : bad) {
    const auto parsed = KnownSources().Parse(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_NE(std::get<std::string>(parsed).find(what), std::string::npos)
        << std::get<std::string>(parsed);
  }
  EXPECT_TRUE(std::holds_alternative<std::string>(ParsePublishAddress("mqtt://h/fleet/+")));
  EXPECT_EQ(std::get<SourceAddress>(ParsePublishAddress("mqtt://h:1884/fleet/car7")).path,
            "fleet/car7");

  ::setenv(kMqttPasswordVariable, "from-the-environment", 1);
  EXPECT_EQ(MqttBrokerOf(parse("mqtt://ops@h/a"), {}).password, "from-the-environment");
  EXPECT_EQ(MqttBrokerOf(parse("mqtt://ops:given@h/a"), {}).password, "given");
  ::unsetenv(kMqttPasswordVariable);
}

class MqttTest : public ::testing::Test {
 protected:
  MqttTest() {
    gps_.Advise({.Error = [this](std::string& error) { errors_.push_back(error); },
                 .FixUpdated =
                     [this](FixChanges changes) {
                       if (changes & kPositionChanged) {
                         latitudes_[gps_.StreamName()] = gps_.Latitude();
                       }
                       if (changes & kSpeedChanged) speeds_[gps_.StreamName()] = gps_.Speed();
                     },
                 .Reconnecting = [this](const std::string& what) { retries_.push_back(what); }});
  }

  // A client on the test's loop, connected.
  std::unique_ptr<MqttClient> Connected(MqttBroker broker) {
    auto client = std::make_unique<MqttClient>(io_, std::move(broker));
    client->Start();
    EXPECT_TRUE(testing::RunUntil(io_, [&] { return client->Connected(); }));
    return client;
  }
  MqttBroker Local(const testing::MosquittoBroker& broker) {
    MqttBroker settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    return settings;
  }
  bool Publish(MqttClient& client, const std::string& topic, const std::string& text) {
    return client.Publish(topic, text, 1, false).has_value();
  }

  testing::ScratchFolder folder_;
  asio::io_context io_;
  testing::FakePlatform platform_;
  GPS gps_{io_, platform_};
  std::vector<std::string> errors_;
  std::vector<std::string> retries_;
  std::map<std::string, std::string> latitudes_;  // by stream
  std::map<std::string, std::string> speeds_;
};

TEST_F(MqttTest, EachTopicHasItsOwnTextAndFixSoInterleavedHalvesAreNeverSpliced) {
  testing::MosquittoBroker broker(folder_.File(""));
  ASSERT_TRUE(broker.Start()) << "mosquitto is not installed (scripts/setup.sh --tests)";
  gps_.OpenSource(broker.Address("fleet/+/nmea"));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
  auto munich = Connected(Local(broker));
  auto london = Connected(Local(broker));
  const std::string a = kGgaMunich, b = std::string(kGgaLondon) + kRmcLondon;
  ASSERT_TRUE(Publish(*munich, "fleet/car7/nmea", a.substr(0, 30)));
  ASSERT_TRUE(Publish(*london, "fleet/car8/nmea", b.substr(0, 40)));
  ASSERT_TRUE(Publish(*munich, "fleet/car7/nmea", a.substr(30)));
  ASSERT_TRUE(Publish(*london, "fleet/car8/nmea", b.substr(40)));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return latitudes_.size() == 2 && !speeds_.empty(); }));
  EXPECT_EQ(latitudes_["fleet/car7/nmea"], "48.1173");
  EXPECT_EQ(latitudes_["fleet/car8/nmea"], "51.5");
  EXPECT_EQ(speeds_, (std::map<std::string, std::string>{{"fleet/car8/nmea", "100.008"}}));

  // Hostile messages on car7's topic: a megabyte without a line end, then binary noise. Its
  // next sentence is decoded all the same, and Munich's fix never took London's speed.
  ASSERT_TRUE(Publish(*munich, "fleet/car7/nmea", std::string(1 << 20, 'x')));
  std::string noise(4096, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 % 256);
  ASSERT_TRUE(Publish(*munich, "fleet/car7/nmea", noise));
  latitudes_.clear();
  ASSERT_TRUE(Publish(*munich, "fleet/car7/nmea", kGgaMunich));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return latitudes_.count("fleet/car7/nmea") > 0; }));
  EXPECT_EQ(gps_.StreamName(), "fleet/car7/nmea");
  EXPECT_EQ(gps_.Latitude(), "48.1173");
  EXPECT_EQ(gps_.Speed(), "");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A source of several streams that the test feeds by hand.
class HandFedSource final : public BlockSource {
 public:
  void Begin(BlockHandler on_block) override { on_block_ = std::move(on_block); }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  using BlockSource::Send;  // to the receiver: nothing
  void Send(std::string_view block, std::string_view stream) { on_block_(block, stream); }

 private:
  BlockHandler on_block_;
  bool open_ = true;
};

TEST_F(MqttTest, AHostThatOpensAnotherSourceInsideAStreamsFixPullsNothingFromUnderTheBlock) {
  auto fleet = std::make_shared<HandFedSource>();
  gps_.Open(fleet);
  int fixes = 0;
  gps_.Advise({.FixUpdated = [&](FixChanges) {
    if (++fixes == 1) gps_.Open(std::make_shared<HandFedSource>());
  }});
  // The stream whose block is being taken is forgotten by the Open inside its first fix; the
  // block goes on to its end all the same.
  fleet->Send(std::string(kGgaMunich) + kGgaLondon, "fleet/car7/nmea");
  EXPECT_EQ(fixes, 2);

  // The same with a broker's message: the client that is handing it over is let go of only
  // after it has done so.
  testing::MosquittoBroker broker(folder_.File(""));
  ASSERT_TRUE(broker.Start()) << "mosquitto is not installed (scripts/setup.sh --tests)";
  gps_.OpenSource(broker.Address("fleet/+/nmea"));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
  fixes = 0;
  auto publisher = Connected(Local(broker));
  ASSERT_TRUE(Publish(*publisher, "fleet/car7/nmea", std::string(kGgaMunich) + kGgaLondon));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return fixes == 2; }));
  testing::RunFor(io_, 100ms);
}

TEST_F(MqttTest, PastItsBoundTheStreamHeardLongestAgoIsForgottenWithItsPendingText) {
  auto fleet = std::make_shared<HandFedSource>();
  gps_.Open(fleet);
  const std::string gga = kGgaMunich;
  fleet->Send(gga.substr(0, 20), "vehicle/0");
  fleet->Send(gga.substr(0, 20), "vehicle/1");
  for (size_t i = 2; i <= ReceiverTable::kMaxStreams; ++i) {
    fleet->Send("x", "vehicle/" + std::to_string(i));
  }
  latitudes_.clear();
  fleet->Send(gga.substr(20), "vehicle/1");  // still kept: its sentence is whole
  fleet->Send(gga.substr(20), "vehicle/0");  // forgotten: the rest alone is no sentence
  EXPECT_EQ(latitudes_, (std::map<std::string, std::string>{{"vehicle/1", "48.1173"}}));
}

// The stream forgotten to make room reports its last cycle first; a host that opens another
// source in that cycle's event clears the table under the forgetting.
TEST_F(MqttTest, AHostMayOpenAnotherSourceInTheLastCycleOfAStreamForgottenToMakeRoom) {
  auto fleet = std::make_shared<HandFedSource>();
  gps_.Open(fleet);
  std::vector<std::string> epochs;
  gps_.Advise({.Epoch = [&](const Fix&, const std::string& stream) {
    epochs.push_back(stream);
    gps_.Open(std::make_shared<HandFedSource>());
  }});
  fleet->Send(kGgaMunich, "vehicle/0");  // its cycle is ended by its next sentence, or its end
  for (size_t i = 1; i <= ReceiverTable::kMaxStreams; ++i) {
    fleet->Send("x", "vehicle/" + std::to_string(i));
  }
  EXPECT_EQ(epochs, std::vector<std::string>{"vehicle/0"});
}

TEST_F(MqttTest, FixesMadeWhileTheBrokerIsAwayArePublishedInOrderWithinTheBound) {
  testing::MosquittoBroker broker(folder_.File(""));
  ASSERT_TRUE(broker.Start()) << "mosquitto is not installed (scripts/setup.sh --tests)";
  testing::SinkStreams streams;
  MqttPublisher publisher(io_, Local(broker), "fleet/car7", streams, /*queue_limit=*/5);
  std::vector<double> retry_waits;
  publisher.on_lost = [&](const std::string&, double seconds, bool) {
    retry_waits.push_back(seconds);
  };
  publisher.Start();
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return publisher.Connected(); }));
  publisher.PublishFix("{\"n\":0}");
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return publisher.PublishedFixes() == 1; }));
  gps_.OpenSource(broker.Address("fleet/+/nmea"));  // a consumer that must come back too
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));

  broker.Stop();
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return !publisher.Connected(); }));
  for (int n = 1; n <= 8; ++n) publisher.PublishFix("{\"n\":" + std::to_string(n) + "}");
  EXPECT_EQ(publisher.DroppedFixes(), 3u);  // 1 to 3: the oldest beyond five
  // Back once the publisher's next try is a second away, so that a fresh subscriber is there
  // before it.
  ASSERT_TRUE(
      testing::RunUntil(io_, [&] { return !retry_waits.empty() && retry_waits.back() >= 1; }));
  ASSERT_TRUE(broker.Start());
  std::vector<std::string> received;
  auto subscriber = std::make_unique<MqttClient>(io_, Local(broker));
  subscriber->on_message = [&](std::string_view, std::string_view payload) {
    received.emplace_back(payload);
  };
  subscriber->Subscribe("fleet/car7/fix", 1);
  subscriber->Start();
  ASSERT_TRUE(testing::RunUntil(
      io_, [&] { return received.size() >= 5; }, 5000ms));
  EXPECT_EQ(received, (std::vector<std::string>{"{\"n\":4}", "{\"n\":5}", "{\"n\":6}", "{\"n\":7}",
                                                "{\"n\":8}"}));
  EXPECT_TRUE(testing::RunUntil(io_, [&] { return publisher.Unacknowledged() == 0; }));
  ASSERT_TRUE(testing::RunUntil(
      io_, [&] { return gps_.Engine(); }, 5000ms));  // subscribed again
  publisher.PublishBlock(kGgaMunich);
  EXPECT_TRUE(testing::RunUntil(io_, [&] { return latitudes_["fleet/car7/nmea"] == "48.1173"; }));
  // The status: online again, and offline when the publisher goes.
  std::string status;
  auto watcher = Connected(Local(broker));
  watcher->on_message = [&](std::string_view, std::string_view payload) { status = payload; };
  watcher->Subscribe("fleet/car7/status", 1);
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return status == "online"; }));
  publisher.Close();
  EXPECT_TRUE(testing::RunUntil(io_, [&] { return status == "offline"; }));
}

TEST(MqttAddress, AClustersBrokersAndAConsumersFiltersAreLists) {
  const auto parsed = KnownSources().Parse(
      "mqtt://ops@node1,node2:1884,[::1]:1885,node1/fleet/0/+/nmea,fleet/1/+/nmea");
  ASSERT_TRUE(std::holds_alternative<SourceAddress>(parsed)) << std::get<std::string>(parsed);
  const auto& address = std::get<SourceAddress>(parsed);
  EXPECT_EQ(address.host, "node1");
  // The same broker twice is tried once.
  EXPECT_EQ(address.alternates, (std::vector<HostPort>{{"node2", 1884}, {"::1", 1885}}));
  EXPECT_EQ(address.path, "fleet/0/+/nmea");
  EXPECT_EQ(address.more_filters, std::vector<std::string>{"fleet/1/+/nmea"});
  EXPECT_EQ(MqttAddressText(address),
            "mqtt://ops@node1:1883,node2:1884,[::1]:1885/fleet/0/+/nmea,fleet/1/+/nmea");
  // Every line said of a long list's source would carry the list: its name keeps three.
  const auto five = std::get<SourceAddress>(KnownSources().Parse("mqtt://a,b,c,d,e/f/+/nmea"));
  EXPECT_EQ(MqttAddressText(five), "mqtt://a:1883,b:1883,c:1883,(2 more)/f/+/nmea");
  std::string hundred_and_one = "mqtt://";
  for (int i = 0; i <= 100; ++i) hundred_and_one.append("h").append(std::to_string(i)).append(",");
  hundred_and_one.back() = '/';
  EXPECT_NE(
      std::get<std::string>(KnownSources().Parse(hundred_and_one + "f")).find("more than 100"),
      std::string::npos);
  EXPECT_TRUE(std::holds_alternative<std::string>(KnownSources().Parse("mqtt://a,,b/f")));
  EXPECT_TRUE(std::holds_alternative<std::string>(KnownSources().Parse("mqtt://a/f,,g")));
}

TEST_F(MqttTest, ABrokerListSaysEachBrokerThatFailsAndGoesOnToTheOneThatAnswers) {
  testing::MosquittoBroker broker(folder_.File(""));
  ASSERT_TRUE(broker.Start());
  const uint16_t refusing = testing::FreeTcpPort();
  // Takes the connection and never answers it.
  asio::ip::tcp::acceptor silent(io_, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket held(io_);
  silent.async_accept(held, [](const std::error_code&) {});
  const std::string list = "no..such..host,127.0.0.1:" + std::to_string(refusing) +
                           ",127.0.0.1:" + std::to_string(silent.local_endpoint().port()) +
                           ",127.0.0.1:" + std::to_string(broker.Port());
  const auto started = std::chrono::steady_clock::now();
  gps_.OpenSource("mqtt://" + list + "/fleet/+/nmea");
  ASSERT_TRUE(testing::RunUntil(
      io_, [&] { return gps_.Engine(); }, 20s));
  // Each failed once and was said; the next was tried at once (the silent one after its 10 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 14s);
  ASSERT_EQ(retries_.size(), 3u);
  for (const std::string& retry : retries_) EXPECT_TRUE(retry.ends_with(" in 0 s")) << retry;
  ASSERT_EQ(errors_.size(), 1u);  // the loss, said once
  EXPECT_NE(errors_[0].find("cannot find host \"no..such..host\""), std::string::npos)
      << errors_[0];
  EXPECT_EQ(gps_.SourcePeer(), "127.0.0.1:" + std::to_string(broker.Port()));
}

TEST_F(MqttTest, TwoClientsOfOneIdSayItAndDoNotTakeTurnsWithoutEnd) {
  testing::MosquittoBroker broker(folder_.File(""));
  ASSERT_TRUE(broker.Start());
  MqttBroker settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.client_id = "qgps-twice";
  MqttClient first(io_, settings);
  MqttClient second(io_, settings);
  size_t connections = 0;
  std::string said;
  double longest_wait = 0;
  for (MqttClient* client : {&first, &second}) {
    client->on_connected = [&] { ++connections; };
    client->on_lost = [&](const std::string& reason, double wait, bool) {
      said = reason;
      longest_wait = std::max(longest_wait, wait);
    };
    client->Start();
  }
  // Each takes the other's place after waits that keep growing: by the time one waits 4 s, a
  // handful of connections were made, not hundreds.
  ASSERT_TRUE(testing::RunUntil(
      io_, [&] { return longest_wait >= 4; }, 30s));
  EXPECT_LE(connections, 12u);
  EXPECT_NE(said.find("another client using the id \"qgps-twice\""), std::string::npos) << said;
  first.Close();
  second.Close();
}

TEST_F(MqttTest, AWrongPasswordIsSaidOnceAndNotTriedAgain) {
  const std::string passwords = folder_.File("passwords");
  ASSERT_TRUE(testing::RunProgram({"mosquitto_passwd", "-b", "-c", passwords, "ops", "right"}));
  testing::MosquittoBroker broker(folder_.File(""),
                                  {"allow_anonymous false", "password_file " + passwords});
  ASSERT_TRUE(broker.Start());
  const std::string at = "@127.0.0.1:" + std::to_string(broker.Port()) + "/fleet/+/nmea";
  gps_.OpenSource("mqtt://ops:wrong" + at);
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return !errors_.empty(); }));
  // A try again would come after the schedule's first wait: twice that passes without one.
  testing::RunFor(io_, 2 * kFirstRetry);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("refused the connection: Connection Refused: not authorised"),
            std::string::npos)
      << errors_[0];
  EXPECT_EQ(errors_[0].find("wrong"), std::string::npos) << "the password was shown";
  EXPECT_TRUE(retries_.empty());
  EXPECT_TRUE(gps_.SourceGaveUp());

  ::setenv(kMqttPasswordVariable, "right", 1);
  gps_.OpenSource("mqtt://ops" + at);
  ::unsetenv(kMqttPasswordVariable);
  EXPECT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
  EXPECT_FALSE(gps_.SourceGaveUp());
}

TEST_F(MqttTest, TlsWithTheTestsOwnAuthorityAndAClientCertificate) {
  const auto file = [&](const std::string& name) { return folder_.File(name); };
  const auto openssl = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    return testing::RunProgram(arguments);
  };
  const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  auto request = [&](const std::string& name, const std::string& subject) {
    std::vector<std::string> arguments{"req"};
    arguments.insert(arguments.end(), ec_key.begin(), ec_key.end());
    arguments.insert(arguments.end(), {"-keyout", file(name + ".key"), "-out", file(name + ".csr"),
                                       "-subj", subject});
    return openssl(arguments);
  };
  auto sign = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> arguments{"x509",
                                       "-req",
                                       "-in",
                                       file(name + ".csr"),
                                       "-CA",
                                       file("ca.crt"),
                                       "-CAkey",
                                       file("ca.key"),
                                       "-CAcreateserial",
                                       "-days",
                                       "2",
                                       "-out",
                                       file(name + ".crt")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return openssl(arguments);
  };
  std::vector<std::string> authority{"req", "-x509"};
  authority.insert(authority.end(), ec_key.begin(), ec_key.end());
  authority.insert(authority.end(), {"-keyout", file("ca.key"), "-out", file("ca.crt"), "-subj",
                                     "/CN=quorvane test authority", "-days", "2"});
  ASSERT_TRUE(openssl(authority)) << "openssl is not installed";
  std::ofstream(file("server.ext")) << "subjectAltName=IP:127.0.0.1\n";
  ASSERT_TRUE(request("server", "/CN=127.0.0.1"));
  ASSERT_TRUE(sign("server", {"-extfile", file("server.ext")}));
  ASSERT_TRUE(request("client", "/CN=vehicle car7"));
  ASSERT_TRUE(sign("client", {}));

  testing::MosquittoBroker broker(folder_.File(""),
                                  {"cafile " + file("ca.crt"), "certfile " + file("server.crt"),
                                   "keyfile " + file("server.key"), "require_certificate true"});
  ASSERT_TRUE(broker.Start());
  const std::string address =
      "mqtts://127.0.0.1:" + std::to_string(broker.Port()) + "/fleet/+/nmea";
  // Without a client certificate the broker will not have it.
  gps_.MqttTls({file("ca.crt"), "", ""});
  gps_.OpenSource(address);
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return !errors_.empty(); }));
  // OpenSSL names the alert when it has read it before the broker closes the connection.
  EXPECT_TRUE(errors_[0].find("certificate required") != std::string::npos ||
              errors_[0].find("the TLS handshake failed") != std::string::npos)
      << errors_[0];
  EXPECT_FALSE(gps_.Engine());

  gps_.MqttTls({file("ca.crt"), file("client.crt"), file("client.key")});
  gps_.OpenSource(address);
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return gps_.Engine(); }));
  MqttBroker settings = Local(broker);
  settings.tls = true;
  settings.tls_files = {file("ca.crt"), file("client.crt"), file("client.key")};
  auto publisher = Connected(settings);
  ASSERT_TRUE(Publish(*publisher, "fleet/car7/nmea", kGgaMunich));
  ASSERT_TRUE(testing::RunUntil(io_, [&] { return !latitudes_.empty(); }));
  EXPECT_EQ(latitudes_["fleet/car7/nmea"], "48.1173");
}

}  // namespace
}  // namespace quorvane
