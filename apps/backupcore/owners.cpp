// Who besides a folder's owner can write into it: its bits, its ACL and the accounts of its
// groups. A restore as root trusts a folder to decide an owner, and root keeps its own files
// in one, only when the answer is no one.
#include "apps/backupcore/internal.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <cerrno>
#include <optional>

namespace backupcore {

namespace {

// Whether the group lets no one but `uid` (and root) write through it: it is root's group or
// the primary group of `uid`, no other account has it as its primary group, and the group
// database lists no member but `uid`.
bool group_only_theirs(gid_t gid, uid_t uid) {
    const struct passwd* pw = ::getpwuid(uid);
    if (gid != 0 && !(pw && pw->pw_gid == gid)) return false;
    const std::string name = pw && pw->pw_name ? pw->pw_name : "";
    const struct group* gr = ::getgrgid(gid);
    if (!gr) return false;
    for (char** m = gr->gr_mem; m && *m; ++m)
        if (name.empty() || name != *m) return false;
    // An account is in the group it has as its primary group without being listed in it.
    bool alone = true;
    ::setpwent();
    while (const struct passwd* p = ::getpwent())
        if (p->pw_gid == gid && p->pw_uid != uid && p->pw_uid != 0) {
            alone = false;
            break;
        }
    ::endpwent();
    return alone;
}

bool writes(acl_entry_t entry, acl_permset_t mask) {
    acl_permset_t perms = nullptr;
    if (acl_get_permset(entry, &perms) != 0) return true;
    return acl_get_perm(perms, ACL_WRITE) == 1 && (!mask || acl_get_perm(mask, ACL_WRITE) == 1);
}

// Whether an entry of the ACL that grants writing (less what its mask takes away) lets anyone
// but root and `uid` write into the folder `st` describes.
bool entry_lets_others_write(acl_entry_t entry, acl_permset_t mask, const struct stat& st, uid_t uid) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0) return true;
    auto qualifier = [&]() -> std::optional<std::uint32_t> {
        void* q = acl_get_qualifier(entry);
        if (!q) return std::nullopt;
        const std::uint32_t id = *static_cast<std::uint32_t*>(q);
        acl_free(q);
        return id;
    };
    switch (tag) {
        case ACL_USER_OBJ:
        case ACL_MASK:
            return false;
        case ACL_USER: {
            if (!writes(entry, mask)) return false;
            const auto named = qualifier();
            return !named || (*named != uid && *named != 0);
        }
        case ACL_GROUP_OBJ:
            return writes(entry, mask) && !group_only_theirs(st.st_gid, uid);
        case ACL_GROUP: {
            if (!writes(entry, mask)) return false;
            const auto named = qualifier();
            return !named || !group_only_theirs(gid_t(*named), uid);
        }
        case ACL_OTHER:
            return writes(entry, nullptr);
        default:
            return true;
    }
}

}  // namespace

bool others_can_write(int fd, const struct stat& st, uid_t uid) {
    if ((st.st_mode & S_IWOTH) != 0) return true;
    // Without group write in its bits no entry of an ACL grants writing either: those bits
    // are the ACL's mask then, the most its named users and groups may have.
    if ((st.st_mode & S_IWGRP) == 0) return false;
    acl_t acl = acl_get_fd(fd);
    if (!acl) return errno != ENOTSUP || !group_only_theirs(st.st_gid, uid);
    bool others = false;
    if (acl_equiv_mode(acl, nullptr) == 0) {
        others = !group_only_theirs(st.st_gid, uid);  // the bits alone
    } else {
        acl_permset_t mask = nullptr;
        acl_entry_t entry = nullptr;
        for (int at = ACL_FIRST_ENTRY; acl_get_entry(acl, at, &entry) == 1; at = ACL_NEXT_ENTRY)
            if (acl_tag_t tag = ACL_UNDEFINED_TAG; acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
                acl_get_permset(entry, &mask);
        for (int at = ACL_FIRST_ENTRY; !others && acl_get_entry(acl, at, &entry) == 1; at = ACL_NEXT_ENTRY)
            others = entry_lets_others_write(entry, mask, st, uid);
    }
    acl_free(acl);
    return others;
}

bool roots_alone(int fd) {
    Fd at(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat here{};
    if (!at || ::fstat(at.fd, &here) != 0) return false;
    for (int depth = 0; depth < 4096; ++depth) {
        if (!S_ISDIR(here.st_mode) || here.st_uid != 0 || others_can_write(at.fd, here, 0)) return false;
        Fd up(::openat(at.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ust{};
        if (!up || ::fstat(up.fd, &ust) != 0) return false;
        if (ust.st_dev == here.st_dev && ust.st_ino == here.st_ino) return true;  // "/"
        at = std::move(up);
        here = ust;
    }
    return false;
}

}  // namespace backupcore
