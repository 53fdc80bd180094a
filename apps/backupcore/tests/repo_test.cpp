// Repository files, locks, keys and the primitives they rest on.
#include "apps/backupcore/tests/support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// Checks what a repository rests on: digest and cipher against known answers, encoders and key
// derivation, opening and unlocking, atomic writes, and the locks of writers and readers. Tests
// that touch files work in directories from fresh_dir; open gives a repository that is still
// locked, while make_repo and reopen give one ready for use. Damage is made by writing, renaming
// or removing files directly, and the tests look at the error and often at the explanation in why
// as well. Several lock tests fork real processes, some in PID namespaces of their own, because a
// lock's staleness depends on whether its holder still lives.
std::optional<Lock_Info> parse_lock_file(const std::string& path) {
    auto text = read_text(path);
    Lock_Info l;
    // The fields people read back: the pid is enough here.
    auto at = text.find("\"pid\":");
    if (at == std::string::npos) return std::nullopt;
    // The searched text is six characters long, so the number starts right behind it. std::stoll
    // stops at the first character that isn't a digit.
    l.pid = std::stoll(text.substr(at + 6));
    return l;
}

// Turns pairs of hex digits into bytes; a single digit left at the end is ignored. It is meant for
// the literals in this file, as std::stoi throws on text that doesn't start with a digit.
Bytes unhex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace

TEST(Crypto, Blake2bKnownAnswers) {
    // RFC 7693 appendix A and the empty-input BLAKE2b-256.
    Id empty = pack_digest({});
    EXPECT_EQ(hex_bytes(empty), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    std::uint8_t out[64];
    crypto_generichash(out, 64, reinterpret_cast<const std::uint8_t*>("abc"), 3, nullptr, 0);
    EXPECT_EQ(hex_bytes(out),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    // An unkeyed 256-bit digest isn't the 512-bit one cut short.
    Id abc = pack_digest(as_bytes("abc"));
    // BLAKE2b mixes the wanted output length into its starting state, so a shorter digest differs
    // from its first byte on.
    EXPECT_NE(0, std::memcmp(abc.data(), out, 32));
}

TEST(Crypto, XChaChaKnownAnswer) {
    // The IRTF CFRG XChaCha20-Poly1305 test vector.
    Key32 key;
    // The key is the bytes 0x80 to 0x9f, the nonce below 0x40 to 0x57.
    for (int i = 0; i < 32; ++i) key.b[std::size_t(i)] = std::uint8_t(0x80 + i);
    Bytes sealed;
    // The nonce comes first in sealed data, followed by the ciphertext and the 16-byte tag. The
    // vector is put together in that order because unseal expects it.
    for (int i = 0; i < 24; ++i) sealed.push_back(std::uint8_t(0x40 + i));
    Bytes ct = unhex(
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39"
        "ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
        "21f9664c97637da9768812f615c68b13b52e"
        "c0875924c1c7987947deafd8780acf49");
    sealed.insert(sealed.end(), ct.begin(), ct.end());
    Bytes aad = unhex("50515253c0c1c2c3c4c5c6c7");
    auto plain = unseal(key, aad, sealed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(as_text(*plain),
              "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
              "future, sunscreen would be it.");
    // Byte 30 lies behind the 24 bytes of nonce, in the ciphertext. One changed bit there has to
    // make the tag fail.
    sealed[30] ^= 1;
    EXPECT_FALSE(unseal(key, aad, sealed));
}

TEST(Crypto, SealRoundTripAndFreshNonces) {
    Key32 key;
    random_bytes(key.b);
    Bytes a(5 + seal_overhead), b(5 + seal_overhead);
    seal_into(key, as_bytes("x"), as_bytes("hello"), a);
    seal_into(key, as_bytes("x"), as_bytes("hello"), b);
    // The same key, text and associated data give different bytes because each seal draws a new
    // nonce. A nonce used twice under one key would give away how the two texts relate.
    EXPECT_NE(a, b);
    EXPECT_EQ(as_text(*unseal(key, as_bytes("x"), a)), "hello");
    EXPECT_FALSE(unseal(key, as_bytes("y"), a));
    // Nonce and tag take 24 + 16 = 40 bytes. With 39 there isn't even room for an empty text, and
    // subtracting the overhead without a check would wrap around.
    EXPECT_FALSE(unseal(key, {}, Byte_View(a).first(39)));
}

TEST(Crypto, Encoders) {
    struct Case {
        std::string text;
        const char* b64;
    };
    for (auto& c : std::vector<Case>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}}) {
        EXPECT_EQ(b64(as_bytes(c.text)), c.b64);
        auto back = unb64(c.b64);
        ASSERT_TRUE(back);
        EXPECT_EQ(as_text(*back), c.text);
        // Padding is optional when decoding, so the same text must come back without it.
        std::string bare = c.b64;
        while (!bare.empty() && bare.back() == '=') bare.pop_back();
        EXPECT_EQ(as_text(*unb64(bare)), c.text);
    }
    // Five characters leave one over after the first four. It carries 6 bits, too few for a byte.
    EXPECT_FALSE(unb64("Zm9vY"));
    EXPECT_FALSE(unb64("Zm9*"));
    std::string id(64, 'a');
    EXPECT_TRUE(parse_id(id));
    // Upper-case digits are accepted too, but the length has to be exactly 64.
    EXPECT_TRUE(parse_id(std::string(64, 'F')));
    EXPECT_FALSE(parse_id(id.substr(1)));
    EXPECT_FALSE(parse_id(id + "a"));
    EXPECT_FALSE(parse_id(std::string(63, 'a') + "g"));
    // Five bytes hold one 32-bit number, lowest byte first, and one byte too few for a second. The
    // failed read leaves the cursor at 4, so a caller can tell where the data ran out.
    Bytes four{1, 2, 3, 4, 5};
    std::size_t cur = 0;
    EXPECT_EQ(*get_u32(four, cur), 0x04030201u);
    EXPECT_EQ(cur, 4u);
    EXPECT_FALSE(get_u32(four, cur));
    EXPECT_EQ(cur, 4u);
}

TEST(Crypto, RecoveryNormalisation) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Dashes, spaces, tabs and line ends are dropped and small letters raised, after which exactly
    // 24 symbols must remain. O and 1 aren't among the symbols and are refused rather than taken
    // for a similar one. Where want is null, the text must be refused.
    const Case cases[] = {
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ", "ABCDEFGHJKLMNPQRSTUVWXYZ"},
        {"abcd efgh\njklm\r\nnpqr\tstuv-wxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ"},
        {"2345-6789-2345-6789-2345-6789", "234567892345678923456789"},
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXYO", nullptr},  // O isn't a symbol
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXY1", nullptr},
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXY", nullptr},    // 23 symbols
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXYZA", nullptr},  // 25
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXY\xc3\x84", nullptr},
    };
    for (auto& c : cases) {
        auto got = recovery_normalize(c.text);
        if (!c.want) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(std::string(got->begin(), got->end()), c.want);
    }
}

