// What each message does to the state; what plays is published after every one.
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_music {

namespace {

// The way back is recorded only when coming from another kind of page, so opening one album from
// another leaves the back page as it was instead of pointing at the album page itself. The album
// is remembered by key rather than index, because indexes can shift when the library is rebuilt.
// An index out of range, such as the -1 from menu_album, changes nothing.
void open_album(State& s, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(s.lib.albums.size())) return;
    if (s.show != Show::Album) s.back = s.show;
    s.album_key = s.lib.albums[static_cast<std::size_t>(i)].key;
    s.show = Show::Album;
}

// Works as open_album does, but the page is remembered by the artist's name. An index outside the
// artist list leaves the page alone.
void open_artist(State& s, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(s.lib.artists.size())) return;
    if (s.show != Show::Artist) s.back = s.show;
    s.artist_name = s.lib.artists[static_cast<std::size_t>(i)].name;
    s.show = Show::Artist;
}

// Turns the file dialog's answer into a message, so the choice comes back through update as
// Folder_Picked and the state is changed only there.
Msg folder_picked(const veska::Ev<veska::Files>& ev) {
    return Msg(msg::Folder_Picked{ev.value});
}

// Starts the file manager showing one file.
void show_in_files(std::string_view path) {
    // The path is an argument of its own, so spaces or quotes in a file name need no escaping.
    auto started = spawn::start_detached({.argv = {"tanvo-files", "--select", std::string(path)},
                                          .out = spawn::Output::Null,
                                          .err = spawn::Output::Null,
                                          .new_session = true});
    // A failed start is only written to stderr; the window shows nothing of it.
    if (!started) std::fprintf(stderr, "tanvo-music: tanvo-files: %s\n", spawn::failure_text(started.error()).c_str());
}

// The album of the song menu's first track; -1 when the menu acts on none.
std::int64_t menu_album(const State& s) {
    // Menu rows are indexes into the library's tracks, and album_of is indexed the same way. A row
    // past its end gives -1, which the callers treat as no album.
    if (s.menu_rows.empty()) return -1;
    const auto t = static_cast<std::size_t>(s.menu_rows[0]);
    return t < s.lib.album_of.size() ? s.lib.album_of[t] : -1;
}

