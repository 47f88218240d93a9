// Samba and redat in agreement: a real smbd serves a temporary directory on
// a loopback port, smbclient sets and reads the attributes Samba sees, and
// redat changes them in between.  The hex text at the start of the value,
// all that Wine reads, must hold the same bits as Samba reports.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"
#include "tests/host_view_support.h"

namespace {

using e2e::RunResult;
using e2e::TempTree;
using host_view::shown;

std::string find_program(const char* name) {
  for (const char* directory : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string path = std::string(directory) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  pclose(pipe);
  return output;
}

// An smbd of its own with one share, "share", on a temporary directory.
class SambaShare : public testing::Test {
 protected:
  void SetUp() override {
    std::string smbd = find_program("smbd");
    smbclient_ = find_program("smbclient");
    if (smbd.empty() || smbclient_.empty()) GTEST_SKIP() << "smbd or smbclient is not installed (Debian packages samba, smbclient)";
    for (const char* sub : {"run", "lock", "state", "cache", "private", "ncalrpc"}) state_.dir(sub);
    port_ = free_loopback_port();
    ASSERT_GT(port_, 0);
    config_ = state_.path("smb.conf");
    std::ofstream conf(config_);
    conf << "[global]\n  server role = standalone server\n  map to guest = Bad User\n"
         << "  smb ports = " << port_ << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
         << "  pid directory = " << state_.path("run") << "\n  lock directory = " << state_.path("lock") << "\n"
         << "  state directory = " << state_.path("state") << "\n  cache directory = " << state_.path("cache") << "\n"
         << "  private dir = " << state_.path("private") << "\n  ncalrpc dir = " << state_.path("ncalrpc") << "\n"
         << "  log file = " << state_.path("log") << "\n  load printers = no\n  printing = bsd\n"
         << "  printcap name = /dev/null\n  disable spoolss = yes\n  store dos attributes = yes\n"
         << "[share]\n  path = " << share_.root() << "\n  read only = no\n  guest ok = yes\n"
         << "  force user = " << (getenv("USER") != nullptr && !e2e::running_as_root() ? getenv("USER") : "root")
         << "\n";
    conf.close();
    // The child's freopen would write the runner's buffered output again.
    fflush(nullptr);
    server_ = fork();
    if (server_ == 0) {
      // smbd signals its whole process group when it ends: a group of its own.
      setsid();
      std::string log = state_.path("stdout");
      freopen(log.c_str(), "w", stdout);
      dup2(1, 2);
      execl(smbd.c_str(), "smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", config_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(server_, 0);
    for (int waited = 0; waited < 100; ++waited) {
      if (accepts_connections(port_)) return;
      int status;
      if (waitpid(server_, &status, WNOHANG) == server_) {
        server_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream log(state_.path("stdout"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    GTEST_SKIP() << "smbd could not start here: " << text.substr(text.size() > 600 ? text.size() - 600 : 0);
  }

  void TearDown() override {
    if (server_ > 0) {
      kill(-server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  std::string smbclient(const std::string& commands) {
    return output_of(smbclient_ + " //127.0.0.1/share -p " + std::to_string(port_) + " -N -s '" + config_ +
                     "' -c '" + commands + "'");
  }

  // The letters Samba reports for a file ("HS", "A"; "N" for none).
  std::string samba_attributes(const std::string& name) {
    std::string info = smbclient("allinfo " + name);
    size_t at = info.find("attributes: ");
    if (at == std::string::npos) return "(no attributes in: " + info + ")";
    at += 12;
    return info.substr(at, info.find(' ', at) - at);
  }

  // The bits of the hex text at the start of the value, as Wine reads them.
  std::optional<unsigned> text_bits(const std::string& name) {
    std::optional<std::string> value = share_.xattr(name, "user.DOSATTRIB");
    if (!value || value->compare(0, 2, "0x") != 0) return std::nullopt;
    return static_cast<unsigned>(std::stoul(value->substr(2, value->find('\0') - 2), nullptr, 16));
  }

  RunResult redat(const std::vector<std::string>& args) { return e2e::run_redat(share_.root(), args); }

  TempTree state_;
  TempTree share_{"rdXXXXXX"};
  std::string config_;
  std::string smbclient_;
  int port_ = -1;
  pid_t server_ = -1;
};

TEST_F(SambaShare, SambaAndTheHexTextAgreeAfterRedatChanges) {
  struct Case {
    const char* file;
    const char* samba_sets;  // setmode argument before redat runs, or null
    const char* redat_switch;
    const char* samba_sees;
    unsigned text;
  };
  const Case cases[] = {
      // Samba writes its binary form with an empty text; redat fills it in.
      {"hidden.txt", "+h", "/A:+S", "HS", 0x06},
      {"system.txt", "+sh", "/A:-H", "S", 0x04},
      {"archive.txt", "+a", "/A:+R", "RA", 0x21},
      // Samba never wrote here: redat writes plain hex text with its NUL.
      {"plain.txt", nullptr, "/A:+H", "H", 0x02},
      {"plainsa.txt", nullptr, "/A:+S+A", "SA", 0x24},
  };
  for (const Case& c : cases) {
    share_.file(c.file, "x");
    if (c.samba_sets != nullptr) {
      std::string said = smbclient(std::string("setmode ") + c.file + " " + c.samba_sets);
      std::optional<std::string> value = share_.xattr(c.file, "user.DOSATTRIB");
      ASSERT_TRUE(value.has_value()) << c.file << ": Samba wrote no value: " << said;
    }
    RunResult run = redat({c.file, c.redat_switch});
    EXPECT_EQ(run.exit_code, 0) << c.file << "\n" << run.out << run.err;
    EXPECT_EQ(samba_attributes(c.file), c.samba_sees) << c.file << " " << shown(share_.xattr(c.file, "user.DOSATTRIB"));
    EXPECT_EQ(text_bits(c.file), std::optional<unsigned>(c.text)) << c.file << " " << shown(share_.xattr(c.file, "user.DOSATTRIB"));
  }
}

}  // namespace
