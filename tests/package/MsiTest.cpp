// The Windows installer as a Windows user meets it, under Wine in a prefix of its own made anew:
// msiexec installs it silently without an administrator; the exe and its notices are in the
// user's programs folder, the two Start-menu shortcuts start it (the button bounces; the about
// card shows), the installed programs list has its entry; msiexec removes it again and leaves
// no file and no registry key or value of it behind.
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Bounce.h"
#include "Servers.h"

namespace {

using namespace support;
namespace fs = std::filesystem;

const std::string kMsi = POCKLEWIT_MSI;
const std::string kExe = POCKLEWIT_EXE;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The one path matching `pattern`, or "".
std::string Only(const std::string& pattern) {
  glob_t g{};
  std::string path;
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1) path = g.gl_pathv[0];
  globfree(&g);
  return path;
}

// Every file and directory under `dir`.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
  return names;
}

// A Wine registry file (system.reg, user.reg) as key -> its value lines.
using Registry = std::map<std::string, std::vector<std::string>>;
Registry ReadRegistry(const std::string& path) {
  Registry keys;
  std::ifstream in(path);
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      key = line.substr(0, line.find(']') + 1);
      keys[key];
    } else if (!key.empty() && line.starts_with("\"")) {
      keys[key].push_back(line);
    }
  }
  return keys;
}

// Both of the prefix's registry files, their keys marked with the hive.
Registry ReadRegistries(const std::string& prefix) {
  Registry all;
  for (const char* hive : {"system", "user"})
    for (auto& [key, values] : ReadRegistry(prefix + "/" + hive + ".reg"))
      all[std::string(hive) + " " + key] = values;
  return all;
}

// The value `name` of a key's lines, unquoted, or "".
std::string Value(const std::vector<std::string>& lines, const std::string& name) {
  std::string head = "\"" + name + "\"=\"";
  for (const auto& line : lines)
    if (line.starts_with(head)) return line.substr(head.size(), line.size() - head.size() - 1);
  return "";
}

// A Windows path of the prefix (C:\\users\\..., its backslashes doubled where the registry
// writes it) as a Unix one.
std::string UnixPath(const std::string& prefix, std::string path) {
  if (!path.starts_with("C:\\")) return "";
  std::string unix = prefix + "/drive_c/";
  for (std::size_t i = path.starts_with("C:\\\\") ? 4 : 3; i < path.size(); ++i) {
    if (path[i] == '\\') {
      unix += '/';
      if (i + 1 < path.size() && path[i + 1] == '\\') ++i;
    } else {
      unix += path[i];
    }
  }
  return unix;
}

// What a shell link (.lnk) starts: its target's local path and its arguments. The layout is
// Microsoft's [MS-SHLLINK]: a 76-byte header with the flags at 20, the item list, the link
// information (whose local base path is the target), then the counted strings in their order.
struct Shortcut {
  std::string target, arguments;
};
Shortcut ReadShortcut(const std::string& lnk) {
  auto u16 = [&](std::size_t at) {
    return at + 2 <= lnk.size() ? std::uint8_t(lnk[at]) | std::uint8_t(lnk[at + 1]) << 8 : 0u;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  Shortcut link;
  if (lnk.size() < 76 || u32(0) != 76) return link;
  const unsigned flags = u32(20);
  std::size_t at = 76;
  if (flags & 0x1) at += 2 + u16(at);  // HasLinkTargetIDList
  if (flags & 0x2) {                   // HasLinkInfo
    std::size_t base = at + u32(at + 16);
    while (base < lnk.size() && lnk[base]) link.target += lnk[base++];
    at += u32(at);
  }
  // Name, relative path, working directory, arguments, icon: each present by its flag.
  const bool unicode = flags & 0x80;
  for (unsigned bit : {0x4u, 0x8u, 0x10u, 0x20u}) {
    if (!(flags & bit)) continue;
    std::size_t chars = u16(at);
    std::string text;
    for (std::size_t i = 0; i < chars; ++i)
      text += char(unicode ? u16(at + 2 + 2 * i) : lnk[at + 2 + i]);
    at += 2 + chars * (unicode ? 2 : 1);
    if (bit == 0x20) link.arguments = text.c_str();  // Wine counts a terminating NUL in
  }
  return link;
}

// A product code as Windows Installer writes it in its keys: the first three groups reversed,
// the last two's bytes each with its two digits swapped.
std::string Packed(const std::string& guid) {
  auto reversed = [&](int from, int length) {
    std::string group = guid.substr(from, length);
    return std::string(group.rbegin(), group.rend());
  };
  std::string packed = reversed(1, 8) + reversed(10, 4) + reversed(15, 4);
  std::string rest = guid.substr(20, 4) + guid.substr(25, 12);
  for (std::size_t i = 0; i < rest.size(); i += 2) packed += {rest[i + 1], rest[i]};
  return packed;
}

class Msi : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kMsi.c_str(), R_OK) != 0) GTEST_SKIP() << kMsi << " is missing (make windows-msi)";
    // A fresh prefix of its own: what was there before the install is Wine's.
    prefix_ = POCKLEWIT_MSI_PREFIX;
    setenv("POCKLEWIT_WINEPREFIX", prefix_.c_str(), 1);
    RunTool({"sh", "-c", "WINEPREFIX='" + prefix_ + "' wineserver -k"}, 10000);
    fs::remove_all(prefix_);
    std::string why = PrepareWine();
    if (!why.empty()) GTEST_SKIP() << why;
    // Shortcuts stay in the prefix: no menu entries on this machine's desktop.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
  }

  // msiexec's `action` on the installer, silently; its exit code.
  std::optional<int> Msiexec(const char* action) {
    auto code = RunTool({"wine", "msiexec", action, kMsi, "/qn"}, 120000);
    RunTool({"wineserver", "-w"}, 60000);
    return code;
  }

  // Starts the shortcut's target with its arguments, as Explorer does.
  void StartShortcut(Session& s, const std::string& lnk, const std::vector<std::string>& args) {
    ASSERT_FALSE(lnk.empty()) << "no such shortcut";
    Shortcut link = ReadShortcut(Slurp(lnk));
    ASSERT_EQ(UnixPath(prefix_, link.target), installed_exe_) << lnk << " leads to " << link.target;
    std::vector<std::string> argv = {"wine", link.target};
    std::istringstream words(link.arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    ASSERT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()), args) << lnk;
    s.Run({.argv = argv});
  }

  std::string prefix_;
  std::string installed_exe_;
};

