// Form fields beyond the click: a value sent once the typing settles, check boxes, radio
// buttons and choice fields reached and worked by the keyboard, and every page whose fields
// share a changed field's name drawn and read again.
#include <algorithm>
#include <string>
#include <variant>

#include "apps/veska_documents/core/state.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/cmd.hpp"

namespace veska_documents {

namespace {

inline constexpr std::int64_t settle_ms = 700;

bool choice_kind(Field_Kind k) { return k == Field_Kind::Combo || k == Field_Kind::List; }
bool turned_kind(Field_Kind k) { return k == Field_Kind::Check || k == Field_Kind::Radio; }

// The open field's text sent when it differs from the stored value, the editor kept open.
Cmd field_send(State& s) {
    const int page = s.field_page;
    std::vector<std::string> req = field_take(s);
    return req.empty() ? Cmd{} : change_job(s, page, std::move(req), true);
}

struct Forms {
    State& s;
    Cmd operator()(msg::Field_Typed&) {
        if (s.field_page < 0) return {};
        ++s.field_typed;
        return veska::delay<Msg>(settle_ms, Msg{msg::Field_Settle{s.field_typed}});
    }
    Cmd operator()(msg::Field_Settle& m) {
        if (s.field_page < 0 || m.typed != s.field_typed) return {};  // typed since, or left
        // A change of the page under way is answered first, so the helper gets the values
        // in the order they were typed.
        if (s.changing.contains(s.field_page))
            return veska::delay<Msg>(settle_ms, Msg{msg::Field_Settle{m.typed}});
        return field_send(s);
    }
    Cmd operator()(msg::Field_Activate&) {
        const Field* f = s.doc ? field_find(s, s.keyed_page, s.keyed_id) : nullptr;
        if (!f || f->read_only) return {};
        Cmd sent = field_commit(s);
        if (!(f = field_find(s, s.keyed_page, s.keyed_id))) return sent;
        if (turned_kind(f->kind)) return veska::batch<Msg>(std::move(sent), field_toggle(s, s.keyed_page, *f));
        if (choice_kind(f->kind) && !f->items.empty()) {
            s.choice_page = s.keyed_page;
            s.choice_id = f->id;
        }
        return sent;
    }
    template <class M>
    Cmd operator()(M&) {
        return {};
    }
};

}  // namespace

Cmd forms_update(State& s, Msg& m) { return std::visit(Forms{s}, static_cast<Msg_Variant&>(m)); }

std::string field_editor_text(const State& s, const Field& f) {
    if (f.kind == Field_Kind::Multiline && s.field_doc) return veska::document_text(*s.field_doc);
    return std::string(veska::text_view(s.field_text));
}

Cmd field_toggle(State& s, int page, const Field& f) {
    // A radio button is only ever turned on (its group's others go off): one already on
    // stays as it is.
    const bool radio = f.kind == Field_Kind::Radio;
    if (radio && f.value == "1") return {};
    return change_job(s, page, {"set", std::to_string(f.id), radio || f.value != "1" ? "1" : "0"}, true);
}

bool item_picked(std::string_view value, std::size_t item) {
    const std::string want = std::to_string(item);
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        if (value.substr(at, comma - at) == want) return true;
        at = comma + 1;
    }
    return false;
}

Cmd choice_pick(State& s, int item) {
    const int page = s.choice_page, id = s.choice_id;
    s.choice_page = s.choice_id = -1;
    const Field* f = s.doc ? field_find(s, page, id) : nullptr;
    if (!f || item < 0 || std::size_t(item) >= f->items.size()) return {};
    const std::string value = std::to_string(item);
    if (f->value == value) return {};
    return change_job(s, page, {"set", std::to_string(id), value}, true);
}

void redraw(State& s, int page) {
    ++s.page_edits[page];
    if (auto t = s.thumbs.find(page); t != s.thumbs.end()) {
        s.leaving.push_back(std::move(t->second));
        s.thumbs.erase(t);
    }
}

void fields_shared_redraw(State& s, int page) {
    const auto c = s.contents.find(page);
    if (c == s.contents.end() || !c->second) return;
    const std::vector<Field>& now = c->second->fields;
    const auto shares = [&](const Field& other) {
        if (other.name.empty()) return false;
        for (const Field& f : now)
            if (f.name == other.name) return true;
        return false;
    };
    for (auto& [p, pc] : s.contents) {
        if (p == page || !pc) continue;
        bool any = false;
        for (const Field& f : pc->fields) any = any || shares(f);
        if (!any) continue;
        // Its picture and fields are read again: alike-named fields share their value.
        redraw(s, p);
        s.more_asked.erase(p);
    }
}

}  // namespace veska_documents
