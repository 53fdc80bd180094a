/*
 * Turns a list of name and text pairs into the bytes of a ZIP archive, by one of two routes. The
 * first writes each text to a temporary file, passes the paths to a python3 child and reads back
 * the archive the child wrote. The second lays out the records in memory, sending each integer
 * through one little-endian helper. Both keep the order of the list.
 */
#include "apps/bookcore/testing/book_files.hpp"

#include <gtest/gtest.h>

#include <zlib.h>
#include <fstream>

#include "testkit/testkit.hpp"

namespace bookcore::fixtures {

Bytes zipped(const Files& files) {
    testkit::Temp_Dir dir;
    // With -c the script's own arguments start at sys.argv[1], the archive path; name and data
    // path pairs follow, hence its loop from 2 in steps of 2.
    std::vector<std::string> argv = {
        "python3", "-c",
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for i in range(2, len(sys.argv), 2):\n"
        "    name = sys.argv[i]\n"
        "    data = open(sys.argv[i + 1], 'rb').read()\n"
        "    z.writestr(name, data, zipfile.ZIP_STORED if name == 'mimetype' else zipfile.ZIP_DEFLATED)\n"
        "z.close()\n",
        (dir.path / "book.epub").string()};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Named by index, so a member name with slashes needs no folders and repeated names do not
        // overwrite each other.
        const auto file = dir.path / std::to_string(i);
        // The stream is a temporary that closes at the end of this statement, so the data is on
        // disk before the child starts.
        std::ofstream(file, std::ios::binary) << files[i].second;
        argv.push_back(files[i].first);
        argv.push_back(file.string());
    }
    auto r = testkit::run(argv);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.path / "book.epub", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

namespace {

// Low byte first: 0x04034b50 in 4 bytes gives 50 4b 03 04. Bits above the width are dropped, so
// values must fit it.
void le(Bytes* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes stored_zip(const Files& files) {
    Bytes out, directory;
    for (const auto& [name, data] : files) {
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // Taken before the local header is appended, since the directory entry must point at that
        // header's first byte.
        const std::uint64_t offset = out.size();
        for (Bytes* header : {&out, &directory}) {
            const bool central = header == &directory;
            le(header, central ? 0x02014b50 : 0x04034b50, 4);
            if (central) le(header, 20, 2);
            le(header, 20, 2);
            le(header, 0, 2);  // flags
            le(header, 0, 2);  // stored
            le(header, 0, 4);  // time and date
            le(header, crc, 4);
            le(header, data.size(), 4);
            le(header, data.size(), 4);
            le(header, name.size(), 2);
            le(header, 0, 2);  // extra
            if (central) {
                le(header, 0, 2);  // comment
                le(header, 0, 2);  // disk
                le(header, 0, 2);  // internal attributes
                le(header, 0, 4);  // external attributes
                le(header, offset, 4);
            }
            header->insert(header->end(), name.begin(), name.end());
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    const std::uint64_t at = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    le(&out, 0x06054b50, 4);
    le(&out, 0, 4);
    le(&out, files.size(), 2);
    le(&out, files.size(), 2);
    le(&out, directory.size(), 4);
    le(&out, at, 4);
    le(&out, 0, 2);
    return out;
}

}  // namespace bookcore::fixtures
