// Opening pictures (in a sandboxed child of this program, or in process where no sandbox
// works) and saving documents as OpenRaster files: the canvases read back, gathered, and
// written by a job through a safe write.
#include <cmath>
#include <filesystem>
#include <format>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/job.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

constexpr auto open_limit = std::chrono::seconds(120);

std::string base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A path ending in a slash leaves nothing after it and gives ".", so messages never show an
    // empty name.
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return name.empty() ? "." : name;
}

bool ends_ora(std::string_view path) {
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold in
    // a non-ASCII name.
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".ora";
}

std::string in_quotes(std::string_view name) {
    return "\u201c" + ostel::ucd::display_file_name(name) + "\u201d";
}

void open_job_work(veska::Job& j) {
    auto job = veska::job_take<std::shared_ptr<Open_Job>>(j);
    if (!job || !*job) return;
    // This runs as a job and is given no State; the result travels back in the Opened message,
    // which carries the same job object to opened().
    open_work(**job);
    veska::job_post(j, Msg{msg::Opened{std::move(*job)}});
}

void write_job_work(veska::Job& j) {
    auto job = veska::job_take<std::shared_ptr<Write_Job>>(j);
    if (!job || !*job) return;
    write_work(**job);
    // This is read before the job is moved into a message. Safety copies have no export options,
    // so they come back as Saved and are told apart there by their autosave flag.
    const bool exporting = (*job)->export_options.has_value();
    if (exporting)
        veska::job_post(j, Msg{msg::Exported{std::move(*job)}});
    else
        veska::job_post(j, Msg{msg::Saved{std::move(*job)}});
}

Msg chosen_export(const veska::Ev<veska::Files>& ev) {
    const veska::Files& f = ev.value;
    // A cancelled or failed dialog gives an empty path, which export_chosen takes as nothing to
    // do. The kind sent here is a fixed one; export_chosen works from the kind in the state's
    // export options.
    return msg::Export_Chosen{Export_Kind::Png, f.ok && !f.paths.empty() ? f.paths[0] : std::string()};
}

Msg chosen_open(const veska::Ev<veska::Files>& ev) {
    const veska::Files& f = ev.value;
    return msg::Open_Chosen{f.ok && !f.paths.empty() ? f.paths[0] : std::string()};
}

Msg chosen_save(const veska::Ev<veska::Files>& ev) {
    const veska::Files& f = ev.value;
    return msg::Save_Chosen{f.ok && !f.paths.empty() ? f.paths[0] : std::string()};
}

Msg read_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    // The tag comes back unchanged from save_to; read_done needs it to tell which save and which
    // canvas the pixels belong to.
    return msg::Read_Done{ev.value, ev.tag};
}

std::string pictures_dir() {
    return xdg::user_dir("PICTURES", "Pictures");
}

// Where the save and export dialogs start: the folder of the document's file, else of the
// picture it was opened from, else the pictures folder.
std::string chooser_folder(const State& s) {
    const std::string& file = s.doc_path.empty() ? s.opened_from : s.doc_path;
    if (file.empty()) return pictures_dir();
    std::error_code ec;
    // The path is made absolute first, since a bare file name has no parent folder of its own. An
    // error or an empty result falls back to the pictures folder.
    const std::string folder = std::filesystem::absolute(file, ec).parent_path().string();
    return ec || folder.empty() ? pictures_dir() : folder;
}

// Why a picture past the limits isn't opened, and what the limits are.
std::string too_big_words(std::string_view path) {
    // The remainder is padded to three digits, so 12005 would read "12,005" and not "12,5".
    const std::string side = std::format("{},{:03}", side_limit / 1000, side_limit % 1000);
    const std::string fits =
        ends_ora(path) ? std::format("{} pixels on a side and {} GiB of layers", side, pixel_budget >> 30)
                       : std::format("{} million pixels, {} on a side", picture_pixel_limit / 1'000'000, side);
    return std::format("{} is over Paint's size limit: it opens pictures of up to {}, from files of up to {} GiB.",
                       in_quotes(base_name(path)), fits, open_file_limit >> 30);
}

