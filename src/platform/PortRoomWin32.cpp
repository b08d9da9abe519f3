#include "platform/PortRoom.h"

namespace norvell {

void MakeRoomForPorts(std::size_t) {}

}  // namespace norvell