// Picks the one branch that fits the message's type, at compile time, so a type without a branch
// falls through and does nothing. The message is taken by reference because some branches move its
// contents out; it must not be read again afterwards. A return inside a branch leaves only this
// visit: update still goes on to publish.
Cmd apply(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Scanned>) {
                // A scan that brings no result leaves the present library standing.
                if (!v.result) return {};
                if (v.partial) {
                    adopt_partial(s, std::move(*v.result));
                    return {};
                }
                return adopt(s, std::move(*v.result));
            } else if constexpr (std::is_same_v<T, msg::Scan_Progress>) {
                s.scan_count = v.seen;
            } else if constexpr (std::is_same_v<T, msg::Rescan>) {
                return scan(s);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                veska::Theme t = veskatheme::tanvo_theme();
                if (t.name != s.theme_key) {
                    // The name is copied before the theme is moved from on the next step; the
                    // other way round the key could be left empty and every later check would see
                    // a change.
                    s.theme_key = t.name;
                    s.theme = std::move(t);
                }
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                // Looked up by id, since other toasts may have come or gone in the meantime. One
                // that is already gone is ignored.
                const auto it = std::ranges::find(s.toasts, v.id, &Toast::id);
                if (it != s.toasts.end()) s.toasts.erase(it);
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                s.window_open = false;
                session_save(s);
                // Music that is playing outlives its window. The process then ends later, when
                // heard sees playback pause with no window open and sends a delayed Idle_Quit.
                if (!s.loaded || s.paused) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Idle_Quit>) {
                // Checked afresh because this message arrives after a delay, in which the window
                // may have been opened again or playback resumed.
                if (!s.window_open && !(s.loaded && !s.paused)) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Player_Event>) {
                return heard(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Bus_Wake>) {
                return bus_commands(s);
            } else if constexpr (std::is_same_v<T, msg::Poster_Ready>) {
                // The callback touches no state itself. It posts a message with its own copy of
                // the poster, so the pause is carried out in update like everything else.
                pausecue::watch([p = v.p](pausecue::Cue cue) { veska::post(p, Msg{msg::Pause_Cue{cue}}); });
            } else if constexpr (std::is_same_v<T, msg::Pause_Cue>) {
                // Sends a plain pause, not a toggle, so a cue can't start paused music. The paused
                // flag is not set here: it follows when the player reports the change to heard.
                if (s.loaded && !s.paused) {
                    fade_end(s);
                    player_set(s.player, "pause", "yes");
                }
            } else if constexpr (std::is_same_v<T, msg::Open_Path>) {
                play_path(s, v.path);
            } else if constexpr (std::is_same_v<T, msg::Play_Album> || std::is_same_v<T, msg::Shuffle_Album>) {
                constexpr bool shuffled = std::is_same_v<T, msg::Shuffle_Album>;
                if (v.album < 0 || v.album >= static_cast<std::int64_t>(s.lib.albums.size())) return {};
                const std::vector<std::string> paths = album_paths(s.lib, v.album);
                // A start of -1 makes play_list draw a random first song, while 0 begins at the
                // album's first. Playing an album plainly also turns shuffle off if it was on,
                // since play_list takes over the flag it is given.
                play_list(s, paths, shuffled ? -1 : 0, shuffled, s.lib.albums[static_cast<std::size_t>(v.album)].title,
                          "");
            } else if constexpr (std::is_same_v<T, msg::Play_Artist>) {
                if (v.artist < 0 || v.artist >= static_cast<std::int64_t>(s.lib.artists.size())) return {};
                const Artist& a = s.lib.artists[static_cast<std::size_t>(v.artist)];
                // Albums are joined in the order the artist lists them, which is the order heard
                // without shuffle. An artist without songs gives an empty list, and play_list then
                // leaves what is playing alone.
                std::vector<std::string> paths;
                for (std::int64_t album : a.albums)
                    for (std::string& p : album_paths(s.lib, album)) paths.push_back(std::move(p));
                play_list(s, paths, v.shuffle ? -1 : 0, v.shuffle, a.name, "artist:" + a.name);
            } else if constexpr (std::is_same_v<T, msg::Play_Songs>) {
                const std::vector<std::string> paths = song_list(s, Song_List::Songs, 0).paths;
                play_list(s, paths, v.shuffle ? -1 : 0, v.shuffle, songs_name(s), songs_from(s));
            } else if constexpr (std::is_same_v<T, msg::Play_Song>) {
                const auto from = static_cast<Song_List>(v.from);
                const Song_Paths list = song_list(s, from, v.at);
                std::string name = songs_name(s), source = songs_from(s);
                // A song started from an album's list plays under the album's title and with no
                // source. If the key no longer finds an album, the name from songs_name stays.
                if (from == Song_List::Album) {
                    source.clear();
                    if (const std::int64_t a = album_index(s.lib, s.album_key); a >= 0)
                        name = s.lib.albums[static_cast<std::size_t>(a)].title;
                }
                // The test matters: a negative start handed on would make play_list choose a
                // random song instead of playing nothing.
                if (list.start >= 0) play_list(s, list.paths, list.start, s.order.shuffle, name, source);
            } else if constexpr (std::is_same_v<T, msg::Play_Pause>) {
                play_pause(s);
            } else if constexpr (std::is_same_v<T, msg::Next>) {
                next(s);
            } else if constexpr (std::is_same_v<T, msg::Previous>) {
                previous(s);
            } else if constexpr (std::is_same_v<T, msg::Scrub>) {
                // Dragging only records the place. The player is moved once, when Seek arrives.
                s.scrub_at = v.at;
                s.scrubbing = true;
            } else if constexpr (std::is_same_v<T, msg::Seek>) {
                s.scrubbing = false;
                seek(s, v.at);
            } else if constexpr (std::is_same_v<T, msg::Set_Volume>) {
                s.volume = std::clamp<double>(v.volume, 0, 100);
                // Setting a volume also ends muting, so the flag agrees with what the player is
                // told.
                s.muted = false;
                player_volume(s.player, s.volume);
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Mute>) {
                s.muted = !s.muted;
                // Muting leaves the stored volume untouched. At 60, the first toggle sends 0 and
                // the second sends 60 again.
                player_volume(s.player, s.muted ? 0 : s.volume);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Shuffle>) {
                s.order.shuffle = !s.order.shuffle;
                // The permutation is needed only while shuffling: it is made anew around the
                // present position when shuffle goes on, and emptied when it goes off.
                if (s.order.shuffle)
                    reshuffle(s.order, s.order.pos);
                else
                    s.order.perm.clear();
                // Levelling is told whether songs play in list order, so it has to hear of each
                // change of shuffle, as it does in play_list.
                player_levelling(s.levelling, !s.order.shuffle);
                // The player may already hold the file that was next under the old order; this
                // swaps it for the new one.
                refresh_next(s);
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Cycle_Repeat>) {
                // Steps through the three modes by number and wraps: 0 to 1, 1 to 2, and 2 gives 3
                // % 3 = 0. Adding a mode means changing the 3.
                s.order.repeat = static_cast<Repeat>((static_cast<int>(s.order.repeat) + 1) % 3);
                // Repeating one song is done by the player's own loop setting, so the order alone
                // is not enough.
                set_loop(s);
                refresh_next(s);
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Levelling>) {
                s.levelling = !s.levelling;
                player_levelling(s.levelling, !s.order.shuffle);
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Set_Crossfade>) {
                s.crossfade = std::clamp<std::int64_t>(v.seconds, 0, 12);
                // The length of the fade can decide whether the next song is appended for gapless
                // play or left for the crossfade to start, so the queued file is worked out again.
                refresh_next(s);
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Fade_Tick>) {
                fade_step(s);
            } else if constexpr (std::is_same_v<T, msg::Save_Tick>) {
                session_save(s);
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Remove>) {
                order_up_next_remove(s.order, v.i);
                refresh_next(s);
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Top>) {
                order_up_next_move(s.order, v.i, 0);
                refresh_next(s);
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Drop>) {
                // The target is first counted as a gap in the list as shown. Taking out a row
                // above that gap moves it up by one. Dropping row 1 after row 3 gives 4, then 3
                // because 1 < 4; dropping row 3 before row 1 gives 1 and stays 1.
                std::int64_t t = v.to + (v.after ? 1 : 0);
                if (v.from < t) --t;
                // The inner max keeps the upper bound at 0 for an empty list, as std::clamp needs
                // a lower bound no greater than the upper one.
                t = std::clamp<std::int64_t>(
                    t, 0, std::max<std::int64_t>(static_cast<std::int64_t>(s.order.up_next.size()) - 1, 0));
                order_up_next_move(s.order, v.from, t);
                refresh_next(s);
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Clear>) {
                order_up_next_clear(s.order);
                refresh_next(s);
            } else if constexpr (std::is_same_v<T, msg::Sidebar_Width>) {
                s.sidebar_width = std::clamp(v.width, sidebar_min, sidebar_max);
            } else if constexpr (std::is_same_v<T, msg::Query_Changed>) {
                s.query = veska::text_view(s.search);
                // Has to come before the choice of page below, which looks at the rows this
                // builds.
                relist(s);
                // These pages don't show search results, so typing leads away from them: to the
                // albums, or to the songs when no album matches. Other pages stay and show their
                // own rows.
                if (s.show == Show::Album || s.show == Show::Artist || s.show == Show::Playing ||
                    s.show == Show::Library)
                    s.show = s.rows.albums.empty() ? Show::Songs : Show::Albums;
            } else if constexpr (std::is_same_v<T, msg::Show>) {
                s.show = v.page;
                s.menu_open = false;
            } else if constexpr (std::is_same_v<T, msg::Sort_Songs>) {
                const auto col = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v.col, 0, 3));
                // Choosing the sorted column again flips its direction; another column starts
                // upwards.
                if (col == s.sort_col) {
                    s.sort_up = !s.sort_up;
                } else {
                    s.sort_col = col;
                    s.sort_up = true;
                }
                relist(s);
            } else if constexpr (std::is_same_v<T, msg::Song_Menu>) {
                s.menu_rows = menu_tracks(s, static_cast<Song_List>(v.from), v.row);
                // A row that yields no tracks opens no menu, and closes one that was open.
                s.menu_open = !s.menu_rows.empty();
            } else if constexpr (std::is_same_v<T, msg::Menu_Close>) {
                // The rows are kept: the menu's actions close it first and read them afterwards.
                s.menu_open = false;
            } else if constexpr (std::is_same_v<T, msg::Play_Next> || std::is_same_v<T, msg::Add_To_Up_Next>) {
                // Within this branch the name hides the function next; here it is only the flag
                // telling the two messages apart.
                constexpr bool next = std::is_same_v<T, msg::Play_Next>;
                s.menu_open = false;
                if (s.menu_rows.empty()) return {};
                std::vector<std::string> paths;
                // The rows index the library's tracks directly, with no range check here. This is
                // why songs_gone empties them whenever it removes tracks and the numbers shift.
                for (std::int64_t t : s.menu_rows) paths.push_back(s.lib.tracks[static_cast<std::size_t>(t)].path);
                if (next)
                    order_add_next(s.order, paths);
                else
                    order_add_last(s.order, paths);
                // A song added to the queue may now come before the file the player already holds.
                refresh_next(s);
                return toast(s, queued_text(s, next));
            } else if constexpr (std::is_same_v<T, msg::Go_To_Album>) {
                s.menu_open = false;
                open_album(s, menu_album(s));
            } else if constexpr (std::is_same_v<T, msg::Go_To_Artist>) {
                s.menu_open = false;
                // Goes by the artist of the album, not of the track.
                if (const std::int64_t a = menu_album(s); a >= 0)
                    open_artist(s, artist_index(s.lib, s.lib.albums[static_cast<std::size_t>(a)].artist));
            } else if constexpr (std::is_same_v<T, msg::Go_Back>) {
                s.show = s.back;
            } else if constexpr (std::is_same_v<T, msg::Open_Album>) {
                open_album(s, v.album);
            } else if constexpr (std::is_same_v<T, msg::Open_Artist>) {
                open_artist(s, v.artist);
            } else if constexpr (std::is_same_v<T, msg::Open_Tile>) {
                // The tile's number counts within its own list of albums, so it is translated to a
                // library index before the album opens.
                const std::vector<std::int64_t> rows = tile_albums(s, static_cast<Tile_List>(v.from));
                if (v.i >= 0 && v.i < static_cast<std::int64_t>(rows.size()))
                    open_album(s, rows[static_cast<std::size_t>(v.i)]);
            } else if constexpr (std::is_same_v<T, msg::Artists_Activate>) {
                // Rows are those listed at the moment, possibly narrowed by the search, and each
                // holds an index into the library's artists.
                if (v.row >= 0 && v.row < static_cast<std::int64_t>(s.rows.artists.size()))
                    open_artist(s, s.rows.artists[static_cast<std::size_t>(v.row)]);
            } else if constexpr (std::is_same_v<T, msg::Show_In_Files>) {
                s.menu_open = false;
                if (s.menu_rows.empty()) return {};
                // With several tracks in the menu, only the first is shown.
                show_in_files(s.lib.tracks[static_cast<std::size_t>(s.menu_rows[0])].path);
            } else if constexpr (std::is_same_v<T, msg::Folder_Add>) {
                return veska::open_files<Msg>(veska::handler_fn(folder_picked), "Add a music folder", false, true, {},
                                              {}, "Add");
            } else if constexpr (std::is_same_v<T, msg::Folder_Picked>) {
                // A dialog that was not completed, or came back with no path, changes nothing.
                // Only the first path is used.
                if (!v.files.ok || v.files.paths.empty()) return {};
                const std::string& f = v.files.paths[0];
                // A folder already listed is not added or scanned again. The comparison is by
                // exact text, so another spelling of the same path counts as new.
                if (std::ranges::find(s.folders, f) != s.folders.end()) return {};
                s.folders.push_back(f);
                folders_save(s.folders);
                return scan(s);
            } else if constexpr (std::is_same_v<T, msg::Folder_Remove>) {
                if (v.i < 0 || v.i >= static_cast<std::int64_t>(s.folders.size())) return {};
                s.folders.erase(s.folders.begin() + v.i);
                // The list is saved before the scan starts, so the change is kept whatever becomes
                // of the scan.
                folders_save(s.folders);
                return scan(s);
            } else if constexpr (std::is_same_v<T, msg::Unplayable_Toggle>) {
                s.unplayable_open = !s.unplayable_open;
            } else if constexpr (std::is_same_v<T, msg::Unplayable_Show>) {
                if (v.i >= 0 && v.i < static_cast<std::int64_t>(s.unplayable.size()))
                    show_in_files(s.unplayable[static_cast<std::size_t>(v.i)].path);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Online_Covers>) {
                s.online_covers = !s.online_covers;
                session_save(s);
                return covers_online_next(s);
            } else if constexpr (std::is_same_v<T, msg::Cover_Ready>) {
                cover_ready(s, v);
            } else if constexpr (std::is_same_v<T, msg::Cover_Found>) {
                return cover_found(s, v);
            } else if constexpr (std::is_same_v<T, msg::Online_Next>) {
                return covers_online_next(s);
            } else if constexpr (std::is_same_v<T, msg::Albums_Range>) {
                s.albums_range = {v.first, v.end};
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace

// Applies the message first, then does what depends on its outcome, gathering all commands into
// one. The order matters: publishing has to see the state as the message left it.
Cmd update(State& s, Msg m) {
    Cmd c = apply(s, m);
    // A quit goes back by itself: no scan is started, nothing is published and no covers are asked
    // for.
    if (c.core.kind == veska::Cmd_Kind::Quit) return c;
    // songs_gone returns no command, so it asks for a scan through this flag. Exchanging it clears
    // the request, and several in one message lead to a single scan.
    if (std::exchange(s.rescan_wanted, false)) cmd_add(c, scan(s));
    publish(s);
    cmd_add(c, covers_wanted(s));
    return c;
}

}  // namespace veska_music
