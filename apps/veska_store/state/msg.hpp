// Everything that reaches the store's update step: one value of `Msg`. Strings and records
// a message carries belong to the update step once it receives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "apps/veska_store/installed/marks.hpp"
#include "apps/veska_store/ops/records.hpp"
#include "apps/veska_store/search/search.hpp"
#include "veska/run/cmd.hpp"

namespace veska_store {

// Which of an app's two sources its page acts on.
enum class Pick_Source : std::uint8_t { Debian, Flathub };

namespace msg {

struct Loaded {
    std::shared_ptr<Catalog> cat;
    std::shared_ptr<Marks> marks;
};
struct Show_Page {
    Show show = Show::Explore;
};
struct Show_Category {
    std::int64_t index = 0;
};
struct Query_Changed {};
struct Open_App {
    std::int64_t index = 0;
};
struct Go_Back {};
struct Details_Ready {
    std::string id;
    bool done = false;
    std::string deb_version, deb_download, deb_installed, flat_version, flat_download, flat_installed, flat_runtime,
        flat_date;
};
struct Shot_Ready {
    std::string url;
    std::shared_ptr<veska::Image> img;  // may be null
};
struct Launch {
    std::int64_t app = 0;
};
struct Open_Website {
    std::int64_t app = 0;
};
struct Act {
    std::int64_t app = 0;
    Op_Kind kind = Op_Kind::Install;
    Source source = Source::Debian;
};
struct Update_Everything {};
struct Planned {
    Op op;
    Apt_Plan plan;
};
struct Confirm_Go {};
struct Confirm_Cancel {};
struct Op_Progress {
    std::int64_t id = 0, percent = 0;
    std::string what;
};
struct Op_Done {
    std::int64_t id = 0;
    bool ok = false, cancelled = false;
    std::string msg;
};
struct Marks_Ready {
    std::shared_ptr<Marks> m;
};
struct Pick {
    Pick_Source source = Pick_Source::Debian;
};
struct Bus_Open {
    std::string arg;
    std::string token;  // the later start's activation token
};
struct Deb_Ready {
    std::string path, pkg, version, arch, size, summary, description, homepage, maintainer, installed;
    std::int64_t newer = 0;
    bool fits = false;
    std::string err, failed;
};
struct Deb_Install {};
struct Flathub_Ready {
    bool changed = false;
    std::string err;
};
struct Grants_Ready {
    std::string app;
    std::int64_t count = 0;
};
struct Grants_Take_Back {};
struct Perms_Ready {
    std::string id, own, over, asked;
};
struct Perm_Toggle {
    std::int64_t index = 0;
    bool on = false;
};
struct Perm_Reset {};
struct Perm_Folder {};
struct Perm_Picked {
    veska::Files files;
};
struct Perms_Changed {
    std::string id;
};
struct Sidebar_Width {
    float px = 0;
};
struct Appearance_Changed {};
struct Close {};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Search_Focus {};       // Ctrl+F
struct Search_Focus_Done {};  // the request taken: a later one focuses again

}  // namespace msg

// The variants in this order; the index is the variant's position less one.
using Msg =
    std::variant<msg::Loaded, msg::Show_Page, msg::Show_Category, msg::Query_Changed, msg::Open_App, msg::Go_Back,
                 msg::Details_Ready, msg::Shot_Ready, msg::Launch, msg::Open_Website, msg::Act, msg::Update_Everything,
                 msg::Planned, msg::Confirm_Go, msg::Confirm_Cancel, msg::Op_Progress, msg::Op_Done, msg::Marks_Ready,
                 msg::Pick, msg::Bus_Open, msg::Deb_Ready, msg::Deb_Install, msg::Flathub_Ready, msg::Grants_Ready,
                 msg::Grants_Take_Back, msg::Perms_Ready, msg::Perm_Toggle, msg::Perm_Reset, msg::Perm_Folder,
                 msg::Perm_Picked, msg::Perms_Changed, msg::Sidebar_Width, msg::Appearance_Changed, msg::Close,
                 msg::Toast_Done, msg::Search_Focus, msg::Search_Focus_Done>;

}  // namespace veska_store