// A document whose OpenRaster file could never be written is told so before anything is
// read back, chosen or encoded; a safety copy of it is not tried.
Cmd too_large_to_save(State& s, std::string_view path) {
    // The save was perhaps a step towards something else, such as opening another picture; that is
    // called off, as the document stays unsaved.
    s.ask_then = Then::None;
    const std::string name = in_quotes(path.empty() ? s.doc_name : base_name(path));
    return say(s, "Couldn't save " + name + ": the picture is too large for an OpenRaster file." +
                      (s.doc && s.doc->format == gpu::Canvas_Format::RGBA32F
                           ? " At 16 bits a channel (Image \u203a Mode) it can be saved."
                           : ""));
}

}  // namespace

void set_document(State& s, Doc_Ptr doc, std::string path, std::string name) {
    s.doc = std::move(doc);
    // Saves note this number when they start. Raising it here lets read_done and saved recognise
    // results that belong to the document just replaced.
    s.doc_serial += 1;
    s.autosaved_at = 0;
    recovery_forget();
    s.doc_path = std::move(path);
    s.doc_name = std::move(name);
    // The view, pointer, drag, mask, rename, crop and text states all refer to the old document,
    // so none of them may outlive it.
    s.fit_pending = true;
    s.zoom = 0;
    s.pan = {};
    s.pointer = {};
    s.pointer_in = false;
    s.drag = Canvas_Drag::None;
    s.on_mask = false;
    s.rename_id = 0;
    s.crop.active = false;
    s.text_editing = false;
    s.text_loaded = 0;
}

Cmd open_dialog(State&) {
    std::vector<platform::File_Filter> filters{
        {"Pictures",
         {"*.ora", "*.png", "*.jpg", "*.jpeg", "*.webp", "*.avif", "*.heic", "*.heif", "*.tif", "*.tiff", "*.jxl",
          "*.svg", "*.bmp", "*.gif", "*.tga", "*.psd", "*.pnm", "*.ppm", "*.pgm"}},
        {"All files", {"*"}}};
    return veska::open_files<Msg>(veska::handler_fn(chosen_open), "Open a picture", false, false, std::move(filters),
                                  pictures_dir());
}

Cmd open_path(State& s, const std::string& path, bool ask) {
    // A FIFO under a picture's name would hold the opening child until its time runs out.
    if (const auto named = uri::file_to_open(path); !named) return say(s, named.error());
    // With unsaved changes the path is only remembered and nothing is read yet; ask_then records
    // that opening is what should follow the user's answer.
    if (ask && s.doc && !is_clean(*s.doc)) {
        s.ask_path = path;
        s.ask_open = true;
        s.ask_then = Then::Open;
        return {};
    }
    auto job = std::make_shared<Open_Job>();
    job->path = path;
    // Each request takes a new number, and opened() drops any result whose number is no longer the
    // latest, so a slow earlier open can't replace a later one.
    job->serial = ++s.open_serial;
    s.busy_text = "Opening " + base_name(path) + "\u2026";
    return veska::job<Msg>(open_job_work, std::move(job), {});
}

Cmd open_argument_file(State& s, const std::string& argument) {
    auto path = uri::argument_path(argument);
    if (!path) return say(s, uri::argument_error_text(argument, path.error()));
    return open_path(s, *path);
}

