// The serving cell, asked of the RIL: what each way of answering leaves in g_lCellId, how long
// a query waits, and that nothing of one query reaches the next.
#include <gtest/gtest.h>

#include "cellquery.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "attached_program_test.h"

namespace {

using namespace std::chrono_literals;

constexpr WCHAR kEventName[] = u"CellQueryTestEvent";

class CellQuery : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    // A minute's wait takes 0.3 s: time enough for an answer on a busy machine.
    SetRil(device::RilMode::Answer, 0ms, 200);
    Image().Update([](device::State& s) { s.cell = 12345; });
  }

  void SetRil(device::RilMode mode, std::chrono::milliseconds delay, double speed) {
    Image().Update([&](device::State& s) {
      s.ril = mode;
      s.rilDelay = delay;
      s.clock.speed = speed;
    });
  }

  CellQueryOutcome Query(BOOL preset) {
    const CellQueryOptions options = {kEventName, preset};
    return QueryCurrentCell(&options);
  }

  // The query's event is gone once it has returned: the name makes a new one.
  testing::AssertionResult EventClosed() {
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, kEventName);
    const DWORD error = GetLastError();
    CloseHandle(probe);
    if (error == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
      return testing::AssertionFailure() << "the query left its event open";
    }
    return testing::AssertionSuccess();
  }

  // Every RIL handle that was given was released again: one given with S_OK, and one given with
  // S_FALSE by a driver still waiting for its radio. A failure gives none.
  testing::AssertionResult RilClosed() {
    const auto calls = LogCalls();
    const auto opened = std::count(calls.begin(), calls.end(), "RIL_Initialize 1 -> 0") +
                        std::count(calls.begin(), calls.end(), "RIL_Initialize 1 -> 1");
    const auto closed = std::count(calls.begin(), calls.end(), "RIL_Deinitialize");
    if (opened == closed) return testing::AssertionSuccess();
    return testing::AssertionFailure() << opened << " opened, " << closed << " closed";
  }
};

TEST_F(CellQuery, EveryWayOfAnswering) {
  struct Case {
    const char* name;
    device::RilMode mode;
    int32_t cell;
    BOOL preset;
    CellQueryOutcome outcome;
    LONG identifier;  // g_lCellId after the query, which was 77 before it
  };
  const Case cases[] = {
      {"answered", device::RilMode::Answer, 12345, FALSE, Done, 12345},
      {"answered, preset", device::RilMode::Answer, 12345, TRUE, Done, 12345},
      {"an answer of 0 is an answer", device::RilMode::Answer, 0, TRUE, Done, 0},
      {"a negative cell", device::RilMode::Answer, -5, FALSE, Done, -5},
      {"answered before the request returned", device::RilMode::Early, 12345, TRUE, Done, 12345},
      {"no RIL", device::RilMode::InitFails, 12345, FALSE, InitFailed, 77},
      {"no RIL, preset", device::RilMode::InitFails, 12345, TRUE, InitFailed, -1},
      // The handle is released, and the query fails as when there is none: no request is made.
      {"a RIL still waiting for its radio", device::RilMode::NotReady, 12345, FALSE, InitFailed, 77},
      {"a RIL still waiting for its radio, preset", device::RilMode::NotReady, 12345, TRUE, InitFailed, -1},
      {"refused", device::RilMode::Refuses, 12345, FALSE, RequestFailed, 77},
      {"refused, preset", device::RilMode::Refuses, 12345, TRUE, RequestFailed, -1},
      {"never answered", device::RilMode::Silent, 12345, FALSE, Done, 77},
      {"never answered, preset", device::RilMode::Silent, 12345, TRUE, Done, -1},
      {"an error result", device::RilMode::Error, 12345, FALSE, Done, 77},
      {"an error result, preset", device::RilMode::Error, 12345, TRUE, Done, -1},
      {"data short of the identity", device::RilMode::Short, 12345, FALSE, Done, 77},
      {"data short of the identity, preset", device::RilMode::Short, 12345, TRUE, Done, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image().Update([&](device::State& s) {
      s.ril = c.mode;
      s.cell = c.cell;
    });
    g_lCellId = 77;
    EXPECT_EQ(Query(c.preset), c.outcome);
    EXPECT_EQ(g_lCellId, c.identifier);
    EXPECT_TRUE(EventClosed());
    EXPECT_TRUE(RilClosed());
  }
}

// The wait is a minute of device time: an answer within it is taken, a later one is not
// waited for.
TEST_F(CellQuery, TheWaitLastsAMinute) {
  struct Case {
    std::chrono::milliseconds delay;
    LONG identifier;
  };
  const Case cases[] = {{30s, 12345}, {90s, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay.count()) + " ms");
    SetRil(device::RilMode::Answer, c.delay, 100);
    const auto start = Image().Now();
    EXPECT_EQ(Query(TRUE), Done);
    const auto waited = Image().Now() - start;
    EXPECT_EQ(g_lCellId, c.identifier);
    EXPECT_GE(waited, std::min<std::chrono::milliseconds>(c.delay, 60s));
    EXPECT_LT(waited, 90s) << "the late answer is not waited for";
  }
}

// The answer of one query must not end the next one's wait: a query that gets no answer still
// waits its whole minute after queries that were answered, early, late or not at all.
TEST_F(CellQuery, NoSignalCarriesIntoTheNextQuery) {
  struct Case {
    const char* name;
    device::RilMode mode;
    std::chrono::milliseconds delay;
    int repeat;
  };
  const Case cases[] = {
      {"answered", device::RilMode::Answer, 0ms, 1},
      {"answered early", device::RilMode::Early, 0ms, 1},
      {"an error result", device::RilMode::Error, 0ms, 1},
      {"never answered", device::RilMode::Silent, 0ms, 1},
      // An answer due as the wait ends may come between the wait's end and the RIL's close, and
      // set the event when no one waits; it takes a few tries to meet that moment.
      {"answered as the wait ends", device::RilMode::Answer, 60s, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.repeat; ++i) {
      SetRil(c.mode, c.delay, 100'000);
      EXPECT_EQ(Query(FALSE), Done);
      SetRil(device::RilMode::Silent, 0ms, 100'000);
      const auto start = Image().Now();
      EXPECT_EQ(Query(TRUE), Done);
      EXPECT_GE(Image().Now() - start, 60s);
      EXPECT_EQ(g_lCellId, -1);
    }
  }
}

}  // namespace
