// The viewer's page cache apart from the viewer: each page made once however
// many ask at once, made again when the database or a script changes (and
// only then), the bytes it keeps bounded, and a failure that keeps nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "host/notes/page_cache.h"
#include "tests/host/notes/run_host.h"

namespace fs = std::filesystem;

namespace {

class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteWholeFile(database_, "notes");
    WriteWholeFile(scripts_ / "vorntnved" / "vorn.py", "print()");
  }

  // A page of the code that counts its making.
  std::function<String()> Maker(const String& code) {
    return [this, code] {
      ++made_;
      return "page of " + code;
    };
  }

  ScratchDir folder_;
  const fs::path database_ = folder_.Path() / "vorn.db3";
  const fs::path scripts_ = folder_.Path() / "plib";
  std::atomic<int> made_ = 0;
};

}  // namespace

TEST_F(PageCacheTest, APageAskedForByManyAtOnceIsMadeOnce) {
  PageCache cache({database_.string(), scripts_.string()});
  std::atomic<bool> go = false;
  std::vector<std::thread> threads;
  std::vector<String> got(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      got[i] = *cache.Get("0101", [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++made_;
        return String("page of 0101");
      });
    });
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made_, 1);
  for (const String& page : got) EXPECT_EQ(page, "page of 0101");
  EXPECT_EQ(*cache.Get("0101", Maker("0101")), "page of 0101");
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(*cache.Get("0102", Maker("0102")), "page of 0102");
  EXPECT_EQ(made_, 2);
}

TEST_F(PageCacheTest, PagesAreMadeAgainWhenTheDatabaseOrAScriptChangesAndOnlyThen) {
  PageCache cache({database_.string(), scripts_.string()}, PageCache::kDefaultCapacity, std::chrono::milliseconds(0));
  const auto ask = [&] {
    cache.Get("0101", Maker("0101"));
    return int(made_);
  };
  EXPECT_EQ(ask(), 1);
  EXPECT_EQ(ask(), 1);
  // What Python derives from the scripts changes nothing.
  WriteWholeFile(scripts_ / "vorntnved" / "__pycache__" / "vorn.cpython-311.pyc", "derived");
  EXPECT_EQ(ask(), 1);
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"the database rewritten", [&] { WriteWholeFile(database_, "notes, new"); }},
      {"another database in its place", [&] {
         WriteWholeFile(folder_.Path() / "other", "notes, new");
         fs::rename(folder_.Path() / "other", database_);
       }},
      {"a script changed", [&] { WriteWholeFile(scripts_ / "vorntnved" / "vorn.py", "print(1)"); }},
      {"a script added", [&] { WriteWholeFile(scripts_ / "vorntnved" / "more.py", ""); }},
      {"a script removed", [&] { fs::remove(scripts_ / "vorntnved" / "more.py"); }},
      {"the database gone", [&] { fs::remove(database_); }},
  };
  int made = 1;
  for (const auto& c : changes) {
    c.change();
    EXPECT_EQ(ask(), ++made) << c.what;
    EXPECT_EQ(ask(), made) << c.what << ", then nothing";
  }
}

TEST_F(PageCacheTest, ThePagesUsedLongestAgoGoFirstBeyondTheCapacity) {
  // Room for two pages of 12 bytes.
  PageCache cache({database_.string()}, 30);
  cache.Get("0101", Maker("0101"));
  cache.Get("0102", Maker("0102"));
  cache.Get("0101", Maker("0101"));  // used again: 0102 is now the oldest
  cache.Get("0103", Maker("0103"));
  EXPECT_EQ(made_, 3);
  EXPECT_LE(cache.Bytes(), 30u);
  cache.Get("0101", Maker("0101"));
  EXPECT_EQ(made_, 3);
  cache.Get("0102", Maker("0102"));
  EXPECT_EQ(made_, 4);
  // A page larger than the whole is served and not kept.
  const String large(100, 'x');
  EXPECT_EQ(*cache.Get("0104", [&] { ++made_; return large; }), large);
  EXPECT_EQ(*cache.Get("0104", [&] { ++made_; return large; }), large);
  EXPECT_EQ(made_, 6);
}

TEST_F(PageCacheTest, AFailureReachesEveryoneWaitingAndKeepsNothing) {
  PageCache cache({database_.string()});
  std::atomic<int> failed = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      try {
        cache.Get("0101", [&]() -> String {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ++made_;
          throw std::runtime_error("the module failed");
        });
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) == "the module failed") ++failed;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 4);
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(*cache.Get("0101", Maker("0101")), "page of 0101");
  EXPECT_EQ(made_, 2);
  // An empty page (no notes) is not kept.
  cache.Get("9999", [&] { ++made_; return String(); });
  cache.Get("9999", [&] { ++made_; return String(); });
  EXPECT_EQ(made_, 4);
}
