// The installed door services.
#include "doors/door_services.h"

namespace qo::doors {

DoorServices& CurrentDoorServices() {
  static DoorServices services;
  return services;
}

}  // namespace qo::doors
