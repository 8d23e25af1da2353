#include "simulators/scanner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json_writer.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/memory.h"

namespace korvane {
namespace {

// A package sub-folder as listed, before its manifest is read.
struct ListedPackage {
  std::string name;    // native form, to build paths
  std::string folder;  // display text
};

// The package sub-folders of `path`, in the order of their lower-case names.
Result<std::vector<ListedPackage>> sorted_packages(const std::string& path) {
  auto entries = platform::list_directory(path);
  if (!entries) return Unexpected{entries.error()};

  std::vector<ListedPackage> packages;
  std::vector<std::string> keys;
  packages.reserve(entries->size());
  keys.reserve(entries->size());
  for (auto& entry : *entries) {
    // The listing has already followed links: plain files, whatever their
    // name, are never packages.
    if (!entry.is_directory) continue;
    std::string folder = platform::path_to_text(entry.name);
    keys.push_back(to_lower_full(folder));
    packages.push_back({std::move(entry.name), std::move(folder)});
  }

  // Each key is computed once; std::string compares bytes as unsigned char,
  // so this is the byte order of the UTF-8 keys, a prefix first.
  std::vector<std::size_t> order(packages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<ListedPackage> sorted;
  sorted.reserve(packages.size());
  for (const std::size_t i : order) sorted.push_back(std::move(packages[i]));
  return sorted;
}

// The manifest as text: its first bytes, or nothing when the file cannot be
// opened or read (missing, a folder, a FIFO, no permission, ...).
std::optional<std::string> read_manifest(const std::string& package_path) {
  auto bytes =
      platform::read_file_prefix(join_path(package_path, "manifest.json"), MANIFEST_READ_LIMIT);
  if (!bytes) return std::nullopt;
  // Most manifests are valid UTF-8: keep the buffer as it is read.
  if (is_valid_utf8(*bytes)) return std::move(*bytes);
  return utf8_lossy(*bytes);
}

// One package whose manifest is still to be read.
struct ManifestJob {
  const platform::OpenFolder* folder;
  const ListedPackage* package;
};

// At most `limit` bytes of the job's manifest.json, into `buffer`; `path`
// is room for the manifest's path within its folder. `from_caches` tells
// whether the system found it without asking a disk.
std::optional<std::string_view> read_manifest_of(const ManifestJob& job, std::size_t limit,
                                                 std::string& path, std::string& buffer,
                                                 bool& from_caches) {
  path.assign(job.package->name);
  append_path_name(path, "manifest.json");
  const auto bytes = job.folder->read_file_prefix(path, limit, buffer, &from_caches);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// Manifests of this size or more are read by the caller, in order, straight
// into the answer: a reader holds only small pieces, a few jobs ahead.
constexpr std::size_t kLargeManifest = 64 * 1024;

// A small pool of threads that read the manifests and encode each package
// into a piece of its own, while the caller takes the pieces in order.
//
// While the files come from the system's caches, reading is the processor's
// work: a few readers, with the caller, keep the cores busy, and more would
// only crowd them. The first read that has to wait for a disk brings in the
// rest, since the disk and the kernel serve several requests at once far
// faster than one after another.
//
// A reader works only on a job within a window a few jobs ahead of the
// caller, in that job's slot, so the pieces stay few and each slot's room
// serves again; the waiting readers are woken together once half the window
// is free, not once per piece. The pieces waiting may also hold only so many
// bytes between them, so that a tree of large manifests full of escapes
// cannot make them a second answer. A caller whose next piece is not
// ready does a job itself rather than sleep: its own next one straight into
// the answer when no reader has claimed it yet, else the next unclaimed one
// in the window. Only waits take a lock: a piece that is ready, or room in
// the window, is seen through atomics alone.
class ReaderPool {
 public:
  ReaderPool(const std::vector<ManifestJob>& jobs, ManifestReaders readers)
      : jobs_(jobs),
        most_readers_(std::min(std::max(readers.cached, readers.uncached), kMostManifestReaders)),
        window_(kJobsPerReader * std::min(most_readers_, jobs.size())),
        slots_(window_) {
    start_readers(std::min(readers.cached, most_readers_));
  }

  ~ReaderPool() {
    {
      std::lock_guard lock(room_mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  /// The piece of job `index`, the jobs being taken one after another from 0;
  /// it stays until the next call. Null when the caller is to read that
  /// manifest itself.
  const EncodedPackage* take(std::size_t index) {
    if (window_ == 0) return nullptr;
    if (disk_seen_.load(std::memory_order_relaxed)) start_readers(most_readers_);
    // Job index - 1 is done with: its slot may serve job index - 1 + window,
    // with no more room than a typical piece needs.
    if (index > 0) {
      EncodedPackage& done = slots_[(index - 1) % window_].piece;
      if (done.capacity() > kKeptPiece) done.release();
    }
    taken_.store(index);
    if (index % (window_ / 2) == 0) {
      // Readers check for room under the lock: once it has been held here,
      // each has either seen the room or waits and is woken.
      { std::lock_guard lock(room_mutex_); }
      room_.notify_all();
    }
    Slot& slot = slots_[index % window_];
    while (slot.state.load() == kEmpty) {
      std::size_t next = next_.load();
      if (next == index) {
        if (next_.compare_exchange_weak(next, index + 1)) return nullptr;
      } else if (next > index && next < jobs_.size() && next < index + window_ &&
                 bytes_waiting_.load() < kMostBytesWaiting) {
        if (next_.compare_exchange_weak(next, next + 1)) do_job(next, own_path_, own_buffer_);
      } else {
        // This job is a reader's, still at it, and there is nothing else to
        // do: every job in the window is claimed, or the pieces waiting
        // hold their most bytes.
        std::unique_lock lock(filled_mutex_);
        awaited_.store(index);
        filled_.wait(lock, [&] { return slot.state.load() != kEmpty; });
        awaited_.store(kNone);
      }
    }
    const bool encoded = slot.state.load() == kEncoded;
    slot.state.store(kEmpty);
    if (encoded) release_bytes(slot.piece.capacity());
    return encoded ? &slot.piece : nullptr;
  }

  /// Told of the caller's own reads: one that asked a disk brings in every
  /// reader.
  void note_read(bool from_caches) {
    if (!from_caches) disk_seen_.store(true, std::memory_order_relaxed);
  }

 private:
  // The window's size for each reader. Every reader woken at the half-window
  // mark finds about sixteen jobs to do: a wake-up costs more than reading a
  // small manifest warm (tens of microseconds in a virtual machine), while
  // the pieces ahead, a few kilobytes each for typical manifests, stay far
  // below the answer's size.
  static constexpr std::size_t kJobsPerReader = 32;

  static constexpr int kEmpty = 0, kEncoded = 1, kLeft = 2;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Slot {
    std::atomic<int> state{kEmpty};  // kLeft: the caller reads this one
    EncodedPackage piece;
  };

  // A piece's room beyond this is given back once the piece is copied: a
  // typical package takes a few kilobytes.
  static constexpr std::size_t kKeptPiece = 16 * 1024;

  // The bytes the pieces not yet taken may hold before the readers pause. A
  // reader that started its piece finishes it, so they may go over by a
  // piece each (at most six times kLargeManifest, every byte escaped).
  static constexpr std::size_t kMostBytesWaiting = 4 * 1024 * 1024;

  // Called by the caller alone, which owns threads_.
  void start_readers(std::size_t count) {
    while (threads_.size() < count) {
      try {
        threads_.emplace_back([this] { read_pieces(); });
      } catch (const std::system_error&) {
        most_readers_ = threads_.size();  // fewer readers, or none: the caller reads the rest
        return;
      }
    }
  }

  // Waits until job `index` is within the window; false when stopping.
  bool wait_for_room(std::size_t index) {
    if (index < taken_.load() + window_) return true;
    std::unique_lock lock(room_mutex_);
    room_.wait(lock, [&] { return stopping_ || index < taken_.load() + window_; });
    return !stopping_;
  }

  // Waits until the pieces waiting hold less than half their most bytes;
  // false when stopping. Called before a job is claimed, never after: the
  // caller may be waiting for the job a reader holds.
  bool wait_for_bytes() {
    if (bytes_waiting_.load() < kMostBytesWaiting) return true;
    std::unique_lock lock(room_mutex_);
    room_.wait(lock, [&] { return stopping_ || bytes_waiting_.load() < kMostBytesWaiting / 2; });
    return !stopping_;
  }

  // The caller has taken a piece of `bytes`: readers paused for bytes go on
  // once the pieces waiting fall below half their most.
  void release_bytes(std::size_t bytes) {
    const std::size_t before = bytes_waiting_.fetch_sub(bytes);
    if (before >= kMostBytesWaiting / 2 && before - bytes < kMostBytesWaiting / 2) {
      { std::lock_guard lock(room_mutex_); }
      room_.notify_all();
    }
  }

  void read_pieces() {
    std::string path;
    std::string buffer;  // one read buffer per reader, never above kLargeManifest
    for (;;) {
      if (!wait_for_bytes()) return;
      const std::size_t index = next_.fetch_add(1);
      if (index >= jobs_.size() || !wait_for_room(index)) return;
      do_job(index, path, buffer);
    }
  }

  // Reads and encodes job `index` into its slot, or leaves it to the caller.
  void do_job(std::size_t index, std::string& path, std::string& buffer) {
    Slot& slot = slots_[index % window_];
    int state = kLeft;
    try {
      const ManifestJob& job = jobs_[index];
      bool from_caches = true;
      const auto bytes = read_manifest_of(job, kLargeManifest, path, buffer, from_caches);
      note_read(from_caches);
      // A manifest that fills the limit may be longer: the caller reads it.
      if (!bytes || bytes->size() < kLargeManifest) {
        slot.piece.assign({job.package->folder, bytes});
        bytes_waiting_.fetch_add(slot.piece.capacity());
        state = kEncoded;
      }
    } catch (const std::exception&) {
      // Out of memory here: the caller reads this one, and fails if it must.
    }
    slot.state.store(state);
    // The caller announces whom it waits for before it looks at the slot,
    // and this store comes before this look: one of the two sees the other.
    if (awaited_.load() == index) {
      { std::lock_guard lock(filled_mutex_); }
      filled_.notify_one();
    }
  }

  const std::vector<ManifestJob>& jobs_;
  std::size_t most_readers_;                   // readers once a disk has been read
  const std::size_t window_;                   // jobs that may be worked on ahead of the caller
  std::vector<Slot> slots_;                    // job i in slot i % window_
  std::atomic<std::size_t> next_{0};           // the next job to claim
  std::atomic<std::size_t> taken_{0};          // jobs before this one are done with
  std::atomic<std::size_t> awaited_{kNone};    // the job the caller waits for
  std::atomic<bool> disk_seen_{false};         // a read had to wait for a disk
  std::atomic<std::size_t> bytes_waiting_{0};  // the room of the pieces not yet taken
  std::string own_path_, own_buffer_;          // for the jobs the caller does in a slot
  bool stopping_ = false;                      // under room_mutex_
  std::mutex room_mutex_;
  std::condition_variable room_;  // room in the window, or the readers must stop
  std::mutex filled_mutex_;
  std::condition_variable filled_;  // the awaited piece is in
  std::vector<std::thread> threads_;
};

}  // namespace

Result<std::vector<PackageEntry>> scan_folder(const std::string& path) {
  auto packages = sorted_packages(path);
  if (!packages) return Unexpected{packages.error()};
  // Each manifest is read and closed before the next is opened.
  std::vector<PackageEntry> entries;
  entries.reserve(packages->size());
  for (auto& package : *packages)
    entries.push_back({std::move(package.folder), read_manifest(join_path(path, package.name))});
  return entries;
}

std::vector<FolderScanResult> scan_all_folders(const std::vector<FolderEntry>& folders) {
  std::vector<FolderScanResult> results;
  results.reserve(folders.size());
  for (const auto& folder : folders) {
    auto packages = scan_folder(folder.path);
    if (packages) {
      results.push_back({folder.label, std::move(*packages), std::nullopt});
    } else {
      results.push_back({folder.label, {}, platform::system_error_text(packages.error())});
    }
  }
  return results;
}

ManifestReaders default_manifest_readers() {
  // One reader fewer than the cores: the caller reads too.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t cached = std::min(std::max<std::size_t>(cores - 1, 1), kMostManifestReaders);
  return {cached, std::max<std::size_t>(cached, 16)};
}

std::string scan_all_folders_json(const std::vector<FolderEntry>& folders) {
  return scan_all_folders_json(folders, default_manifest_readers());
}

std::string scan_all_folders_json(const std::vector<FolderEntry>& folders,
                                  ManifestReaders readers) {
  // Listing first gives the number of packages, from which the size of the
  // answer is projected as it is written. The answer is the one large buffer:
  // growing it late would hold two copies of nearly all of it at once.
  std::vector<Result<std::vector<ListedPackage>>> listings;
  listings.reserve(folders.size());
  std::vector<platform::OpenFolder> open_folders;  // the jobs point into it: never grows
  open_folders.reserve(folders.size());
  std::vector<ManifestJob> jobs;
  for (const auto& folder : folders) {
    listings.push_back(sorted_packages(folder.path));
    if (!listings.back()) continue;
    const auto& open_folder = open_folders.emplace_back(folder.path);
    for (const ListedPackage& package : *listings.back()) jobs.push_back({&open_folder, &package});
  }

  std::string out;
  std::size_t done = 0;
  auto make_room = [&](std::size_t needed) {
    if (out.capacity() - out.size() >= needed) return;
    const double share = double(jobs.size()) / double(done > 0 ? done : 1);
    const auto projected = static_cast<std::size_t>(double(out.size() + needed) * share * 1.2);
    std::string bigger;  // reserve() on a fresh string takes the size asked, no more
    bigger.reserve(std::max(out.size() + 2 * needed, projected));
    platform::prefer_large_pages(bigger.data(), bigger.capacity());
    bigger.append(out);
    out.swap(bigger);
  };

  // The readers encode each small package into a piece of its own; the pieces
  // join the answer here, in the sorted order, each slot serving again once
  // its piece is copied. A manifest read here (a large one, or one the
  // readers left) is encoded straight into the answer when the room left
  // would hold it even if every byte were escaped; else into a piece of the
  // caller's first, whose size then makes exact room: the answer never grows
  // blindly, which would copy all of it.
  ReaderPool pieces(jobs, readers);
  std::string manifest_path;
  std::string manifest_bytes;  // the caller's buffer, for every manifest read here
  EncodedPackage own_piece;
  out += '[';
  for (std::size_t i = 0; i < folders.size(); ++i) {
    make_room(json_string_room(folders[i].label.size()) + 64);
    if (i > 0) out += ',';
    const auto& listing = listings[i];
    const std::size_t end = done + (listing ? listing->size() : 0);
    auto next_package = [&]() -> std::optional<PackageRecord> {
      if (done == end) return std::nullopt;
      const std::size_t job = done++;
      if (const EncodedPackage* piece = pieces.take(job)) {
        make_room(piece->size() + 1);
        return PackageRecord(piece);
      }
      bool from_caches = true;
      const auto bytes = read_manifest_of(jobs[job], MANIFEST_READ_LIMIT, manifest_path,
                                          manifest_bytes, from_caches);
      pieces.note_read(from_caches);
      // Ill-formed UTF-8 is decoded lossily as the encoder copies it.
      const PackageView package{jobs[job].package->folder, bytes};
      const std::size_t most = json_string_most_room(package.folder.size()) +
                               json_string_most_room(bytes ? bytes->size() : 0) + 64;
      if (out.capacity() - out.size() >= most) return PackageRecord(package);
      own_piece.assign(package);
      make_room(own_piece.size() + 1);
      return PackageRecord(&own_piece);
    };
    const std::string error =
        listing ? std::string() : platform::system_error_text(listing.error());
    append_scan_result(out, folders[i].label, next_package,
                       listing ? std::nullopt : std::optional<std::string_view>(error));
  }
  out += ']';
  return out;
}

}  // namespace korvane
