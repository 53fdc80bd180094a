// FORMAT.md, the description of the repository format kept in every repository's tools/
// folder, so that the backups can be read without this program.
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

extern const std::string_view format_text;
const std::string_view format_text = R"(# The Tanvo Backups repository format, version 1

A repository is an ordinary folder (by default "Tanvo Backups"). Everything in it but
`config`, the lock files, `tools/` and `README.txt` is encrypted and authenticated.
All integers inside files are little-endian. A file whose name ends in ".tmp" is a
leftover of an interrupted write: ignore it.

## Layout

    config                   settings, JSON, not encrypted
    keys/<16 hex>.json       one key file per way in (password, recovery key, a computer)
    snapshots/<32 hex>       one sealed snapshot record per backup
    index/<32 hex>           sealed index files (a shortcut: packs describe themselves)
    packs/<xx>/<64 hex>      packs of sealed objects; <xx> is the first two hex digits
    locks/writer.json        present while a process writes
    locks/reading-*.json     present while a restore reads
    lost+found/<32 hex>      snapshot records a repair set aside because they don't open
    tools/                   this file, a copy of tanvo-backup and its stamp
    README.txt               text for people who find the folder

`config` is a JSON object: "format" ("tanvo-backup"), "version" (1), "id" (32 hex
digits, made once), "created" (RFC 3339, UTC), "chunk_min", "chunk_avg", "chunk_max"
(bytes; 524288, 1048576 and 8388608 when made).

## Keys and sealing

The master key is 64 random bytes: bytes 0-31 are `enc`, the sealing key; bytes 32-63
are `idk`, the key of object ids and of the chunker's gear table.

A seal is XChaCha20-Poly1305 (the IRTF CFRG construction: HChaCha20 subkey, then the
RFC 8439 AEAD with the nonce's last 8 bytes after four zero bytes):

    nonce (24 random bytes) | ciphertext (as long as the plaintext) | tag (16)

The associated data is not stored; it names the item:

    snapshot record   "snapshot:" + the record's file name
    index file        "index:" + the index file's name
    pack header       "tanvo-backup pack-header"
    object            its 32-byte id
    key file          "tanvo-backup key:" + config id + ":" + the key file's name (with .json)

A sealed file (snapshot records, index files) is the 4 bytes "TQB1" followed by the seal
under `enc`; it is at least 44 bytes long.

A key file is a JSON object: "kind" ("password", "recovery" or "machine"), "created",
"host", "kdf" ("argon2id", or "none" for machine keys), "memory_kib", "passes", "lanes",
"salt" (base64 of 16 bytes; "" for machine keys) and "wrapped": base64 of the master key
sealed under a key-encryption key, with the key file's associated data (104 bytes).
Newer key files end with "check": 32 hex digits of the unkeyed BLAKE2b-128 of the other
members' values, each followed by a line feed, in the order above (numbers in decimal);
a file whose check doesn't match is damaged.

The key-encryption key is Argon2id (RFC 9106, version 0x13, 32-byte tag) of the password
with the file's salt and parameters (new files: 65536 KiB, 3 passes, 4 lanes). For a
recovery key the password is its 24 symbols of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789",
upper case, without the dashes. For a machine key it is the 32-byte key itself, which
the computer keeps in its login keyring.

Base64 is the standard alphabet with "=" padding and no line breaks.

## Objects and packs

An object is file content (kind 0, data; also the documents a backup keeps) or a folder
listing (kind 1, tree). Its id is keyed BLAKE2b-256 (key `idk`) of its raw bytes,
written as 64 lower-case hex digits. Stored, an object is the seal under `enc`, with its
id as associated data, of a payload: one codec byte, then the data. Codec 0: the raw
bytes; codec 2: one LZ4 block (no frame) that expands to exactly the raw length.

A pack file is: the sealed objects back to back from offset 0; then the sealed header
(associated data "tanvo-backup pack-header") of HEADER = u32 count, then count entries;
then a u32 trailer holding the sealed header's length (44 + 45 x count). An entry is 45
bytes: kind (1), id (32), offset (u32), sealed length (u32), raw length (u32). A pack's
name is the unkeyed BLAKE2b-256 of the whole pack file, so anyone can check it.

An index file is a sealed file of INDEX = version byte 1, u32 P, P pack ids (32 bytes
each), P u32 entry counts, then each pack's entries (45 bytes each) in the same order.

## Trees and snapshots

A file's content is cut into chunks by content (a gear rolling hash whose table comes
from `idk`); each chunk is a data object. A tree object is compact JSON
{"v":1,"entries":[...]}, entries sorted by the bytes of their names, each with:
"name" (or "name64", base64 of a name that isn't UTF-8), "type" ("f", "d" or "l"),
"mode" (permission bits), "mtime" (ns), and for files "ctime", "ino", "size" and
"chunks" (chunk ids in file order), for folders "tree" (the subfolder's tree id), for
links "target" (or "target64"); "uid", "gid", "nlink" and "holes" ([start, end) byte
ranges of a sparse file) may follow. Keys with a value of 0, "" or [] are left out.

A snapshot record, sealed in snapshots/<name>, is compact JSON with "v" (1), "name",
"time" (RFC 3339, UTC), "unix" (seconds), "nanos", "host", "user", "home", "root" (the
home folder's tree id), "parent", "manifest", "secrets" and "networks" (ids of the
install manifest, the keyring's secrets and the network connections, when kept),
"stats" ("files", "dirs", "bytes", "new_files", "new_bytes", "stored", "seconds"),
"open", "skipped" ([{"path","why"}]), "changed", "excludes" and "tool". A repair that
found part of a backup's data gone for good adds "repaired" (when), "lost" (the paths
lost, a folder's with "/" after it, at most 200), "lost_count" and "lost_objects" (the
ids that are gone); a later backup that stores the same content makes those whole again.

To restore a file by hand: unlock a key file, read the snapshot record, follow "root"
and the "tree" ids down the path, and join the file's chunks in order.
)";

}  // namespace backuptool