TEST(Crypto, KdfRefusesBadAndHugeParameters) {
    Bytes salt(16, 7);
    // The numbers are memory in KiB, passes and lanes; 64 KiB and one pass keep the test quick.
    auto ok = derive_kek(as_bytes("pw"), salt, 64, 1, 4);
    ASSERT_TRUE(ok);
    auto same = derive_kek(as_bytes("pw"), salt, 64, 1, 4);
    EXPECT_EQ(ok->b, same->b);
    EXPECT_NE(ok->b, derive_kek(as_bytes("pw"), salt, 64, 1, 2)->b);  // lanes matter
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, 64, 1, 0));
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, 64, 0, 4));
    // Argon2 needs at least 8 KiB for each lane, so four lanes need 32, and 31 is one too few.
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, 31, 1, 4));
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, kdf_max_memory_kib + 1, 1, 4));
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, 64, kdf_max_passes + 1, 4));
    // This would satisfy the rule of 8 KiB a lane, so it is the limits on the parameters that must
    // stop it, before any memory is asked for.
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, 1u << 30, 1, 16777215));
    // Each value is at its own limit and allowed by itself; it is the two together that go beyond
    // the permitted work.
    EXPECT_FALSE(derive_kek(as_bytes("pw"), salt, kdf_max_memory_kib, kdf_max_passes, 4));  // too costly together
}

TEST(Crypto, LibsodiumIsReadyBeforeMain) {
    // 1: initialised already, before anything of the test ran, so its fast code is in use.
    EXPECT_EQ(sodium_init(), 1);
}

TEST(Repo, OpenChecksTheConfig) {
    struct Case {
        const char* config;
        Error want;
        bool is_backup;
    };
    const Case cases[] = {
        {R"({"format":"tanvo-backup","version":1})", Error::None, true},
        {R"({"format":"tanvo-backup"})", Error::None, true},
        {R"({"format":"tanvo-backup","version":2})", Error::Newer_Format, true},
        {R"({"format":"other","version":1})", Error::Not_A_Backup, false},
        {"", Error::Not_A_Backup, false},
        {"{not json", Error::Not_A_Backup, false},
        {R"({"format":"tanvo-backup","version":"1"})", Error::Not_A_Backup, false},
    };
    // A config without a version is accepted. A newer version is refused on opening but still
    // recognised as a backup, while a version given as text makes the whole config unusable.
    for (auto& c : cases) {
        std::string dir = fresh_dir("open");
        write_text(dir + "/config", c.config);
        // With a single argument this is backupcore's open. The one from fcntl.h takes flags as
        // well.
        auto r = open(dir);
        EXPECT_EQ(r ? Error::None : r.error(), c.want) << c.config;
        EXPECT_EQ(is_backup(dir), c.is_backup) << c.config;
    }
    EXPECT_EQ(open(fresh_dir("empty")).error(), Error::Not_A_Backup);
}

