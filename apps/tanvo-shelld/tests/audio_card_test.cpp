// Sound cards from their parameters, as a card's ACP device sends them (built here with
// PipeWire's pod builder in the shapes PipeWire records them): profiles, ports with the
// display behind them, and routes carrying the card's own volumes.
#include <gtest/gtest.h>

#include <spa/param/audio/raw.h>
#include <spa/param/profile.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>

#include <cstring>

#include "apps/tanvo-shelld/audio.hpp"

using tanvo_shelld::audio_card;
using tanvo_shelld::audio_card_change;

namespace {

// Holds the memory and the builder that writes into it. The pods returned by the helpers below
// point into buffer, so a Pod has to live as long as its result is read. The builder keeps a
// pointer to buffer, so a copied Pod would still write into the old one. SPA pods are laid out on
// 8-byte boundaries, hence the alignment.
struct Pod {
    alignas(8) std::uint8_t buffer[4096];
    spa_pod_builder b;
    Pod() { spa_pod_builder_init(&b, buffer, sizeof buffer); }
};

// An EnumProfile: index, name, description, availability and the classes struct with
// `sinks` "Audio/Sink" nodes.
const spa_pod* enum_profile(Pod& p, int index, const char* name, const char* description, std::uint32_t available,
                            int sinks) {
    // One frame serves both class entries, because the first is popped before the second is
    // pushed.
    spa_pod_frame outer, classes, entry;
    spa_pod_builder_push_object(&p.b, &outer, SPA_TYPE_OBJECT_ParamProfile, SPA_PARAM_EnumProfile);
    spa_pod_builder_add(&p.b, SPA_PARAM_PROFILE_index, SPA_POD_Int(index), SPA_PARAM_PROFILE_name, SPA_POD_String(name),
                        SPA_PARAM_PROFILE_description, SPA_POD_String(description), SPA_PARAM_PROFILE_available,
                        SPA_POD_Id(available), 0);
    // This writes just the key; the struct pushed next becomes the property's value, so nothing
    // may come between them.
    spa_pod_builder_prop(&p.b, SPA_PARAM_PROFILE_classes, 0);
    spa_pod_builder_push_struct(&p.b, &classes);
    // The struct starts with the number of entries that follow. The source entry is written in
    // both cases, so sinks = 0 gives 1 and sinks = 2 gives 2, and the card has to tell sinks from
    // sources by the class name.
    spa_pod_builder_int(&p.b, sinks ? 2 : 1);
    spa_pod_builder_push_struct(&p.b, &entry);
    spa_pod_builder_string(&p.b, "Audio/Source");
    spa_pod_builder_int(&p.b, 1);
    spa_pod_builder_pop(&p.b, &entry);
    if (sinks) {
        spa_pod_builder_push_struct(&p.b, &entry);
        spa_pod_builder_string(&p.b, "Audio/Sink");
        spa_pod_builder_int(&p.b, sinks);
        // The sink entry goes on after its node count with a key and an array of device numbers,
        // while the source entry stops at the count. A reader has to cope with both lengths.
        spa_pod_builder_string(&p.b, "card.profile.devices");
        std::int32_t devices[] = {0};
        spa_pod_builder_array(&p.b, sizeof(std::int32_t), SPA_TYPE_Int, 1, devices);
        spa_pod_builder_pop(&p.b, &entry);
    }
    spa_pod_builder_pop(&p.b, &classes);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&p.b, &outer));
}

// Uses the Profile id rather than EnumProfile and carries nothing but the index, so the card has
// to find the name and the sinks among the profiles it was sent before.
const spa_pod* active_profile(Pod& p, int index) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(&p.b, SPA_TYPE_OBJECT_ParamProfile, SPA_PARAM_Profile,
                                                                  SPA_PARAM_PROFILE_index, SPA_POD_Int(index)));
}

