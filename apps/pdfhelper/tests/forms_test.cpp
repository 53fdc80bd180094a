// Form fields, marks and stamps changed in the open document, saved and read back.
#include <gtest/gtest.h>

#include <sodium.h>

#include <map>

#include "apps/pdfhelper/testing/helper.hpp"
#include "testkit/testkit.hpp"

using namespace pdfhelper::test;

namespace {

// "fields" lines by label: the fields after the label's own.
std::map<std::string, std::vector<std::string>> fields_by_label(Helper& h) {
    Answer a = h.ask({"fields", "0"});
    EXPECT_EQ(a.status, 0);
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& line : lines_of(a.body)) {
        auto f = fields_of(line);
        EXPECT_GE(f.size(), 10u) << line;
        if (f.size() >= 10) out[f[8]] = f;
    }
    return out;
}

}  // namespace

TEST(Fields, ListsEveryKind) {
    Helper h = opened(document("forms.pdf"));
    auto f = fields_by_label(h);
    ASSERT_EQ(f.size(), 9u);  // the two radio widgets share their label
    auto tail = [](const std::vector<std::string>& v) { return std::vector<std::string>(v.begin() + 1, v.end()); };
    using V = std::vector<std::string>;
    EXPECT_EQ(tail(f["Your name"]), (V{"text", "20.00", "30.00", "220.00", "50.00", "0", "Ada", "Your name", "20"}));
    EXPECT_EQ(tail(f["notes"]),
              (V{"multiline", "20.00", "60.00", "220.00", "100.00", "0", "one\\ntwo\\tthree", "notes", "0"}));
    EXPECT_EQ(f["secret"][1], "password");
    EXPECT_EQ(f["secret"][7], "");
    EXPECT_EQ(f["agree"][1], "check");
    EXPECT_EQ(f["agree"][7], "1");
    EXPECT_EQ(f["go"][1], "push");
    EXPECT_EQ(f["go"][7], "0");
    EXPECT_EQ(tail(f["pick"]),
              (V{"list", "20.00", "170.00", "120.00", "250.00", "0", "1", "pick", "0", "one", "two", "three", "four"}));
    // No item chosen: the value is empty, the label follows at once.
    EXPECT_EQ(tail(f["size"]),
              (V{"combo", "140.00", "170.00", "200.00", "190.00", "0", "", "size", "0", "S", "M", "L"}));
    EXPECT_EQ(f["fixed"][6], "1");
    EXPECT_EQ(f["fixed"][7], "locked");
    EXPECT_EQ(f["mode"][1], "radio");

    Helper plain = opened(document("pages.pdf"));
    Answer none = plain.ask({"fields", "0"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.body, "");
    EXPECT_EQ(plain.ask({"fields", "3"}).status, 5);
}

// A field and a link on the same spot of pages that are turned, or whose boxes sit away
// from the origin, are reported on the same box.
TEST(Fields, BoxesOnTurnedPagesAreWhereTheyShow) {
    Helper h = opened(document("geometry.pdf"));
    for (int page = 0; page < 4; ++page) {
        auto fields = lines_of(h.ask({"fields", std::to_string(page)}).body);
        auto links = lines_of(h.ask({"links", std::to_string(page)}).body);
        ASSERT_EQ(fields.size(), 1u);
        ASSERT_EQ(links.size(), 1u);
        auto f = fields_of(fields[0]), l = fields_of(links[0]);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.begin() + 6),
                  std::vector<std::string>(l.begin(), l.begin() + 4))
            << "page " << page;
    }
}

TEST(Fields, SetTakesWhatEachKindTakes) {
    Helper h = opened(document("forms.pdf"));
    auto f = fields_by_label(h);
    auto id = [&](const char* label) { return f[label][0]; };
    struct Case {
        const char* label;
        std::string value;
        int status;
        std::string after;  // the value "fields" shows then
    } cases[] = {
        {"pick", "0,2", 0, "0,2"},
        {"pick", "7", 0, ""},
        {"pick", "1;2", 0, "1"},
        {"Your name", "Grace\tHopper\\", 0, "Grace\\tHopper\\\\"},
        {"agree", "0", 0, "0"},
        {"agree", "yes", 0, "0"},
        {"agree", "1", 0, "1"},
        {"go", "1", 0, "0"},
        {"fixed", "changed", 2, "locked"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.ask({"set", id(c.label), c.value}).status, c.status) << c.label << " " << c.value;
        EXPECT_EQ(fields_by_label(h)[c.label][7], c.after) << c.label << " " << c.value;
    }
    EXPECT_EQ(h.ask({"set", "999", "x"}).status, 5);
    EXPECT_EQ(h.ask({"set", "name", "x"}).status, 5);
    EXPECT_EQ(h.ask({"set", id("pick")}).status, 2);
}

