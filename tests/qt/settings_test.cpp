// The settings file: names with spaces kept as written, the launch counter, the remembered
// files up to the first short value, and the rewrite at exit; hostile files: counters at the
// int bounds, huge numbers of sections, values with line breaks, addresses that are not one.
#include "ui/qt/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <climits>
#include <fstream>
#include <sstream>

#include "ui/qt/ini_file.h"

namespace kelo {
namespace {

// Tests the settings through real files: a test writes the text, builds Settings on that path,
// acts on it, and checks the getters or reads the file again. Read returns the raw text, for
// checks on layout, while a new IniFile or Settings shows what a later run would load. Each test
// has a temporary directory of its own, so nothing passes from one to the next.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsFile, KeysOfTheSectionsAreWrittenAsNamed) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  // The unnamed stream is destroyed at the end of this statement, which closes the file before
  // Settings loads it.
  std::ofstream(path) << "[Local Info]\nState=41\n[File History]\nFile0=A/B: /v/a.264\n"
                         "File1=RTP: /v/b.rtp\nFile2=x\nFile3=A/B: /v/d.264\n";
  Settings settings(path);
  settings.CountLaunch();
  // The getter gives the count as it was stored, 41, while the file already holds 42 for the next
  // launch.
  EXPECT_EQ(settings.launchCount(), 41);
  // Reading ends at File2, whose value is too short, so File3 is left out although it is well
  // formed.
  EXPECT_EQ(settings.RecentFiles(), (std::vector<std::string>{"A/B: /v/a.264", "RTP: /v/b.rtp"}));
  const std::string text = Read(path);
  EXPECT_NE(text.find("[Local Info]\nState=42\nFirstTime=1\n"), std::string::npos) << text;
  settings.SaveRecentFiles({"A/B: /v/c.264"});
  // Read from disk again, so the check does not rest on what settings holds in memory. Saving one
  // name must also remove the old File1 and File3; the default "gone" shows that the key is
  // absent.
  IniFile written(path);
  EXPECT_EQ(written.Get("File History", "File0"), "A/B: /v/c.264");
  EXPECT_EQ(written.Get("File History", "File1", "gone"), "gone");
  EXPECT_EQ(written.Get("File History", "File3", "gone"), "gone");
}

TEST(SettingsFile, MissingFileStartsTheCounterAtZero) {
  QTemporaryDir dir;
  Settings settings(dir.filePath("new.ini").toStdString());
  settings.CountLaunch();
  EXPECT_EQ(settings.launchCount(), 0);
  EXPECT_TRUE(settings.RecentFiles().empty());
  // A missing file is no error: CountLaunch creates it with the count for the next launch.
  EXPECT_EQ(IniFile(settings.path()).Get("Local Info", "State"), "1");
  EXPECT_TRUE(settings.webPage().empty());
}

// The stored and written counts are text, because some cases do not fit an int or are not numbers.
struct CounterCase {
  const char* stored;
  int read;
  const char* written;
};

class LaunchCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(LaunchCounter, ReadsWithinTheIntRange) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  std::ofstream(path) << "[Local Info]\nState=" << GetParam().stored << "\n";
  Settings settings(path);
  settings.CountLaunch();
  EXPECT_EQ(settings.launchCount(), GetParam().read);
  EXPECT_EQ(IniFile(path).Get("Local Info", "State"), GetParam().written);
}

// The count stops at the upper bound: 2147483647 is written back unchanged, since one more would
// overflow. A value above the bound, a negative one, trailing letters and an empty value all read
// as 0, so 1 is written.
INSTANTIATE_TEST_SUITE_P(SettingsFile, LaunchCounter,
                         ::testing::Values(CounterCase{"2147483647", INT_MAX, "2147483647"},
                                           CounterCase{"2147483646", INT_MAX - 1, "2147483647"},
                                           CounterCase{"2147483648", 0, "1"},
                                           CounterCase{"-3", 0, "1"}, CounterCase{"12x", 0, "1"},
                                           CounterCase{"", 0, "1"}));

