// The Export dialog's settings, carried in the program's message as one alternative
// (`msg::Export_Set`).
#pragma once

#include <cstdint>
#include <variant>

namespace veska_paint {

namespace msg {
struct Export_Kind_Set {
    int kind;
};
struct Export_Scale {
    float scale;
};
struct Export_Transparent {
    bool on;
};
struct Export_Deep {
    bool on;
};
struct Export_Quality {
    float quality;
};
// What transparent parts become: 0 white, 1 black, 2 the background colour.
struct Export_Matte {
    int matte;
};
struct Export_Lossless {
    bool on;
};
using Export_Msg = std::variant<Export_Kind_Set, Export_Scale, Export_Transparent, Export_Deep, Export_Quality,
                                Export_Matte, Export_Lossless>;
struct Export_Set {
    Export_Msg m;
};
}  // namespace msg

}  // namespace veska_paint