TEST(Repo, NewRepositoryOpensWithItsPasswordOnly) {
    std::string dir = fresh_dir("newrepo");
    {
        auto repo = make_repo(dir, false);
        ASSERT_TRUE(repo);
    }
    auto text = read_text(dir + "/config");
    // The config is written with line breaks and a tab for each level, so that people can read it.
    EXPECT_NE(text.find("\n\t\"format\": \"tanvo-backup\""), std::string::npos) << text;
    auto r = open(dir);
    ASSERT_TRUE(r);
    Repo& repo = **r;
    EXPECT_FALSE(repo.unlocked);
    EXPECT_FALSE(unlock_with(repo, as_bytes("wrong password"), Unlock_Any));
    // The password is right, but Unlock_Other leaves out the password key files, so the kind asked
    // for matters as well as the secret.
    EXPECT_FALSE(unlock_with(repo, as_bytes(password), Unlock_Other));
    // Failed attempts must not leave the repository half unlocked.
    EXPECT_FALSE(repo.unlocked);
    EXPECT_TRUE(unlock_with(repo, as_bytes(password), Unlock_Password));
    // The chunk sizes in force after unlocking: 512 KiB at least, 1 MiB on average and 8 MiB at
    // most.
    EXPECT_EQ(repo.chunk_min, 524288);
    EXPECT_EQ(repo.chunk_avg, 1048576);
    EXPECT_EQ(repo.chunk_max, 8388608);
}

TEST(Repo, KeyFilesOpenOnlyWhereAndAsWritten) {
    std::string dir = fresh_dir("keys");
    auto repo = make_repo(dir);
    auto rec = recovery_normalize("abcd-efgh-jklm-npqr-stuv-wxyz");
    ASSERT_TRUE(add_key_file(*repo, Key_Kind::Recovery, *rec, cheap_kdf));
    Key32 machine;
    random_bytes(machine.b);
    auto mname = add_key_file(*repo, Key_Kind::Machine, machine.b);
    ASSERT_TRUE(mname);
    // A machine key is used as it is, without a derivation that could bring it to length, so it
    // must have exactly 32 bytes.
    EXPECT_FALSE(add_key_file(*repo, Key_Kind::Machine, Byte_View(machine.b).first(31)));
    auto k = read_key_file(*repo, *mname);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kdf, "none");
    // The wrapped part is 64 bytes of keys and 40 of seal, 104 in all. Base64 makes 35 groups of
    // four from that, 140 characters, and the last group holds two bytes and so ends in one
    // padding sign.
    EXPECT_EQ(k->wrapped.size(), 140u);
    EXPECT_EQ(k->wrapped.back(), '=');
    auto master_enc = repo->enc.b;

    // Opens the directory anew for each attempt, so that a repository unlocked earlier can't make
    // a later one succeed.
    auto locked = [&] { return std::move(*open(dir)); };
    {
        auto r = locked();
        // The recovery code opens under Unlock_Other, the kind that turned the password away in
        // the test before.
        EXPECT_TRUE(unlock_with(*r, *rec, Unlock_Other));
        EXPECT_EQ(r->enc.b, master_enc);
    }
    {
        auto r = locked();
        EXPECT_EQ(unlock_machine(*r, machine), Error::None);
        EXPECT_EQ(r->enc.b, master_enc);
        Key32 other;
        auto r2 = locked();
        EXPECT_EQ(unlock_machine(*r2, other), Error::Wrong_Secret);
    }
    // Renamed: its associated data no longer matches.
    fs::rename(dir + "/keys/" + *mname, dir + "/keys/0000000000000000.json");
    EXPECT_EQ(unlock_machine(*locked(), machine), Error::Wrong_Secret);
    // Copied into another repository.
    std::string other = fresh_dir("keys-other");
    auto repo2 = make_repo(other);
    fs::copy_file(dir + "/keys/0000000000000000.json", other + "/keys/0000000000000000.json");
    // The file name is the same as in the first repository, so here it is the repository that
    // doesn't fit: a key file is bound to the id of the one it was made for.
    EXPECT_EQ(unlock_machine(*std::move(*open(other)), machine), Error::Wrong_Secret);
}

