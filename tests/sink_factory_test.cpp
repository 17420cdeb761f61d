// What a user may type to name an output, and what is refused before anything opens.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/gps.hpp"
#include "sinks/fleet_tracks.hpp"
#include "sinks/sink_factory.hpp"
#include "sources/log_replay.hpp"
#include "support/files.hpp"
#include "support/sink_streams.hpp"

namespace quorvane {
namespace {

TEST(SinkFactory, TextsAreCutIntoTheirKindPlaceAndOptions) {
  const SinkFactory& sinks = KnownSinks();
  const struct {
    const char* text;
    const char* scheme;
    const char* rest;
  } kAccepted[] = {{"drive.GPX", ".gpx", "drive.GPX"},
                   {"tracks/*.kml", "*", "tracks/*.kml"},
                   {"gpsd://:2950", "gpsd", ":2950"},
                   {"shm:2?offset=0.12", "shm", "2"},
                   {"json:-", "json", "-"},
                   {"a.b/log.nmea?name=Morning%20drive", ".nmea", "a.b/log.nmea"}};
  for (const auto& [text, scheme, rest] : kAccepted) {
    const SinkText cut = sinks.Parse(text);
    EXPECT_EQ(cut.scheme, scheme) << text;
    EXPECT_EQ(cut.rest, rest) << text;
  }
  EXPECT_EQ(sinks.Parse("x.nmea?name=Morning%20drive").Option("name"), "Morning drive");
  // A password never shows in what is said of the text.
  EXPECT_EQ(sinks.Parse("mqtt://alice:secret@broker/car7").text, "mqtt://alice:***@broker/car7");
}

TEST(SinkFactory, ATextThatNamesNoOutputIsAUsageErrorSayingWhatIsTaken) {
  asio::io_context io;
  testing::SinkStreams streams;
  const SinkContext context{.io = io, .platform = TheSystemPlatform(), .streams = streams};
  for (const char* text :
       {"track.txt", "noextension", "ftp://host/x", "gpsd://:99999", "shm:300", "shm:2?offset=nan",
        "tcp://:10110?colour=red", "gpsd://nowhere.invalid:2950", "udp://:5000", "tracks/*.gpx",
        // A pattern's fields are times in the file's name (none would rotate a log of sentences).
        "%Y/track.gpx", "track%Q.gpx", "track%.gpx", "track%%.gpx", "%F.nmea",
        "%F.gpx?colour=red"}) {
    try {
      KnownSinks().Make(text, context);
      ADD_FAILURE() << text << " was taken";
    } catch (const SinkUsageError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("Cannot use output")) << error.what();
    }
  }
  // One track of a fleet would splice its vehicles: each gets a file of its own instead.
  SinkContext fleet = context;
  fleet.fleet = "fleet/+/nmea";
  for (const char* text : {"drive.kml", "drive.gpx", "drive.csv", "%F.gpx"}) {
    EXPECT_THROW(KnownSinks().Make(text, fleet), SinkUsageError) << text;
  }
  try {
    KnownSinks().Make("track.txt", context);
  } catch (const SinkUsageError& error) {
    // Every accepted form is named.
    EXPECT_NE(std::string(error.what()).find("gpsd://[HOST][:PORT]"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("LOG.nmea"), std::string::npos);
  }
}

TEST(SinkFactory, ALogOfTheSentencesHoldsEachAsReceivedAndAFailureOpensNothing) {
  const testing::ScratchFolder folder;
  const std::string drive = folder.File("drive.nmea");
  const std::string gga = "$GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  const std::string rmc = "$GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,081226,,*1B";
  std::ofstream(drive) << "noise" << gga << "\n" << rmc << "\r\n";
  asio::io_context io;
  GPS gps(io);
  std::vector<NoticeKind> kinds;
  gps.Advise({.Notice = [&](const std::string&, NoticeKind kind) { kinds.push_back(kind); }});
  EXPECT_FALSE(gps.OpenSink("log.txt"));
  EXPECT_FALSE(gps.OpenSink(folder.File("no/folder/log.nmea")));
  EXPECT_EQ(kinds, (std::vector<NoticeKind>{NoticeKind::kUsage, NoticeKind::kUsage}));
  ASSERT_TRUE(gps.OpenSink(folder.File("copy.nmea")));
  gps.Open(std::make_shared<LogReplay>(io, drive, LogReplay::kAsFastAsItGoes));
  io.run();
  gps.StopGPS();
  bool closed = false;
  gps.CloseSinks(std::chrono::seconds(1),
                 [&](const std::vector<std::string>& lost) { closed = lost.empty(); });
  EXPECT_TRUE(closed);
  EXPECT_EQ(testing::ReadFile(folder.File("copy.nmea")), gga + "\r\n" + rmc + "\r\n");

  // A host that never closes its outputs still leaves whole files behind.
  {
    GPS forgetful(io);
    ASSERT_TRUE(forgetful.OpenSink(folder.File("drive.gpx")));
  }
  EXPECT_TRUE(testing::ReadFile(folder.File("drive.gpx")).ends_with("</gpx>\n"))
      << testing::ReadFile(folder.File("drive.gpx"));
}

TEST(FleetFileNames, AVehicleIsNamedByItsFiltersLastPlusAndOnlyAFileNameIsTaken) {
  // Each row: the filter, a topic, the vehicle it names, and why that cannot name a file ("" if
  // it can).
  const struct {
    const char* filter;
    std::string topic;
    std::string vehicle;
    const char* fault;
  } rows[] = {
      {"fleet/+/nmea", "fleet/car7/nmea", "car7", ""},
      {"fleet/+/+/nmea", "fleet/3/car7/nmea", "car7", ""},  // a shard's vehicle
      {"$share/g/fleet/+/nmea", "fleet/car7/nmea", "car7", ""},
      {"fleet/#", "fleet/car7/nmea", "fleet_car7_nmea", ""},
      {"fleet/+/nmea", "fleet//nmea", "", "an empty name"},
      {"fleet/+/nmea", "fleet/../nmea", "..", "\"..\" is no file name"},
      {"fleet/+/nmea", "fleet/" + std::string(201, 'c') + "/nmea", std::string(201, 'c'),
       "a name longer than 200 bytes"},
      {"fleet/+/nmea", "fleet/" + std::string(200, 'c') + "/nmea", std::string(200, 'c'), ""},
      {"fleet/+/nmea", "fleet/car\x1b[2J/nmea", "car\x1b[2J", "a control character in the name"},
      {"fleet/+/nmea", "fleet/car\x7f/nmea", "car\x7f", "a control character in the name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.topic.substr(0, 40));
    const std::string vehicle = VehicleNameOf(row.filter, row.topic);
    EXPECT_EQ(vehicle, row.vehicle);
    EXPECT_EQ(FileNameFault(vehicle), row.fault);
  }
}

}  // namespace
}  // namespace quorvane
