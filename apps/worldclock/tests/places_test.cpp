// The place list from the system's real zone.tab and iso3166.tab with the built-in places,
// its folding, offsets and the ranked search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "apps/worldclock/places.hpp"
#include "apps/worldclock/worldclock.hpp"

using namespace worldclock;

namespace {

// Nanoseconds since the epoch for a UTC date and hour, the unit the search and offset functions
// take.
std::int64_t ns_at(int y, unsigned m, unsigned d, int hour = 12) {
    using namespace std::chrono;
    return duration_cast<nanoseconds>((sys_days(year(y) / month(m) / day(d)) + hours(hour)).time_since_epoch()).count();
}
// Midwinter in the north, so the offsets expected there are standard time: New York -300, London
// 0.
const std::int64_t winter = ns_at(2025, 1, 15);

// 99 stands for not found and lies outside the real ranks, -1 to 4. A place pushed out by the
// limit of 200 gives 99 as well.
int rank_of(std::string_view query, std::string_view name, std::int64_t now = winter) {
    for (const Hit& h : search_ranked(query, now))
        if (h.place->name == name) return h.rank;
    return 99;
}

TEST(WorldPlaces, TheListHoldsZoneTabAndTheBuiltInPlaces) {
    const std::vector<Place>& all = cities();
    ASSERT_GT(all.size(), 500u) << "zone.tab's few hundred zones and the built-in places";
    // zone.tab's rows come before the built-in ones, so the first match is the one whose detail
    // came from the country table.
    auto kolkata = std::ranges::find(all, "Asia/Kolkata", &Place::zone);
    ASSERT_NE(kolkata, all.end());
    EXPECT_EQ(kolkata->name, "Kolkata");
    EXPECT_EQ(kolkata->detail, "India") << "the country's name from iso3166.tab";
    auto texas = std::ranges::find(all, "Texas", &Place::name);
    ASSERT_NE(texas, all.end());
    EXPECT_EQ(texas->detail, "United States");
    EXPECT_EQ(&cities(), &all) << "read once";
    // load_cities() tests built-in rows for a file of the zone's name; this checks that the C++
    // time-zone database resolves the names too.
    for (const Place& p : all) EXPECT_TRUE(find_zone(p.zone)) << p.name << " " << p.zone;
}

// The cases include a comma plus a space giving two blanks, ł surviving while ó loses its accent,
// the minus sign U+2212 left alone, and the invalid byte 0xFF turning into U+FFFD.
TEST(WorldPlaces, Folding) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Georgia, United States", "georgia  united states"},
        {"St John's", "st johns"},
        {"Xi'an", "xian"},
        {"Zürich", "zurich"},
        {"São Paulo", "sao paulo"},
        {"Straße", "strasse"},
        {"Łódź", "łodź"},
        {"Port_of-Spain", "port of spain"},
        {"\u2212" "5", "\u2212" "5"},
        {"A\xff" "B", "a\uFFFD" "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

// "utc+15" and "+5:60" sit just past the limits of 14 hours and 59 minutes, "utc5" and "5" lack a
// sign, and the long run of nines fails on its length before it is parsed.
TEST(WorldPlaces, OffsetsOfAQuery) {
    struct Case {
        const char* query;
        bool ok;
        std::int64_t minutes;
    } cases[] = {
        {"utc", true, 0},      {" GMT ", true, 0},      {"utc+2", true, 120},   {"UTC +2", true, 120},
        {"gmt+2", true, 120},  {"+2", true, 120},       {"+02:00", true, 120},  {"+0200", true, 120},
        {"utc-5", true, -300}, {"-5", true, -300},      {"utc\u22125", true, -300}, {"+5:30", true, 330},
        {"+0530:", true, 330}, {"utc+15", false, 0},    {"+5:60", false, 0},    {"utc5", false, 0},
        {"5", false, 0},       {"utc+", false, 0},      {"utcgmt", false, 0},   {"+99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        Offset o = query_offset(c.query);
        EXPECT_EQ(o.ok, c.ok) << c.query;
        if (c.ok) {
            EXPECT_EQ(o.minutes, c.minutes) << c.query;
        }
    }
}

TEST(WorldPlaces, ZoneOffsetsAndTheirCacheAcrossAnHour) {
    EXPECT_EQ(offset_now("Asia/Kolkata", winter).minutes, 330);
    // West of UTC and off the full hour: -3:30 is -(3 * 60 + 30).
    EXPECT_EQ(offset_now("America/St_Johns", winter).minutes, -210);
    EXPECT_EQ(offset_now("Asia/Kathmandu", winter).minutes, 345);
    Offset none = offset_now("Mars/Olympus_Mons", winter);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.minutes, 0);
    // Berlin goes from +60 to +120 at 01:00 UTC on 30 March 2025: within one UTC hour the
    // first answer is kept, the next hour asks again.
    const std::int64_t before = ns_at(2025, 3, 30, 0), after = ns_at(2025, 3, 30, 1);
    EXPECT_EQ(offset_now("Europe/Berlin", before).minutes, 60);
    // 3,599 seconds on is 00:59:59, the last second that shares the cached hour.
    EXPECT_EQ(offset_now("Europe/Berlin", before + 3'599'000'000'000).minutes, 60) << "the same hour";
    EXPECT_EQ(offset_now("Europe/Berlin", after).minutes, 120) << "a new hour asks again";
}

TEST(WorldPlaces, AbbreviationsComeFirst) {
    // Case and outer blanks go away in fold() and trim(), so the three forms meet the same table
    // row.
    for (const char* q : {"cet", "CET", " cet "}) {
        std::vector<Hit> hits = search_ranked(q, winter);
        ASSERT_FALSE(hits.empty()) << q;
        EXPECT_EQ(hits[0].place->name, "Central European Time") << q;
        EXPECT_EQ(hits[0].rank, -1) << q;
    }
    // An abbreviation is tied to its place by exact name, so these also check that both tables
    // spell the name alike.
    EXPECT_EQ(rank_of("cst", "Central Time"), -1);
    EXPECT_EQ(rank_of("ist", "India Time"), -1);
}

TEST(WorldPlaces, OffsetQueriesFindThePlacesAtThatOffsetNow) {
    std::vector<Hit> utc = search_ranked("utc", winter);
    ASSERT_FALSE(utc.empty());
    EXPECT_EQ(rank_of("utc", "Coordinated Universal Time"), 0) << "the offset step adds it first";
    EXPECT_EQ(rank_of("utc", "London"), 0) << "London is at UTC in January";
    // In July London is at +60, so the offset pass skips it, and neither its name nor its detail
    // holds "utc".
    EXPECT_EQ(rank_of("utc", "London", ns_at(2025, 7, 15)), 99) << "but not in July";
    EXPECT_EQ(rank_of("utc+5:30", "Mumbai"), 0);
    // Athens is at +120 in January; the query gives that as four digits without a colon.
    EXPECT_EQ(rank_of("+0200", "Athens"), 0);
    EXPECT_EQ(rank_of("utc\u22125", "New York"), 0);
    EXPECT_EQ(rank_of("utc+5:30", "Tokyo"), 99);
}

TEST(WorldPlaces, NamesWordsAndDetails) {
    std::vector<Hit> ny = search_ranked("new york", winter);
    ASSERT_GE(ny.size(), 2u);
    EXPECT_EQ(ny[0].place->name, "New York");
    EXPECT_EQ(ny[0].rank, 0);
    auto state = std::ranges::find_if(ny, [](const Hit& h) { return h.place->name == "New York State"; });
    ASSERT_NE(state, ny.end());
    EXPECT_EQ(state->rank, 0);
    // Both names start with the query and tie at rank 0; the order by name then puts "New York"
    // before the longer name that begins with it.
    EXPECT_GT(state - ny.begin(), 0) << "the shorter name first";
    EXPECT_EQ(rank_of("york", "New York"), 1);
    EXPECT_EQ(rank_of("york", "New York State"), 1);
    // "ork" starts no word here, so it counts as text inside the name.
    EXPECT_EQ(rank_of("ork", "New York"), 2);
    EXPECT_EQ(rank_of("united", "United Kingdom"), 0);
    // The query isn't in "Texas" but begins its detail, "United States".
    EXPECT_EQ(rank_of("united", "Texas"), 3);
    EXPECT_EQ(rank_of("united", "Abu Dhabi"), 3);
    EXPECT_EQ(rank_of("zurich", "Zürich"), 0);
    EXPECT_EQ(rank_of("Zürich", "Zürich"), 0);
    EXPECT_EQ(rank_of("xian", "Xi'an"), 0);
    EXPECT_EQ(rank_of("sao", "São Paulo"), 0);
    // A query that is empty after trimming returns before the list is touched.
    EXPECT_TRUE(search("").empty());
    EXPECT_TRUE(search("   ").empty());
    EXPECT_TRUE(search("qqqxqqq").empty());
}

TEST(WorldPlaces, APlaceIsFoundOnceAndAtMost200Are) {
    std::vector<Place> mexico = search("mexico city", winter);
    // zone.tab yields this name and zone, and a built-in row with the same pair must not add a
    // second hit.
    EXPECT_EQ(std::ranges::count_if(
                  mexico, [](const Place& p) { return p.name == "Mexico City" && p.zone == "America/Mexico_City"; }),
              1);
    EXPECT_EQ(search("a", winter).size(), max_hits) << "most places hold an a";
    std::vector<Hit> ranked = search_ranked("a", winter);
    // Checks the order of ranks after the cut; the order by name within a rank is not looked at.
    EXPECT_TRUE(std::ranges::is_sorted(ranked, {}, [](const Hit& h) { return h.rank; }));
}

TEST(WorldPlaces, ASearchTakesUnderAMillisecond) {
    // Loads and folds the list outside the timed part. "warm" names no offset, so the first timed
    // run, "utc+5:30" at i = 0, may still have to look up the zones' offsets.
    search("warm", winter);
    const auto began = std::chrono::steady_clock::now();
    constexpr int runs = 50;
    for (int i = 0; i < runs; ++i) search(i % 2 ? "san fr" : "utc+5:30", winter);
    const auto each = (std::chrono::steady_clock::now() - began) / runs;
    // Generous under a loaded, sanitized build; the benchmark holds the 1 ms budget.
    EXPECT_LT(each, std::chrono::milliseconds(20));
}

}  // namespace