TEST(Repo, PlantedKeyFileParametersAreSkipped) {
    std::string dir = fresh_dir("planted");
    auto repo = make_repo(dir);
    // No lanes, the largest 32-bit memory, the largest 32-bit number of passes, and text that
    // isn't JSON. Each has to be passed over without deriving a key from it.
    const char* planted[] = {
        R"({"kind":"password","kdf":"argon2id","memory_kib":64,"passes":1,"lanes":0,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped":""})",
        R"({"kind":"password","kdf":"argon2id","memory_kib":4294967295,"passes":1,"lanes":4,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped":""})",
        R"({"kind":"password","kdf":"argon2id","memory_kib":64,"passes":4294967295,"lanes":4,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped":""})",
        "not json",
    };
    int i = 0;
    for (auto* p : planted) write_text(dir + "/keys/" + std::string(15, 'a') + char('0' + i++) + ".json", p);
    auto r = std::move(*open(dir));
    // Damaged or absurd files next to the real one must not keep the right password from working.
    EXPECT_TRUE(unlock_with(*r, as_bytes(password), Unlock_Any));
}

TEST(Repo, PlantedCostlyKeyFilesStayWithinTheUnlockBudget) {
    std::string dir = fresh_dir("costly");
    make_repo(dir);
    // Each as costly as one file may be: tried at all, three would take seconds and a GiB each.
    std::string wrapped = b64(Bytes(64 + seal_overhead, 1));
    for (int i = 0; i < 3; ++i)
        write_text(dir + "/keys/ffffffffffffff0" + std::to_string(i) + ".json",
                   R"({"kind":"password","kdf":"argon2id","memory_kib":1048576,"passes":3,"lanes":4,)"
                   R"("salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped":")" +
                       wrapped + "\"}");
    auto r = std::move(*open(dir));
    // The costly files are intact as far as anyone can tell, so the answer is a wrong secret and
    // not damage. Only the real file counts as tried.
    EXPECT_EQ(unlock(*r, as_bytes("mistyped"), Unlock_Any), Error::Wrong_Secret);
    EXPECT_NE(r->why.find("asks for more work than one unlock may take"), std::string::npos) << r->why;
    EXPECT_EQ(r->why.rfind("no key file opens with it (1 tried)", 0), 0u) << r->why;
    EXPECT_EQ(unlock(*r, as_bytes(password), Unlock_Any), Error::None);
}

TEST(Repo, UnlockTellsDamageFromAWrongSecret) {
    std::string dir = fresh_dir("unlock-words");
    make_repo(dir);
    std::string key = dir + "/keys/" + list_names(dir + "/keys")[0];
    // Kept so that the loop can restore both files after each case.
    std::string good_key = read_text(key), good_config = read_text(dir + "/config");
    struct Case {
        const char* what;
        std::function<void()> harm;
        Error want;
        const char* why_starts;
    };
    const Case cases[] = {
        {"a wrong password", [] {}, Error::Wrong_Secret, "no key file opens with it (1 tried)"},
        {"the config's id", [&] { write_text(dir + "/config", R"({"format":"tanvo-backup","version":1,"id":"zz"})"); },
         Error::Damaged, "the backup's config is damaged"},
        {"the only key file", [&] { write_text(key, "{ not json"); }, Error::Damaged, "key file "},
        {"its wrapped key",
         [&] {
             write_text(
                 key,
                 R"({"kind":"password","kdf":"argon2id","memory_kib":64,"passes":1,"lanes":4,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped":"AAAA"})");
         },
         Error::Damaged, "key file "},
        {"no key files", [&] { fs::remove(key); }, Error::Wrong_Secret, "there is no key file for it in "},
    };
    // Harm, open, unlock, restore: every case starts from an intact repository. Restoring also
    // brings back the key file that the last case removes.
    for (auto& c : cases) {
        c.harm();
        // Opening succeeds even with the damaged id, so the damage has to be found and named by
        // unlock.
        auto r = std::move(*open(dir));
        EXPECT_EQ(unlock(*r, as_bytes("wrong password"), Unlock_Any), c.want) << c.what;
        // rfind with position 0 matches only at the start, so this asks whether the explanation
        // begins with the given words.
        EXPECT_EQ(r->why.rfind(c.why_starts, 0), 0u) << c.what << ": " << r->why;
        write_text(key, good_key);
        write_text(dir + "/config", good_config);
    }
    // A damaged file beside an intact one: a wrong password, and the damage is named.
    write_text(dir + "/keys/0000000000000000.json", "garbage");
    auto r = std::move(*open(dir));
    EXPECT_EQ(unlock(*r, as_bytes("wrong password"), Unlock_Any), Error::Wrong_Secret);
    EXPECT_NE(r->why.find("key file 0000000000000000.json is damaged"), std::string::npos) << r->why;
    // There is no key file of the machine kind here, and the explanation speaks of this computer's
    // key and not of a mistyped password.
    EXPECT_EQ(unlock_machine(*r, Key32{}), Error::Wrong_Secret);
    EXPECT_EQ(r->why.rfind("this computer's key isn't among the key files", 0), 0u) << r->why;
    EXPECT_EQ(unlock(*r, as_bytes(password), Unlock_Any), Error::None);
}