void open_work(Open_Job& job) {
    job.doc = {};
    // The child works in a folder of its own: a relative path would name something else there.
    const std::string path = picdecode::absolute(job.path);
    if (path.empty()) {
        job.err = Open_Error::Unreadable;
        return;
    }
    const std::string own = picdecode::own_exe();
    // Without a path to this program or a working sandbox, the picture is decoded in this process
    // and the rest of the function is skipped.
    if (own.empty() || !picdecode::sandbox_available()) {
        job.err = open_here(path, &job.doc);
        return;
    }
    const std::string dir = picdecode::work_dir();
    if (dir.empty()) {
        job.err = Open_Error::Unreadable;
        return;
    }
    // Set ahead of time, so a child that can't be started counts as unreadable; the outcomes below
    // overwrite it.
    job.err = Open_Error::Unreadable;
    // The child is this same program started with --paint-open. It sends the decoded document
    // through a pipe, which is read below.
    auto argv = picdecode::sandboxed({own, "--paint-open", path, "-"}, path, dir, own);
    if (auto child = picdecode::child_start(argv, open_limit)) {
        const Read_Exact read = [&](std::span<std::uint8_t> out) {
            // An empty request succeeds without touching the pipe.
            return out.empty() || picdecode::child_read(*child, out, nullptr);
        };
        const bool ok = stream_read(read, &job.doc);
        // Anything after the stream is no part of it.
        std::uint8_t extra = 0;
        const bool trailing = ok && picdecode::child_read(*child, std::span(&extra, 1), nullptr);
        // The pipe is closed first, so a child still writing ends at once; one that refused
        // the picture has ended with its reason.
        const int status = picdecode::child_end(*child, trailing);
        // The document is accepted only if the stream was complete, nothing followed it and the
        // child ended with 0. Otherwise whatever was read is dropped, and exit codes 1 to 3 are
        // taken as Open_Error values; a change to that enum must keep the child's codes in step.
        if (ok && !trailing && status == 0) {
            job.err = Open_Error::None;
        } else {
            job.doc = {};
            job.err = status >= 1 && status <= 3 ? Open_Error(status) : Open_Error::Unreadable;
        }
    }
    picdecode::work_done(dir);
}

Cmd opened(State& s, Open_Job& job) {
    // The busy text is left alone here, as it now belongs to the later open.
    if (job.serial != s.open_serial) return {};  // a later open was asked for since
    s.busy_text.clear();
    const std::string name = base_name(job.path);
    // A picture reopened after a reset that cannot be read: a white one its size instead.
    if (job.err != Open_Error::None && !s.doc && !s.reset_note.empty()) {
        s.reset_note = in_quotes(name) + " couldn't be opened again, so this is a new picture its size.";
        // The new picture only stands in for the lost one; control still goes on to the switch
        // below, which reports why the open failed.
        new_document(s, s.reset_size[0], s.reset_size[1], s.reset_format, false);
        s.recovering.clear();
    }
    switch (job.err) {
        case Open_Error::None: break;
        case Open_Error::Too_Big:
            return say(s, too_big_words(job.path));
        case Open_Error::Not_A_Picture: return say(s, in_quotes(name) + " isn't a picture Paint can open.");
        default: return say(s, in_quotes(name) + " couldn't be read. It may be damaged.");
    }
    Doc_Ptr doc = doc_from_file(s.gpu.host, job.doc);
    // The decoded pixels are released whether or not the document could be made, since
    // doc_from_file was their last use.
    file_doc_free(job.doc);
    if (!doc) return say(s, "There isn't the memory to open " + in_quotes(name) + ".");
    if (!s.recovering.empty() && s.recovering == job.path) {
        // A recovered document takes back its original path and name, not those of the safety copy
        // it was read from. The takeover comes after set_document because that calls
        // recovery_forget.
        set_document(s, std::move(doc), s.recovering_path, s.recovering_name);
        recovery_take_over(s, job.path);
        if (!s.reset_note.empty()) return {};  // the reset's note says it
        return say(s, "Recovered. Save it to keep it.");
    }
    // Only an OpenRaster file becomes the document's own file. After opening a PNG the path stays
    // empty, so a plain save won't write over the PNG.
    set_document(s, std::move(doc), ends_ora(job.path) ? picdecode::absolute(job.path) : std::string(), name);
    s.opened_from = job.path;
    return {};
}

std::string ora_path_for(std::string_view path) {
    // An existing ending is kept: "a.png" becomes "a.png.ora", while "a.ORA" stays as it is.
    return ends_ora(path) ? std::string(path) : std::string(path) + ".ora";
}

std::string proposed_name(std::string_view doc_name) {
    const std::size_t dot = doc_name.rfind('.');
    const std::size_t slash = doc_name.rfind('/');
    // A dot counts only after the last slash, so one in a folder name is not taken for an
    // extension. "photo.v2.png" gives "photo.v2.ora". The result always ends in ".ora", which
    // export_go relies on.
    const bool has_ext = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    return std::string(has_ext ? doc_name.substr(0, dot) : doc_name) + ".ora";
}