TEST(SettingsFile, ManySectionsLoadAndAreFoundQuickly) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  {
    std::ofstream out(path);
    // A loader that compared each new section with all earlier ones would need about 11 billion
    // comparisons here (150000 squared, halved).
    for (int i = 0; i < 150000; ++i) out << "[S" << i << "]\nk=" << i << "\n";
    out << "[File History]\nFile0=A/B: /v/a.264\n";
  }
  Settings settings(path);
  // The section looked up was written last, behind all the others.
  EXPECT_EQ(settings.RecentFiles(), (std::vector<std::string>{"A/B: /v/a.264"}));
  EXPECT_EQ(settings.Get("S149999", "k"), "149999");
}

TEST(SettingsFile, OverlongLinesAndBytesBeyondTheBoundAreNotRead) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  {
    std::ofstream out(path);
    out << "[Local Info]\nState=" << std::string(IniFile::kMaxLineLength, '7') << "\n";
    // The padding alone is as long as the bound on the file, so the section Late lies wholly
    // beyond it.
    out << "[Pad]\n" << std::string(IniFile::kMaxFileBytes, ';') << "\n[Late]\nk=v\n";
  }
  const IniFile ini(path);
  EXPECT_EQ(ini.Get("Local Info", "State", "none"), "none");
  EXPECT_EQ(ini.Get("Late", "k", "none"), "none");
}

TEST(SettingsFile, PathsWithLineBreaksAreNotStored) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  Settings settings(path);
  // A line break would end the value, and the rest would be read back as a section Evil with a
  // State of its own. A lone carriage return is refused too.
  EXPECT_FALSE(settings.StoreRecentFile(0, "A/B: /v/a\n[Evil]\nState=7.264"));
  EXPECT_FALSE(settings.StoreRecentFile(0, "A/B: /v/a\r.264"));
  EXPECT_TRUE(settings.StoreRecentFile(0, "A/B: /v/b.264"));
  // The refused name does not keep the next one from being saved, and b.264, stored above, is gone
  // afterwards.
  settings.SaveRecentFiles({"A/B: /v/x\ny.264", "A/B: /v/c.264"});
  const std::string text = Read(path);
  EXPECT_EQ(text.find("Evil"), std::string::npos) << text;
  EXPECT_EQ(Settings(path).RecentFiles(), (std::vector<std::string>{"A/B: /v/c.264"}));
  // The first equals sign ends the key, so this line would read back as key "a" with the value
  // "b=1".
  EXPECT_FALSE(settings.Set("Window", "a=b", "1"));
}

struct AddressCase {
  const char* text;
  bool web;
  bool mail;
};

class ProductAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProductAddress, OnlyWebUrlsAndMailAddressesAreOpened) {
  EXPECT_EQ(IsWebAddress(GetParam().text), GetParam().web);
  EXPECT_EQ(IsMailAddress(GetParam().text), GetParam().mail);
}

// The refused web addresses have another scheme, no scheme, an empty host or a space. The refused
// mail addresses have two @ signs, nothing before the @, no dot in the domain, or a query that
// could add fields to the message.
INSTANTIATE_TEST_SUITE_P(SettingsFile, ProductAddress,
                         ::testing::Values(AddressCase{"https://example.org/kelo", true, false},
                                           AddressCase{"http://example.org", true, false},
                                           AddressCase{"file:///etc/passwd", false, false},
                                           AddressCase{"/usr/bin/xterm", false, false},
                                           AddressCase{"javascript:alert(1)", false, false},
                                           AddressCase{"https:///x", false, false},
                                           AddressCase{"https://a b", false, false},
                                           AddressCase{"support@example.org", false, true},
                                           AddressCase{"a@b@example.org", false, false},
                                           AddressCase{"support@example.org?attach=/etc/passwd",
                                                       false, false},
                                           AddressCase{"@example.org", false, false},
                                           AddressCase{"support@localhost", false, false},
                                           AddressCase{"", false, false}));

TEST(SettingsFile, InvalidProductAddressesReadAsNotConfigured) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  std::ofstream(path) << "[Product Info]\nWebPage=file:///bin/sh\nSupportMail=x@y.org?cc=z\n";
  Settings settings(path);
  // An address that fails its check reads as empty, just as in a missing file, so a caller has one
  // case to handle.
  EXPECT_TRUE(settings.webPage().empty());
  EXPECT_TRUE(settings.supportMail().empty());
}

}  // namespace
}  // namespace kelo
