/*
 * Turns plans and reports into JSON and back. The writers add the fields in a fixed order; the
 * readers check the nesting depth, parse, require an object at the top and then pull each field
 * through one Decoder. Its `ok` flag is shared by all the reads of a text, so the first wrong type
 * makes every later read come back empty, and the result is dropped when the flag is checked at
 * the end. Only types are checked here: a plan that reads well must still go through plan_refusal.
 */
#include "apps/restoreplan/plan.hpp"

#include <yyjson.h>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"

namespace restoreplan {

namespace {

// Reading with the types checked: a field that is there must have its type.
struct Decoder {
    // Once false it stays false, so use a new Decoder for each text.
    bool ok = true;

    // A missing key gives null and leaves `ok` alone, but a key whose value is JSON null is there
    // with the wrong type and clears it.
    yyjson_val* field(yyjson_val* obj, const char* key, bool want_array) {
        yyjson_val* v = yyjson_obj_get(obj, key);
        if (v && (want_array ? !yyjson_is_arr(v) : !yyjson_is_str(v))) ok = false;
        return ok ? v : nullptr;
    }
    std::string text(yyjson_val* obj, const char* key) {
        yyjson_val* v = field(obj, key, false);
        // Taking the length along keeps a zero byte inside the string, so plan_refusal gets to see
        // it rather than a text cut short.
        return v ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
    }
    std::vector<std::string> texts(yyjson_val* obj, const char* key) {
        std::vector<std::string> out;
        yyjson_val* a = field(obj, key, true);
        std::size_t i, n;
        yyjson_val* el;
        // yyjson treats a null array as empty, so a missing field runs the loop zero times.
        yyjson_arr_foreach(a, i, n, el) {
            if (!yyjson_is_str(el)) {
                ok = false;
                return {};
            }
            out.emplace_back(yyjson_get_str(el), yyjson_get_len(el));
        }
        return out;
    }
    template <class Fn>
    void objects(yyjson_val* obj, const char* key, Fn fn) {
        yyjson_val* a = field(obj, key, true);
        std::size_t i, n;
        yyjson_val* el;
        yyjson_arr_foreach(a, i, n, el) {
            if (!yyjson_is_obj(el)) ok = false;
            // Tested before each call, so a fault that `fn` met inside one object stops the loop
            // at the next.
            if (!ok) return;
            fn(el);
        }
    }
};

}  // namespace

std::string plan_json(const Plan& p) {
    json::Writer w(json::Bad_Text::Keep);
    yyjson_mut_val* root = w.object();
    w.strs(root, "arches", p.arches);
    yyjson_mut_val* sources = w.add_array(root, "sources");
    for (const auto& s : p.sources) {
        yyjson_mut_val* o = w.push_object(sources);
        w.str(o, "name", s.name);
        w.str(o, "text", s.text);
        yyjson_mut_val* keys = w.add_array(o, "keys");
        for (const auto& k : s.keys) {
            yyjson_mut_val* ko = w.push_object(keys);
            w.str(ko, "path", k.path);
            w.str(ko, "data", k.data);
        }
    }
    w.strs(root, "packages", p.packages);
    yyjson_mut_val* flatpaks = w.add_array(root, "flatpaks");
    for (const auto& f : p.flatpaks) {
        yyjson_mut_val* o = w.push_object(flatpaks);
        w.str(o, "remote", f.remote);
        w.str(o, "id", f.id);
        w.str(o, "branch", f.branch);
    }
    w.strs(root, "groups", p.groups);
    return w.text(root);
}

std::expected<Plan, Read_Error> read_plan(std::string_view text) {
    // Must come before the parse, so that text nested too deep never reaches the parser.
    if (!json::nesting_within(text, max_nesting)) return std::unexpected(Read_Error::Syntax);
    // The Unicode flag lets strings that aren't valid UTF-8 through instead of failing the whole
    // text.
    json::Doc doc(text, YYJSON_READ_JSON5 | YYJSON_READ_ALLOW_INVALID_UNICODE);
    yyjson_val* root = doc.root();
    if (!root) return std::unexpected(Read_Error::Syntax);
    if (!yyjson_is_obj(root)) return std::unexpected(Read_Error::Shape);
    Decoder d;
    Plan p;
    p.arches = d.texts(root, "arches");
    // The inner call uses the same Decoder, so a wrong type in a key's field spoils the whole
    // plan. The keys are filled in before the source is moved into the list.
    d.objects(root, "sources", [&](yyjson_val* o) {
        Source s{d.text(o, "name"), d.text(o, "text"), {}};
        d.objects(o, "keys", [&](yyjson_val* k) { s.keys.push_back({d.text(k, "path"), d.text(k, "data")}); });
        p.sources.push_back(std::move(s));
    });
    p.packages = d.texts(root, "packages");
    d.objects(root, "flatpaks",
              [&](yyjson_val* o) { p.flatpaks.push_back({d.text(o, "remote"), d.text(o, "id"), d.text(o, "branch")}); });
    p.groups = d.texts(root, "groups");
    // Has to stay after the last field read: until here, a wrong type shows only as empty strings
    // and lists in `p`.
    if (!d.ok) return std::unexpected(Read_Error::Shape);
    return p;
}

std::string report_json(const Report& r) {
    json::Writer w(json::Bad_Text::Keep);
    yyjson_mut_val* root = w.object();
    w.strs(root, "installed", r.installed);
    w.strs(root, "already", r.already);
    w.strs(root, "unavailable", r.unavailable);
    w.strs(root, "failed", r.failed);
    w.strs(root, "sources_added", r.sources_added);
    w.strs(root, "flatpaks", r.flatpaks);
    w.strs(root, "flatpaks_failed", r.flatpaks_failed);
    w.strs(root, "groups_added", r.groups_added);
    w.strs(root, "unreachable", r.unreachable);
    return w.text(root);
}

std::expected<Report, Read_Error> read_report(std::string_view text) {
    // A report is only an object of string lists, so a far lower limit than a plan's is enough.
    if (!json::nesting_within(text, 4)) return std::unexpected(Read_Error::Syntax);
    json::Doc doc(text, YYJSON_READ_ALLOW_INVALID_UNICODE);
    yyjson_val* root = doc.root();
    if (!root) return std::unexpected(Read_Error::Syntax);
    if (!yyjson_is_obj(root)) return std::unexpected(Read_Error::Shape);
    Decoder d;
    // Filled by position, in the order Report declares its members. All nine have the same type,
    // so a changed order there or here would compile and put names in the wrong lists.
    Report r{d.texts(root, "installed"),     d.texts(root, "already"),         d.texts(root, "unavailable"),
             d.texts(root, "failed"),        d.texts(root, "sources_added"),   d.texts(root, "flatpaks"),
             d.texts(root, "flatpaks_failed"), d.texts(root, "groups_added"),  d.texts(root, "unreachable")};
    if (!d.ok) return std::unexpected(Read_Error::Shape);
    return r;
}

}  // namespace restoreplan
