#include "apps/bookcore/testing/book_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace bookcore::fixtures {

Bytes zipped(const Files& files) {
    testkit::Temp_Dir dir;
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                     "for i in range(2, len(sys.argv), 2):\n"
                                     "    name = sys.argv[i]\n"
                                     "    data = open(sys.argv[i + 1], 'rb').read()\n"
                                     "    z.writestr(name, data, zipfile.ZIP_STORED if name == 'mimetype' else zipfile.ZIP_DEFLATED)\n"
                                     "z.close()\n",
                                     (dir.path / "book.epub").string()};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto file = dir.path / std::to_string(i);
        std::ofstream(file, std::ios::binary) << files[i].second;
        argv.push_back(files[i].first);
        argv.push_back(file.string());
    }
    auto r = testkit::run(argv);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.path / "book.epub", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace bookcore::fixtures
