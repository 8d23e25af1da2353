#include "folders/config_location.h"

#include "core/app_identity.h"
#include "core/path_rules.h"
#include "platform/fs.h"

namespace korvane {

std::optional<std::string> application_config_folder() {
  auto base = platform::known_config_folder();
  if (!base) return std::nullopt;
  return join_path(*base, kApplicationIdentifier);
}

}  // namespace korvane
