// A channel listing text from any bytes: entries or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orrimund/multi/lobby_chat_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto entries = chat_parse_listing(text.c_str());
  for (const auto& e : entries) {
    if (e.name.empty()) __builtin_trap();
  }
  return 0;
}
