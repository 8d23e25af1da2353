#pragma once
// Who the agent is: the names the build, the shells and the settings folder use.

#include <string_view>

namespace korvane {

inline constexpr std::string_view kProductName = "Korvane Companion";
inline constexpr std::string_view kProductVersion = "1.0.0";
/// Also the name of the agent's folder under the user's settings folder.
inline constexpr std::string_view kApplicationIdentifier = "com.tessaline.korvane.agent";
inline constexpr std::string_view kPackageName = "korvane-agent";
inline constexpr std::string_view kPackageDescription =
    "Détecte ce que vous avez installé et le propose à votre Korvane.";

}  // namespace korvane
