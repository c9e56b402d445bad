#include "host/notes/page_cache.h"

#include "host/notes/file_identity.h"

PageCache::PageCache(std::vector<String> sources, std::size_t capacity, std::chrono::milliseconds recheck)
    : sources_(std::move(sources)), capacity_(capacity), recheck_(recheck) {
  identity_ = SourcesIdentity(sources_);
  checked_ = Clock::now();
}

PageCache::Page PageCache::Get(const String& code, const std::function<String()>& make) {
  std::unique_lock lock(mutex_);
  Recheck(Clock::now());
  if (const auto kept = kept_.find(code); kept != kept_.end()) {
    used_.splice(used_.begin(), used_, kept->second.used);
    return kept->second.page;
  }
  if (const auto making = making_.find(code); making != making_.end()) {
    const std::shared_future<Page> page = making->second;
    lock.unlock();
    return page.get();
  }
  std::promise<Page> promised;
  making_.emplace(code, promised.get_future().share());
  const String madeFrom = identity_;
  lock.unlock();

  Page page;
  try {
    page = std::make_shared<const String>(make());
  } catch (...) {
    lock.lock();
    making_.erase(code);
    promised.set_exception(std::current_exception());
    throw;
  }
  lock.lock();
  making_.erase(code);
  ++made_;
  if (identity_ == madeFrom) Keep(code, page);
  promised.set_value(page);
  return page;
}

std::size_t PageCache::Made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::size_t PageCache::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void PageCache::Recheck(Clock::time_point now) {
  if (now - checked_ < recheck_) return;
  checked_ = now;
  String identity = SourcesIdentity(sources_);
  if (identity == identity_) return;
  identity_ = std::move(identity);
  kept_.clear();
  used_.clear();
  bytes_ = 0;
}

void PageCache::Keep(const String& code, Page page) {
  if (page->empty() || page->size() > capacity_) return;
  while (bytes_ + page->size() > capacity_ && !used_.empty()) {
    const auto oldest = kept_.find(used_.back());
    bytes_ -= oldest->second.page->size();
    kept_.erase(oldest);
    used_.pop_back();
  }
  used_.push_front(code);
  bytes_ += page->size();
  kept_.emplace(code, Kept{std::move(page), used_.begin()});
}
