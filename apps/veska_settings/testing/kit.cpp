// The bodies of the settings tests' kit (kit.hpp), compiled once: writing a message out
// visits every alternative of the program's message union.
#include "apps/veska_settings/testing/kit.hpp"

namespace settings_test {

// The name comes from the message's kind and the braces from its payload. A type with none of the
// three forms below prints as its bare name, as First_Frame does, so a new message type needs a
// branch here only if its payload has to show in a test's expected text.
std::string msg_text(const Msg& m) {
    std::string s(msg_name(m.kind()));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The pane is written as its page name from the panes table, not as the enumerator.
            // pane_info indexes that table without a range check, so the message must hold a real
            // pane.
            if constexpr (std::is_same_v<T, Show>)
                s += "{" + std::string(pane_info(v.pane).page) + ", " + std::to_string(v.row) + "}";
            else if constexpr (std::is_same_v<T, Open_Result>)
                s += "{" + std::to_string(v.index) + "}";
            else if constexpr (requires { v.gen; })
                s += "{" + std::to_string(v.gen) + "}";
        },
        static_cast<const Msg_Variant&>(m));
    return s;
}

// Builds the lookup that turns a command into text: one function that names messages, and a list
// that pairs each job procedure with its own spelling. A job that tests expect to read by name in
// a written-out command needs its line in this list.
veska_test::Cmd_Names names() {
    veska_test::Cmd_Names n;
    // The box is type-erased, so the message is asked for by type. A box that holds something
    // other than this program's Msg gives a null pointer and is written as "?".
    n.msg = [](const veska::Msg_Box& b) {
        const Msg* m = veska::msg_get<Msg>(b);
        return m ? msg_text(*m) : std::string("?");
    };
// The macro uses its argument twice, as the function and, through #f, as the text, so a renamed
// job can't keep its old name in the output: the old line would no longer compile.
#define SETTINGS_TEST_JOB(f) n.jobs.push_back({f, #f})
    SETTINGS_TEST_JOB(sound_read_job);
    SETTINGS_TEST_JOB(sound_volume_job);
    SETTINGS_TEST_JOB(sound_ask);
    SETTINGS_TEST_JOB(net_ask);
    SETTINGS_TEST_JOB(notifs_dnd_job);
    SETTINGS_TEST_JOB(power_profile_job);
    SETTINGS_TEST_JOB(net_read_job);
    SETTINGS_TEST_JOB(notifs_daemon_job);
    SETTINGS_TEST_JOB(bt_read_job);
    SETTINGS_TEST_JOB(power_read_job);
    SETTINGS_TEST_JOB(system_read_job);
    SETTINGS_TEST_JOB(remote_read_job);
    SETTINGS_TEST_JOB(remote_ask_job);
    SETTINGS_TEST_JOB(remote_password_job);
    SETTINGS_TEST_JOB(remote_leave_job);
    SETTINGS_TEST_JOB(fleet_join_job);
    SETTINGS_TEST_JOB(accounts_read_job);
    SETTINGS_TEST_JOB(accounts_name_job);
    SETTINGS_TEST_JOB(picture_load_job);
    SETTINGS_TEST_JOB(picture_set_job);
    SETTINGS_TEST_JOB(crop_open_job);
    SETTINGS_TEST_JOB(password_job);
    SETTINGS_TEST_JOB(system_ask_job);
    SETTINGS_TEST_JOB(system_copy_job);
    SETTINGS_TEST_JOB(weather_search_job);
    SETTINGS_TEST_JOB(dictation_start);
    SETTINGS_TEST_JOB(dict_fetch_job);
    SETTINGS_TEST_JOB(dict_check_job);
    SETTINGS_TEST_JOB(updates_load);
    SETTINGS_TEST_JOB(snapshots_load);
    SETTINGS_TEST_JOB(snapshots_probe);
    SETTINGS_TEST_JOB(updates_refresh);
    SETTINGS_TEST_JOB(auto_upd_work);
    SETTINGS_TEST_JOB(snap_work);
    SETTINGS_TEST_JOB(snap_reboot_work);
    SETTINGS_TEST_JOB(advanced_list_work);
    SETTINGS_TEST_JOB(codecs_probe);
    SETTINGS_TEST_JOB(devices_inputs);
    SETTINGS_TEST_JOB(devices_layouts);
    SETTINGS_TEST_JOB(run_work);
    SETTINGS_TEST_JOB(displays_job);
    SETTINGS_TEST_JOB(displays_command_job);
    SETTINGS_TEST_JOB(displays_follow_job);
    SETTINGS_TEST_JOB(windows_screens_job);
    SETTINGS_TEST_JOB(look_tell_job);
    SETTINGS_TEST_JOB(look_thumb_work);
    SETTINGS_TEST_JOB(fonts_list_work);
    SETTINGS_TEST_JOB(bk_load_job);
    SETTINGS_TEST_JOB(bk_list_job);
    SETTINGS_TEST_JOB(bk_delete_job);
    SETTINGS_TEST_JOB(bk_used_job);
    SETTINGS_TEST_JOB(bk_drives_job);
    SETTINGS_TEST_JOB(bk_place_look_job);
    SETTINGS_TEST_JOB(bk_place_connect_job);
    SETTINGS_TEST_JOB(bk_join_job);
    SETTINGS_TEST_JOB(bk_unlock_keyring_job);
    SETTINGS_TEST_JOB(bk_forget_old_keys_job);
    SETTINGS_TEST_JOB(bk_measure_job);
    SETTINGS_TEST_JOB(bk_copy_job);
    SETTINGS_TEST_JOB(compositor_reload_job);
    SETTINGS_TEST_JOB(printers_list_job);
    SETTINGS_TEST_JOB(printers_ask);
    SETTINGS_TEST_JOB(clip_count_job);
    SETTINGS_TEST_JOB(clip_private_job);
    SETTINGS_TEST_JOB(clip_clear_job);
    SETTINGS_TEST_JOB(opened_count);
    SETTINGS_TEST_JOB(opened_keep_job);
    SETTINGS_TEST_JOB(opened_remember_job);
    SETTINGS_TEST_JOB(opened_clear_job);
    SETTINGS_TEST_JOB(apps_list_job);
    SETTINGS_TEST_JOB(apps_default_job);
    SETTINGS_TEST_JOB(apps_switch_theirs);
#undef SETTINGS_TEST_JOB
    return n;
}

