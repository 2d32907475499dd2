/*
 * Drives Find and Put directly on one thread, with the day and the outside change supplied by
 * local variables, so each interleaving of lookup, drop and filing is played out step by step. A
 * null result stands for a miss, and the ticket from that miss is what the following Put presents.
 */
#include "internal/store/read_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ferlavo::store {
namespace {

std::shared_ptr<const CachedAnswer> Body(size_t size, char c = 'x') {
  return std::make_shared<CachedAnswer>(CachedAnswer{200, std::string(size, c)});
}

TEST(ReadCache, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  // With 4000-byte bodies an entry counts about 4200 bytes, so 15 fit into 65,536 and a sixteenth
  // pushes out the one at the end of the list.
  ReadCache cache(nullptr, 64 << 10);
  ReadCache::Ticket t;
  for (int id = 0; id < 100; ++id) {
    ASSERT_EQ(cache.Find(ReadTag::Exercise(id), "h", t), nullptr);
    cache.Put(ReadTag::Exercise(id), "h", t, Body(4000));
    // Exercise 0 is asked for all the time: it stays.
    EXPECT_NE(cache.Find(ReadTag::Exercise(0), "h", t), nullptr) << id;
  }
  EXPECT_LE(cache.Bytes(), size_t{64 << 10});
  EXPECT_GT(cache.Entries(), 10u);
  EXPECT_EQ(cache.Find(ReadTag::Exercise(1), "h", t), nullptr);   // the oldest went first
  EXPECT_NE(cache.Find(ReadTag::Exercise(99), "h", t), nullptr);  // the newest is there
}

TEST(ReadCache, AReadBegunBeforeADropFilesNothingAfterIt) {
  int64_t day = 100;
  bool changed = false;
  // The exchange reports a change once and resets the flag, like a version check that remembers
  // what it last saw.
  ReadCache cache([&] { return std::exchange(changed, false); });
  cache.SetDayClock([&] { return day; });
  struct Case {
    const char* what;
    std::function<void()> between;  // runs between the lookup and the filing
  } cases[] = {
      {"a drop of its tag", [&] { cache.Invalidate({ReadTag::Exercise(1)}); }},
      {"a drop of another tag", [&] { cache.Invalidate({ReadTag::Session(7)}); }},
      {"a drop of its kind", [&] { cache.InvalidateKind(ReadTag::Kind::kExercise); }},
      {"a drop of everything", [&] { cache.InvalidateAll(); }},
      {"a change elsewhere, seen by another lookup",
       [&] {
         // This other lookup uses up the signal, so the later Put can learn of the change only
         // through the generation.
         changed = true;
         ReadCache::Ticket other;
         cache.Find(ReadTag::Session(1), "", other);
       }},
      {"a new day", [&] { ++day; }},
  };
  // The cases share one cache: each must end with nothing filed, or the next one's first lookup
  // would hit.
  for (const Case& c : cases) {
    ReadCache::Ticket t;
    ASSERT_EQ(cache.Find(ReadTag::Exercise(1), "last", t), nullptr) << c.what;
    c.between();
    cache.Put(ReadTag::Exercise(1), "last", t, Body(10));
    EXPECT_EQ(cache.Find(ReadTag::Exercise(1), "last", t), nullptr) << c.what;
  }
  // Undisturbed, the answer is filed; a change elsewhere drops it at the next lookup.
  ReadCache::Ticket t;
  cache.Find(ReadTag::Exercise(1), "last", t);
  cache.Put(ReadTag::Exercise(1), "last", t, Body(10));
  EXPECT_NE(cache.Find(ReadTag::Exercise(1), "last", t), nullptr);
  changed = true;
  EXPECT_EQ(cache.Find(ReadTag::Exercise(1), "last", t), nullptr);
}

TEST(ReadCache, TheOverviewIsKeptPerDay) {
  int64_t day = 100;
  ReadCache cache(nullptr);
  cache.SetDayClock([&] { return day; });
  ReadCache::Ticket t;
  cache.Find(ReadTag::Overview(), "", t);
  cache.Put(ReadTag::Overview(), "", t, Body(10, 'a'));
  cache.Find(ReadTag::Exercise(1), "last", t);
  cache.Put(ReadTag::Exercise(1), "last", t, Body(10, 'b'));
  // The overview is now looked up as "b0/@101" while its answer is filed under "b0/@100".
  ++day;
  EXPECT_EQ(cache.Find(ReadTag::Overview(), "", t), nullptr);
  EXPECT_NE(cache.Find(ReadTag::Exercise(1), "last", t), nullptr);  // no day in its key
}

}  // namespace
}  // namespace ferlavo::store
