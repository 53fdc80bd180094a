/*
 * Marks the misspelt words of open notes and finds corrections for them. The state holds the
 * shared dictionary, which spell_load_work loads in a job, and each open document holds its own
 * marks, which spell_recheck builds anew from the text. Without a dictionary a recheck only clears
 * them. For the context menu, suggest_cmd finds the mark at its place through mark_at and hands
 * the word to suggest_work, whose answer comes back as a message.
 */
#include "apps/veska_notes/spelling/spelling.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_notes {

namespace {

// Holds a share of the dictionary, which therefore lives until the job is done with it, and its
// own copy of the word.
struct Suggest_Ask {
    std::shared_ptr<spell::Dict> dict;
    std::string word;
    int note = 0;
    veska::Pos pos;
};

void suggest_work(veska::Job& job) {
    std::unique_ptr<Suggest_Ask> a = veska::job_take<Suggest_Ask>(job);
    if (!a) return;
    veska::job_post(job, Msg{msg::Suggested{a->note, a->pos, suggestions(a->dict.get(), a->word)}});
}

}  // namespace

void spell_load_work(veska::Job& job) {
    auto d = std::make_shared<spell::Dict>(spell::load(spell::language()));
    veska::job_post(job, Msg{msg::Spell_Loaded{std::move(d)}});
}

void spell_recheck(State& s, int id) {
    auto it = s.docs.find(id);
    if (it == s.docs.end()) return;
    Note_Doc& d = it->second;
    // Cleared before the checks below, so a note that is not checked, such as one of more than
    // 4000 blocks, shows no marks instead of old ones.
    d.marks.clear();
    if (!s.dict || s.dict->words.empty() || d.doc.blocks.empty() || d.doc.blocks.size() > 4000) return;
    bool fence = false;
    std::vector<std::pair<std::size_t, std::size_t>> bad;
    for (std::size_t b = 0; b < d.doc.blocks.size(); ++b) {
        const std::string& text = d.doc.blocks[b].text;
        std::string_view lead = text;
        while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t')) lead.remove_prefix(1);
        // A fence line switches checking off or on and is not checked itself.
        if (lead.size() >= 3 && (lead.starts_with("```") || lead.starts_with("~~~"))) {
            fence = !fence;
            continue;
        }
        if (fence) continue;
        bad.clear();
        spell::scan(*s.dict, spell::markdown_mask(text), bad);
        for (auto [from, to] : bad) {
            veska::Mark m;
            m.from = {std::int64_t(b), std::int64_t(from)};
            m.to = {std::int64_t(b), std::int64_t(to)};
            m.kind = veska::Mark_Kind::Error;
            d.marks.push_back(std::move(m));
        }
    }
}

std::vector<std::string> suggestions(const spell::Dict* d, std::string_view word) {
    return d ? spell::suggestions(*d, word) : std::vector<std::string>{};
}

std::optional<veska::Mark> mark_at(const Note_Doc& d, veska::Pos pos) {
    for (const veska::Mark& m : d.marks) {
        // Both ends count: a mark from 4 to 7 is found at offset 7 too, so a caret just behind the
        // word still finds it.
        if (m.from.block != pos.block || m.from.off > pos.off || pos.off > m.to.off) continue;
        // A mark that no longer fits the text gives nothing, as suggest_cmd cuts the word out by
        // these offsets without checking them again.
        if (m.from.block < 0 || std::size_t(m.from.block) >= d.doc.blocks.size()) return std::nullopt;
        const std::string& t = d.doc.blocks[std::size_t(m.from.block)].text;
        if (std::size_t(m.to.off) > t.size() || m.from.off >= m.to.off) return std::nullopt;
        return m;
    }
    return std::nullopt;
}

Cmd suggest_cmd(const State& s) {
    auto it = s.docs.find(s.ctx_note);
    if (!s.dict || it == s.docs.end()) return {};
    std::optional<veska::Mark> m = mark_at(it->second, s.ctx_pos);
    if (!m) return {};
    const std::string& t = it->second.doc.blocks[std::size_t(m->from.block)].text;
    Suggest_Ask a{s.dict, t.substr(std::size_t(m->from.off), std::size_t(m->to.off - m->from.off)), s.ctx_note,
                  s.ctx_pos};
    return veska::job<Msg>(suggest_work, std::move(a), {});
}

bool keep_user_word(spell::Dict& d, const std::string& word) {
    return spell::keep_user_word(d, word);
}

}  // namespace veska_notes