// Damage a wrong secret would look like: the config's id or a key file changed by a
// character. The secret that made the key files finds which, and says so.
TEST(Repo, DamageThatLooksLikeAWrongSecretIsNamed) {
    std::string dir = fresh_dir("unlock-damage");
    make_repo(dir);
    const std::string name = list_names(dir + "/keys")[0];
    const std::string key = dir + "/keys/" + name;
    const std::string good_key = read_text(key), good_config = read_text(dir + "/config");
    // The id can be read from the config before anything is unlocked.
    const std::string id = open(dir).value()->config.id;
    // Changes one character in the value of a JSON member. It finds the quoted name, skips it and
    // its two quotes, takes the next quote as the start of the value and goes nth characters on,
    // counted from 0. The new character is again a hex digit or a base64 symbol, so the file still
    // parses and only its meaning is wrong. With nth 5 the sixth character changes, which is how
    // the explanations count.
    auto changed = [](std::string text, std::string_view member, std::size_t nth, bool keep_hex) {
        std::size_t at =
            text.find('"', text.find(std::string("\"") + std::string(member) + "\"") + member.size() + 2) + 1 + nth;
        text[at] = keep_hex ? (text[at] == '0' ? '1' : '0') : (text[at] == 'A' ? 'B' : 'A');
        return text;
    };
    // Cuts the text at the check and closes the object again, which works because the check is the
    // last member. Text without one comes back as it was.
    auto without_check = [](std::string text) {
        const std::size_t at = text.find(",\n\t\"check\"");
        return at == std::string::npos ? text : text.substr(0, at) + "\n}\n";
    };
    struct Case {
        const char* what;
        std::function<void()> harm;
        std::string why;  // what the explanation holds
    };
    const Case cases[] = {
        {"a digit of the id", [&] { write_text(dir + "/config", changed(good_config, "id", 5, true)); },
         "the backup's config is damaged: the key files were made for the id " + id +
             ", and its \"id\" differs in character 6"},
        {"a character of the id that isn't a digit",
         [&] {
             std::string c = good_config;
             // Position 31 is the character the explanation calls 32. A z can't be part of a hex
             // id, so this damage shows even without comparing.
             c[c.find(id) + 31] = 'z';
             write_text(dir + "/config", c);
         },
         "differs in character 32"},
        {"a character of the wrapped key", [&] { write_text(key, changed(good_key, "wrapped", 10, false)); },
         "key file " + name + " is damaged"},
        {"a character of a wrapped key without a check",
         [&] { write_text(key, without_check(changed(good_key, "wrapped", 10, false))); },
         "key file " + name + " is damaged: character 11 of its wrapped key changed"},
        {"a character of the salt", [&] { write_text(key, changed(good_key, "salt", 3, false)); },
         "key file " + name + " is damaged (what it holds doesn't match its check)"},
    };
    ASSERT_NE(good_key.find("\"check\""), std::string::npos) << "new key files keep a check";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.harm();
        auto r = std::move(*open(dir));
        // The password is the right one in every case. Wrong_Secret would send its owner looking
        // for another password, while the fault lies in the files.
        EXPECT_EQ(unlock(*r, as_bytes(password), Unlock_Any), Error::Damaged);
        EXPECT_NE(r->why.find(c.why), std::string::npos) << r->why;
        write_text(key, good_key);
        write_text(dir + "/config", good_config);
    }
    // A key file of before the check, sound: it opens as it always did.
    write_text(key, without_check(good_key));
    auto r = std::move(*open(dir));
    EXPECT_EQ(unlock(*r, as_bytes(password), Unlock_Any), Error::None) << r->why;
}

TEST(Repo, ChunkSizesFallBackToDefaults) {
    struct Case {
        std::int64_t min, avg, max;
        bool kept;
    };
    // The smallest size must be below the average, and the average may equal the largest but not
    // pass it. Sizes that are too small or too large are refused as well: 4096 is kept as the
    // smallest where 2048 isn't.
    const Case cases[] = {{4096, 16384, 65536, true},   {0, 16384, 65536, false},
                          {16384, 16384, 65536, false}, {4096, 16384, 8192, false},
                          {4096, 16384, 16384, true},   {4096, 16384, std::int64_t(1) << 40, false},
                          {64, 128, 256, false},        {2048, 16384, 65536, false}};
    for (auto& c : cases) {
        Repo r;
        r.config.chunk_min = c.min;
        r.config.chunk_avg = c.avg;
        r.config.chunk_max = c.max;
        repo_ready(r);
        // One bad value gives up all of them. With a largest size of 8192 below the average, the
        // smallest goes back to its default too, although 4096 would be fine by itself.
        EXPECT_EQ(r.chunk_min, c.kept ? c.min : 524288);
        EXPECT_EQ(r.chunk_max, c.kept ? c.max : 8388608);
    }
}