Cmd save(State& s, bool as_new) {
    // Behind a safety copy being gathered the request comes back shortly; behind a user
    // save or export it is dropped.
    if (s.saving && s.saving->autosave) return veska::delay<Msg>(50, as_new ? Msg{msg::Save_As{}} : Msg{msg::Save{}});
    if (s.saving || !s.doc) return {};
    // Checked before the dialog, so the user isn't asked for a name that could not be used.
    if (!ora_fits(s.doc->size, s.doc->format)) return too_large_to_save(s, s.doc_path);
    if (!as_new && !s.doc_path.empty()) return save_to(s, s.doc_path);
    const std::string folder = chooser_folder(s), name = proposed_name(s.doc_name);
    // A picture whose name isn't UTF-8, which the dialog can't propose: Save keeps the
    // name's own bytes, as the editors do, in an OpenRaster file beside the picture, unless
    // a file of that name is there already (the dialog then asks, its name shown as it can).
    if (!as_new && !ostel::ucd::utf8_valid(name) && !s.opened_from.empty())
        if (const std::string beside = folder + "/" + name; !std::filesystem::exists(beside)) return save_to(s, beside);
    // The dialog takes UTF-8 alone: bytes that aren't show as U+FFFD there.
    return veska::save_file<Msg>(veska::handler_fn(chosen_save), "Save the picture", ostel::ucd::valid_utf8(name),
                                 {{"OpenRaster (layers kept)", {"*.ora"}}}, folder);
}

Cmd save_chosen(State& s, std::string path) {
    if (path.empty()) {
        // Cancelling the dialog also cancels whatever was waiting for the save.
        s.ask_then = Then::None;
        return {};
    }
    return save_to(s, ora_path_for(path));
}

Cmd save_to(State& s, const std::string& path, std::optional<Export_Options> export_options, bool autosave) {
    // One gathering runs at a time, since s.saving holds a single pending save and its answers.
    if (!s.doc || s.saving) return {};
    Document& d = *s.doc;
    if (!export_options && !ora_fits(d.size, d.format)) return autosave ? Cmd{} : too_large_to_save(s, path);
    // The composite is one of the canvases read below, so it must be up to date before the reads
    // are asked for.
    composite_update(d);
    auto p = std::make_unique<Pending_Save>();
    p->path = path;
    // The state is noted now, not when the file is written, so edits made in between still count
    // as unsaved.
    p->state = current_serial(d);
    p->of_doc = s.doc_serial;
    p->number = ++s.save_serial;
    p->gather = gather_begin(d);
    p->export_options = export_options;
    p->autosave = autosave;
    // With these lists empty, the composite is the only canvas read, and layers cost an export
    // nothing.
    if (export_options) p->gather.canvases.clear(), p->gather.slots.clear();  // the composite alone
    std::vector<veska::Canvas> wants = p->gather.canvases;
    // The composite goes last; read_done takes it from the back, which leaves the others in the
    // order of gather.canvases.
    wants.push_back(d.composite);
    p->got.resize(wants.size());
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (std::size_t i = 0; i < wants.size(); ++i) {
        Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
        c.core.host = d.host;
        c.core.canvas = wants[i];
        c.core.w = d.size[0];
        c.core.h = d.size[1];
        c.core.on_canvas_read = veska::handler_fn(read_answer);
        // The save's number fills the upper 32 bits and the canvas index the lower: save 3, canvas
        // 2 gives 0x300000002.
        c.core.tag = p->number << 32 | i;
        b.core.cmds.push_back(std::move(c.core));
    }
    if (!autosave) s.busy_text = p->export_options ? "Exporting\u2026" : "Saving\u2026";
    s.saving = std::move(p);
    if (b.core.cmds.size() == 1) return Cmd{std::move(b.core.cmds[0])};
    return b;
}

