// The user's date and number conventions from the C library's locale data, read once.
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

// Builds a Locale whose texts are either views of the constants here or copies made in the
// caller's memory resource. locale_read starts from the defaults and overwrites them with what the
// C library answers. locale_free tells the two kinds apart by address and gives back only the
// copies, so it needs the same resource that locale_read was given.
constexpr std::string_view default_months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view default_months_short[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view default_weekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::string_view default_weekdays_short[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view default_tag = "en", default_date = "%d/%m/%Y", default_am = "AM", default_pm = "PM",
                           default_decimal = ".", default_thousands = ",";

// A copy of a non-empty answer of the C library; `keep` otherwise.
std::string_view copy_or(std::pmr::memory_resource* a, const char* text, std::string_view keep) {
    if (!text || !*text) return keep;
    std::size_t n = std::strlen(text);
    // The copy has no terminating zero: its size is exactly n, the same number locale_free later
    // passes to deallocate.
    auto* p = static_cast<char*>(a->allocate(n, 1));
    std::memcpy(p, text, n);
    return {p, n};
}

bool is_default(std::string_view s) {
    // Addresses are compared, not letters: a copied "May" reads like the default but has memory of
    // its own that must be freed.
    auto same = [&](std::string_view d) { return s.data() == d.data(); };
    for (auto d : default_months)
        if (same(d)) return true;
    for (auto d : default_months_short)
        if (same(d)) return true;
    for (auto d : default_weekdays)
        if (same(d)) return true;
    for (auto d : default_weekdays_short)
        if (same(d)) return true;
    for (auto d : {default_tag, default_date, default_am, default_pm, default_decimal, default_thousands})
        if (same(d)) return true;
    return s.empty();
}

template <class Fn>
void each_text(platform::Locale& l, Fn fn) {
    // A text field added to Locale must be visited here too, or locale_free would miss its copy.
    fn(l.tag);
    for (auto& m : l.months) fn(m);
    for (auto& m : l.months_short) fn(m);
    for (auto& d : l.weekdays) fn(d);
    for (auto& d : l.weekdays_short) fn(d);
    for (auto* t : {&l.date_format, &l.am, &l.pm, &l.decimal, &l.thousands}) fn(*t);
}

}  // namespace

platform::Locale locale_defaults() {
    platform::Locale l;
    l.tag = default_tag;
    for (int i = 0; i < 12; ++i) {
        l.months[i] = default_months[i];
        l.months_short[i] = default_months_short[i];
    }
    for (int i = 0; i < 7; ++i) {
        l.weekdays[i] = default_weekdays[i];
        l.weekdays_short[i] = default_weekdays_short[i];
    }
    // Days count from Sunday as 0, like the weekdays table, so 1 is Monday.
    l.first_weekday = 1;
    l.date_format = default_date;
    l.time_24h = true;
    l.am = default_am;
    l.pm = default_pm;
    l.decimal = default_decimal;
    l.thousands = default_thousands;
    return l;
}

platform::Locale locale_read(std::pmr::memory_resource* a) {
    platform::Locale l = locale_defaults();
    // The empty name takes the locale from the environment. If that fails the result is null, n
    // stays empty and the defaults are returned.
    const char* set = setlocale(LC_ALL, "");
    // A null second argument only asks. LC_TIME is asked because the name for LC_ALL can be a list
    // when the categories differ.
    const char* name = setlocale(LC_TIME, nullptr);
    std::string_view n = set && name ? std::string_view(name) : std::string_view();
    if (!n.empty() && n != "C" && n != "POSIX") {
        // "de_DE.UTF-8" becomes "de_DE"; a name without a dot is kept whole.
        std::string tag(n.substr(0, n.find('.')));
        l.tag = copy_or(a, tag.c_str(), l.tag);
        for (int i = 0; i < 12; ++i) {
            l.months[i] = copy_or(a, nl_langinfo(static_cast<nl_item>(MON_1 + i)), l.months[i]);
            l.months_short[i] = copy_or(a, nl_langinfo(static_cast<nl_item>(ABMON_1 + i)), l.months_short[i]);
        }
        for (int i = 0; i < 7; ++i) {
            l.weekdays[i] = copy_or(a, nl_langinfo(static_cast<nl_item>(DAY_1 + i)), l.weekdays[i]);
            l.weekdays_short[i] = copy_or(a, nl_langinfo(static_cast<nl_item>(ABDAY_1 + i)), l.weekdays_short[i]);
        }
        l.date_format = copy_or(a, nl_langinfo(D_FMT), l.date_format);
        l.am = copy_or(a, nl_langinfo(AM_STR), l.am);
        l.pm = copy_or(a, nl_langinfo(PM_STR), l.pm);
        const char* t = nl_langinfo(T_FMT);
        // "%H:%M:%S" contains none of the four marks and gives 24 hours, while "%I:%M:%S %p" gives
        // 12.
        std::string_view tf = t ? t : "";
        // "%r" is the 12-hour time itself (en_US gives it whole).
        l.time_24h = tf.find("%p") == tf.npos && tf.find("%I") == tf.npos && tf.find("%l") == tf.npos &&
                     tf.find("%r") == tf.npos;
        if (const lconv* c = localeconv()) {
            // An empty decimal point keeps the default, but an empty thousands separator is a real
            // answer, no grouping, and is stored as empty.
            l.decimal = copy_or(a, c->decimal_point, l.decimal);
            l.thousands =
                c->thousands_sep && *c->thousands_sep ? copy_or(a, c->thousands_sep, l.thousands) : std::string_view();
        }
        const char* first = nl_langinfo(_NL_TIME_FIRST_WEEKDAY);
        if (first) {
            // The first byte counts from 1: a 2 becomes 1, Monday. A 0 becomes -1 and leaves the
            // default.
            int day = static_cast<unsigned char>(first[0]) - 1;
            if (day >= 0 && day <= 6) l.first_weekday = static_cast<std::uint8_t>(day);
        }
    }
    // Number formatting and parsing elsewhere in the process go by the C locale again. The C
    // library's strings may change with this call, so the copies had to be made before it.
    setlocale(LC_ALL, "C");
    return l;
}

void locale_free(platform::Locale& l, std::pmr::memory_resource* a) {
    each_text(l, [&](std::string_view& s) {
        if (!is_default(s)) a->deallocate(const_cast<char*>(s.data()), s.size(), 1);
    });
    // Back on the defaults, the Locale stays usable and a second call frees nothing.
    l = locale_defaults();
}

}  // namespace xdg
