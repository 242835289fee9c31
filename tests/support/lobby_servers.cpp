/*
 * Runs a server program as a child process for the length of a test. Each start function first
 * gets a temporary folder and a free port, writes a configuration naming both, then launches the
 * program and polls the port until a connection succeeds. The process id, ready flag, port and
 * folder are the state these steps share. Stopping reaps the child, and the folder is removed only
 * after that.
 */
#include "tests/support/lobby_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "quarn/platform/sockets.h"

namespace {
using Clock = std::chrono::steady_clock;

// Calls mkdir on each prefix that ends at a slash or at the end: "/tmp/a" gives "/tmp", then
// "/tmp/a". Starting at 1 keeps a leading slash from giving an empty prefix. Results are ignored,
// so folders that exist already do no harm.
void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}

bool accepts(uint16_t port) {
  int s = sock_tcp_open();
  uint32_t lo = 0;
  sock_addr_from_string("127.0.0.1", &lo);
  bool ok = sock_connect(s, lo, port) == SOCK_CONNECTED;
  sock_close(s);
  return ok;
}
}  // namespace

// Binding to port 0 lets the system choose the port. The socket is closed again so that the server
// can bind the number itself.
uint16_t test_free_tcp_port() {
  int s = sock_tcp_open();
  sock_bind_any(s, 0);
  uint16_t p = sock_local_port(s);
  sock_close(s);
  return p;
}

bool test_write_file(const std::string& path, const std::string& bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) make_dirs(path.substr(0, slash));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string test_read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TestServer::~TestServer() {
  stop();
  // dir_ is the folder named after the kind, inside the one mkdtemp made, so its parent is what
  // has to go. The error code form keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir_).parent_path(), ec);
  }
}

std::string TestServer::log() const { return test_read_file(dir_ + "/server.log"); }

// Sets dir_ and port_, which the configuration texts are built from, so it comes first in every
// start function. mkdtemp fills in the X's in place, hence the writable array.
bool TestServer::make_dir(const char* kind) {
  char templ[] = "/tmp/orrimund_srv_XXXXXX";
  const char* d = ::mkdtemp(templ);
  if (!d) return false;
  dir_ = std::string(d) + "/" + kind;
  make_dirs(dir_);
  // Servers that drop to another user still read their files.
  ::chmod(d, 0755);
  port_ = test_free_tcp_port();
  return true;
}

bool TestServer::launch(const std::vector<std::string>& argv) {
  if (::access(argv[0].c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s is missing: ./test.sh installs it\n", argv[0].c_str());
    return false;
  }
  std::string log_path = dir_ + "/server.log";
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setpgid(0, 0);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive in the child until execv
    // replaces it; execv needs the null entry as the end mark.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(10)) {
    if (accepts(port_)) {
      ready_ = true;
      return true;
    }
    // A child that has already exited, for instance with 127 because execv failed, ends the wait
    // early. This call also reaps it, so pid_ is cleared to keep stop() from signalling an id the
    // system may reuse.
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After a timeout the child may still be running: pid_ stays set so that stop() can end it,
  // while ready_ stays false.
  return false;
}

// Asks with SIGTERM, then forces the end with SIGKILL after five seconds. Clearing pid_ makes a
// second call, such as the destructor's, do nothing.
void TestServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto start = Clock::now();
  int status;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() - start > std::chrono::seconds(5)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  ready_ = false;
}

bool TestServer::start_chat(const std::vector<std::string>& motd,
                            const std::vector<std::pair<std::string, std::string>>& channels) {
  if (!make_dir("chat")) return false;
  std::string text;
  for (const std::string& l : motd) text += l + "\n";
  test_write_file(dir_ + "/motd", text);
  std::string conf =
      "[Global]\nName = chat.test\nInfo = Orrimund test chat\nListen = 127.0.0.1\nPorts = " +
      std::to_string(port_) + "\nMotdFile = " + dir_ + "/motd\nPidFile = " + dir_ +
      "/ngircd.pid\nAdminInfo1 = tests\nAdminInfo2 = tests\nAdminEMail = tests@localhost\n"
      "[Limits]\nMaxNickLength = 31\nPingTimeout = 120\nPongTimeout = 20\n"
      "[Options]\nDNS = no\nIdent = no\nPAM = no\n";
  for (const auto& c : channels) conf += "[Channel]\nName = " + c.first + "\nTopic = " + c.second + "\nModes = tnP\n";
  test_write_file(dir_ + "/ngircd.conf", conf);
  // -n keeps ngircd in the foreground, so pid_ remains the server's own id; -D and background=NO
  // do the same for the other two.
  return launch({"/usr/sbin/ngircd", "-n", "-f", dir_ + "/ngircd.conf"});
}

bool TestServer::start_http() {
  if (!make_dir("http")) return false;
  make_dirs(dir_ + "/www");
  std::string conf = "server.document-root = \"" + dir_ + "/www\"\nserver.port = " + std::to_string(port_) +
                     "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir_ + "/error.log\"\n";
  test_write_file(dir_ + "/lighttpd.conf", conf);
  return launch({"/usr/sbin/lighttpd", "-D", "-f", dir_ + "/lighttpd.conf"});
}

bool TestServer::start_ftp() {
  if (!make_dir("ftp")) return false;
  make_dirs(dir_ + "/ftp");
  make_dirs(dir_ + "/empty");
  std::string conf =
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
      "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=" + dir_ +
      "/ftp\nport_enable=YES\npasv_enable=NO\nconnect_from_port_20=NO\nsecure_chroot_dir=" + dir_ +
      "/empty\nseccomp_sandbox=NO\nxferlog_enable=NO\n";
  // As root the anonymous user is the system's ftp user; otherwise the
  // server runs as the one who started it.
  conf += ::getuid() == 0 ? "ftp_username=ftp\n" : "run_as_launching_user=YES\n";
  test_write_file(dir_ + "/vsftpd.conf", conf);
  return launch({"/usr/sbin/vsftpd", dir_ + "/vsftpd.conf"});
}
