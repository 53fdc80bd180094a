// A message union whose copies and moves go through the tables, as the programs' are
// written, ends as the variant's own members leave it: the same value, the same
// moved-from source, the alternatives' constructors run in the same order, and a copy
// that throws leaves an assignment's target as it was.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "veska/run/msg_variant.hpp"

using namespace veska;

namespace {

std::vector<std::string> log_;

// Records each special member that runs on it.
struct Logged {
    std::string text;
    Logged(std::string t = {}) : text(std::move(t)) {}
    Logged(const Logged& o) : text(o.text) { log_.push_back("copy " + text); }
    Logged(Logged&& o) noexcept : text(std::move(o.text)) { log_.push_back("move " + text); }
    Logged& operator=(const Logged& o) {
        text = o.text;
        log_.push_back("copy= " + text);
        return *this;
    }
    Logged& operator=(Logged&& o) noexcept {
        text = std::move(o.text);
        log_.push_back("move= " + text);
        return *this;
    }
    ~Logged() { log_.push_back("end " + text); }
    bool operator==(const Logged& o) const { return text == o.text; }
};
// Its copy throws when asked to.
struct Fragile {
    bool throws = false;
    Fragile(bool t = false) : throws(t) {}
    Fragile(const Fragile& o) : throws(o.throws) {
        if (throws) throw std::runtime_error("copy");
    }
    Fragile(Fragile&&) noexcept = default;
    Fragile& operator=(const Fragile&) = default;
    Fragile& operator=(Fragile&&) noexcept = default;
    bool operator==(const Fragile&) const = default;
};
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Names {
    std::vector<std::string> names;
    bool operator==(const Names&) const = default;
};

using V = std::variant<std::monostate, Point, Logged, Names, Fragile, std::string>;

// Its special members as a program's msg.cpp and msg_copy.cpp define them.
struct Msg : V {
    using V::V;
    Msg() = default;
    Msg(const Msg& o) : V() { variant_copy<V>(*this, o); }
    Msg(Msg&& o) noexcept : V() { variant_move<V>(*this, o); }
    Msg& operator=(const Msg& o) {
        if (this != &o) *this = Msg(o);
        return *this;
    }
    Msg& operator=(Msg&& o) noexcept {
        if (this != &o) variant_move<V>(*this, o);
        return *this;
    }
    ~Msg() = default;
};

template <class T>
std::vector<T> samples() {
    return {T{}, T{Point{3, 4}}, T{Logged{"a long enough text to live on the heap"}}, T{Logged{"b"}},
            T{Names{{"one", "two"}}}, T{Fragile{}}, T{std::string(40, 's')}};
}

}  // namespace

TEST(Msg_Variant, AMadeMessageIsTheSourcesValueMadeAsTheVariantMakesIt) {
    for (bool move : {false, true}) {
        for (std::size_t f = 0; f < samples<V>().size(); ++f) {
            SCOPED_TRACE(testing::Message() << (move ? "move" : "copy") << " from " << f);
            std::vector<Msg> ours = samples<Msg>();
            std::vector<V> theirs = samples<V>();
            log_.clear();
            std::optional<Msg> our_made;
            if (move)
                our_made.emplace(std::move(ours[f]));
            else
                our_made.emplace(static_cast<const Msg&>(ours[f]));
            std::vector<std::string> our_log = log_;
            log_.clear();
            std::optional<V> their_made;
            if (move)
                their_made.emplace(std::move(theirs[f]));
            else
                their_made.emplace(static_cast<const V&>(theirs[f]));
            EXPECT_EQ(static_cast<V&>(*our_made), *their_made);
            EXPECT_EQ(static_cast<V&>(ours[f]), theirs[f]);  // the moved-from source too
            EXPECT_EQ(our_log, log_);
        }
    }
}

// An assignment within one alternative makes it anew where the variant assigns it, so
// only the values are compared. A message moved into itself keeps its value (below),
// where the variant leaves it as its alternative's self-move does.
TEST(Msg_Variant, EveryPairOfAlternativesAssignsToTheVariantsValues) {
    for (bool move : {false, true}) {
        for (std::size_t t = 0; t < samples<V>().size(); ++t) {
            for (std::size_t f = 0; f < samples<V>().size(); ++f) {
                if (move && t == f) continue;
                SCOPED_TRACE(testing::Message() << (move ? "move" : "copy") << " to " << t << " from " << f);
                std::vector<Msg> ours = samples<Msg>();
                std::vector<V> theirs = samples<V>();
                if (move) {
                    ours[t] = std::move(ours[f]);
                    theirs[t] = std::move(theirs[f]);
                } else {
                    ours[t] = static_cast<const Msg&>(ours[f]);
                    theirs[t] = static_cast<const V&>(theirs[f]);
                }
                EXPECT_EQ(static_cast<V&>(ours[t]), theirs[t]);
                EXPECT_EQ(static_cast<V&>(ours[f]), theirs[f]);
            }
        }
    }
}

TEST(Msg_Variant, SelfAssignmentKeepsTheValue) {
    for (std::size_t i = 0; i < samples<Msg>().size(); ++i) {
        std::vector<Msg> s = samples<Msg>();
        s[i] = static_cast<const Msg&>(s[i]);
        EXPECT_EQ(static_cast<V&>(s[i]), samples<V>()[i]) << i;
        Msg& same = s[i];
        s[i] = std::move(same);
        EXPECT_EQ(static_cast<V&>(s[i]), samples<V>()[i]) << i;
    }
}

TEST(Msg_Variant, ACopyThatThrowsLeavesTheTargetAsItWas) {
    Msg from{Fragile{true}};
    Msg to{std::string("kept")};
    EXPECT_THROW(to = static_cast<const Msg&>(from), std::runtime_error);
    ASSERT_TRUE(std::holds_alternative<std::string>(to));
    EXPECT_EQ(std::get<std::string>(to), "kept");
}
