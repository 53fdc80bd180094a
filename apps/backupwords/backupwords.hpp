// The words backups are told in, shared by the shell's backups applet, the settings
// program's backups pane, the backup tool and the welcome program: times ("today at
// 09:07"), counts ("1,204"), sizes ("3.2 GB"), and the numbers read back out of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backupwords {

// A time in the computer's zone (TZ, else the system's), UTC when the zone fails, all 0
// when even that fails.
struct Local {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
Local local(std::int64_t unix_seconds);
// "Jan" … "Dec" for 1 … 12; "" otherwise.
std::string_view month_name(int month);

// How a time in an earlier year is told: its date, or its date and clock.
enum class Older : std::uint8_t { Date, Date_And_Clock };
// "never" (made < 1), "today at 09:07", "yesterday at 23:59", "5 Mar at 09:07", then
// "5 Mar 2023" or "5 Mar 2023 at 09:07".
std::string when_words(std::int64_t made, std::int64_t now, Older older = Older::Date_And_Clock);
// The same with the clock to the second, in every year: "today at 09:07:05".
std::string when_words_to_the_second(std::int64_t made, std::int64_t now);
// A label for each backup of a list, in the list's order (`made`: Unix seconds; `suffix`:
// words after the time, such as the computer in parentheses, or empty): the time capitalised
// with `older`, and its suffix. Where two would read alike both are told to the second, and
// where those still would, " (2)", " (3)"… are counted from the last, which keeps its label.
struct Labelled {
    std::int64_t made = 0;
    std::string suffix;
};
std::vector<std::string> when_labels(const std::vector<Labelled>& list, std::int64_t now,
                                     Older older = Older::Date_And_Clock);
// The first letter upper-cased when it is a to z.
std::string capital(std::string_view text);
// "1,234,567", "-1,234".
std::string count_words(std::int64_t n);
// "999 bytes", "1 KB", "1000 MB", "3.2 GB" (powers of 1000).
std::string size_words(std::int64_t bytes);
// "3.2 GB" → 3200000000, "512 bytes" → 512; 0 unless two fields and a number.
std::int64_t parse_size(std::string_view text);
// The digits at the start, commas between them skipped: "1,204 files" → 1204.
std::int64_t leading_int(std::string_view text);

// Why a scheduled backup didn't happen when this computer's key for the backups is missing
// from the keyring or no longer opens them, as its notification and the shell tell it; the
// Backups pane, which these send the user to, says in their place what to do there.
inline constexpr std::string_view key_missing =
    "This computer's backup key isn't in the keyring. Open Settings › Backups to set it up again.";
inline constexpr std::string_view key_refused =
    "This computer's backup key doesn't open the backup any more. Open Settings › Backups.";

}  // namespace backupwords