TEST_F(Msi, InstallsPerUserStartsFromItsShortcutsAndUninstallsWithoutATrace) {
  const std::set<std::string> files_before = Tree(prefix_ + "/drive_c");
  const Registry registry_before = ReadRegistries(prefix_);

  ASSERT_EQ(Msiexec("/i"), 0);
  std::string dir = Only(prefix_ + "/drive_c/users/*/AppData/Local/Programs/Pocklewit");
  ASSERT_FALSE(dir.empty()) << "nothing in the user's programs folder";
  installed_exe_ = dir + "/Pocklewit.exe";
  EXPECT_EQ(Slurp(dir + "/Pocklewit.exe"), Slurp(kExe)) << "the installed exe is not the build's";
  for (const char* text : {"README.txt", "LICENSE.txt", "COPYRIGHT.txt"})
    EXPECT_TRUE(fs::exists(dir + "/" + text)) << text;
  std::string menu =
      prefix_ + "/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/";
  std::string play = Only(menu + "Pocklewit.lnk"), about = Only(menu + "About Pocklewit.lnk");

  // The installed programs list: name, version, publisher, and the icon the installer keeps.
  const Registry registry = ReadRegistries(prefix_);
  std::string product;
  for (const auto& [key, values] : registry)
    if (key.find("\\\\CurrentVersion\\\\Uninstall\\\\{") != std::string::npos &&
        Value(values, "DisplayName") == "Pocklewit") {
      product = key.substr(key.rfind('{'), 38);
      EXPECT_EQ(Value(values, "DisplayVersion"), PROJECT_MSI_VERSION);
      EXPECT_EQ(Value(values, "Publisher"), "The Pocklewit developers");
    }
  ASSERT_FALSE(product.empty()) << "no entry in the installed programs list";
  const std::string packed = Packed(product);
  EXPECT_TRUE(std::any_of(registry.begin(), registry.end(),
                          [&](const auto& k) { return k.first.find(packed) != std::string::npos; }))
      << "the installer's own keys do not name " << packed;
  std::string icon;
  for (const auto& [key, values] : registry)
    if (Value(values, "ProductName") == "Pocklewit") icon = Value(values, "ProductIcon");
  EXPECT_EQ(Slurp(UnixPath(prefix_, icon)), Slurp(POCKLEWIT_ICON)) << "product icon " << icon;

  {
    // A small screen, so that the button turns often.
    const int w = 200, h = 150;
    Session s;
    ASSERT_TRUE(s.Start(w, h, Wm::kNone));
    ASSERT_NO_FATAL_FAILURE(StartShortcut(s, play, {}));
    ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
    std::vector<Sample> run = Track(s.dpy(), s.window(), 3000);
    ExpectBounce(run, &Sample::x, w, 50, "left");
    ExpectBounce(run, &Sample::y, h, 50, "top");
    ASSERT_TRUE(s.WaitInside(0));
    s.PressAtCentre(1);
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
    s.Button(1, false);
    EXPECT_EQ(s.program().WaitExit(10000), 0);
  }
  {
    Session s;
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    ASSERT_NO_FATAL_FAILURE(StartShortcut(s, about, {"/c"}));
    ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
    EXPECT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
    Rect r = s.Place();
    s.MoveTo(r.x + 125, r.y + 100);
    s.Button(1, true);
    s.Button(1, false);
    EXPECT_EQ(s.program().WaitExit(10000), 0);
  }
  StopWine();

  ASSERT_EQ(Msiexec("/x"), 0);
  // Windows Installer keeps its own caches' folders, empty once we are gone; nothing else stays,
  // nor anything that names Pocklewit or its product code in the registry, plain or packed.
  for (const auto& f : Tree(prefix_ + "/drive_c")) {
    if (files_before.count(f)) continue;
    EXPECT_TRUE(fs::path(f).filename() == "Installer" && fs::is_empty(f)) << "left behind: " << f;
  }
  for (const auto& [key, values] : ReadRegistries(prefix_)) {
    std::string all = key;
    for (const auto& v : values) all += "\n" + v;
    for (const std::string& mark : {std::string("Pocklewit"), product, packed})
      EXPECT_EQ(all.find(mark), std::string::npos) << "left behind: " << key;
    if (!registry_before.count(key)) {
      EXPECT_NE(key.find("Installer"), std::string::npos) << "new key left behind: " << key;
      EXPECT_TRUE(values.empty()) << "new key with values left behind: " << key;
    }
  }
}

}  // namespace

// Skipped (77) where there is no Xvfb or no Wine to run it on.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && (!support::Installed("Xvfb") || !support::Installed("wine"))) {
    std::printf("Skipped: Xvfb or wine is not installed\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