// An EnumRoute of an output whose info names the display behind it.
const spa_pod* enum_route(Pod& p, int index, const char* product, std::vector<std::int32_t> profiles) {
    spa_pod_frame outer, info;
    spa_pod_builder_push_object(&p.b, &outer, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_EnumRoute);
    spa_pod_builder_add(&p.b, SPA_PARAM_ROUTE_index, SPA_POD_Int(index), SPA_PARAM_ROUTE_direction,
                        SPA_POD_Id(SPA_DIRECTION_OUTPUT), 0);
    spa_pod_builder_prop(&p.b, SPA_PARAM_ROUTE_info, 0);
    spa_pod_builder_push_struct(&p.b, &info);
    // Counts pairs, not strings: 2 stands for the four strings below.
    spa_pod_builder_int(&p.b, 2);
    spa_pod_builder_string(&p.b, "port.type");
    spa_pod_builder_string(&p.b, "hdmi");
    spa_pod_builder_string(&p.b, "device.product.name");
    spa_pod_builder_string(&p.b, product);
    spa_pod_builder_pop(&p.b, &info);
    // The indexes of the profiles this port belongs to. They are the link from a profile to the
    // display's name.
    spa_pod_builder_prop(&p.b, SPA_PARAM_ROUTE_profiles, 0);
    spa_pod_builder_array(&p.b, sizeof(std::int32_t), SPA_TYPE_Int, static_cast<std::uint32_t>(profiles.size()),
                          profiles.data());
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&p.b, &outer));
}

// An active Route with the card's channel volumes.
const spa_pod* route(Pod& p, int index, int device, std::vector<float> channels, bool mute) {
    spa_pod_frame outer, props;
    spa_pod_builder_push_object(&p.b, &outer, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route);
    spa_pod_builder_add(&p.b, SPA_PARAM_ROUTE_index, SPA_POD_Int(index), SPA_PARAM_ROUTE_device, SPA_POD_Int(device),
                        SPA_PARAM_ROUTE_direction, SPA_POD_Id(SPA_DIRECTION_OUTPUT), SPA_PARAM_ROUTE_description,
                        SPA_POD_String("HDMI / DisplayPort"), 0);
    spa_pod_builder_prop(&p.b, SPA_PARAM_ROUTE_props, 0);
    // The volumes sit in a Props object nested in the route. It is popped before the outer object,
    // since frames close in the reverse order of their opening.
    spa_pod_builder_push_object(&p.b, &props, SPA_TYPE_OBJECT_Props, SPA_PARAM_Route);
    spa_pod_builder_add(&p.b, SPA_PROP_mute, SPA_POD_Bool(mute), SPA_PROP_channelVolumes,
                        SPA_POD_Array(sizeof(float), SPA_TYPE_Float, channels.size(), channels.data()), 0);
    spa_pod_builder_pop(&p.b, &props);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&p.b, &outer));
}

// Lists the offered names in the order the card holds them, with a star after the active one, so
// one comparison checks selection, order and active profile together.
std::vector<std::string> offered(const audio_card& c) {
    std::vector<std::string> out;
    for (const auto& p : c.profiles)
        if (tanvo_shelld::audio_offered(p, c)) out.push_back(p.name + (p.index == c.active ? "*" : ""));
    return out;
}

