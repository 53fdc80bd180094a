// The cursor-restore filter's scanner: it follows escape sequences across reads and finds
// the bytes that restore a cursor (ESC 8, and CSI ? … 1048 or 1049 … l), so that the
// terminal can keep the cursor's look the program set last.
#include <cstring>

#include "apps/termcore/term.hpp"

namespace termcore {

namespace {

// Forgets what the last sequence collected but leaves `state` to the caller. A param of -1 means
// no digit has been read since the last separator.
void clear(Restore_Scan& s) {
    s.inter = s.digits = false;
    s.marker = 0;
    s.param = -1;
    s.hit_restore = s.hit_visible = s.hit_blink = false;
}

void escape(Restore_Scan& s) {
    s.state = 1;
    clear(s);
}

// Called each time a parameter ends, so hits add up over a list: in CSI ? 1048 ; 25 l the `;`
// records the restore and the `l` records 25. The flags outlive the sequence, until the next ESC
// clears them, so the caller can see what else it reset.
void note(Restore_Scan& s) {
    if (s.param == 1048 || s.param == 1049) s.hit_restore = true;
    if (s.param == 25) s.hit_visible = true;
    if (s.param == 12) s.hit_blink = true;
}

// One byte outside ground state; true when the filter acts at it.
bool step(Restore_Scan& s, unsigned char b) {
    // NUL and DEL are skipped without disturbing a sequence, while CAN and SUB abandon it, strings
    // included.
    if (s.state >= 1 && s.state <= 4) {
        if (b == 0x00 || b == 0x7f) return false;
        if (b == 0x18 || b == 0x1a) {
            s.state = 0;
            return false;
        }
    }
    switch (s.state) {
        case 1:
            if (b == 0x1b) {
                escape(s);
            } else if (b < 0x20 || b >= 0x80) {
            } else if (b <= 0x2f) {
                // An intermediate byte makes the next final byte belong to another sequence, so
                // the 8 of ESC ( 8 is no restore.
                s.inter = true;
            } else if (s.inter) {
                s.state = 0;
            } else if (b == '[') {
                s.state = 2;
                clear(s);
            } else if (b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_') {
                // These open strings, whose contents must not be taken for sequences; state 3
                // lasts until BEL or ESC.
                s.state = 3;
            } else {
                s.state = 0;
                return b == '8';
            }
            return false;
        case 2:
            if (b == 0x1b) {
                escape(s);
            } else if (b < 0x20) {
            } else if (b >= 0x3c && b <= 0x3f) {
                // A marker counts only before any parameter. A second one stores 255, which can
                // never match the `?` tested at the final byte.
                if (s.digits || s.inter)
                    s.state = 0;
                else
                    s.marker = s.marker ? 255 : b;
            } else if (b >= '0' && b <= '9') {
                if (s.inter) {
                    s.state = 0;
                } else {
                    s.digits = true;
                    // The cap keeps a long run of digits from overflowing int, and a capped value
                    // stays capped, so it never comes to equal 1048 or 1049.
                    long long p = static_cast<long long>(s.param < 0 ? 0 : s.param) * 10 + (b - '0');
                    s.param = static_cast<int>(p > 1048576 ? 1048576 : p);
                }
            } else if (b == ':' || b == ';') {
                if (s.inter) {
                    s.state = 0;
                } else {
                    s.digits = true;
                    note(s);
                    s.param = -1;
                }
            } else if (b <= 0x2f) {
                note(s);
                s.param = -1;
                s.inter = true;
            } else if (b <= 0x7e) {
                note(s);
                s.param = -1;
                s.state = 0;
                return b == 'l' && s.marker == '?' && !s.inter && s.hit_restore;
            } else {
                s.state = 0;
            }
            return false;
        case 3:
            if (b == 0x1b)
                s.state = 4;
            else if (b == 0x07)
                s.state = 0;
            return false;
        case 4:
            if (b == '\\') {
                s.state = 0;
                return false;
            }
            escape(s);
            if (b < 0x20 || b >= 0x80) return false;
            if (b <= 0x2f) {
                s.inter = true;
                return false;
            }
            s.state = 0;
            return b == '8';
        default:
            return false;
    }
}

}  // namespace

// Ground text is skipped with memchr, and only bytes after an ESC go through step(). All progress
// lives in `s`: with ESC at the end of one read and 8 at the start of the next, the second call
// returns 0. To go on after a hit, the caller passes the returned index plus one.
std::size_t restore_next(Restore_Scan& s, std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    while (i < bytes.size()) {
        if (s.state == 0) {
            const void* esc = std::memchr(bytes.data() + i, 0x1b, bytes.size() - i);
            if (!esc) return bytes.size();
            i = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
            escape(s);
            ++i;
            continue;
        }
        if (step(s, static_cast<unsigned char>(bytes[i]))) return i;
        ++i;
    }
    return bytes.size();
}

}  // namespace termcore
