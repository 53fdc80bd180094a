// The locale read from the C library's data, and the process left in the "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory_resource>

#include <optional>
#include <string>
#include <vector>
#include "sys/xdg/xdg.hpp"
#include "testkit/env.hpp"

namespace {

// The locale variables unset for the test's length.
struct Env_Guard {
    testkit::Env_Guard env;
    Env_Guard() {
        // LC_ALL overrides the single categories, and those override LANG, so a value left from
        // the caller's environment could hide the one a test sets.
        for (const char* n : {"LANG", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LANGUAGE"}) env.unset(n);
    }
};

// Counts what goes out and comes back, so a record that frees a constant is caught.
struct Counting : std::pmr::memory_resource {
    // Unsigned: freeing a block that was not allocated here wraps `live` far above 0, and the
    // final check fails.
    std::size_t live = 0, bytes = 0;
    void* do_allocate(std::size_t n, std::size_t a) override {
        ++live;
        bytes += n;
        return std::pmr::new_delete_resource()->allocate(n, a);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        --live;
        bytes -= n;
        std::pmr::new_delete_resource()->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

std::string current_locale() {
    // A null locale only asks for the current name and changes nothing.
    const char* n = std::setlocale(LC_ALL, nullptr);
    return n ? n : "";
}

TEST(Locale, GermanFromLang) {
    Env_Guard env;
    ::setenv("LANG", "de_DE.UTF-8", 1);
    Counting a;
    platform::Locale l = xdg::locale_read(&a);
    EXPECT_EQ(l.tag, "de_DE");
    EXPECT_EQ(l.months[2], "März");
    // Weekday lists start at Sunday, so index 1 is Monday, and `first_weekday` counts the same
    // way: 1 here, 0 for the American week.
    EXPECT_EQ(l.weekdays[0], "Sonntag");
    EXPECT_EQ(l.weekdays_short[1], "Mo");
    EXPECT_TRUE(l.time_24h);
    EXPECT_EQ(l.decimal, ",");
    EXPECT_EQ(l.thousands, ".");
    EXPECT_EQ(l.first_weekday, 1);
    EXPECT_EQ(l.date_format, "%d.%m.%Y");
    EXPECT_EQ(current_locale(), "C");
    EXPECT_GT(a.live, 0u);
    xdg::locale_free(l, &a);
    EXPECT_EQ(a.live, 0u);
    // Freeing also puts the record back to its defaults.
    EXPECT_EQ(l.tag, "en");
}

TEST(Locale, AmericanClockAndWeek) {
    Env_Guard env;
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    Counting a;
    platform::Locale l = xdg::locale_read(&a);
    EXPECT_EQ(l.tag, "en_US");
    EXPECT_FALSE(l.time_24h);
    EXPECT_EQ(l.first_weekday, 0);
    EXPECT_EQ(l.am, "AM");
    xdg::locale_free(l, &a);
    EXPECT_EQ(a.live, 0u);
}

// The defaults are constants, so nothing is allocated by the read and the free must leave them
// alone.
TEST(Locale, WithoutALocaleTheDefaultsAndNothingToFree) {
    Env_Guard env;
    Counting a;
    for (const char* lang : {"", "C", "POSIX", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(lang);
        // The empty entry stands for LANG not being set at all, which the guard has already
        // arranged.
        if (*lang) ::setenv("LANG", lang, 1);
        platform::Locale l = xdg::locale_read(&a);
        EXPECT_EQ(l.tag, "en");
        EXPECT_EQ(l.months[11], "December");
        EXPECT_EQ(l.weekdays_short[6], "Sat");
        EXPECT_EQ(l.first_weekday, 1);
        EXPECT_EQ(l.date_format, "%d/%m/%Y");
        EXPECT_TRUE(l.time_24h);
        EXPECT_EQ(l.thousands, ",");
        EXPECT_EQ(a.live, 0u);
        EXPECT_EQ(current_locale(), "C");
        xdg::locale_free(l, &a);
        EXPECT_EQ(a.live, 0u);
    }
}

}  // namespace
