// Each key of a configuration, and what a user may do wrong with it.
#include "tests/tools/plc_gateway/config/config_fixture.h"
#include "tools/plc_gateway/config/addresses.h"

namespace plc_gateway_test {
namespace {

using plc_gateway::Config;
using plc_gateway::ConfigResult;
using testing::ElementsAre;
using testing::IsEmpty;

class KeysTest : public ConfigTest {
 protected:
  std::vector<std::string> said_of_controller(const std::string& keys) {
    return said_of(
        "[controller]\nname = \"a\"\naddress = \"192.168.0.10\"\ntags = \"tags\"\ndriver = \"" PLC_TEST_GUARDED "\"\n" +
            keys,
        &Sections::controller);
  }
  std::vector<std::string> said_of_broker(const std::string& keys) {
    return said_of("[broker]\n" + keys, &Sections::broker);
  }
  // What is wrong with one url or address.
  static std::string url(const std::string& text) { return plc_gateway::parse_broker_url(text).problem; }
  static std::string listen(const std::string& text) { return plc_gateway::parse_listen(text).problem; }
};

TEST_F(KeysTest, AddressWithAPort_IsRefusedWithTheKeyForIt) {
  for (const char* address : {"192.168.0.10:8500", "http://press1", "press 1", "fe80::1"}) {
    EXPECT_THAT(said_of("[controller]\nname = \"a\"\naddress = \"" + std::string(address) +
                            "\"\ntags = \"tags\"\ndriver = \"" PLC_TEST_GUARDED "\"\n",
                        &Sections::controller),
                ElementsAre("3:11: error: [controller] address is '" + std::string(address) +
                            "': give a host's name or IPv4 address alone, and its port as port = 8500"));
  }
}

TEST_F(KeysTest, EveryKey_IsTaken) {
  folder_.write("password", "secret\n");
  folder_.write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  folder_.write("cert.pem", "-----BEGIN CERTIFICATE-----\n");
  folder_.write("key.pem", "-----BEGIN PRIVATE KEY-----\n");
  Sections sections;
  sections.controller += "port = 8501\nreply_timeout_s = 3\n";
  sections.broker =
      "[broker]\nurl = \"mqtts://broker.plant:8884\"\nusername = \"press1\"\npassword_file = \"password\"\n"
      "ca_file = \"ca.pem\"\ncert_file = \"cert.pem\"\nkey_file = \"key.pem\"\nkeep_alive_s = 20\n"
      "mqtt_version = \"5\"\n";
  sections.sparkplug += "primary_host = \"scada\"\n";
  sections.journal += "max_mb = 4\n";
  sections.poll += "deadband = 0.5\n[[poll]]\nevery_ms = 10\nnames = \"Level\"\n";
  sections.last = "[json]\ntopic = \"plant1/press1/{name}\"\n[metrics]\nlisten = \"127.0.0.1:9600\"\n";
  const ConfigResult result = load(sections);
  EXPECT_TRUE(result.ok());
  const Config& config = result.config;
  EXPECT_EQ(config.file, folder_.file("gateway.toml"));
  EXPECT_EQ(config.device, "press1");
  EXPECT_EQ(config.controller.address, "192.168.0.10");
  EXPECT_EQ(config.controller.port, 8501);
  EXPECT_THAT(config.controller.tags, ElementsAre(folder_.file("tags")));
  EXPECT_EQ(config.controller.reply_timeout_s, 3U);
  EXPECT_EQ(config.controller.driver, PLC_TEST_GUARDED);
  EXPECT_EQ(config.broker_host, "broker.plant");
  EXPECT_EQ(config.broker_port, 8884);
  EXPECT_TRUE(config.tls);
  EXPECT_EQ(config.username, "press1");
  EXPECT_EQ(config.password_file, folder_.file("password"));
  EXPECT_EQ(config.ca_file, folder_.file("ca.pem"));
  EXPECT_EQ(config.cert_file, folder_.file("cert.pem"));
  EXPECT_EQ(config.key_file, folder_.file("key.pem"));
  EXPECT_EQ(config.keep_alive_s, 20U);
  EXPECT_TRUE(config.mqtt5);
  EXPECT_EQ(config.group, "Plant1");
  EXPECT_EQ(config.edge_node, "press1");
  EXPECT_EQ(config.primary_host, "scada");
  EXPECT_EQ(config.json_topic, "plant1/press1/{name}");
  ASSERT_EQ(config.polls.size(), 2U);
  EXPECT_EQ(config.polls[0].every_ms, 500);
  EXPECT_THAT(config.polls[0].names, ElementsAre("Speed"));
  EXPECT_EQ(config.polls[0].deadband, 0.5);
  EXPECT_EQ(config.polls[1].every_ms, 10);
  EXPECT_THAT(config.polls[1].names, ElementsAre("Level"));
  EXPECT_EQ(config.journal_folder, folder_.file("journal"));
  EXPECT_EQ(config.journal_bytes, 4U << 20U);
  EXPECT_EQ(config.metrics_host, "127.0.0.1");
  EXPECT_EQ(config.metrics_port, 9600);
}

TEST_F(KeysTest, KeysThatAreNotThere_HaveTheirDefaults) {
  const ConfigResult result = load({});
  EXPECT_THAT(result.findings, IsEmpty());
  const Config& config = result.config;
  EXPECT_EQ(config.controller.port, 8500);
  EXPECT_EQ(config.controller.reply_timeout_s, 2U);
  EXPECT_EQ(config.broker_port, 1883);
  EXPECT_FALSE(config.tls);
  EXPECT_FALSE(config.mqtt5);
  EXPECT_EQ(config.keep_alive_s, 10U);
  EXPECT_EQ(config.primary_host, "");
  EXPECT_EQ(config.json_topic, "");
  EXPECT_EQ(config.journal_bytes, 512U << 20U);
  EXPECT_EQ(config.metrics_host, "");
  EXPECT_EQ(config.polls[0].deadband, 0.0);
  EXPECT_THAT(config.commands, IsEmpty());
}

TEST_F(KeysTest, EmptyFile_IsToldAllThatItNeeds) {
  EXPECT_THAT(said_of_text(""), ElementsAre("0:0: error: there is no [controller]: add it, with name, address and tags",
                                            "0:0: error: there is no [broker]: add it, with url",
                                            "0:0: error: there is no [sparkplug]: add it, with group and edge_node",
                                            "0:0: error: there is no [[poll]]: add it, with every_ms and names",
                                            "0:0: error: there is no [journal]: add it, with folder"));
}

TEST_F(KeysTest, MissingKeys_ComeWithALineToWrite) {
  EXPECT_THAT(
      said_of_text("[controller]\n[broker]\n[sparkplug]\n[json]\n[[poll]]\n[[command]]\n[journal]\n[metrics]\n"),
      ElementsAre("1:1: error: [controller] has no name: write name = \"press1\", the id of the device on the "
                  "broker",
                  "1:1: error: [controller] has no address: write address = \"192.168.0.10\"",
                  "1:1: error: [controller] has no tags: write tags = \"/etc/plc-gateway/press1\", the folder "
                  "with the controller's tag files",
                  "2:1: error: [broker] has no url: write url = \"mqtts://broker.plant:8883\"",
                  "3:1: error: [sparkplug] has no group: write group = \"Plant1\"",
                  "3:1: error: [sparkplug] has no edge_node: write edge_node = \"press1\", a name that no other "
                  "gateway of the group has",
                  "4:1: error: [json] has no topic: write topic = \"plant1/press1/{name}\"",
                  "5:1: error: [[poll]] has no every_ms: write every_ms = 500",
                  "5:1: error: [[poll]] has no names: write names = [\"*\"] for all variables",
                  "6:1: error: [[command]] has no name: write name = \"Motor.Speed\", the variable that may be "
                  "written",
                  "7:1: error: [journal] has no folder: write folder = \"/var/lib/plc-gateway/press1\"",
                  "8:1: error: [metrics] has no listen: write listen = \"127.0.0.1:9600\""));
}

TEST_F(KeysTest, UnknownKeysAndSections_AreTold) {
  EXPECT_THAT(said_of("[metrics]\nlisten = \"127.0.0.1:9600\"\nlissen = 5\nevery_ms = 5\nzzz = 1\n"
                      "[jsno]\n[zzzzzz]\n"),
              ElementsAre("3:1: error: unknown key 'lissen' in [metrics]; did you mean listen?",
                          "4:1: error: unknown key 'every_ms' in [metrics]: it belongs to [[poll]] or [[command]]",
                          "5:1: error: unknown key 'zzz' in [metrics]; it takes listen",
                          "6:2: error: unknown section 'jsno'; did you mean json?",
                          "7:2: error: unknown section 'zzzzzz'; there are controller, broker, sparkplug, json, poll, "
                          "command, journal and metrics"));
  EXPECT_THAT(said_of_text("nam = 5\n").back(),
              "1:1: error: unknown key 'nam' before the first section: put it into "
              "the one that it belongs to");
}

TEST_F(KeysTest, MisspeltKey_IsNotToldAsMissingToo) {
  EXPECT_THAT(said_of("[journal]\nfoldr = \"x\"\n", &Sections::journal),
              ElementsAre("2:1: error: unknown key 'foldr' in [journal]; did you mean folder?"));
}

TEST_F(KeysTest, SectionInTheWrongForm_IsTold) {
  EXPECT_THAT(said_of("[poll]\nevery_ms = 5\n", &Sections::poll),
              ElementsAre("1:2: error: 'poll' must stand in double brackets: [[poll]]"));
  EXPECT_THAT(said_of("[[metrics]]\n"), ElementsAre("1:3: error: 'metrics' must be a section, once: [metrics]"));
  EXPECT_THAT(said_of_text("metrics = 5\n").back(), "1:1: error: 'metrics' must be a section, once: [metrics]");
}

TEST_F(KeysTest, WrongTypes_SayWhatStandsThere) {
  EXPECT_THAT(said_of_controller("port = \"8500\"\nreply_timeout_s = 2.5\n"),
              ElementsAre("6:8: error: [controller] port must be an integer from 1 to 65535, not the text \"8500\"",
                          "7:19: error: [controller] reply_timeout_s must be an integer from 1 to 60, not the number "
                          "2.5"));
  EXPECT_THAT(
      said_of("[[poll]]\nevery_ms = true\nnames = [\"Speed\", 5]\ndeadband = \"1\"\n"),
      ElementsAre("2:12: error: [[poll]] every_ms must be an integer from 10 to 86400000, not true",
                  "3:10: note: Speed belongs to an earlier group, in line 13, and is polled as often as that "
                  "says",
                  "3:19: error: [[poll]] names must be a list of texts between double quotes, not the integer 5",
                  "4:12: error: [[poll]] deadband must be a number, not the text \"1\""));
  EXPECT_THAT(said_of("[[poll]]\nevery_ms = 1979-05-27\nnames = { a = 1 }\n"),
              ElementsAre("2:12: error: [[poll]] every_ms must be an integer from 10 to 86400000, not a date or time",
                          "3:9: error: [[poll]] names must be a text or a list of texts, not a table"));
  EXPECT_THAT(said_of("[metrics]\nlisten = [1]\n"),
              ElementsAre("2:10: error: [metrics] listen must be a text between double quotes, not a list"));
  EXPECT_THAT(said_of("[[command]]\nname = \"Speed\"\nverify = 1\n"),
              ElementsAre("3:10: error: [[command]] verify must be true or false, not the integer 1"));
}

TEST_F(KeysTest, Ranges_AreHeld) {
  EXPECT_THAT(said_of_controller("port = 0\nreply_timeout_s = 61\n"),
              ElementsAre("6:8: error: [controller] port is 0 and must be from 1 to 65535",
                          "7:19: error: [controller] reply_timeout_s is 61 and must be from 1 to 60"));
  EXPECT_THAT(said_of_broker("url = \"mqtt://b\"\nkeep_alive_s = 4\nmqtt_version = \"4\"\n"),
              ElementsAre("3:16: error: [broker] keep_alive_s is 4 and must be from 5 to 65535",
                          "4:16: error: [broker] mqtt_version is '4' and must be \"3.1.1\" or \"5\""));
  EXPECT_THAT(said_of("[[poll]]\nevery_ms = 9\nnames = []\ndeadband = -0.5\n", &Sections::poll),
              ElementsAre("2:12: error: [[poll]] every_ms is 9 and must be from 10 to 86400000",
                          "3:9: error: [[poll]] names is an empty list: name one at least",
                          "4:12: error: [[poll]] deadband must not be negative: 0 publishes every change"));
  EXPECT_THAT(said_of("[[command]]\nname = \"Speed\"\nmin = 2\nmax = 1\nevery_ms = -1\nmax_age_s = 0\n"),
              ElementsAre("3:7: error: [[command]] min is above max: no value would be allowed",
                          "5:12: error: [[command]] every_ms is -1 and must be from 0 to 86400000",
                          "6:13: error: [[command]] max_age_s is 0 and must be from 1 to 86400"));
  EXPECT_THAT(
      said_of("[[command]]\nname = \"Speed\"\nmin = nan\nmax = 9007199254740993\n"),
      ElementsAre("3:7: error: [[command]] min must be a finite number",
                  "4:7: error: [[command]] max is 9007199254740993, beyond 9007199254740992, up to which limits "
                  "are exact: leave it out"));
  EXPECT_THAT(said_of("[journal]\nfolder = \"journal\"\nmax_mb = 3\n", &Sections::journal),
              ElementsAre("3:10: error: [journal] max_mb is 3 and must be from 4 to 1000000"));
}

TEST_F(KeysTest, Texts_AreNeitherEmptyNorHoldControls) {
  EXPECT_THAT(
      said_of("[sparkplug]\ngroup = \"\"\nedge_node = \"a\\nb\"\nprimary_host = \"a+b\"\n", &Sections::sparkplug),
      ElementsAre("2:9: error: [sparkplug] group is empty: give one, or remove the key",
                  "3:13: error: [sparkplug] edge_node holds a control character: take it out",
                  "4:16: error: [sparkplug] primary_host holds '+', which topics give a meaning: give an id of "
                  "letters and digits"));
  EXPECT_THAT(said_of("[[poll]]\nevery_ms = 500\nnames = [\"Speed\", \"\"]\n", &Sections::poll),
              ElementsAre("3:19: error: [[poll]] names is empty: give one, or remove the key"));
}

TEST_F(KeysTest, KeysOfTheBrokerThatGoTogether_AreAskedFor) {
  folder_.write("file", "-----BEGIN CERTIFICATE-----");
  EXPECT_THAT(said_of_broker("url = \"mqtt://b\"\nca_file = \"file\"\n"),
              ElementsAre("3:11: error: [broker] ca_file is for TLS alone: make the url begin with mqtts://, or remove "
                          "the key"));
  EXPECT_THAT(said_of_broker("url = \"mqtts://b\"\ncert_file = \"file\"\n"),
              ElementsAre("3:13: error: [broker] cert_file needs the certificate's key beside it: add key_file = "
                          "\"...\""));
  folder_.write("key", "-----BEGIN PRIVATE KEY-----");
  EXPECT_THAT(said_of_broker("url = \"mqtts://b\"\nkey_file = \"key\"\n").front(),
              "3:12: error: [broker] key_file needs the key's certificate beside it: add cert_file = \"...\"");
  EXPECT_THAT(said_of_broker("url = \"mqtts://b\"\npassword_file = \"file\"\n").front(),
              "3:17: error: [broker] password_file needs a username beside it: add username = \"...\"");
  EXPECT_THAT(said_of_broker("url = \"mqtt://b\"\nusername = \"a\"\npassword_file = \"file\"\n").front(),
              "4:17: note: the password goes over the network as it is: mqtts:// keeps it secret");
}

TEST_F(KeysTest, BrokerUrls_AreTakenApart) {
  using plc_gateway::parse_broker_url;
  EXPECT_EQ(parse_broker_url("mqtt://[::1]:1").at.host, "::1");
  EXPECT_EQ(parse_broker_url("mqtt://[::1]:1").at.port, 1);
  EXPECT_EQ(parse_broker_url("mqtts://10.0.0.1").at.host, "10.0.0.1");
  EXPECT_EQ(parse_broker_url("mqtts://10.0.0.1").at.port, std::nullopt);
  EXPECT_EQ(url("broker.plant:1883"), "is 'broker.plant:1883': it begins with mqtt:// or, with TLS, mqtts://");
  EXPECT_EQ(url("mqtt://a:b@c"), "holds a user: name it with username, and its password with password_file");
  EXPECT_EQ(url("mqtt://b/"), "holds a path: end it behind the host and the port");
  EXPECT_EQ(url("mqtt://b:0"), "has a port that is none: give one from 1 to 65535");
  EXPECT_EQ(url("mqtt://b:65536"), url("mqtt://b:0"));
  EXPECT_EQ(url("mqtt://b:"), url("mqtt://b:0"));
  EXPECT_EQ(url("mqtt://[::1]:x"), url("mqtt://b:0"));
  const std::string form =
      ": behind the // stand a host's name or address and, after a colon, a port; an IPv6 address "
      "stands in brackets";
  for (const char* text : {"mqtt://", "mqtt://:1883", "mqtt://a b", "mqtt://[::1", "mqtt://[x]", "mqtt://[::1]x"}) {
    EXPECT_EQ(url(text), "is '" + std::string(text) + "'" + form);
  }
  EXPECT_THAT(said_of_broker("url = \"mqtts://b\"\n"), IsEmpty());
  EXPECT_THAT(said_of_broker("url = \"http://b\"\n"),
              ElementsAre("2:7: error: [broker] url is 'http://b': it begins with mqtt:// or, with TLS, mqtts://"));
}

TEST_F(KeysTest, AddressesOfTheMetrics_AreTakenApart) {
  EXPECT_EQ(plc_gateway::parse_listen("[::1]:0").host, "::1");
  EXPECT_EQ(plc_gateway::parse_listen("0.0.0.0:65535").port, 65535);
  const std::string form =
      R"(: give an address and a port like "127.0.0.1:9600" or "[::1]:9600"; 0.0.0.0 is every network)";
  for (const char* text : {"localhost:9600", ":9600", "9600", "::1:9600"}) {
    EXPECT_EQ(listen(text), "is '" + std::string(text) + "'" + form);
  }
  for (const char* text : {"127.0.0.1", "127.0.0.1:", "[::1]:65536"}) {
    EXPECT_EQ(listen(text),
              "is '" + std::string(text) + "' without a port: give one from 0 to 65535, 0 for any that is free");
  }
  EXPECT_THAT(said_of("[metrics]\nlisten = \"9600\"\n"), ElementsAre("2:10: error: [metrics] listen is '9600'" + form));
  for (const char* address : {"0.0.0.0:9600", "10.0.0.1:9600", "[::]:9600"}) {
    EXPECT_THAT(said_of("[metrics]\nlisten = \"" + std::string(address) + "\"\n"),
                ElementsAre("2:10: note: " + std::string(address) +
                            " is open to other machines: whoever reaches it reads the figures"));
  }
  for (const char* address : {"127.0.0.1:9600", "127.1.2.3:9600", "[::1]:9600"}) {
    EXPECT_THAT(said_of("[metrics]\nlisten = \"" + std::string(address) + "\"\n"), IsEmpty());
  }
}

TEST_F(KeysTest, Topics_HaveTheNameOnceAndNothingForSubscribers) {
  using plc_gateway::topic_problem;
  EXPECT_EQ(topic_problem("{name}"), "");
  EXPECT_EQ(topic_problem("a/b"), "has no {name}: all variables would share one topic");
  EXPECT_EQ(topic_problem("{name}/{name}"), "has {name} twice: once is enough");
  EXPECT_EQ(topic_problem("{device}/{name}"), "holds braces beside {name}: nothing else is put in");
  EXPECT_EQ(topic_problem("{name}/}"), topic_problem("{device}/{name}"));
  EXPECT_EQ(topic_problem("a/#/{name}"), "holds + or #, which are for subscribers");
  EXPECT_EQ(topic_problem("a\xE2\x80\xA8/{name}"), "holds the hidden character \\u{2028}: take it out");
  EXPECT_EQ(topic_problem("$a/{name}"), "begins with $, which is the broker's own: begin with another character");
  EXPECT_EQ(topic_problem("spBv1.0/{name}"), "begins with spBv1.0/, where only the standard's messages are allowed");
  EXPECT_EQ(topic_problem(std::string(1019, 'a') + "{name}"), "has more than 1024 bytes: make it shorter");
  EXPECT_EQ(topic_problem(std::string(1018, 'a') + "{name}"), "");
  EXPECT_THAT(said_of("[json]\ntopic = \"a\"\n"),
              ElementsAre("2:9: error: [json] topic has no {name}: all variables would share one topic"));
}

}  // namespace
}  // namespace plc_gateway_test