Cmd read_done(State& s, const veska::Canvas_Read& r, std::uint64_t tag) {
    Pending_Save* p = s.saving.get();
    // Answers to a save that has since failed or been replaced are ignored, because their number
    // doesn't match.
    if (!p || tag >> 32 != p->number) return {};
    const std::size_t i = tag & 0xFFFFFFFFu;
    // One failed read, or a change of document, ends the whole save. A safety copy is left to
    // autosave_again without a message; a user's save is reported and any action waiting on it
    // dropped.
    if (!r.ok || i >= p->got.size() || !s.doc || p->of_doc != s.doc_serial) {
        const bool quiet = p->autosave;
        s.saving.reset();
        if (quiet) return autosave_again(s);
        s.busy_text.clear();
        s.ask_then = Then::None;
        return say(s, "Couldn't read the picture back from the graphics card.");
    }
    if (!p->got[i].empty()) return {};  // a second answer to one read counts once
    p->got[i] = r.pixels;
    p->answered += 1;
    // Answers may come in any order, as each is stored by its index; work goes on only when the
    // last one is in.
    if (p->answered < std::int64_t(p->got.size())) return {};
    Bytes composite = std::move(p->got.back());
    p->got.pop_back();
    const bool whole = gather_end(p->gather, p->got, std::move(composite));
    auto job = std::make_shared<Write_Job>();
    job->path = p->path;
    job->state = p->state;
    job->of_doc = p->of_doc;
    job->export_options = p->export_options;
    job->autosave = p->autosave;
    // Everything needed is moved or copied into the job before the reset below, which destroys the
    // pending save that p points to.
    job->f = std::move(p->gather.file);
    s.saving.reset();
    if (!whole && job->autosave) return autosave_again(s);
    if (!whole) {
        s.busy_text.clear();
        s.ask_then = Then::None;
        return say(s, "Couldn't read the picture back from the graphics card.");
    }
    return veska::job<Msg>(write_job_work, std::move(job), {});
}

void write_work(Write_Job& job) {
    // The error is set from the start, so an export that yields nothing is reported as an encoding
    // failure.
    std::expected<Bytes, Ora_Write_Error> bytes = std::unexpected(Ora_Write_Error::Encode);
    if (job.export_options) {
        if (auto b = export_encode(job.f, *job.export_options)) bytes = std::move(*b);
    } else {
        bytes = ora_write(job.f);
    }
    // The pixels are released before the disk write, as only the encoded bytes are needed from
    // here on.
    file_doc_free(job.f);
    if (!bytes) {
        // saved() compares this exact text to choose its message, so the two must stay the same.
        job.error = bytes.error() == Ora_Write_Error::Too_Large ? "too large" : "encode";
        return;
    }
    // A safety copy is the user's alone and never follows a link planted at its place.
    const files::Write_Options how = job.autosave ? files::Write_Options{.mode = 0600, .follow_link = false}
                                                  : files::Write_Options{};
    auto written = files::write_atomic(job.path, std::span<const std::uint8_t>(*bytes), how);
    job.ok = written.has_value();
    if (!written) job.error = files::error_text(written.error());
}

Cmd saved(State& s, Write_Job& job) {
    if (job.autosave) {
        // The copy belongs to a document that is no longer open, so it is forgotten and no new
        // round is started from here.
        if (job.of_doc != s.doc_serial) {
            recovery_forget();
            return {};
        }
        if (job.ok) s.autosaved_at = job.state;
        return autosave_again(s);
    }
    s.busy_text.clear();
    if (!job.ok) {
        s.ask_then = Then::None;
        if (job.error == "too large") return too_large_to_save(s, job.path);
        return say(s, "Couldn't save " + in_quotes(base_name(job.path)) +
                          ". Is there room on the disk, and may Paint write there?");
    }
    // A document opened while this one was written keeps its own file and state.
    if (s.doc && job.of_doc == s.doc_serial) {
        // Only the state that was gathered is marked as saved. If the user has edited since, the
        // current serial differs and the safety copy stays, as it still guards newer work.
        mark_saved(*s.doc, job.state);
        if (current_serial(*s.doc) == job.state) recovery_forget();
        if (job.path != s.doc_path) {
            s.doc_path = job.path;
            s.doc_name = base_name(job.path);
        }
    }
    Cmd note = say(s, "Saved");
    const Then then = s.ask_then;
    // The waiting action goes ahead only if the saved document is still the open one; otherwise it
    // is dropped.
    if (then == Then::None || job.of_doc != s.doc_serial) {
        s.ask_then = Then::None;
        return note;
    }
    return veska::batch(std::move(note), go_on(s, then));
}

