// command_line_test.cpp: what velkorctl understands of its arguments: the
// forms of the options, the port from the environment, the values as they
// will be sent; and the JSON strings it prints.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "codes.h"
#include "command_line.h"
#include "json_string.h"
#include "mqtt_address.h"
#include "readings.h"

namespace velkor::ctl {
namespace {

using namespace std::chrono_literals;

Invocation Parse(std::vector<std::string_view> args, std::optional<std::string_view> environmentPort = {}) {
  const Parsed parsed = ParseCommandLine(args, environmentPort);
  EXPECT_TRUE(parsed.invocation) << parsed.error;
  return parsed.invocation.value_or(Invocation{});
}

TEST(CommandLine, OptionsTakeTheirValueAfterASpaceOrAnEqualsSignAndMayFollowTheCommand) {
  const Invocation a = Parse({"--port=/dev/ttyUSB0", "--timeout", "0.25", "rotate", "right", "--for=1.5"});
  EXPECT_EQ(a.port, "/dev/ttyUSB0");
  EXPECT_EQ(a.timeout, 250ms);
  EXPECT_EQ(a.command, Command::Rotate);
  EXPECT_EQ(a.action, ACT_ROTATE_RIGHT);
  EXPECT_EQ(a.duration, 1500ms);

  const Invocation b = Parse({"watch", "--json", "--port", "COM3", "--for", "0.0004"});
  EXPECT_EQ(b.port, "COM3");
  EXPECT_EQ(b.timeout, 5000ms);
  EXPECT_EQ(b.format, WatchFormat::Json);
  EXPECT_EQ(b.duration, 1ms);  // rounded up, never to nothing
}

TEST(CommandLine, ThePortComesFromVelkorPortUnlessGiven) {
  EXPECT_EQ(Parse({"show"}, "/dev/ttyACM0").port, "/dev/ttyACM0");
  EXPECT_EQ(Parse({"--port", "emulator", "show"}, "/dev/ttyACM0").port, "emulator");
  EXPECT_FALSE(ParseCommandLine(std::vector<std::string_view>{"show"}, "").invocation);
}

TEST(CommandLine, SetKeepsTheOrderAndTakesSmoothingAsOnOrOffAndTheDelayUpTo60000) {
  const Invocation set = Parse({"set", "smoothing=on", "reductionDelay=60000", "stepDivision=120", "--save"}, "x");
  ASSERT_EQ(set.assignments.size(), 3u);
  EXPECT_EQ(set.assignments[0].id, ParameterId::Smoothing);
  EXPECT_EQ(set.assignments[0].value, 1);
  EXPECT_EQ(set.assignments[1].id, ParameterId::ReductionDelay);
  EXPECT_EQ(set.assignments[1].value, 60000);
  EXPECT_EQ(set.assignments[2].value, 120);
  EXPECT_TRUE(set.save);
  EXPECT_EQ(Parse({"set", "smoothing=off"}, "x").assignments[0].value, 0);
}

TEST(CommandLine, TheMeasuringCommandsTakeTheirOptionsWithDefaultsWhereNoneIsGiven) {
  const Invocation analyze = Parse({"analyze"}, "x");
  EXPECT_EQ(analyze.command, Command::Analyze);
  EXPECT_EQ(analyze.measure, 2000ms);
  const Invocation crawl = Parse({"crawl", "--speed=3", "--for", "7.5", "--json"}, "x");
  EXPECT_EQ(crawl.speedRpm, 3);
  EXPECT_EQ(crawl.measure, 7500ms);
  EXPECT_TRUE(crawl.json);
  EXPECT_EQ(Parse({"crawl"}, "x").speedRpm, 0);  // the proposed speed
  const Invocation sweep = Parse({"sweep", "--from", "600", "--to", "60"}, "x");
  EXPECT_EQ(sweep.fromRpm, 600);
  EXPECT_EQ(sweep.toRpm, 60);
  EXPECT_EQ(sweep.steps, 5);
  const Invocation tune = Parse({"tune", "--save"}, "x");
  EXPECT_EQ(tune.tune, TuneChoice::Keep);
  EXPECT_TRUE(tune.save);
  EXPECT_EQ(Parse({"tune", "--revert"}, "x").tune, TuneChoice::Revert);
  const Invocation test = Parse({"test", "--junit=out.xml", "plan.json"}, "x");
  EXPECT_EQ(test.file, "plan.json");
  EXPECT_EQ(test.junit, "out.xml");
}

TEST(CommandLine, AMeasuringCommandLineThatCannotBeRunIsAUsageError) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"crawl", "--speed", "0"}, "--speed takes a whole number of rpm from 1 to 30000, not '0'"},
      {{"crawl", "--from", "5"}, "crawl takes --speed RPM, --for SECONDS and --json, not '--from'"},
      {{"analyze", "--for", "-1"}, "--for takes a number of seconds above 0 and at most 1000000, not '-1'"},
      {{"sweep", "--from", "60"}, "sweep needs --from RPM and --to RPM"},
      {{"sweep", "--from", "60", "--to", "60"}, "sweep needs two different speeds"},
      {{"sweep", "--from", "60", "--to", "600", "--steps", "33"}, "--steps takes a whole number from 2 to 32, not '33'"},
      {{"tune", "--keep", "--revert"}, "tune takes one of --keep and --revert"},
      {{"tune", "--revert", "--save"}, "tune --revert gives the old values back; --save goes with --keep"},
      {{"test"}, "test needs PLAN.json"},
      {{"test", "a.json", "b.json"}, "test takes PLAN.json and --junit FILE, not 'b.json'"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(ParseCommandLine(args, "x").error, error) << args[0];
}

