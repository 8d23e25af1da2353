#include "folders/config_location.h"

#include "core/app_identity.h"
#include "platform/fs.h"
#include "simulators/path_rules.h"

namespace korvane {

std::optional<std::string> application_config_folder() {
  auto base = platform::known_config_folder();
  if (!base) return std::nullopt;
  return join_path(*base, kApplicationIdentifier);
}

}  // namespace korvane