std::array<float, 3> encoded(std::array<float, 3> linear) {
    // Works on its own copy of the colour. export_encode mixes the matte with encoded pixels, so a
    // linear colour has to be converted first.
    for (float& x : linear) x = veska::from_linear(x, gpu::Color_Space::sRGB);
    return linear;
}

void export_ask(State& s, Export_Kind kind) {
    if (!s.doc) return;
    Export_Options& o = s.export_options;
    // A scale of 0 or less stands for options not yet set and puts all of them back to their
    // defaults, so the kind has to be stored after this.
    if (o.scale <= 0) o = Export_Options{.scale = 1};
    o.deep = o.deep && s.doc->format != gpu::Canvas_Format::RGBA8;
    o.kind = kind;
    s.export_open = true;
}

Cmd export_go(State& s) {
    s.export_open = false;
    if (!s.doc) return {};
    const auto k = std::size_t(s.export_options.kind);
    std::vector<std::string> patterns{"*." + std::string(EXPORT_EXT[k])};
    if (s.export_options.kind == Export_Kind::Jpeg) patterns.push_back("*.jpeg");
    if (s.export_options.kind == Export_Kind::Tiff) patterns.push_back("*.tif");
    std::string name = proposed_name(s.doc_name);
    // Swaps the four characters of ".ora" for the export's own ending, so "photo.ora" offers
    // "photo.png" for a PNG.
    name = name.substr(0, name.size() - 4) + "." + std::string(EXPORT_EXT[k]);
    return veska::save_file<Msg>(veska::handler_fn(chosen_export), "Export as " + std::string(EXPORT_NAME[k]),
                                 ostel::ucd::valid_utf8(name), {{std::string(EXPORT_NAME[k]), patterns}},
                                 chooser_folder(s));
}

std::string export_path_for(std::string_view path, Export_Kind kind) {
    std::string lower(path);
    // The lower-case copy serves the comparisons alone; the path returned keeps the user's
    // spelling. A name with some other ending keeps it and has the right one added.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string ext = "." + std::string(EXPORT_EXT[std::size_t(kind)]);
    if (lower.ends_with(ext)) return std::string(path);
    if (kind == Export_Kind::Tiff && lower.ends_with(".tif")) return std::string(path);
    if (kind == Export_Kind::Jpeg && lower.size() >= 5 && lower.ends_with(".jpeg")) return std::string(path);
    return std::string(path) + ext;
}

Cmd export_chosen(State& s, const std::string& path) {
    // A safety copy being gathered would block the export, so the same choice is sent again after
    // a short delay and the user needn't pick the file twice.
    if (!path.empty() && s.saving && s.saving->autosave)
        return veska::delay<Msg>(50, Msg{msg::Export_Chosen{s.export_options.kind, path}});
    if (path.empty() || s.saving || !s.doc) return {};
    Export_Options o = s.export_options;
    if (o.scale <= 0) o = Export_Options{.scale = 1};
    // The matte is worked out when the export starts, so choice 2 uses the background colour of
    // that moment. The options are a copy, and later changes in the dialog don't reach this
    // export.
    o.matte_rgb = o.matte == 1 ? std::array<float, 3>{0, 0, 0}
                  : o.matte == 2 ? encoded({s.bg[0], s.bg[1], s.bg[2]})
                                 : std::array<float, 3>{1, 1, 1};
    return save_to(s, export_path_for(path, o.kind), o);
}

Cmd exported(State& s, Write_Job& job) {
    // An export leaves the document's path, name and saved state as they were, so unsaved changes
    // stay unsaved.
    s.busy_text.clear();
    const std::string name = base_name(job.path);
    return say(s, job.ok ? "Exported " + name : "Couldn't export " + in_quotes(name) + ".");
}

}  // namespace veska_paint