TEST(Fields, SavedValuesReadBack) {
    Helper h = opened(document("forms.pdf"));
    // Nothing changed: the file comes back as it was.
    Answer same = h.ask({"save"});
    ASSERT_EQ(same.status, 0);
    EXPECT_EQ(same.body, read_file(document("forms.pdf")));

    auto f = fields_by_label(h);
    ASSERT_EQ(h.ask({"set", f["Your name"][0], "Grace"}).status, 0);
    ASSERT_EQ(h.ask({"set", f["pick"][0], "0,3"}).status, 0);
    ASSERT_EQ(h.ask({"set", f["agree"][0], "0"}).status, 0);
    Answer saved = h.ask({"save"});
    ASSERT_EQ(saved.status, 0);
    // The open document keeps its changes.
    EXPECT_EQ(fields_by_label(h)["Your name"][7], "Grace");
    testkit::Temp_Dir dir;
    write_file(dir.path / "saved.pdf", saved.body);
    Helper again = opened(dir.path / "saved.pdf");
    auto g = fields_by_label(again);
    EXPECT_EQ(g["Your name"][7], "Grace");
    EXPECT_EQ(g["pick"][7], "0,3");
    EXPECT_EQ(g["agree"][7], "0");
    EXPECT_EQ(g["fixed"][7], "locked");
}

TEST(Marks, ListsWithIdsByNameOrPlace) {
    Helper h = opened(document("marks.pdf"));
    Answer a = h.ask({"marks", "0"});
    ASSERT_EQ(a.status, 0);
    auto lines = lines_of(a.body);
    ASSERT_EQ(lines.size(), 3u) << a.body;
    // The highlight without a name follows two links: its place is 2.
    EXPECT_EQ(lines[0], "#2\thighlight\t10.00\t85.00\t100.00\t100.00\tffff00\thigh\t");
    // A name that starts with "#" would pass for a place: the mark goes by its own.
    EXPECT_EQ(fields_of(lines[1])[0], "#3");
    EXPECT_EQ(fields_of(lines[1])[1], "note");
    EXPECT_EQ(fields_of(lines[1])[6], "ffe600");
    auto n1 = fields_of(lines[2]);
    EXPECT_EQ(n1[0], "n1");
    EXPECT_EQ(n1[6], "0000ff");
    EXPECT_EQ(n1[7], "first\\tline");
    EXPECT_EQ(n1[8], "Ann");
    // A page of links only has no marks.
    Answer links = h.ask({"marks", "1"});
    EXPECT_EQ(links.status, 0);
    EXPECT_EQ(links.body, "");
    Answer all = h.ask({"marks-all"});
    ASSERT_EQ(all.status, 0);
    auto every = lines_of(all.body);
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[0], "0\t" + lines[0]);
    EXPECT_EQ(h.ask({"marks", "2"}).status, 5);
}

