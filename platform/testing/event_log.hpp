// Events of a backend kept past its next pump: the strings and bytes they view are copied.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.hpp"

namespace platform_test {

using namespace platform;

// The views in events point into the three deques. A deque's emplace_back leaves earlier elements
// where they are, whereas a growing vector could move short strings and leave their views
// dangling.
struct Log {
    std::vector<Event> events;
    std::deque<std::string> strings;
    std::deque<std::vector<std::uint8_t>> blobs;
    std::deque<std::vector<std::string_view>> lists;

    void add(const Event& e) {
        Event c = e;
        // Stores a copy of the text, then points the event's own view at that copy.
        auto own = [&](std::string_view& v) { v = strings.emplace_back(v); };
        if (auto* t = std::get_if<Ev_Text>(&c)) own(t->text);
        if (auto* o = std::get_if<Ev_Surface_Output>(&c)) own(o->output);
        if (auto* k = std::get_if<Ev_Keyboard>(&c)) own(k->layout);
        if (auto* sl = std::get_if<Ev_Slot>(&c)) own(sl->token);
        if (auto* at = std::get_if<Ev_Activation_Token>(&c)) own(at->token);
        if (auto* im = std::get_if<Ev_Ime>(&c)) {
            own(im->commit);
            own(im->preedit);
        }
        if (auto* d = std::get_if<Ev_Drag_Data>(&c)) d->data = blobs.emplace_back(d->data.begin(), d->data.end());
        if (auto* en = std::get_if<Ev_Drag_Enter>(&c)) {
            auto& list = lists.emplace_back();
            for (std::string_view m : en->mimes) list.push_back(strings.emplace_back(m));
            // Set only once the list is full, since growing it may move its elements.
            en->mimes = list;
        }
        if (auto* m = std::get_if<Ev_Backdrop_Map>(&c)) {
            auto& bytes = blobs.emplace_back(m->cells.begin(), m->cells.end());
            m->cells = bytes;
        }
        events.push_back(c);
    }
    template <class T>
    std::vector<T> all() const {
        // The events are copied but their views still point into this log, so use them before
        // clear() or the log's end.
        std::vector<T> out;
        for (auto& e : events)
            if (auto* p = std::get_if<T>(&e)) out.push_back(*p);
        return out;
    }
    template <class T>
    std::size_t count() const {
        return all<T>().size();
    }
    void clear() {
        // The events go together with the storage they view; neither is of use without the other.
        events.clear();
        strings.clear();
        blobs.clear();
        lists.clear();
    }
};

}  // namespace platform_test