TEST(AudioCard, OutputModesAreTheOfferedProfiles) {
    audio_card card;
    // Two rows have no sinks, one is marked unavailable, and pro-audio is available with two sinks
    // yet isn't offered while inactive. That leaves output:hdmi-stereo.
    struct Row {
        int index;
        const char* name;
        std::uint32_t available;
        int sinks;
    } rows[] = {{0, "off", 0, 0},
                {1, "output:hdmi-stereo", SPA_PARAM_AVAILABILITY_yes, 1},
                {2, "pro-audio", SPA_PARAM_AVAILABILITY_yes, 2},
                {3, "output:analog-stereo", SPA_PARAM_AVAILABILITY_no, 1},
                {4, "input:analog-mono", SPA_PARAM_AVAILABILITY_yes, 0}};
    for (const Row& r : rows) {
        // This pod is gone at the end of each turn, while the names and descriptions are checked
        // after the loop, so the card has to keep copies of its own.
        Pod p;
        // A new profile counts as a change of modes even when it isn't one that gets offered, such
        // as "off".
        EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_EnumProfile,
                                                 enum_profile(p, r.index, r.name, "", r.available, r.sinks)),
                  audio_card_change::Modes)
            << r.name;
    }
    ASSERT_EQ(card.profiles.size(), 5u);
    EXPECT_EQ(card.profiles[1].sinks, 1);
    EXPECT_EQ(card.profiles[1].description, "output:hdmi-stereo") << "no description: its name";
    EXPECT_EQ(offered(card), std::vector<std::string>{"output:hdmi-stereo"});
    // The active profile is always offered, whatever it is.
    Pod a;
    // Index 2 is pro-audio, which now appears with its star. It keeps its place after profile 1
    // rather than moving to the front.
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_Profile, active_profile(a, 2)), audio_card_change::Modes);
    EXPECT_EQ(offered(card), (std::vector<std::string>{"output:hdmi-stereo", "pro-audio*"}));
    Pod again;
    // The same active index again reports no change.
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_Profile, active_profile(again, 2)),
              audio_card_change::None);
    // A profile sent again unchanged changes nothing; a changed one takes its place.
    Pod same, changed;
    // The stored description is the name that stood in for the empty one, while this message
    // carries "" again. The comparison has to allow for that, or each repeat would count as a
    // change.
    EXPECT_EQ(
        tanvo_shelld::audio_card_param(card, SPA_PARAM_EnumProfile,
                                       enum_profile(same, 1, "output:hdmi-stereo", "", SPA_PARAM_AVAILABILITY_yes, 1)),
        audio_card_change::None);
    // The index identifies the profile: number 3 goes from unavailable to available and gets a
    // description, and the list stays at five entries.
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_EnumProfile,
                                             enum_profile(changed, 3, "output:analog-stereo", "Analog Stereo Output",
                                                          SPA_PARAM_AVAILABILITY_yes, 1)),
              audio_card_change::Modes);
    EXPECT_EQ(card.profiles.size(), 5u);
    EXPECT_EQ(offered(card), (std::vector<std::string>{"output:hdmi-stereo", "pro-audio*", "output:analog-stereo"}));
}

TEST(AudioCard, TheDisplayBehindAPortAndTheCardsVolumes) {
    audio_card card;
    Pod profile, port, other;
    tanvo_shelld::audio_card_param(
        card, SPA_PARAM_EnumProfile,
        enum_profile(profile, 1, "output:hdmi-stereo", "Digital Stereo (HDMI)", SPA_PARAM_AVAILABILITY_yes, 1));
    // Without a port that lists profile 1 the display is an empty string, not an error.
    EXPECT_EQ(tanvo_shelld::audio_display_of(card, card.profiles[0]), "");
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_EnumRoute, enum_route(port, 0, "DELL U2720Q", {1, 5})),
              audio_card_change::Modes);
    // This port lists profile 7 alone, so it must not replace the display found for profile 1.
    tanvo_shelld::audio_card_param(card, SPA_PARAM_EnumRoute, enum_route(other, 1, "LG TV", {7}));
    EXPECT_EQ(tanvo_shelld::audio_display_of(card, card.profiles[0]), "DELL U2720Q");

    Pod r1, r2, bad;
    // An active route reports Volume, where profiles and ports report Modes, so a caller can tell
    // the two kinds of update apart.
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_Route, route(r1, 2, 3, {0.5f, 0.25f}, false)),
              audio_card_change::Volume);
    ASSERT_EQ(card.routes.size(), 1u);
    EXPECT_TRUE(card.routes[0].vol.known);
    EXPECT_EQ(card.routes[0].vol.channels, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(card.routes[0].description, "HDMI / DisplayPort");
    // The same device and direction: the route is replaced, not added.
    tanvo_shelld::audio_card_param(card, SPA_PARAM_Route, route(r2, 4, 3, {1.0f, 1.0f}, true));
    ASSERT_EQ(card.routes.size(), 1u);
    // The index went from 2 to 4 while device 3 stayed the same, so the index plays no part in
    // finding the route to replace.
    EXPECT_EQ(card.routes[0].index, 4);
    EXPECT_TRUE(card.routes[0].vol.mute);
    // A route without a usable device number is refused, and a null parameter below is treated the
    // same way.
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_Route, route(bad, 2, -1, {1.0f}, false)),
              audio_card_change::None);
    EXPECT_EQ(tanvo_shelld::audio_card_param(card, SPA_PARAM_Route, nullptr), audio_card_change::None);
}

}  // namespace
