#include "platform/rtl/guid_generation.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/rtl/exceptions.h"

GUID CreateGUID() {
  std::uint8_t bytes[16];
  for (std::size_t done = 0; done < sizeof bytes;) {
    const ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EOSError(String("No random bytes for a GUID: ") + std::strerror(errno), errno);
    done += static_cast<std::size_t>(n);
  }
  GUID g;
  g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top four bits of Data3, the variant 10xx in Data4[0].
  g.Data3 = static_cast<std::uint16_t>((bytes[6] & 0x0F) << 8 | bytes[7] | 0x4000);
  std::memcpy(g.Data4, bytes + 8, 8);
  g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}
