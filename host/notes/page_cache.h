// The viewer's pages of codes as the module made them, kept so that each is
// made once and then served on any thread, without the module's.
//
// A page depends on its code, the module (its version and the page-links
// mode, fixed for a run of the host, which is why the pages are kept in
// memory for one run), the scripts and the notes database. The cache notes
// the identity of the last two (host/notes/file_identity.h), looks at them again
// at most every `recheck`, and forgets every page when either has changed;
// a page made while they changed is served once and not kept, and so is an
// empty one (the viewer's word for a code without notes). It holds at
// most `capacity` bytes of pages and forgets the page used longest ago
// first. Safe from any thread; a page asked for by many at once is made
// once, for all of them.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/rtl/text_types.h"

class PageCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Page = std::shared_ptr<const String>;

  static constexpr std::size_t kDefaultCapacity = 64u << 20;
  static constexpr std::chrono::milliseconds kDefaultRecheck{500};

  // `sources`: the files and folders pages are made from.
  explicit PageCache(std::vector<String> sources, std::size_t capacity = kDefaultCapacity,
                     std::chrono::milliseconds recheck = kDefaultRecheck);

  // The page of `code`: the one kept, or the one `make` answers. What
  // `make` raises reaches every caller waiting for the page; nothing is kept
  // then.
  Page Get(const String& code, const std::function<String()>& make);

  // How many pages `make` has made, and the bytes kept (for tests).
  std::size_t Made() const;
  std::size_t Bytes() const;

 private:
  struct Kept {
    Page page;
    std::list<String>::iterator used;
  };

  void Recheck(Clock::time_point now);
  void Keep(const String& code, Page page);

  const std::vector<String> sources_;
  const std::size_t capacity_;
  const std::chrono::milliseconds recheck_;

  mutable std::mutex mutex_;
  String identity_;
  Clock::time_point checked_;
  std::unordered_map<String, Kept> kept_;
  std::list<String> used_;  // the most recently used first
  std::size_t bytes_ = 0;
  std::map<String, std::shared_future<Page>> making_;
  std::size_t made_ = 0;
};
