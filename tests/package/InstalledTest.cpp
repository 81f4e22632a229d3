// The program as the Debian package installs it, unpacked into a scratch root: the menu entry
// and its about action start the installed program, which runs as it does from the build tree.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Servers.h"

namespace {

using namespace support;

const std::string kRoot = PACKAGE_ROOT;

// The Exec line of a group of the installed desktop entry, as words.
std::vector<std::string> Exec(const std::string& group) {
  std::ifstream in(kRoot + "/usr/share/applications/pocklewit.desktop");
  std::vector<std::string> words;
  bool in_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) in_group = line == "[" + group + "]";
    if (in_group && line.starts_with("Exec=")) {
      std::istringstream split(line.substr(5));
      for (std::string w; split >> w;) words.push_back(w);
    }
  }
  return words;
}

// Where a command of the entry leads once installed: an absolute path inside the root, or the
// first match on the PATH a Debian desktop gives it (/usr/games is on it), inside the root.
std::string Resolve(const std::string& command) {
  if (command.starts_with("/")) return kRoot + command;
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/games", "/usr/games"})
    if (access((kRoot + dir + "/" + command).c_str(), X_OK) == 0)
      return kRoot + dir + "/" + command;
  return "";
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access((kRoot + "/usr/games/pocklewit").c_str(), X_OK), 0)
        << "no installed program under " << kRoot << " (the package_build test makes it)";
  }

  // Starts the entry's command on a new screen.
  void Start(const std::string& group) {
    auto argv = Exec(group);
    ASSERT_FALSE(argv.empty()) << "no Exec in [" << group << "]";
    std::string program = Resolve(argv[0]);
    ASSERT_EQ(program, kRoot + "/usr/games/pocklewit")
        << "[" << group << "] Exec=" << argv[0] << " does not lead to the installed program";
    argv[0] = program;
    ASSERT_TRUE(s_.Start(640, 480, Wm::kNone));
    s_.Run({.argv = argv});
  }

  Session s_;
};

TEST_F(Installed, AboutActionShowsTheCardWhichAClickEnds) {
  Start("Desktop Action about");
  ASSERT_NE(s_.Find(250, 200), 0u) << s_.Missing();
  Rect r = s_.Place();
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 107);
  EXPECT_TRUE(s_.Shows(LoadBmp("AboutCard.bmp")));
  s_.MoveTo(r.x + 125, r.y + 100);
  s_.Button(1, true);
  s_.Button(1, false);
  EXPECT_EQ(s_.program().WaitExit(3000), 0);
}

TEST_F(Installed, MenuEntryStartsTheButtonWhichEndsASecondAfterItIsCaught) {
  Start("Desktop Entry");
  ASSERT_NE(s_.Find(50, 50), 0u) << s_.Missing();
  ASSERT_TRUE(s_.WaitInside(0));
  EXPECT_TRUE(s_.Shows(LoadBmp("ButtonUp.bmp")));
  s_.PressAtCentre(1);
  EXPECT_TRUE(s_.Shows(LoadBmp("ButtonDown.bmp")));
  s_.Button(1, false);
  auto released = Clock::now();
  EXPECT_EQ(s_.program().WaitExit(3000), 0);
  EXPECT_GE(Clock::now() - released, milliseconds(900));
}

}  // namespace

// Skipped (77) where there is no Xvfb to run them on.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !support::Installed("Xvfb")) {
    std::printf("Skipped: Xvfb is not installed\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
