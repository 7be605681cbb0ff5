// Chooses the Line backend a device string names.
#include "platform/line.h"

namespace qo::platform {

std::unique_ptr<Line> OpenLine(std::string_view device, const LineSettings&, size_t, size_t, std::string* error) {
  if (error) *error = "unsupported device " + std::string(device);
  return nullptr;
}

}  // namespace qo::platform
