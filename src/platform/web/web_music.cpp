/*
 * Downloads a list of files one after another into a local folder, with one shared queue as the
 * only state. Fetch fills the queue and starts the first request; each browser callback, on
 * success or failure, advances the index and requests the next file until the list runs out.
 */
#include "platform/web/web_music.h"

#include <emscripten.h>

#include <utility>

#include "platform/core/log.h"

namespace WebMusic {
namespace {

// One fetch runs at a time; the browser's callbacks carry no context, so the
// queue is here.
struct Queue {
  std::vector<std::string> files;
  std::filesystem::path folder;
  std::function<void()> arrived;
  size_t next = 0;
};

Queue &Pending() {
  static Queue queue;
  return queue;
}

void FetchNext();

void Landed(const char *) {
  Queue &q = Pending();
  ++q.next;
  if (q.arrived) q.arrived();
  FetchNext();
}

void Failed(const char *) {
  Queue &q = Pending();
  Log::Warning("Music: could not fetch \"music/" + q.files[q.next] + "\"; the game plays on without it.");
  // Advanced only after the warning has named the failed entry; without this step the same file
  // would be requested again and again.
  ++q.next;
  FetchNext();
}

void FetchNext() {
  Queue &q = Pending();
  if (q.next >= q.files.size()) return;
  const std::string url = "music/" + q.files[q.next];
  const std::string target = (q.folder / q.files[q.next]).string();
  emscripten_async_wget(url.c_str(), target.c_str(), Landed, Failed);
}

}  // namespace

void Fetch(std::vector<std::string> files, std::filesystem::path folder, std::function<void()> arrived) {
  Queue &q = Pending();
  q.files = std::move(files);
  q.folder = std::move(folder);
  q.arrived = std::move(arrived);
  q.next = 0;
  std::error_code ec;
  std::filesystem::create_directories(q.folder, ec);
  FetchNext();
}

}  // namespace WebMusic