TEST(CommandLine, EachActionNameGivesItsCode) {
  const std::vector<std::pair<std::string_view, uint16_t>> names = {
      {"reread", 0}, {"save", 1}, {"autotune", 2}, {"smoothing", 3}, {"test", 4},
      {"step-left", 5}, {"step-right", 6}, {"zero", 10}, {"stop", 9}};
  for (const auto& [name, code] : names) EXPECT_EQ(Parse({"action", name}, "x").action, code) << name;
  // The rotations have a command of their own, with a duration.
  EXPECT_FALSE(ActionByName("rotate-left"));
}

TEST(CommandLine, ProfileCommandsTakeOneFileAndOnlyApplyTakesSave) {
  const Invocation apply = Parse({"profile", "apply", "bench.json", "--save"}, "x");
  EXPECT_EQ(apply.command, Command::ProfileApply);
  EXPECT_EQ(apply.file, "bench.json");
  EXPECT_TRUE(apply.save);
  EXPECT_EQ(ParseCommandLine(std::vector<std::string_view>{"profile", "diff", "a.json", "--save"}, "x").error,
            "profile diff takes a FILE, not '--save'");
  EXPECT_EQ(ParseCommandLine(std::vector<std::string_view>{"profile", "save"}, "x").error,
            "profile save needs a FILE");
}

TEST(CommandLine, HelpAnywhereWinsOverEverythingElse) {
  EXPECT_EQ(Parse({"set", "bogus", "--help"}).command, Command::Help);
  EXPECT_EQ(Parse({"-h"}).command, Command::Help);
}

TEST(JsonText, QuotesBackslashesAndControlCharactersAreEscapedUtf8StaysAndEveryOtherByteIsALoneSurrogate) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b\\c\nd\x01", "\"a\\\"b\\\\c\\u000ad\\u0001\""},
      {"Обрыв связи \xf0\x9f\x94\x8c", "\"Обрыв связи \xf0\x9f\x94\x8c\""},
      {"/dev/tty\xff", "\"/dev/tty\\udcff\""},
      {"\xd0" "a", "\"\\udcd0a\""}, {"\xc0\xaf", "\"\\udcc0\\udcaf\""},  // cut short; an overlong '/'
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},            // an encoded surrogate
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json);
}

}  // namespace
}  // namespace velkor::ctl

namespace velkor::ctl {
namespace {

struct MqttRow {
  std::string_view port;
  std::string_view want;  // tls user broker port site/host/driver, or the error's start
};

TEST(MqttPort, TheSchemeUserBrokerPortAndDriverAreTakenApartAndAPasswordIsRefused) {
  const MqttRow rows[] = {
      {"mqtt://broker/lab/h1/d1", "plain - broker 1883 lab/h1/d1"},
      {"mqtts://anna@10.0.0.5:9883/lab/bench-3/x_axis", "tls anna 10.0.0.5 9883 lab/bench-3/x_axis"},
      {"mqtts://[::1]", "tls - ::1 8883 //"},
      {"mqtt://anna:secret@broker/lab/h1/d1", "'mqtt://anna:secret@broker/lab/h1/d1': give the user alone"},
      {"mqtt://broker:0/lab/h1/d1", "'mqtt://broker:0/lab/h1/d1' is no broker address"},
      {"mqtt://broker/lab/h1", "'mqtt://broker/lab/h1': give mqtt://"},
      {"mqtt://broker/lab/+/d1", "'mqtt://broker/lab/+/d1': give mqtt://"},
  };
  for (const MqttRow& row : rows) {
    std::string error;
    const auto a = ParseMqttAddress(row.port, error);
    const std::string got = a ? std::string(a->tls ? "tls " : "plain ") + (a->user.empty() ? "-" : a->user) + " " +
                                    a->broker + " " + std::to_string(a->port) + " " + a->site + "/" + a->host + "/" +
                                    a->driver
                              : error.substr(0, row.want.size());
    EXPECT_EQ(got, row.want) << row.port;
  }
}

TEST(MqttPort, FleetTakesTheBrokerAloneAndEveryOtherCommandADriver) {
  EXPECT_EQ(Parse({"--broker", "mqtt://b", "fleet", "--json"}).command, Command::Fleet);
  EXPECT_EQ(ParseCommandLine(std::vector<std::string_view>{"--port", "mqtt://b", "show"}, {}).error,
            "'mqtt://b' names no driver: give mqtt://[USER@]BROKER[:PORT]/SITE/HOST/DRIVER");
  EXPECT_EQ(ParseCommandLine(std::vector<std::string_view>{"--port", "/dev/ttyUSB0", "fleet"}, {}).error,
            "fleet needs --port mqtt://BROKER[:PORT] (or mqtts://)");
  EXPECT_EQ(Parse({"journal", "--since", "2h"}).since, "2h");
}

}  // namespace
}  // namespace velkor::ctl