TEST(Files, WriteAtomicRefusesALinkedTemporaryAndCleansUp) {
    std::string dir = fresh_dir("atomic");
    std::string target = dir + "/file";
    ASSERT_TRUE(write_atomic(target, as_bytes("one")));
    EXPECT_EQ(read_text(target), "one");
    // A link planted at a guessable temporary name is never written through: every write
    // has a temporary of its own, created exclusively.
    fs::create_symlink(dir + "/elsewhere", target + ".tmp");
    EXPECT_TRUE(write_atomic(target, as_bytes("two")));
    EXPECT_TRUE(fs::is_symlink(target + ".tmp"));
    EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
    EXPECT_EQ(read_text(target), "two");
    // The planted link has to go now so that the count of directory entries further down can
    // expect the target alone.
    fs::remove(target + ".tmp");
    // A failing write leaves neither the temporary file nor a cut target.
    fault_after(2, Fault_Mode::Fail);
    EXPECT_FALSE(write_atomic(target, as_bytes("three")));
    // Turns the fault off again before the directory is looked at and other tests write.
    fault_after(0, Fault_Mode::Fail);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(read_text(target), "two");
}

TEST(Files, SpaceUsedCountsOnlyRegularFiles) {
    std::string dir = fresh_dir("space");
    write_text(dir + "/a", std::string(1000, 'x'));
    write_text(dir + "/sub/b", std::string(24, 'x'));
    // Lies beside the measured directory, so its 100000 bytes could only be counted by following
    // the link.
    write_text(dir + "/../space-big", std::string(100000, 'x'));
    fs::create_symlink(dir + "/../space-big", dir + "/link");
    fs::create_directory_symlink(dir + "/sub", dir + "/dirlink");
    // 1000 + 24 bytes. Following the directory link would count the 24 twice.
    EXPECT_EQ(space_used(dir), 1024);
    EXPECT_EQ(space_used(dir + "/missing"), 0);
}

TEST(Locks, OneWriterAtATime) {
    std::string dir = fresh_dir("locks");
    auto a = make_repo(dir);
    auto b = reopen(dir);
    EXPECT_EQ(lock_writes(*a), Error::None);
    // Both repositories are open in the same process, and the second is still refused: the lock
    // belongs to the open repository, not to the process.
    EXPECT_EQ(lock_writes(*b), Error::Locked);
    unlock_writes(*a);
    EXPECT_FALSE(fs::exists(dir + "/locks/writer.json"));
    EXPECT_EQ(lock_writes(*b), Error::None);
    auto text = read_text(dir + "/locks/writer.json");
    // The lock is written as JSON without spaces and with the host first. parse_lock_file depends
    // on there being no space around the pid.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.rfind("{\"host\":", 0), 0u);
    b.reset();  // closing drops the lock
    EXPECT_FALSE(fs::exists(dir + "/locks/writer.json"));
}

TEST(Locks, RacingProcessesGiveOneWinner) {
    std::string dir = fresh_dir("race");
    make_repo(dir);
    for (int round = 0; round < 5; ++round) {
        int pipes[8][2];
        // One pipe for all children. Nothing is ever written to it; closing its last writing end
        // lets every waiting child go at once.
        int release[2];
        ASSERT_EQ(pipe(release), 0);
        pid_t kids[8];
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(pipe(pipes[i]), 0);
            kids[i] = fork();
            if (kids[i] == 0) {
                // A child that kept this end open would never see the end of the pipe and would
                // wait for itself.
                close(release[1]);
                auto r = open(dir);
                char c = lock_writes(**r) == Error::None ? 'W' : 'L';
                (void)!write(pipes[i][1], &c, 1);
                (void)!read(release[0], &c, 1);  // stay alive until every rival has tried
                // Ends the child without running destructors, so the winner's lock file stays
                // behind as after a crash.
                _exit(0);
            }
        }
        close(release[0]);
        int winners = 0;
        for (int i = 0; i < 8; ++i) {
            char c = 0;
            // All eight answers are read before anyone is released. The winner is therefore alive
            // while the others try, and none of them can win by finding its lock stale.
            ASSERT_EQ(read(pipes[i][0], &c, 1), 1);
            winners += c == 'W';
            close(pipes[i][0]);
            close(pipes[i][1]);
        }
        close(release[1]);
        // The children must be gone for good before the lock is tried again, or the winner's could
        // still count as held.
        for (pid_t k : kids) waitpid(k, nullptr, 0);
        EXPECT_EQ(winners, 1);
        // The winners are gone now: their lock is stale and is replaced.
        auto r = reopen(dir);
        EXPECT_EQ(lock_writes(*r), Error::None);
        unlock_writes(*r);
    }
}