TEST(Marks, MadeChangedAndRemoved) {
    Helper h = opened(document("marks.pdf"));
    struct Made {
        std::vector<std::string> request;
        int status;
        std::string listed;  // the new mark's line after its id, when made
    } made[] = {
        {{"mark", "0", "highlight", "00ff00", "10,20,50,30;60,20,90,35", "new", "me"},
         0,
         "highlight\t10.00\t20.00\t90.00\t35.00\t00ff00\tnew\tme"},
        // A second box that does not read leaves only the first, even with a good third.
        {{"mark", "0", "underline", "", "10,20,50,30;x;60,20,90,35"},
         0,
         "underline\t10.00\t20.00\t50.00\t30.00\t000000\t\t"},
        {{"mark", "0", "strike", "ff0000", "5,5,6,6", "", ""}, 0, "strike\t5.00\t5.00\t6.00\t6.00\tff0000\t\t"},
        {{"mark", "0", "note", "0000ff", "100,100,150,150", "hi"},
         0,
         "note\t100.00\t100.00\t120.00\t120.00\t0000ff\thi\t"},
        {{"mark", "0", "squiggly", "0000ff", "1,1,2,2"}, 2, ""},
        {{"mark", "0", "circle", "0000ff", "1,1,2,2"}, 2, ""},
        {{"mark", "0", "highlight", "0000ff", "x"}, 2, ""},
        {{"mark", "0", "highlight", "0000ff"}, 2, ""},
        {{"mark", "9", "highlight", "0000ff", "1,1,2,2"}, 5, ""},
    };
    for (const Made& m : made) {
        const std::size_t before = lines_of(h.ask({"marks", "0"}).body).size();
        EXPECT_EQ(h.ask(m.request).status, m.status) << m.request[2];
        auto lines = lines_of(h.ask({"marks", "0"}).body);
        if (m.status != 0) {
            EXPECT_EQ(lines.size(), before);
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().substr(lines.back().find('\t') + 1), m.listed) << m.request[2];
    }

    // "#3" is the note named "#x", whatever its name says.
    ASSERT_EQ(h.ask({"mark-set", "0", "#3", "changed", "ff00ff"}).status, 0);
    auto note = fields_of(lines_of(h.ask({"marks", "0"}).body)[1]);
    EXPECT_EQ(note[7], "changed");
    EXPECT_EQ(note[6], "ff00ff");
    // Without a colour the colour stays; empty contents clear them.
    ASSERT_EQ(h.ask({"mark-set", "0", "n1", ""}).status, 0);
    auto n1 = fields_of(lines_of(h.ask({"marks", "0"}).body)[2]);
    EXPECT_EQ(n1[0], "n1");
    EXPECT_EQ(n1[7], "");
    EXPECT_EQ(n1[6], "0000ff");
    for (std::vector<std::string> bad : {std::vector<std::string>{"mark-set", "0", "nobody", "x"},
                                         {"mark-set", "0", "#99", "x"},
                                         {"mark-set", "0", "#x", "x"},
                                         {"mark-remove", "0", "#99"}})
        EXPECT_EQ(h.ask(bad).status, 5) << bad[2];
    EXPECT_EQ(h.ask({"mark-set", "0", "#3"}).status, 2);

    const std::size_t before = lines_of(h.ask({"marks", "0"}).body).size();
    ASSERT_EQ(h.ask({"mark-remove", "0", "#2"}).status, 0);
    auto after = lines_of(h.ask({"marks", "0"}).body);
    EXPECT_EQ(after.size(), before - 1);
    EXPECT_EQ(after[0].find("highlight\t10.00\t85.00"), std::string::npos);

    // Saved and opened again, the marks are there.
    Answer saved = h.ask({"save"});
    ASSERT_EQ(saved.status, 0);
    testkit::Temp_Dir dir;
    write_file(dir.path / "marked.pdf", saved.body);
    Helper again = opened(dir.path / "marked.pdf");
    auto reread = lines_of(again.ask({"marks", "0"}).body);
    ASSERT_EQ(reread.size(), after.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(reread[i].substr(reread[i].find('\t')), after[i].substr(after[i].find('\t')));
}

TEST(Stamp, ShowsItsPicture) {
    Helper h = opened(document("pages.pdf"));
    const std::string red = picture_field(4, 4, 255, 0, 0);
    EXPECT_EQ(h.ask({"stamp", "0", "x", red}).status, 2);
    EXPECT_EQ(h.ask({"stamp", "0", "200,200,260,260", "4,4,AAAA"}).status, 2);
    EXPECT_EQ(h.ask({"stamp", "5", "200,200,260,260", red}).status, 5);
    ASSERT_EQ(h.ask({"stamp", "0", "200,200,260,260", red}).status, 0);
    auto lines = lines_of(h.ask({"marks", "0"}).body);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fields_of(lines[0])[1], "stamp");
    EXPECT_EQ(fields_of(lines[0])[2], "200.00");
    // The middle of the box is red.
    Answer px = h.ask({"render", "0", "1", "225", "225", "10", "10"});
    ASSERT_EQ(px.status, 0);
    EXPECT_EQ(px.body.substr(8, 4), std::string("\xff\x00\x00\xff", 4));
}