// Only reads the command, so a test can write it out first and then hand the same one to a Runtime
// to be run.
std::string text(const Cmd& c) {
    return veska_test::cmd_text(c.core, names());
}

// Takes the command by value: the text is made first, then the parameter is destroyed along with
// what it still owns. Callers move a command in, or pass a fresh one, when they won't run it.
std::string spent(Cmd c) {
    return veska_test::cmd_text(c.core, names());
}

// The members are set up before this body runs, so the temporary folder exists and XDG_DATA_HOME
// already names it. copy_file throws when a source unit is missing, which stops the test here and
// not at a later systemctl call.
User_Units::User_Units() {
    namespace fs = std::filesystem;
    // The units are copied flat, without their source folders: relay/systemd/tanvo-agentd.service
    // becomes systemd/user/tanvo-agentd.service under the data folder.
    const fs::path units = dir.path / "systemd/user";
    fs::create_directories(units);
    for (const char* unit : {"apps/tanvo-remote/systemd/tanvo-remote.service", "relay/systemd/tanvo-agentd.service",
                             "apps/tanvo-backup/systemd/tanvo-backup.timer",
                             "apps/tanvo-backup/systemd/tanvo-backup.service"})
        fs::copy_file(testkit::source_dir() / unit, units / fs::path(unit).filename());
}

std::string User_Units::state(std::string_view unit) const {
    // The exit status is left aside on purpose: is-enabled ends with a non-zero status for a
    // disabled unit, yet still prints the word the tests compare.
    auto r = testkit::run({"systemctl", "--user", "is-enabled", std::string(unit)});
    // Trailing newlines are cut so that "enabled\n" compares equal to "enabled". Empty output
    // stays an empty string.
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace settings_test