TEST(Locks, StalenessRule) {
    std::string dir = fresh_dir("stale");
    auto repo = make_repo(dir);
    std::string lock = dir + "/locks/writer.json";
    auto info = lock_info_now();
    ASSERT_FALSE(info.boot.empty());
    ASSERT_GT(info.start, 0);
    struct Case {
        const char* what;
        Lock_Info lock;
        std::int64_t age;
        bool stale;
    };
    // Starts from a lock of this very process and changes only what a case is about, so that the
    // result can be put down to that one change.
    auto with = [&](auto change) {
        Lock_Info l = info;
        change(l);
        return l;
    };
    // Whether /proc numbers processes as this namespace does (it names pid 1's start time).
    auto proc_self = read_text("/proc/self/stat");
    // The first field of the file is the process number as /proc counts it. If it differs from
    // getpid, what /proc says about pid 1 belongs to another namespace and the last case is left
    // out.
    bool proc_ours = std::stoll(proc_self) == getpid();
    // The pid 0x7ffffff0 is above what Linux hands out, so no process can have it. A holder on
    // another computer or in another PID namespace can't be looked up, so only the age decides:
    // 10800 seconds, three hours, is still respected and one second more is not. Pid 1 stands in
    // for a live process when the lock has neither start time nor boot id.
    std::vector<Case> cases = {
        {"a process that is gone", with([](Lock_Info& l) { l.pid = 0x7ffffff0; }), 0, true},
        {"this live process", info, 0, false},
        {"a live process of an older format",
         with([](Lock_Info& l) { l.pid = 1, l.start = 0, l.boot = "", l.pidns = 0; }), 0, false},
        {"an earlier boot of this computer",
         with([](Lock_Info& l) { l.boot = "00000000-0000-0000-0000-000000000000"; }), 0, true},
        {"a holder whose flock is gone", with([](Lock_Info& l) { l.held = true; }), 0, true},
        {"another PID namespace, recent", with([](Lock_Info& l) { l.pidns = 1; }), 10800, false},
        {"another PID namespace, old", with([](Lock_Info& l) { l.pidns = 1; }), 10801, true},
        {"another computer, recent", with([](Lock_Info& l) { l.host = "another-computer"; }), 10800, false},
        {"another computer, old", with([](Lock_Info& l) { l.host = "another-computer"; }), 10801, true},
    };
    // A live pid that another process got since: its start time differs (pid 1 started
    // before this process, so never after it).
    if (proc_ours)
        cases.push_back(
            {"a pid given to another process", with([](Lock_Info& l) { l.pid = 1, l.start += 1000000; }), 0, true});
    for (auto& c : cases) {
        write_text(lock, lock_json(c.lock));
        timespec times[2] = {{now_ns() / 1000000000 - c.age, 0}, {now_ns() / 1000000000 - c.age, 0}};
        // Set after the file is written, since writing would make it new again.
        utimensat(AT_FDCWD, lock.c_str(), times, 0);
        // The rule is asked first by itself and then through lock_writes, which must come to the
        // same answer.
        EXPECT_EQ(lock_is_stale(lock), c.stale) << c.what;
        EXPECT_EQ(lock_writes(*repo), c.stale ? Error::None : Error::Locked) << c.what;
        // Only a stale lock was taken over and has to be given back. In the other cases the file
        // is still the made-up one, and the next case overwrites it.
        if (c.stale) unlock_writes(*repo);
    }
    write_text(lock, "garbage");
    // A lock that can't be read names no holder to wait for, so it doesn't block. A missing one
    // isn't stale, as there is nothing to replace.
    EXPECT_TRUE(lock_is_stale(lock));
    EXPECT_FALSE(lock_is_stale(dir + "/locks/nothing.json"));
}

