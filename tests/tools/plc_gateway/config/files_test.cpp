// Configurations that cannot be read as a whole, and the other files that one names.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/tools/plc_gateway/config/config_fixture.h"
#include "tests/tools/plc_gateway/tag_line.h"

namespace plc_gateway_test {
namespace {

using plc_gateway::ConfigResult;
using plc_gateway::Finding;
using plc_gateway::load_config;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::StartsWith;

constexpr char kRemedy[] =
    "): texts stand in double quotes, lists in brackets with commas, and yes and no are true and "
    "false";

class FilesTest : public ConfigTest {
 protected:
  std::vector<std::string> said_of_tls(const std::string& keys) {
    return said_of("[broker]\nurl = \"mqtts://b\"\n" + keys, &Sections::broker);
  }
};

TEST_F(FilesTest, FileThatCannotBeRead_IsTold) {
  const std::string file = folder_.file("nothing.toml");
  const ConfigResult result = load_config(file);
  EXPECT_FALSE(result.ok());
  ASSERT_EQ(result.findings.size(), 1U);
  EXPECT_EQ(result.findings[0].file, file);
  EXPECT_EQ(result.findings[0].line, 0U);
  EXPECT_EQ(result.findings[0].text, "cannot read " + file + ": No such file or directory");
  EXPECT_EQ(load_config(folder_.path()).findings.at(0).text, "cannot read " + folder_.path() + ": it is a folder");
  EXPECT_THAT(
      said_of_text(std::string((1U << 20U) + 1, '\n')),
      ElementsAre("0:0: error: cannot read " + folder_.file("gateway.toml") + ": it has more than 1048576 bytes"));
}

TEST_F(FilesTest, LinesThatAreNoToml_AreAllTold) {
  // What the library says of each stands between.
  const auto told = [](const std::string& place) {
    return AllOf(StartsWith(place + ": error: this is no TOML ("), EndsWith(kRemedy));
  };
  EXPECT_THAT(said_of("[metrics]\nlisten = 127.0.0.1:9600\n[[command]]\nname = \"Speed\"\nverify = yes\nverify = no\n"),
              ElementsAre(told("2:12"), told("5:10"), told("6:11")));
}

TEST_F(FilesTest, LettersOfOtherLanguagesBesideQuotes_AreTold) {
  const auto told = [](const std::string& place, const std::string& letter) {
    return AllOf(StartsWith(place + ": error: this is no TOML ("), HasSubstr("saw '" + letter + "')"));
  };
  EXPECT_THAT(said_of_text("\xC2\xA1"
                           "a = 1\na.\xC3\xA4 = 1\n"),
              IsSupersetOf({told("1:1", "\xC2\xA1"), told("2:3", "\xC3\xA4")}));
}

TEST_F(FilesTest, KeySetTwice_IsTold) {
  EXPECT_THAT(
      said_of("[[command]]\nname = \"Speed\"\n  name = \"Level\"\nzz = 5\n"),
      ElementsAre("3:10: error: 'name' is set a second time: keep one of them",
                  "4:1: error: unknown key 'zz' in [[command]]; it takes name, min, max, every_ms, max_age_s and "
                  "verify"));
}

TEST_F(FilesTest, SectionThatIsThereTwice_IsTold) {
  EXPECT_THAT(said_of("[journal]\nfolder = \"x\"\n").front(),
              "1:1: error: [journal] is there already: put the two together; where there may be several, double "
              "brackets begin each");
}

TEST_F(FilesTest, ListThatIsNotClosed_IsToldOnce) {
  EXPECT_THAT(
      said_of_text("[[poll]]\nnames = [\"a\",\n\"b\"\nevery_ms = 5\ndeadband = 6\n"),
      ElementsAre("4:1: error: this is no TOML (array: expected comma or closing ']', saw 'e'): correct it here, "
                  "or above"));
}

TEST_F(FilesTest, TextWithoutItsClosingQuote_IsToldWhereItBegins) {
  const std::string remedy = " the text that begins here lacks its closing \": write it at the end of the text";
  EXPECT_THAT(said_of("[metrics]\nlisten = \"127.0.0.1:9600\n[[command]]\nname = \"\xC3\xA4\n"),
              ElementsAre("2:10: error:" + remedy, "4:8: error:" + remedy));
}

TEST_F(FilesTest, BytesThatAreNoUtf8_AreTold) {
  EXPECT_THAT(said_of_text("a = \"\xFF\"\n"), ElementsAre("0:0: error: the file is not UTF-8: save it as UTF-8"));
}

TEST_F(FilesTest, TextThatATerminalObeys_IsShownHarmless) {
  EXPECT_THAT(said_of("[metrics]\nlisten = \"\\u202E\"\n").front(),
              "2:10: error: [metrics] listen is '\\u{202e}': give an address and a port like \"127.0.0.1:9600\" or "
              "\"[::1]:9600\"; 0.0.0.0 is every network");
}

TEST_F(FilesTest, KeyOfManyParts_IsRefusedBeforeItIsRead) {
  std::string key = "a";
  for (int i = 0; i < 200000; ++i) key += ".a";
  EXPECT_THAT(said_of_text("x = \"\"\"\n\\\"...\n\"\"\" # ....................\n" + key + " = 1\n"),
              ElementsAre("4:1: error: the key has more than 16 parts: it is none of these"));
  EXPECT_THAT(said_of_text("[a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a]\n"),
              ElementsAre("1:1: error: the key has more than 16 parts: it is none of these"));
}

TEST_F(FilesTest, WhatStandsAroundThePassword_IsToldAsANote) {
  const auto said_of_password = [&](const std::string& text) {
    chmod(folder_.write("secret", text).c_str(), 0640);
    return said_of_tls("username = \"u\"\npassword_file = \"secret\"\n");
  };
  const auto note = [&](const std::string& what) {
    return "4:17: note: " + folder_.file("secret") + " " + what +
           ", which is sent with the password: if it is none of it, write the password alone (printf '%s\\n' PASSWORD "
           "> FILE)";
  };
  for (const char* text : {"secret", "secret\n", "secret\r\n", "se cret\n"}) {
    EXPECT_THAT(said_of_password(text), IsEmpty()) << text;
  }
  EXPECT_THAT(said_of_password("\xEF\xBB\xBFsecret\n"), ElementsAre(note("begins with a byte order mark")));
  EXPECT_THAT(said_of_password("secret\n\n"), ElementsAre(note("has more than one line")));
  EXPECT_THAT(said_of_password("user\r\nsecret"), ElementsAre(note("has more than one line")));
  EXPECT_THAT(said_of_password(" secret\n"), ElementsAre(note("begins with a blank")));
  EXPECT_THAT(said_of_password("secret\t\n"), ElementsAre(note("ends with a blank")));
}

TEST_F(FilesTest, TagsThatCannotBeRead_AreTold) {
  std::filesystem::create_directory(folder_.file("empty"));
  const auto said = [&](const std::string& keys) {
    return said_of("[controller]\nname = \"a\"\naddress = \"192.168.0.10\"\n" + keys, &Sections::controller);
  };
  const std::string driver = "driver = \"" PLC_TEST_GUARDED "\"\n";
  EXPECT_THAT(said("tags = \"nix\"\n" + driver),
              ElementsAre("4:8: error: cannot open the tag file or folder " + folder_.file("nix") +
                          ": No such file or directory; correct the path, or put the tag files there"));
  EXPECT_THAT(
      said("tags = [\"tags\",\n\"empty\"]\n" + driver),
      ElementsAre("5:1: error: the folder " + folder_.file("empty") +
                  " has no PLCC0A8000A_0.csv: give the controller's tag file this name (its address in "
                  "hexadecimal, its area), or name the file itself; correct the path, or put the tag files there"));
  EXPECT_THAT(said("tags = \"tags/PLCC0A8000A_0.csv\"\n" + driver), IsEmpty());
}

TEST_F(FilesTest, DriverThatCannotBeLoaded_IsTold) {
  const std::string none = folder_.file("./none.so");
  EXPECT_THAT(
      said_of("[controller]\nname = \"a\"\naddress = \"192.168.0.10\"\ntags = \"tags\"\ndriver = \"./none.so\"\n",
              &Sections::controller),
      ElementsAre("5:10: error: cannot load the driver library: cannot read " + none +
                  ": No such file or directory; driver is \"guarded\", \"contract\" or the path of a library"));
}

TEST_F(FilesTest, ContractBuild_IsRefusedUnlessItsValuesAreAccepted) {
  const std::string section =
      "[controller]\nname = \"a\"\naddress = \"192.168.0.10\"\ntags = \"tags\"\ndriver = "
      "\"" PLC_TEST_CONTRACT "\"\n";
  const std::string words =
      "this is not the guarded build of the driver: it takes any reply for an answer, so that wrong values and writes "
      "can pass for right ones; ";
  const std::string refused = "5:10: error: " + words + "set driver = \"guarded\", or set accept_unguarded = true";
  EXPECT_THAT(said_of(section, &Sections::controller), ElementsAre(refused));
  EXPECT_THAT(said_of(section + "accept_unguarded = false\n", &Sections::controller), ElementsAre(refused));
  EXPECT_THAT(said_of(section + "accept_unguarded = true\n", &Sections::controller),
              ElementsAre("5:10: note: " + words + "values are published as unguarded"));
}

TEST_F(FilesTest, AddressThatNobodyKnows_IsANoteAndNamesAreLookedUpAllTheSame) {
  const std::string host(64, 'a');  // longer than a part of a name can be: nobody is asked for it
  const std::string start =
      "[controller]\nname = \"a\"\naddress = \"" + host + "\"\ndriver = \"" PLC_TEST_GUARDED "\"\n";
  Sections sections;
  sections.controller = start + "tags = \"tags/PLCC0A8000A_0.csv\"\n";
  const ConfigResult result = load(sections);
  ASSERT_EQ(result.findings.size(), 1U);
  EXPECT_FALSE(result.findings[0].is_error);
  EXPECT_THAT(result.findings[0].text,
              StartsWith("'" + host + "' is not an address, and this machine knows no host of that name"));
  EXPECT_EQ(result.config.variables.size(), 1U);
  sections.controller = start + "tags = \"tags\"\n";
  const ConfigResult folder = load(sections);
  EXPECT_TRUE(folder.ok());
  EXPECT_EQ(folder.config.variables.size(), 1U);
  EXPECT_EQ(folder.config.tag_address, "192.168.0.10");
  EXPECT_EQ(folder.config.controller.address, host);
  // Of several controllers nobody knows which one is meant.
  folder_.write("tags/PLCC0A8000B_0.csv", plc_gateway_test::tag_line("Speed", "INT"));
  EXPECT_FALSE(load(sections).ok());
}

TEST_F(FilesTest, PasswordAndCertificates_MustBeThereAndWhatTheyAreFor) {
  folder_.write("empty", " \n");
  folder_.write("text", "text");
  folder_.write("cert", "-----BEGIN CERTIFICATE-----");
  folder_.write("locked", "-----BEGIN ENCRYPTED PRIVATE KEY-----");
  EXPECT_THAT(said_of_tls("username = \"u\"\npassword_file = \"nix\"\n"),
              ElementsAre("4:17: error: cannot read " + folder_.file("nix") +
                          ": No such file or directory; correct the path, or let the gateway's user read it"));
  EXPECT_THAT(said_of_tls("username = \"u\"\npassword_file = \"empty\"\n"),
              ElementsAre("4:17: error: " + folder_.file("empty") + " is empty: write into it what it is for"));
  EXPECT_THAT(said_of_tls("ca_file = \"text\"\n"),
              ElementsAre("3:11: error: " + folder_.file("text") +
                          " holds no certificate in PEM form: name a file with -----BEGIN CERTIFICATE-----"));
  EXPECT_THAT(said_of_tls("cert_file = \"cert\"\nkey_file = \"text\"\n"),
              ElementsAre("4:12: error: " + folder_.file("text") +
                          " holds no private key in PEM form: name a file with -----BEGIN PRIVATE KEY-----"));
  EXPECT_THAT(said_of_tls("cert_file = \"cert\"\nkey_file = \"locked\"\n"),
              ElementsAre("4:12: error: the key in " + folder_.file("locked") +
                          " has a passphrase, and nobody is there to type it: store it without one"));
}

TEST_F(FilesTest, SecretsThatEverybodyCanRead_AreNoted) {
  const std::string path = folder_.write("password", "secret");
  const std::string keys = "username = \"u\"\npassword_file = \"password\"\n";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_THAT(said_of_tls(keys), ElementsAre("4:17: note: everybody on this machine can read the password in " + path +
                                             ": chmod 640 " + path));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_THAT(said_of_tls(keys), IsEmpty());
}

TEST_F(FilesTest, JournalFolder_MayBeMissingItself) {
  const auto said = [&](const std::string& path) {
    return said_of("[journal]\nfolder = \"" + path + "\"\n", &Sections::journal);
  };
  const std::string made =
      " yet: the service's unit makes it under /var/lib/plc-gateway, else make it before the "
      "gateway runs";
  EXPECT_THAT(said("new/"), ElementsAre("2:10: note: there is no folder " + folder_.file("new/") + made));
  EXPECT_THAT(said("new/new"), ElementsAre("2:10: error: cannot open the folder " + folder_.file("new/new") +
                                           ": No such file or directory; correct the path, or make the folder"));
  folder_.write("file", "");
  EXPECT_THAT(said("file"),
              ElementsAre("2:10: error: " + folder_.file("file") + " is not a folder: name one, or remove the file"));
}

TEST_F(FilesTest, JournalThatCannotBeWritten_IsToldWithoutMakingAnything) {
  const auto said = [&](const std::string& path) {
    return said_of("[journal]\nfolder = \"" + path + "\"\n", &Sections::journal);
  };
  for (const std::string folder : {"/proc", "/sys"}) {
    EXPECT_THAT(said(folder), ElementsAre("2:10: error: " + folder +
                                          " is the system's own and takes no files: name a folder on a disk"));
  }
  EXPECT_THAT(said("journal"), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(folder_.file("journal")));
}

TEST_F(FilesTest, JournalFolderOfAnotherUser_IsTold) {
  constexpr uid_t kNobody = 65534;
  const std::string folder = folder_.file("journal");
  const bool is_root = getuid() == 0;
  // access() asks for the real user, so that root can ask as another one and still read the other files.
  ASSERT_EQ(is_root ? setreuid(kNobody, static_cast<uid_t>(-1)) : chmod(folder.c_str(), 0500), 0);
  const std::vector<std::string> lines = said_of("[journal]\nfolder = \"journal\"\n", &Sections::journal);
  ASSERT_EQ(is_root ? setreuid(0, static_cast<uid_t>(-1)) : chmod(folder.c_str(), 0700), 0);
  EXPECT_THAT(lines, testing::Contains("2:10: error: cannot write in the folder " + folder +
                                       ": Permission denied; let the gateway's user write there, or name another "
                                       "folder"));
}

TEST_F(FilesTest, ShortenedAddress_IsAnError) {
  EXPECT_THAT(said_of("[controller]\nname = \"a\"\naddress = \"127.0.0\"\ntags = \"tags\"\n"
                      "driver = \"" PLC_TEST_GUARDED "\"\n",
                      &Sections::controller),
              ElementsAre("3:11: error: '127.0.0' is not an address: an IPv4 address has four numbers up to 255; give "
                          "one like 192.168.0.10"));
}

}  // namespace
}  // namespace plc_gateway_test
