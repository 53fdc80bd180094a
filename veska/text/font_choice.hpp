// The installed font families as a font picker offers them: each family's name and whether
// it is fixed-pitch, in the font index's order.
#pragma once

#include <string>
#include <vector>

namespace veska {

struct Font_Index;

struct Font_Choice {
    std::string name;
    bool fixed = false;  // the family has a face and every face of it is fixed-pitch
};
// Empty while the index is not built yet.
std::vector<Font_Choice> font_choices(const Font_Index& index);

}  // namespace veska
