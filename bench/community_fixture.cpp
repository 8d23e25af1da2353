#include "community_fixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWords[] = {
    "aircraft",     "livery",   "scenery",   "airport", "update",   "fixed",  "improved", "cockpit",
    "lighting",     "textures", "taxiway",   "runway",  "gauges",   "sounds", "model",    "flight",
    "Amélioration", "corrigé",  "éclairage", "piste",   "aéroport", "über",   "Ölstand",  "ñandú",
};
constexpr std::string_view kTypes[] = {"AIRCRAFT", "SCENERY", "LIVERY", "MISC", "INSTRUMENTS"};
constexpr std::string_view kMakers[] = {"Asobo",     "Studio Nord", "FlyTampa", "Orbx",
                                        "iniBuilds", "Just Flight", "Aérosoft", "PMDG"};

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string words(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += (below(12) == 0) ? "\\n" : " ";
      out += kWords[below(std::size(kWords))];
    }
    return out;
  }

  std::string version() {
    return std::to_string(below(3)) + "." + std::to_string(below(40)) + "." +
           std::to_string(below(200));
  }

  // A manifest of about `target` bytes, shaped like the ones packages ship.
  std::string manifest(std::size_t target, const std::string& title) {
    std::string out = "{\n  \"dependencies\": [";
    const std::size_t dependencies = below(4);
    for (std::size_t i = 0; i < dependencies; ++i) {
      out += i ? ",\n" : "\n";
      out += "    {\n      \"name\": \"fs-base-" + std::string(kWords[below(16)]) +
             "\",\n      \"package_version\": \"" + version() + "\"\n    }";
    }
    out += dependencies ? "\n  ],\n" : "],\n";
    out += "  \"content_type\": \"" + std::string(kTypes[below(std::size(kTypes))]) + "\",\n";
    out += "  \"title\": \"" + title + "\",\n";
    out += "  \"manufacturer\": \"" + std::string(kMakers[below(std::size(kMakers))]) + "\",\n";
    out += "  \"creator\": \"" + std::string(kMakers[below(std::size(kMakers))]) + "\",\n";
    out += "  \"package_version\": \"" + version() + "\",\n";
    out += "  \"minimum_game_version\": \"1." + std::to_string(20 + below(20)) + ".0\",\n";
    out += "  \"release_notes\": {\n    \"neutral\": {\n      \"LastUpdate\": \"";
    const std::size_t tail = 80;
    while (out.size() + tail < target) out += words(8) + ". ";
    out += "\",\n      \"OlderHistory\": \"\"\n    }\n  },\n";
    out += "  \"total_package_size\": \"000000000" + std::to_string(10000000 + below(90000000)) +
           "\"\n}\n";
    return out;
  }

 private:
  std::mt19937_64 random_;
};

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void make_escaped_folder(const std::string& folder, std::size_t packages) {
  const fs::path root = utf8_path(folder);
  fs::remove_all(root);
  const std::string text(60000, '\x01');
  for (std::size_t i = 0; i < packages; ++i) {
    const fs::path package = root / ("escaped-" + std::to_string(i));
    fs::create_directories(package);
    write_file(package / "manifest.json", text);
  }
}

FixtureSummary make_community_folder(const std::string& folder, std::size_t packages) {
  const fs::path root = utf8_path(folder);
  const fs::path done = root.parent_path() / (root.filename().string() + ".complete");
  const std::string stamp = std::to_string(packages);

  bool complete = false;
  if (std::ifstream in(done); in) {
    std::string text;
    std::getline(in, text);
    complete = text == stamp;
  }
  if (!complete) {
    fs::remove_all(root);
    fs::create_directories(root);
    Generator gen(20240917);
    for (std::size_t i = 0; i < packages; ++i) {
      std::string name;
      switch (gen.below(4)) {
        case 0:
          name = "asobo-aircraft-";
          break;
        case 1:
          name = "Livery-";
          break;
        case 2:
          name = "fs-scenery-";
          break;
        default:
          name = "community-mod-";
          break;
      }
      name += gen.words(1) + "-" + std::to_string(i);
      if (i % 997 == 0) name = "Éclair-" + name;
      const fs::path package = root / utf8_path(name);
      fs::create_directories(package);
      if (i % 100 == 42) continue;  // no manifest at all

      // Most are 0.5 to 4 KB; every thousandth is 16 KB to 1.5 MB, and one
      // is past the read limit.
      std::size_t size = 512 + gen.below(3585);
      if (i % 1000 == 500) size = 16384 + gen.below(1536 * 1024 - 16384);
      if (i == packages / 2) size = 3 * 1024 * 1024 / 2;
      std::string text = gen.manifest(size, name);
      if (i % 1000 == 7) text.insert(0, "\xEF\xBB\xBF");
      if (i % 2000 == 13) text += "caf\xE9 cr\xE8me";  // code page 1252
      write_file(package / "manifest.json", text);
    }
    // What a real folder also holds beside the packages.
    write_file(root / "Downloaded.zip", "PK\x03\x04");
    write_file(root / "readme.txt", "not a package");
    std::ofstream(done) << stamp << '\n';
  }

  FixtureSummary summary;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    ++summary.packages;
    std::error_code error;
    const auto size = fs::file_size(entry.path() / "manifest.json", error);
    if (!error) {
      ++summary.manifests;
      summary.manifest_bytes += size;
    }
  }
  return summary;
}

}  // namespace korvane::bench
