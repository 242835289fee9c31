// Chat server lines from any bytes, in both parse modes: a text or nothing,
// never past a field. The client is not connected, so nothing is sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Orrimund/multi/lobby_chat_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ChatClient client;
  client.reset();
  std::string all(reinterpret_cast<const char*>(data), size);
  // Lines as the receiver cuts them: at CR, LF and NUL.
  size_t start = 0;
  for (size_t i = 0; i <= all.size(); i++) {
    if (i == all.size() || all[i] == '\r' || all[i] == '\n' || all[i] == 0) {
      std::string line = all.substr(start, i - start);
      const char* shown = client.parse_line(line.c_str(), (i & 1) ? CHAT_OWN_ECHO : CHAT_FROM_SERVER);
      if (shown && std::strlen(shown) >= CHAT_OUTPUT_SIZE) __builtin_trap();
      start = i + 1;
    }
  }
  client.channel_list_text();
  return 0;
}
