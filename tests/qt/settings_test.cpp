// The settings file: names with spaces kept as written, the launch counter, the remembered
// files up to the first short value, and the rewrite at exit.
#include "ui/qt/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "ui/qt/ini_file.h"

namespace kelo {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsFile, KeysOfTheSectionsAreWrittenAsNamed) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("h264kelo.ini").toStdString();
  std::ofstream(path) << "[Local Info]\nState=41\n[File History]\nFile0=A/B: /v/a.264\n"
                         "File1=RTP: /v/b.rtp\nFile2=x\nFile3=A/B: /v/d.264\n";
  Settings settings(path);
  settings.CountLaunch();
  EXPECT_EQ(settings.launchCount(), 41);
  EXPECT_EQ(settings.RecentFiles(), (std::vector<std::string>{"A/B: /v/a.264", "RTP: /v/b.rtp"}));
  const std::string text = Read(path);
  EXPECT_NE(text.find("[Local Info]\nState=42\nFirstTime=1\n"), std::string::npos) << text;
  settings.SaveRecentFiles({"A/B: /v/c.264"});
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
  EXPECT_EQ(IniFile(settings.path()).Get("Local Info", "State"), "1");
  EXPECT_TRUE(settings.webPage().empty());
}

}  // namespace
}  // namespace kelo
