#pragma once
// Real servers for the lobby's network tests, each started by the test on
// 127.0.0.1 on a free high port with a configuration of its own in a
// folder of its own, and stopped (by its process id) when the object goes:
// ngircd for the chat room, lighttpd for HTTP downloads and banners, vsftpd
// for FTP in active (PORT) mode. ./test.sh installs the packages.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class TestServer {
 public:
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // True once the server accepts connections on its port (within 10 s).
  bool running() const { return pid_ > 0 && ready_; }
  uint16_t port() const { return port_; }
  // The server's folder: lighttpd's document root is dir()+"/www", vsftpd's
  // anonymous root dir()+"/ftp", ngircd's message of the day dir()+"/motd".
  const std::string& dir() const { return dir_; }
  // What the server wrote to its standard output and error.
  std::string log() const;
  void stop();

  // motd: the message of the day's lines; channels: name and topic pairs,
  // made persistent.
  bool start_chat(const std::vector<std::string>& motd,
                  const std::vector<std::pair<std::string, std::string>>& channels);
  bool start_http();
  bool start_ftp();

 private:
  bool launch(const std::vector<std::string>& argv);
  bool make_dir(const char* kind);
  pid_t pid_ = -1;
  bool ready_ = false;
  uint16_t port_ = 0;
  std::string dir_;
};

// A TCP port nothing listens on at the moment of asking.
uint16_t test_free_tcp_port();
// Writes a file (folders made as needed).
bool test_write_file(const std::string& path, const std::string& bytes);
std::string test_read_file(const std::string& path);