namespace {

// Runs fn as process 2 of a new PID namespace whose process 1 waits for it, as a
// program started under `unshare --pid --fork`; its exit code, or 77 without namespaces.
int as_pid_2_of_a_new_namespace(const std::function<int()>& fn) {
    pid_t outer = fork();
    if (outer == 0) {
        // This changes the namespace only for children made afterwards, so it is done in a forked
        // process and the test itself stays where it was.
        if (unshare(CLONE_NEWPID) != 0) _exit(77);
        pid_t init = fork();
        if (init == 0) {
            pid_t worker = fork();
            // The exit code 76 shows that the numbering isn't what the test needs. _exit keeps the
            // child from going on with the parent's tests.
            if (worker == 0) _exit(getpid() == 2 ? fn() : 76);
            int st = 0;
            waitpid(worker, &st, 0);
            // Process 1 waits because its end would kill everything else in the namespace. A
            // worker ended by a signal gives 99, so it can't be mistaken for one that returned a
            // code.
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 99);
        }
        int st = 0;
        waitpid(init, &st, 0);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 98);
    }
    int st = 0;
    waitpid(outer, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(Locks, ABackupKilledInAPidNamespaceDoesNotBlockTheNext) {
    std::string dir = fresh_dir("pidns-repo");
    std::string home = fresh_dir("pidns-home");
    write_text(home + "/file", std::string(100000, 'x'));
    make_repo(dir);
    Backup_Options o;
    o.home = home;
    // Killed after taking its lock (three steps), at its first pack.
    int killed = as_pid_2_of_a_new_namespace([&] {
        auto repo = reopen(dir);
        fault_after(4, Fault_Mode::Crash);
        (void)backup(*repo, o);
        // Reached only if the crash didn't happen; the 3 then shows up in the check for 137.
        return 3;
    });
    if (killed == 77) GTEST_SKIP() << "no PID namespaces here";
    // The crash ends the process with this exit code and not by a signal, which would have come
    // back as 99.
    ASSERT_EQ(killed, 137);
    auto left = parse_lock_file(dir + "/locks/writer.json");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pid, 2);
    // In the next namespace pid 2 is the new backup itself; the dead one's lock is stale.
    EXPECT_EQ(as_pid_2_of_a_new_namespace([&] {
                  auto repo = reopen(dir);
                  auto snap = backup(*repo, o);
                  // A failed expectation in a forked child wouldn't reach the parent's result, so
                  // the reason goes to stderr and the exit code carries the failure.
                  if (!snap) std::fprintf(stderr, "%s\n", repo->why.c_str());
                  return snap ? 0 : 5;
              }),
              0);
    // A live holder in another namespace keeps its lock, and the refusal names it.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        _exit(as_pid_2_of_a_new_namespace([&] {
            auto repo = reopen(dir);
            char c = lock_writes(*repo) == Error::None ? 'W' : 'L';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            return 0;
        }));
    }
    char c = 0;
    // Waits for the holder's answer. Trying the lock earlier could win it before the holder does.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'W');
    auto repo = reopen(dir);
    EXPECT_EQ(lock_writes(*repo), Error::Locked);
    // The number is the holder's pid as seen in its own namespace, which is why the text says 2
    // whatever the process is called outside.
    EXPECT_EQ(repo->why.rfind("the backup is in use by process 2 on \u201c" + host_name() + "\u201d since ", 0), 0u)
        << repo->why;
    EXPECT_NE(repo->why.find("delete " + dir + "/locks/writer.json"), std::string::npos) << repo->why;
    (void)!write(release[1], &c, 1);
    // The holder ends only after its worker has returned and closed its repository, so the lock is
    // free for the next line.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock_writes(*repo), Error::None) << repo->why;
}

TEST(Locks, ReadingLocks) {
    std::string dir = fresh_dir("reading");
    auto repo = make_repo(dir);
    Lock_Info dead = lock_info_now();
    dead.pid = 0x7ffffff0;
    write_text(dir + "/locks/reading-0000000000000001.json", lock_json(dead));
    write_text(dir + "/locks/reading-0000000000000002.json", lock_json(dead));
    EXPECT_FALSE(someone_reading(*repo));
    // Asking whether someone reads also clears away the locks of readers that are gone. They would
    // otherwise pile up and hold back every prune.
    EXPECT_TRUE(list_names(dir + "/locks").empty());
    write_text(dir + "/locks/reading-0000000000000001.json", lock_json(dead));
    write_text(dir + "/locks/reading-0000000000000002.json", lock_json(dead));
    std::string mine = take_reading(*repo);
    ASSERT_FALSE(mine.empty());
    // A reading lock counts even when this same repository took it.
    EXPECT_TRUE(someone_reading(*repo));
    // The two dead readers were cleared away, and the name returned by take_reading is that of the
    // file in the locks directory.
    EXPECT_EQ(list_names(dir + "/locks"), std::vector<std::string>{mine});
    let_go_reading(*repo, mine);
    EXPECT_FALSE(someone_reading(*repo));
}

TEST(Locks, AnotherHostsLockTakenOverIsNotRemovedByUs) {
    std::string dir = fresh_dir("takeover");
    auto repo = make_repo(dir);
    ASSERT_EQ(lock_writes(*repo), Error::None);
    Lock_Info other = lock_info_now();
    other.host = "another-computer";
    // Puts another computer's lock in the place of ours, as if it had taken over while this
    // process was held up.
    write_text(dir + "/locks/writer.json", lock_json(other));
    // Ownership is judged by what the lock file says now and not by having taken it once.
    EXPECT_FALSE(lock_still_mine(*repo));
    unlock_writes(*repo);
    // Removing the file here would free a lock that now belongs to someone else and let a third
    // writer in.
    EXPECT_TRUE(fs::exists(dir + "/locks/writer.json"));
}
